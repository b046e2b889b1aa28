#include "SessionFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace Orvik::PDM::Tovix::Interop::Recording {

namespace {

constexpr std::string_view kHead = "{\"calls\": [";

std::string Tail(const std::string& settings) { return "\n]" + settings + "}\n"; }

std::string Failure(const std::string& what, const std::string& path, int error) {
  return what + " " + path + ": " + std::strerror(error);
}

}  // namespace

SessionFile::SessionFile(const std::string& path, std::string settings)
    : path_(path), tracePath_(path + ".trace") {
  // Emptied only once it is ours: a second recording naming the same file
  // must not wipe the first one's.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) throw RecordingError(Failure("cannot create", path, errno));
  try {
    struct stat status;
    if (::fstat(fd_, &status) != 0) throw RecordingError(Failure("cannot examine", path, errno));
    // A device or a pipe cannot hold a document that is rewritten at its end.
    if (!S_ISREG(status.st_mode)) throw RecordingError(path + " is not a regular file");
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0)
      throw RecordingError(errno == EWOULDBLOCK ? path + " is being written by another process"
                                                : Failure("cannot lock", path, errno));
    device_ = status.st_dev;
    inode_ = status.st_ino;
    if (::ftruncate(fd_, 0) != 0) throw RecordingError(Failure("cannot empty", path, errno));
    traceFd_ = ::open(tracePath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (traceFd_ < 0) throw RecordingError(Failure("cannot create", tracePath_, errno));
    tail_ = Tail(settings);
    WriteAt(fd_, std::string(kHead) + tail_, 0, path_);
  } catch (...) {
    if (traceFd_ >= 0) ::close(traceFd_);
    ::close(fd_);
    throw;
  }
  end_ = static_cast<long long>(kHead.size());
}

SessionFile::~SessionFile() {
  ::close(traceFd_);
  ::close(fd_);
}

void SessionFile::AppendCall(std::string_view call, std::string settings) {
  CheckStillThere();
  const std::string entry = (empty_ ? "\n" : ",\n") + std::string(call);
  WriteTail(entry, std::move(settings));
  empty_ = false;
}

void SessionFile::ReplaceSettings(std::string settings) {
  CheckStillThere();
  WriteTail({}, std::move(settings));
}

void SessionFile::AppendTrace(std::string_view line) {
  std::string text(line);
  text += '\n';
  try {
    WriteAt(traceFd_, text, traceEnd_, tracePath_);
  } catch (const RecordingError&) {
    // A line cut short would join the next one.
    if (::ftruncate(traceFd_, static_cast<off_t>(traceEnd_)) != 0) {
      // The stop that follows leaves the trace as it is.
    }
    throw;
  }
  traceEnd_ += static_cast<long long>(text.size());
}

// Writes to a file that is gone succeed and keep nothing.
void SessionFile::CheckStillThere() const {
  struct stat status;
  if (::stat(path_.c_str(), &status) != 0 || status.st_dev != device_ || status.st_ino != inode_)
    throw RecordingError(path_ + " was removed or replaced");
}

// One pwrite puts the entry and the new tail where the old tail began; the
// file only grows, so nothing of the old tail stays behind. A write cut
// short (a full disk) may have overwritten the old tail: it is put back,
// and the document is the one before.
void SessionFile::WriteTail(std::string_view entry, std::string settings) {
  std::string tail = Tail(settings);
  std::string text;
  text.reserve(entry.size() + tail.size());
  text.append(entry);
  text.append(tail);
  try {
    WriteAt(fd_, text, end_, path_);
  } catch (const RecordingError&) {
    const bool restored =
        ::pwrite(fd_, tail_.data(), tail_.size(), static_cast<off_t>(end_)) == static_cast<ssize_t>(tail_.size()) &&
        ::ftruncate(fd_, static_cast<off_t>(end_ + static_cast<long long>(tail_.size()))) == 0;
    if (!restored) throw RecordingError("cannot write " + path_ + " and it may no longer read as a session");
    throw;
  }
  const long long oldEnd = end_ + static_cast<long long>(tail_.size());
  end_ += static_cast<long long>(entry.size());
  tail_ = std::move(tail);
  if (end_ + static_cast<long long>(tail_.size()) < oldEnd &&
      ::ftruncate(fd_, static_cast<off_t>(end_ + static_cast<long long>(tail_.size()))) != 0)
    throw RecordingError(Failure("cannot shorten", path_, errno));
}

void SessionFile::WriteAt(int fd, std::string_view text, long long offset, const std::string& name) const {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(offset) + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw RecordingError(Failure("cannot write", name, n < 0 ? errno : EIO));
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace Orvik::PDM::Tovix::Interop::Recording
