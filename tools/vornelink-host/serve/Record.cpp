#include "Record.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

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

  file_ = Open(path, false);
  try {
    // The file itself, where path is a link: the swaps replace names.
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(path, error);
    if (error) throw RecordError("cannot create the record " + path + ": " + error.message());
    realPath_ = real.string();
    twinPath_ = realPath_ + ".next";
    twin_ = Open(twinPath_, true);
  } catch (...) {
    ::close(file_.fd);
    throw;
  }
  try {
    WriteAt(file_, head + kClosing, 0);
    WriteAt(twin_, head + kClosing, 0);
    // Swapped there and back, so that a file system that cannot is found
    // before the first call.
    for (int i = 0; i < 2; ++i) Swap();
  } catch (...) {
    ::close(file_.fd);
    ::close(twin_.fd);
    ::unlink(twinPath_.c_str());
    throw;
  }
  file_.end = twin_.end = static_cast<long long>(head.size());
}

SessionRecord::~SessionRecord() {
  ::close(file_.fd);
  ::close(twin_.fd);
  ::unlink(twinPath_.c_str());
}

// Emptied only once it is ours: a second server naming the same file must
// not wipe the record of the first. The twin's name is not the user's
// choice: a link there is not followed.
SessionRecord::Copy SessionRecord::Open(const std::string& path, bool twin) {
  Copy copy;
  // Opened without waiting: a FIFO would wait for a reader (and fails at
  // once without one).
  copy.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | (twin ? O_NOFOLLOW : 0), 0644);
  if (copy.fd < 0 && errno == ENXIO) throw RecordError("the record " + path + " is not a regular file");
  if (copy.fd < 0) throw RecordError("cannot create the record " + path + ": " + std::strerror(errno));
  try {
    struct stat status;
    if (::fstat(copy.fd, &status) != 0)
      throw RecordError("cannot create the record " + path + ": " + std::strerror(errno));
    if (!S_ISREG(status.st_mode)) throw RecordError("the record " + path + " is not a regular file");
    if (::fcntl(copy.fd, F_SETFL, 0) != 0)
      throw RecordError("cannot create the record " + path + ": " + std::strerror(errno));
    if (::flock(copy.fd, LOCK_EX | LOCK_NB) != 0)
      throw RecordError(errno == EWOULDBLOCK ? "the record " + path + " is being written by another process"
                                             : "cannot lock the record " + path + ": " + std::strerror(errno));
    if (::ftruncate(copy.fd, 0) != 0)
      throw RecordError("cannot empty the record " + path + ": " + std::strerror(errno));
  } catch (...) {
    ::close(copy.fd);
    throw;
  }
  return copy;
}

void SessionRecord::Append(const Call& call) {
  const std::string entry = (empty_ ? "\n" : ",\n") + CallText(call);
  // Into the twin first, which nothing reads: the file stays as it was
  // until the swap.
  if (!twinLacks_.empty()) {
    Extend(twin_, twinLacks_);
    twinLacks_.clear();
  }
  Extend(twin_, entry);
  try {
    Swap();
  } catch (const RecordError&) {
    Cut(twin_, twin_.end - static_cast<long long>(entry.size()));
    throw;
  }
  empty_ = false;
  // The old file, now the twin, gets the call too; a failure here is made
  // good before the next call is written.
  try {
    Extend(twin_, entry);
  } catch (const RecordError&) {
    twinLacks_ = entry;
  }
}

void SessionRecord::Swap() {
  if (::renameat2(AT_FDCWD, twinPath_.c_str(), AT_FDCWD, realPath_.c_str(), RENAME_EXCHANGE) != 0)
    throw RecordError("cannot write the record " + path_ + ": cannot swap it with " + twinPath_ + ": " +
                      std::strerror(errno));
  std::swap(file_, twin_);
}

void SessionRecord::Extend(Copy& copy, const std::string& text) {
  try {
    WriteAt(copy, text + kClosing, copy.end);
  } catch (const RecordError&) {
    // A write cut short (a full disk) may have overwritten the closing
    // brackets; they fit where they were before. The first failure is the
    // one reported.
    Cut(copy, copy.end);
    throw;
  }
  copy.end += static_cast<long long>(text.size());
}

bool SessionRecord::Cut(Copy& copy, long long end) noexcept {
  const std::string_view closing = kClosing;
  copy.end = end;
  return ::pwrite(copy.fd, closing.data(), closing.size(), static_cast<off_t>(end)) ==
             static_cast<ssize_t>(closing.size()) &&
         ::ftruncate(copy.fd, static_cast<off_t>(end + static_cast<long long>(closing.size()))) == 0;
}

// Writes text at offset, over the old closing brackets: the file grows, so
// nothing of the old ending stays behind.
void SessionRecord::WriteAt(const Copy& copy, const std::string& text, long long offset) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::pwrite(copy.fd, text.data() + done, text.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw RecordError("cannot write the record " + path_ + ": " + std::strerror(n < 0 ? errno : EIO));
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace VornelinkHost
