#pragma once

// A session file written while the calls are made, so that `run` replays
// them. The file holds a complete document after every call: each append
// rewrites the closing brackets in the same write that adds the call, so a
// process killed at any point leaves a document that reads.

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
  // Creates (or empties) the regular file at path, locked against other
  // writers while this object lives, and writes the settings of the session
  // (checking level, resolution table, failure point) with no calls.
  // Throws RecordError.
  SessionRecord(const std::string& path, const Session& settings);
  ~SessionRecord();
  SessionRecord(const SessionRecord&) = delete;
  SessionRecord& operator=(const SessionRecord&) = delete;

  // Adds call to the document. On failure the file holds the document as
  // it was. Throws RecordError.
  void Append(const Call& call);

 private:
  void WriteAt(const std::string& text, long long offset);
  bool RestoreClosing() noexcept;

  std::string path_;
  int fd_ = -1;
  long long end_ = 0;  // where the closing brackets start
  bool empty_ = true;
};

}  // namespace VornelinkHost
