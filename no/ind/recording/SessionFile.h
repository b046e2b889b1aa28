#pragma once

// The files of a recording: the session, which `vornelink-host run` replays,
// and beside it the trace, one JSON line a call with what came back.
//
// The session is laid out as {"calls": [CALL, ...], SETTINGS} so that both
// parts can grow: each write replaces what follows the last call (the
// settings and the closing brackets) with the new call and the settings as
// they now stand. A write of several pages can be cut short between two
// pages when the process is killed, so the session has a twin, PATH.spare:
// each change goes to the twin first, the two names are swapped in one
// rename (RENAME_EXCHANGE), and then the same change goes to the other file.
// The file under PATH is a whole session at every moment, also after
// kill -9; the twin is removed when the recording closes. Where the file
// system cannot swap names, the session is written in place alone.
//
// Not thread-safe: the recorder serialises every use.

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Orvik::PDM::Tovix::Interop::Recording {

// Appends text as a JSON string that reads back as the tool's JsonWriter
// writes it (bytes that are not UTF-8 as U+FFFD, one each).
void AppendQuoted(std::string& out, std::string_view text);

class RecordingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SessionFile {
 public:
  // Creates or empties the regular file at path once it holds the lock
  // against other writers, its twin and the trace at path + ".trace"; writes
  // a session of no calls with the given settings. Throws RecordingError.
  SessionFile(const std::string& path, std::string_view settings);
  ~SessionFile();
  SessionFile(const SessionFile&) = delete;
  SessionFile& operator=(const SessionFile&) = delete;

  // Adds a call (its JSON object) and writes settings after it: the members
  // that follow "calls", each starting with a comma. On failure the file at
  // path holds a whole session: the one before, or the one with the call.
  // Throws RecordingError.
  void AppendCall(std::string_view call, std::string_view settings);
  // Writes settings in place of the present ones; they must not be shorter.
  void ReplaceSettings(std::string_view settings);
  // Adds one line to the trace. Throws RecordingError.
  void AppendTrace(std::string_view line);

  const std::string& Path() const noexcept { return path_; }

 private:
  // One of the two files; names_[k] is the name it has now.
  struct Twin {
    int fd = -1;
    unsigned long long inode = 0;
  };

  void CheckStillThere() const;
  void Change(std::string_view separator, std::string_view call, std::string_view settings);
  void WriteTail(int fd, std::string_view separator, std::string_view call, const std::string& tail) const;
  void WriteAt(int fd, std::array<std::string_view, 3> parts, long long offset, const std::string& name) const;

  std::string path_;
  std::string names_[2];  // the session's file name and its twin's, in the folder
  int folder_ = -1;
  Twin twins_[2];         // twins_[0] is named names_[0]; twins_[1].fd < 0 without a twin
  unsigned long long device_ = 0;
  std::string tracePath_;
  int traceFd_ = -1;
  long long end_ = 0;  // where the text after the last call starts
  long long traceEnd_ = 0;
  bool empty_ = true;
  std::string tail_;  // what lies at end_ now
};

}  // namespace Orvik::PDM::Tovix::Interop::Recording
