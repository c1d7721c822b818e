// Files and streams on POSIX: opening, appending whole lines, updating a
// file in place, removing, and putting a new file in place without a
// reader ever seeing it half-written; run as root, what is created goes to
// the owner of its directory. Generic POSIX code, plus renameat2 where a
// file system has no hard links and flock, which every host of this family
// has.
#if !defined(_WIN32)

#include "platform/platform.h"

#include "platform/posix/syscalls.h"

#include "platform/posix/internal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

namespace platform {
namespace {

int lastError = 0;

// The directory that holds hostPath: "a/b" => "a", "b" => ".", "/b" => "/".
std::string holdingDirectory(const std::string& hostPath) {
  const std::size_t slash = hostPath.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : hostPath.substr(0, slash);
}

// True when this process runs as root and the directory that will hold
// hostPath belongs to another user: what it creates there goes to that
// user and the directory's group.
bool foreignDirectoryOwner(const std::string& hostPath, uid_t& uid, gid_t& gid) {
  if (::geteuid() != 0) return false;
  struct stat st;
  if (sys::stat(holdingDirectory(hostPath).c_str(), &st) != 0 || st.st_uid == 0) return false;
  uid = st.st_uid;
  gid = st.st_gid;
  return true;
}

}  // namespace

namespace posix {

// Gives the file at from the new name to, which must not exist; false with
// errno EEXIST when it does. On a file system without hard links a rename
// that never replaces gives the same guarantee (from is then gone).
bool linkOrRenameNew(const std::string& from, const std::string& to) {
  if (sys::link(from.c_str(), to.c_str()) == 0) return true;
  if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP) {
#if defined(RENAME_NOREPLACE)
    return sys::renameNoReplace(from.c_str(), to.c_str()) == 0;
#endif
  }
  return false;
}

// open(2) for a stream that may create its file. Run as root in a
// directory of another user, a file that does not exist yet is made under
// a temporary name, given to the directory's owner and group, and only then
// linked to its name, so that no run of that user ever finds a log, an
// answer, a message or a flow file of root's in its place; one that exists
// is opened as it is and keeps its owner.
int openForWriting(const std::string& host, int flags, mode_t createMode) {
  uid_t uid;
  gid_t gid;
  if (!(flags & O_CREAT) || !foreignDirectoryOwner(host, uid, gid))
    return sys::open(host.c_str(), flags, createMode);
  const std::string dir = holdingDirectory(host);
  const std::string prefix = host.find('/') == std::string::npos ? std::string() : (dir == "/" ? dir : dir + "/");
  // Another run may create the name between the tries; each try is final
  // but for that.
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (!(flags & O_EXCL)) {
      const int fd = sys::open(host.c_str(), flags & ~O_CREAT, 0);
      if (fd >= 0 || errno != ENOENT) return fd;
    }
    const std::string temp = tempName(prefix);
    const int fd = sys::open(temp.c_str(), (flags & ~O_TRUNC) | O_CREAT | O_EXCL, createMode);
    if (fd < 0) return -1;
    bool placed = sys::fchown(fd, uid, gid) == 0 && linkOrRenameNew(temp, host);
    const int number = errno;
    sys::unlink(temp.c_str());
    if (placed) return fd;
    sys::close(fd);
    errno = number;
    if (number != EEXIST || (flags & O_EXCL)) return -1;
  }
  errno = EEXIST;
  return -1;
}

// A directory just made at host: given to the owner of the directory that
// holds it when this process is root and that one belongs to another user.
bool giveToDirectoryOwner(const std::string& host) {
  uid_t uid;
  gid_t gid;
  if (!foreignDirectoryOwner(host, uid, gid)) return true;
  return sys::lchown(host.c_str(), uid, gid) == 0;
}

}  // namespace posix

