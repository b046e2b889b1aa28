#include "SessionFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "JsonWriter.h"

namespace Orvik::PDM::Tovix::Interop::Recording {

namespace {

constexpr std::string_view kHead = "{\"calls\": [";

std::string Tail(std::string_view settings) { return "\n]" + std::string(settings) + "}\n"; }

std::string Failure(const std::string& what, const std::string& path, int error) {
  return what + " " + path + ": " + std::strerror(error);
}

// Bytes copied as they are: printable ASCII but the quote and backslash.
struct PlainBytes {
  bool plain[256] = {};
  constexpr PlainBytes() {
    for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  }
};
constexpr PlainBytes kPlain;

}  // namespace

// A payload is mostly plain text, copied byte by byte into room made for
// the longest escaping (six bytes a byte): the writer's escaping, and then
// appending the runs between quotes, cost 20 instructions a byte, more than
// the plug-in's own call on UID references.
void AppendQuoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::size_t start = out.size();
  out.resize(start + 2 + 6 * text.size());
  char* to = out.data() + start;
  *to++ = '"';
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (kPlain.plain[c]) {
      *to++ = static_cast<char>(c);
      ++i;
    } else if (c == '"' || c == '\\') {
      *to++ = '\\';
      *to++ = static_cast<char>(c);
      ++i;
    } else if (c < 0x20) {
      for (char e : {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]}) *to++ = e;
      ++i;
    } else {
      // Bytes from 0x80 on, whole sequences: the writer checks their UTF-8
      // (at most six bytes a byte, "\ufffd").
      std::size_t stop = i;
      while (stop < text.size() && static_cast<unsigned char>(text[stop]) >= 0x80) ++stop;
      VornelinkHost::JsonWriter writer(false);
      writer.String(text.substr(i, stop - i));
      const std::string quoted = writer.Take();
      to = std::copy(quoted.begin() + 1, quoted.end() - 1, to);
      i = stop;
    }
  }
  *to++ = '"';
  out.resize(static_cast<std::size_t>(to - out.data()));
}

namespace {

// Opens (creating) a regular file of the folder and locks it against other
// recordings, without emptying it: a second recording naming the same file
// must not wipe the first one's.
int OpenLocked(int folder, const std::string& name, const std::string& path, unsigned long long& device,
               unsigned long long& inode) {
  const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) throw RecordingError(Failure("cannot create", path, errno));
  struct stat status;
  std::string failure;
  if (::fstat(fd, &status) != 0) {
    failure = Failure("cannot examine", path, errno);
  } else if (!S_ISREG(status.st_mode)) {
    // A device or a pipe cannot hold a document that is rewritten at its end.
    failure = path + " is not a regular file";
  } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    failure = errno == EWOULDBLOCK ? path + " is being written by another process" : Failure("cannot lock", path, errno);
  }
  if (!failure.empty()) {
    ::close(fd);
    throw RecordingError(failure);
  }
  device = status.st_dev;
  inode = status.st_ino;
  return fd;
}

}  // namespace

SessionFile::SessionFile(const std::string& path, std::string_view settings) : path_(path), tracePath_(path + ".trace") {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  names_[0] = slash == std::string::npos ? path : path.substr(slash + 1);
  names_[1] = names_[0] + ".spare";
  // Names are taken in this folder, wherever the host's working folder goes.
  folder_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_ < 0) throw RecordingError(Failure("cannot create", path, errno));
  try {
    twins_[0].fd = OpenLocked(folder_, names_[0], path, device_, twins_[0].inode);
    unsigned long long device = 0;
    twins_[1].fd = OpenLocked(folder_, names_[1], path + ".spare", device, twins_[1].inode);
    tail_ = Tail(settings);
    for (const Twin& twin : twins_) {
      if (::ftruncate(twin.fd, 0) != 0) throw RecordingError(Failure("cannot empty", path, errno));
      WriteAt(twin.fd, {kHead, tail_, {}}, 0, path_);
    }
    // Swapped back and forth once, to see that the file system can.
    const bool swaps = ::renameat2(folder_, names_[1].c_str(), folder_, names_[0].c_str(), RENAME_EXCHANGE) == 0 &&
                       ::renameat2(folder_, names_[1].c_str(), folder_, names_[0].c_str(), RENAME_EXCHANGE) == 0;
    if (!swaps) {
      ::unlinkat(folder_, names_[1].c_str(), 0);
      ::close(twins_[1].fd);
      twins_[1].fd = -1;
    }
    traceFd_ = ::openat(folder_, (names_[0] + ".trace").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (traceFd_ < 0) throw RecordingError(Failure("cannot create", tracePath_, errno));
  } catch (...) {
    if (twins_[1].fd >= 0) ::unlinkat(folder_, names_[1].c_str(), 0);
    for (const Twin& twin : twins_)
      if (twin.fd >= 0) ::close(twin.fd);
    ::close(folder_);
    throw;
  }
  end_ = static_cast<long long>(kHead.size());
}

