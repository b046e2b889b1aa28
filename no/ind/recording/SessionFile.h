#pragma once

// The files of a recording: the session, which `vornelink-host run` replays,
// and beside it the trace, one JSON line a call with what came back.
//
// The session is laid out as {"calls": [CALL, ...], SETTINGS} so that both
// parts can grow: each write replaces what follows the last call (the
// settings and the closing brackets) with the new call and the settings as
// they now stand, in one pwrite that only lengthens the file. A process
// killed at any point leaves a document that reads, with the calls
// written so far.
//
// Not thread-safe: the recorder serialises every use.

#include <stdexcept>
#include <string>
#include <string_view>

namespace Orvik::PDM::Tovix::Interop::Recording {

class RecordingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SessionFile {
 public:
  // Creates or empties the regular file at path once it holds the lock
  // against other writers, and the trace at path + ".trace"; writes a
  // session of no calls with the given settings. Throws RecordingError.
  SessionFile(const std::string& path, std::string settings);
  ~SessionFile();
  SessionFile(const SessionFile&) = delete;
  SessionFile& operator=(const SessionFile&) = delete;

  // Adds a call (its JSON object) and writes settings after it: the members
  // that follow "calls", each starting with a comma. On failure the file
  // holds the document as it was. Throws RecordingError.
  void AppendCall(std::string_view call, std::string settings);
  // Writes settings in place of the present ones; they must not be shorter.
  void ReplaceSettings(std::string settings);
  // Adds one line to the trace. Throws RecordingError.
  void AppendTrace(std::string_view line);

  const std::string& Path() const noexcept { return path_; }

 private:
  void CheckStillThere() const;
  void WriteTail(std::string_view call, std::string settings);
  void WriteAt(int fd, std::string_view text, long long offset, const std::string& name) const;

  std::string path_;
  std::string tracePath_;
  int fd_ = -1;
  int traceFd_ = -1;
  long long end_ = 0;  // where the text after the last call starts
  long long traceEnd_ = 0;
  bool empty_ = true;
  std::string tail_;  // what lies at end_ now
  unsigned long long device_ = 0;
  unsigned long long inode_ = 0;
};

}  // namespace Orvik::PDM::Tovix::Interop::Recording
