/*
 * Starts a child with its three standard streams bound to files, waits for it to end, then reads
 * its output back. The scratch folder holds those files, so it must outlive each run that uses it.
 * Failing to start or wait throws, while a child's own failure is reported in the result.
 */
#include "Process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace VornelinkHostTest {

namespace {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                         const std::filesystem::path& scratch, const std::string& stdoutPath) {
  // Shared by all calls, even across threads, so runs in one folder get process-0, process-1 and
  // so on without overwriting each other.
  static std::atomic<int> counter{0};
  const std::string stem = "process-" + std::to_string(counter++);
  const std::filesystem::path inPath = scratch / (stem + ".in");
  const std::filesystem::path outPath = stdoutPath.empty() ? scratch / (stem + ".out") : std::filesystem::path(stdoutPath);
  const std::filesystem::path errPath = scratch / (stem + ".err");
  // The temporary stream closes at the end of this statement, which flushes the input before the
  // child opens it.
  std::ofstream(inPath, std::ios::binary) << input;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  // Returns an error number instead of setting errno, and takes program as a path without
  // searching PATH.
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + program);

  int status = 0;
  // A signal handler may interrupt the wait, so EINTR retries.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("cannot wait for " + program);
  }
  ProcessResult result;
  // Exit code 3 gives exitCode 3 and signal 0; death by signal 9 leaves exitCode at -1.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  if (stdoutPath.empty()) result.out = ReadFile(outPath);
  result.err = ReadFile(errPath);
  return result;
}

ScratchFolder::ScratchFolder() {
  // mkdtemp replaces the X's in place, hence a writable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "vornelink-host-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a scratch folder");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchFolder::Write(const std::string& name, const std::string& text) const {
  const std::filesystem::path path = path_ / name;
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

}  // namespace VornelinkHostTest
