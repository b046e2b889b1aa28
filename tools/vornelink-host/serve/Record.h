#pragma once

// A session file written while the calls are made, so that `run` replays
// them. The file holds a complete document at every moment, a process
// killed in the middle of a write included: the record has a twin, PATH.next
// beside it, which holds the same document. A call is written into the
// twin (the call, then the closing brackets again), the twin is swapped
// into place with the file in one step (renameat2 RENAME_EXCHANGE), and the
// old file, now the twin, is given the call too. A write cut short, by a
// kill or a full disk, is then always the twin's, which nothing reads; the
// twin is removed with the record.

#include <stdexcept>
#include <string>

#include "JsonWriter.h"
#include "Session.h"

namespace VornelinkHost {

class RecordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SessionRecord {
 public:
  // Creates (or empties) the regular file at path and its twin, both locked
  // against other writers while this object lives, and writes the settings
  // of the session (checking level, resolution table, failure point) with
  // no calls. Throws RecordError, also where the folder cannot take the
  // twin or its file system cannot swap two files.
  SessionRecord(const std::string& path, const Session& settings);
  ~SessionRecord();
  SessionRecord(const SessionRecord&) = delete;
  SessionRecord& operator=(const SessionRecord&) = delete;

  // Adds call to the document. On failure the file holds the document as
  // it was. Throws RecordError.
  void Append(const Call& call);

 private:
  // One of the two files: its descriptor, and where its closing brackets
  // start.
  struct Copy {
    int fd = -1;
    long long end = 0;
  };

  static Copy Open(const std::string& path, bool twin);
  // Exchanges the file and the twin, names and roles.
  void Swap();
  void WriteAt(const Copy& copy, const std::string& text, long long offset);
  // Writes text and the closing brackets at copy's end; on failure puts
  // the closing brackets back where they were and throws.
  void Extend(Copy& copy, const std::string& text);
  // Puts the closing brackets at end and ends copy there.
  static bool Cut(Copy& copy, long long end) noexcept;

  std::string path_;      // as given, for messages
  std::string realPath_;  // the file, where path_ is a link
  std::string twinPath_;
  Copy file_;  // the one at path_
  Copy twin_;
  std::string twinLacks_;  // what a failed write left out of the twin
  bool empty_ = true;
};

}  // namespace VornelinkHost