namespace {

// Whether the stream's file is a regular file; when not, it is closed and
// lastError says so.
bool keepRegular(std::FILE* stream) {
  struct stat st;
  const bool known = sys::fstat(::fileno(stream), &st) == 0;
  if (known && S_ISREG(st.st_mode)) return true;
  std::fclose(stream);
  lastError = known && S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  return false;
}

// The open(2) flags and the stdio mode of an access; text and binary are
// the same on POSIX.
struct OpenFlags {
  int flags;
  const char* streamMode;
  bool reads;  // a file that exists is read, never created
  bool plus;   // opened for reading and writing
};

OpenFlags openFlags(Access access) {
  switch (access) {
    case Access::Read:
      return {O_RDONLY, "r", true, false};
    case Access::Update:
      return {O_RDWR, "r+", true, true};
    case Access::Write:
      return {O_WRONLY | O_CREAT | O_TRUNC, "w", false, false};
    case Access::CreateNew:
      return {O_WRONLY | O_CREAT | O_TRUNC | O_EXCL, "w", false, false};
    case Access::Append:
      return {O_WRONLY | O_CREAT | O_APPEND, "a", false, false};
    case Access::AppendRead:
      return {O_RDWR | O_CREAT | O_APPEND, "a+", false, true};
  }
  return {O_RDONLY, "r", true, false};
}

// Opens a file that exists for reading (or update): the path as written
// first, which is all that the usual case costs, then in another case.
// The readers of 100,000 messages open each one "r+b": that takes one open
// and one fstat.
std::FILE* openToRead(const std::string& written, const OpenFlags& how, int flags, bool regularOnly) {
  const bool plain = !regularOnly || how.plus;
  const char* streamModeCloexec = how.plus ? "r+e" : "re";
  auto openOnce = [&](const std::string& name) -> std::FILE* {
    if (plain) return sys::fopen(name.c_str(), streamModeCloexec);
    const int fd = sys::open(name.c_str(), flags, 0);
    if (fd < 0) return nullptr;
    std::FILE* stream = sys::fdopen(fd, how.streamMode);
    if (!stream) {
      const int number = errno;
      sys::close(fd);
      errno = number;
    }
    return stream;
  };
  std::FILE* stream = openOnce(written);
  if (!stream && errno == ENOENT) {
    const std::string host = resolveCase(written);
    if (host != written) stream = openOnce(host);
  }
  if (!stream) {
    lastError = errno;
    return nullptr;
  }
  if (regularOnly && !keepRegular(stream)) return nullptr;
  // A directory opens for reading on POSIX (for update it fails with
  // EISDIR already); as a file it is nothing.
  struct stat st;
  if (!regularOnly && !how.plus && sys::fstat(::fileno(stream), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(stream);
    lastError = EISDIR;
    return nullptr;
  }
  return stream;
}

// Opens a file that may be created; a name that exists in another case is
// that file, not a new one.
std::FILE* openToWrite(const std::string& written, const OpenFlags& how, int flags, bool regularOnly) {
  const std::string host = resolveCase(written);
  const int fd = openForWriting(host, flags);
  if (fd < 0) {
    lastError = errno;
    return nullptr;
  }
  noteChanged(host);
  std::FILE* stream = sys::fdopen(fd, how.streamMode);
  if (!stream) {
    lastError = errno;
    sys::close(fd);
    return nullptr;
  }
  if (regularOnly && !keepRegular(stream)) return nullptr;
  return stream;
}

std::FILE* openStream(const char* path, Access access, bool regularOnly) {
  if (!path) {
    lastError = EINVAL;
    return nullptr;
  }
  const OpenFlags how = openFlags(access);
  // The program starts no other, but a descriptor should never leak into one.
  int flags = how.flags | O_CLOEXEC;
  // Opening a FIFO for reading alone waits for a writer, and reading one
  // waits for data: a regular file opens at once either way, and its reads
  // and writes do not heed the flag, so it can stay set. Opened for update
  // a FIFO does not wait, so the readers of 100,000 messages keep the
  // plain open that costs nothing more.
  if (regularOnly && !how.plus) flags |= O_NONBLOCK | O_NOCTTY;
  const std::string written = slashed(path);
  // Reading cannot create anything.
  return how.reads ? openToRead(written, how, flags, regularOnly) : openToWrite(written, how, flags, regularOnly);
}

}  // namespace

std::FILE* openFile(const char* path, Access access, Form) { return openStream(path, access, false); }

int lastOpenError() { return lastError; }

std::FILE* openRegularFile(const char* path, Access access, Form) { return openStream(path, access, true); }

// One write(2) on a descriptor opened with O_APPEND is one append: for a
// regular file the kernel takes the file's lock, moves to its end and
// copies every byte before it lets another writer in, and it writes less
// than it was given only when the disk or a limit is full (the rest then
// follows as a second append, rather than being lost).
bool appendLine(std::FILE* stream, const char* text, std::size_t size, int* error) {
  if (error) *error = 0;
  if (!stream) {
    if (error) *error = EBADF;
    return false;
  }
  errno = 0;
  bool ok = std::fflush(stream) == 0;
  if (!ok && error) *error = errno ? errno : EIO;
  const int fd = ::fileno(stream);
  if (fd < 0) {
    if (std::fwrite(text, 1, size, stream) == size && std::fflush(stream) == 0) return ok;
    if (error) *error = errno ? errno : EIO;
    return false;
  }
  while (size > 0) {
    const ssize_t n = sys::write(fd, text, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (error) *error = errno;
      return false;
    }
    text += n;
    size -= static_cast<std::size_t>(n);
  }
  return ok;
}

UpdateFile::~UpdateFile() { close(); }

bool UpdateFile::open(const char* path, bool forUpdate) {
  close();
  if (!path) return false;
  // For update a FIFO would open at once anyway; reading one would wait.
  const int flags = (forUpdate ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  // A path without a backslash needs no copy of its own.
  const bool plain = std::strchr(path, '\\') == nullptr;
  int fd = -1;
  if (plain) {
    fd = sys::open(path, flags, 0);
    if (fd >= 0 || errno != ENOENT) {
      handle_ = fd;
      return fd >= 0;
    }
  }
  const std::string written = slashed(path);
  if (!plain) fd = sys::open(written.c_str(), flags, 0);
  if (fd < 0 && errno == ENOENT) {
    const std::string host = resolveCase(written);
    if (host != written) fd = sys::open(host.c_str(), flags, 0);
  }
  handle_ = fd;
  return fd >= 0;
}

bool UpdateFile::openLocked(const char* path, int waitMilliseconds) {
  close();
  if (!path) return false;
  // Created as openFile creates a file: root's run leaves it to the site.
  const int fd = openForWriting(hostPath(path), O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  handle_ = fd;
  if (!isRegular()) return false;
  // flock, not a record lock: it belongs to this open, as on Windows, so
  // it also keeps out another open in this process; the kernel gives it
  // back when the process ends. The BSDs, macOS and Linux have it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
  for (int pause = 1;; pause = std::min(pause * 2, 16)) {
    if (sys::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
  }
  close();
  return false;
}

bool UpdateFile::isRegular() {
  struct stat st;
  if (handle_ != kNone && sys::fstat(static_cast<int>(handle_), &st) == 0 && S_ISREG(st.st_mode)) return true;
  close();
  return false;
}

std::size_t UpdateFile::readAt(std::int64_t offset, void* buffer, std::size_t size) {
  if (handle_ == kNone) return 0;
  ssize_t n;
  do {
    n = sys::pread(static_cast<int>(handle_), buffer, size, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  return n < 0 ? 0 : static_cast<std::size_t>(n);
}

bool UpdateFile::writeAndSync(std::int64_t offset, const void* data, std::size_t size) {
  return write(offset, data, size) && sync();
}

bool UpdateFile::write(std::int64_t offset, const void* data, std::size_t size) {
  if (handle_ == kNone) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = sys::pwrite(static_cast<int>(handle_), p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    offset += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void UpdateFile::startWriteBack() {
  if (handle_ != kNone) sys::startWriteBack(static_cast<int>(handle_));
}

bool UpdateFile::sync() { return handle_ != kNone && sys::fsync(static_cast<int>(handle_)) == 0; }

bool UpdateFile::unlock() { return handle_ != kNone && sys::flock(static_cast<int>(handle_), LOCK_UN) == 0; }

bool UpdateFile::stillNamed(const char* path) {
  struct stat opened;
  struct stat named;
  if (handle_ == kNone || !path || sys::fstat(static_cast<int>(handle_), &opened) != 0 || opened.st_nlink == 0)
    return false;
  if (sys::stat(hostPath(path).c_str(), &named) != 0) return false;
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

bool UpdateFile::close() {
  if (handle_ == kNone) return true;
  const int fd = static_cast<int>(handle_);
  handle_ = kNone;
  return sys::close(fd) == 0;
}

std::size_t readBlock(std::FILE* stream, void* buffer, std::size_t size) {
  const int fd = ::fileno(stream);
  if (fd < 0) return std::fread(buffer, 1, size, stream);
  ssize_t n;
  do {
    n = sys::read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? 0 : static_cast<std::size_t>(n);
}

bool removeFile(const char* path) {
  if (!path) return false;
  const std::string host = hostPath(path);
  const int result = sys::unlink(host.c_str());
  noteChanged(host);
  if (result == 0) return true;
  // Already gone, or its directory is: either way there is no such file.
  return errno == ENOENT || errno == ENOTDIR;
}

std::string tempName(const std::string& dirPrefix) {
  static unsigned long counter = 0;
  struct timespec ts;
  if (::clock_gettime(CLOCK_REALTIME, &ts) != 0) ts.tv_nsec = 0;
  // Digits only: a name without letters has no other case, so creating it
  // needs no look through a large directory. E.g. ".4711-1-083920174".
  char buf[64];
  std::snprintf(buf, sizeof buf, ".%ld-%lu-%09ld", static_cast<long>(::getpid()), ++counter,
                static_cast<long>(ts.tv_nsec));
  return dirPrefix + buf;
}

bool syncFile(std::FILE* stream) {
  if (!stream) return false;
  bool ok = std::fflush(stream) == 0 && !std::ferror(stream);
  const int fd = ::fileno(stream);
  if (fd < 0) return ok;  // a stream in memory has no disk to reach
  // Pipes and other special files cannot be synchronised, and need not be.
  if (sys::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) ok = false;
  return ok;
}

bool startWriteBack(std::FILE* stream) {
  if (!stream || std::fflush(stream) != 0) return false;
  const int fd = ::fileno(stream);
  // A hint only: the sync that follows finds any error.
  if (fd >= 0) sys::startWriteBack(fd);
  return true;
}

LinkResult linkNew(const char* from, const char* to) {
  if (!from || !to) return LinkResult::Failed;
  const std::string source = hostPath(from);
  const std::string target = hostPath(to);
  forgetListing(source);
  forgetListing(target);
  if (linkOrRenameNew(source, target)) return LinkResult::Linked;
  return errno == EEXIST ? LinkResult::Exists : LinkResult::Failed;
}

bool syncDirectory(const std::string& dirPrefix) {
  const int fd = sys::open(directoryOfPrefix(dirPrefix).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  // As for files: a file system that cannot sync a directory needs no sync.
  bool ok = sys::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
  ok = sys::close(fd) == 0 && ok;
  return ok;
}

bool replaceFile(const char* from, const char* to) {
  if (!from || !to) return false;
  const std::string source = hostPath(from);
  const std::string target = hostPath(to);
  forgetListing(source);
  forgetListing(target);
  return sys::rename(source.c_str(), target.c_str()) == 0;
}

std::int64_t modifiedTime(const char* path) {
  if (!path) return -1;
  struct stat st;
  if (sys::stat(hostPath(path).c_str(), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_mtime);
}

bool makeDirectory(const char* path) {
  if (!path) return false;
  const std::string dir = hostPath(path);
  if (sys::mkdir(dir.c_str(), 0777) == 0) {
    noteChanged(dir);
    return giveToDirectoryOwner(dir);
  }
  struct stat st;
  return errno == EEXIST && sys::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace platform

#endif  // !defined(_WIN32)