SessionFile::~SessionFile() {
  ::close(traceFd_);
  if (twins_[1].fd >= 0) {
    ::unlinkat(folder_, names_[1].c_str(), 0);
    ::close(twins_[1].fd);
  }
  ::close(twins_[0].fd);
  ::close(folder_);
}

void SessionFile::AppendCall(std::string_view call, std::string_view settings) {
  CheckStillThere();
  Change(empty_ ? "\n" : ",\n", call, settings);
  empty_ = false;
}

void SessionFile::ReplaceSettings(std::string_view settings) {
  CheckStillThere();
  Change({}, {}, settings);
}

void SessionFile::AppendTrace(std::string_view line) {
  std::string text(line);
  text += '\n';
  try {
    WriteAt(traceFd_, {text, {}, {}}, traceEnd_, tracePath_);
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
  const int count = twins_[1].fd >= 0 ? 2 : 1;
  for (int k = 0; k < count; ++k) {
    struct stat status;
    if (::fstatat(folder_, names_[k].c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || status.st_dev != device_ ||
        status.st_ino != twins_[k].inode)
      throw RecordingError(path_ + " was removed or replaced");
  }
}

// The twin first; then the names are swapped and the other file follows. A
// failure before the swap leaves the session as it was, one after it the
// session with the change.
void SessionFile::Change(std::string_view separator, std::string_view call, std::string_view settings) {
  // The tail is made again only when the settings changed.
  const bool same = tail_.size() == settings.size() + 4 && tail_.compare(2, settings.size(), settings) == 0;
  std::string fresh;
  const std::string& tail = same ? tail_ : (fresh = Tail(settings));
  if (twins_[1].fd < 0) {
    WriteTail(twins_[0].fd, separator, call, tail);
  } else {
    WriteTail(twins_[1].fd, separator, call, tail);
    if (::renameat2(folder_, names_[1].c_str(), folder_, names_[0].c_str(), RENAME_EXCHANGE) != 0)
      throw RecordingError(Failure("cannot rename", path_ + ".spare", errno));
    std::swap(twins_[0], twins_[1]);
    WriteTail(twins_[1].fd, separator, call, tail);
  }
  end_ += static_cast<long long>(separator.size() + call.size());
  if (!same) tail_ = std::move(fresh);
}

// One pwritev puts the entry and the new tail where the old tail began; the
// file only grows, so nothing of the old tail stays behind. A write cut
// short (a full disk) may have overwritten the old tail: it is put back.
void SessionFile::WriteTail(int fd, std::string_view separator, std::string_view call, const std::string& tail) const {
  try {
    WriteAt(fd, {separator, call, tail}, end_, path_);
  } catch (const RecordingError&) {
    const bool restored =
        ::pwrite(fd, tail_.data(), tail_.size(), static_cast<off_t>(end_)) == static_cast<ssize_t>(tail_.size()) &&
        ::ftruncate(fd, static_cast<off_t>(end_ + static_cast<long long>(tail_.size()))) == 0;
    if (!restored) throw RecordingError("cannot write " + path_ + " and it may no longer read as a session");
    throw;
  }
  const long long size = end_ + static_cast<long long>(separator.size() + call.size() + tail.size());
  if (size < end_ + static_cast<long long>(tail_.size()) && ::ftruncate(fd, static_cast<off_t>(size)) != 0)
    throw RecordingError(Failure("cannot shorten", path_, errno));
}

// The parts one after another, as one write where the system allows.
void SessionFile::WriteAt(int fd, std::array<std::string_view, 3> parts, long long offset,
                          const std::string& name) const {
  for (;;) {
    iovec vectors[3];
    int count = 0;
    for (std::string_view part : parts)
      if (!part.empty()) vectors[count++] = {const_cast<char*>(part.data()), part.size()};
    if (count == 0) return;
    const ssize_t n = ::pwritev(fd, vectors, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw RecordingError(Failure("cannot write", name, n < 0 ? errno : EIO));
    offset += n;
    // Drop what was written from the front of the parts.
    auto done = static_cast<std::size_t>(n);
    for (std::string_view& part : parts) {
      const std::size_t taken = std::min(done, part.size());
      part.remove_prefix(taken);
      done -= taken;
    }
  }
}

}  // namespace Orvik::PDM::Tovix::Interop::Recording
