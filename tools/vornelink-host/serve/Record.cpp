#include "Record.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "CallDocument.h"
#include "JsonWriter.h"

namespace VornelinkHost {

namespace {

constexpr const char* kClosing = "\n]}\n";

}  // namespace

namespace {

std::string CallText(const Call& call) {
  JsonWriter out(false);
  WriteCall(out, call);
  return out.Take();
}

}  // namespace

SessionRecord::SessionRecord(const std::string& path, const Session& settings) : path_(path) {
  JsonWriter out(false);
  out.BeginObject();
  out.Key("checkingLevel");
  out.Integer(settings.checkingLevel);
  out.Key("resolve");
  out.BeginObject();
  for (const auto& [uid, identifier] : settings.resolve) {
    out.Key(uid);
    out.String(identifier);
  }
  out.EndObject();
  if (settings.failServicePointAt) {
    out.Key("failServicePointAt");
    out.Unsigned(*settings.failServicePointAt);
  }
  out.Key("calls");
  out.BeginArray();
  out.EndArray();
  out.EndObject();
  std::string head = out.Take();
  head.resize(head.size() - 2);  // the "]}" that each append writes again

  // Emptied only once it is ours: a second server naming the same file
  // must not wipe the record of the first. Opened without waiting: a FIFO
  // would wait for a reader (and fails at once without one).
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd_ < 0 && errno == ENXIO) throw RecordError("the record " + path + " is not a regular file");
  if (fd_ < 0) throw RecordError("cannot create the record " + path + ": " + std::strerror(errno));
  try {
    struct stat status;
    if (::fstat(fd_, &status) != 0)
      throw RecordError("cannot create the record " + path + ": " + std::strerror(errno));
    if (!S_ISREG(status.st_mode)) throw RecordError("the record " + path + " is not a regular file");
    if (::fcntl(fd_, F_SETFL, 0) != 0)
      throw RecordError("cannot create the record " + path + ": " + std::strerror(errno));
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0)
      throw RecordError(errno == EWOULDBLOCK ? "the record " + path + " is being written by another process"
                                             : "cannot lock the record " + path + ": " + std::strerror(errno));
    if (::ftruncate(fd_, 0) != 0)
      throw RecordError("cannot empty the record " + path + ": " + std::strerror(errno));
    WriteAt(head + kClosing, 0);
  } catch (...) {
    ::close(fd_);
    throw;
  }
  end_ = static_cast<long long>(head.size());
}

SessionRecord::~SessionRecord() { ::close(fd_); }

void SessionRecord::Append(const Call& call) {
  const std::string entry = (empty_ ? "\n" : ",\n") + CallText(call);
  try {
    WriteAt(entry + kClosing, end_);
  } catch (const RecordError&) {
    // A write cut short (a full disk) may have overwritten the closing
    // brackets; they fit where they were before. The first failure is the
    // one reported.
    RestoreClosing();
    throw;
  }
  end_ += static_cast<long long>(entry.size());
  empty_ = false;
}

bool SessionRecord::RestoreClosing() noexcept {
  const std::string_view closing = kClosing;
  return ::pwrite(fd_, closing.data(), closing.size(), static_cast<off_t>(end_)) ==
             static_cast<ssize_t>(closing.size()) &&
         ::ftruncate(fd_, static_cast<off_t>(end_ + static_cast<long long>(closing.size()))) == 0;
}

// One pwrite replaces the old closing brackets with the call and new ones:
// the file grows, so nothing of the old ending stays behind.
void SessionRecord::WriteAt(const std::string& text, long long offset) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::pwrite(fd_, text.data() + done, text.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw RecordError("cannot write the record " + path_ + ": " + std::strerror(n < 0 ? errno : EIO));
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace VornelinkHost
