#pragma once

// Runs a program as a child process and collects what it wrote.

#include <filesystem>
#include <string>
#include <vector>

namespace VornelinkHostTest {

struct ProcessResult {
  int exitCode = -1;  // -1 when the process did not exit normally
  int signal = 0;     // the signal that ended it, if any
  std::string out;
  std::string err;
};

// Runs program with args; input (may be empty) is its standard input.
// Output goes through files in scratch, so a chatty child cannot block;
// standard output goes to stdoutPath instead when one is given.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                         const std::filesystem::path& scratch, const std::string& stdoutPath = "");

// A folder of its own for one test, removed with the object.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& Path() const noexcept { return path_; }
  // Writes text into a file of the folder and returns its path.
  std::string Write(const std::string& name, const std::string& text) const;

 private:
  std::filesystem::path path_;
};

}  // namespace VornelinkHostTest
