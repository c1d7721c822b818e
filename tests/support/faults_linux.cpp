// The fault support of a Linux host beyond POSIX: a tmpfs mounted for a
// test, the immutable attribute (which stops even root), and a stream with
// write functions of its own (fopencookie).
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tests/support/faults.h"

namespace testing_support {

ScopedTmpfs::ScopedTmpfs(const std::string& mountPoint, std::int64_t bytes, std::int64_t inodes)
    : path_(mountPoint) {
  if (std::string why = needRoot(); !why.empty()) {
    reason_ = why;
    return;
  }
  std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
  if (inodes > 0) options += ",nr_inodes=" + std::to_string(inodes);
  if (mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    reason_ = std::string("mounting a tmpfs is not allowed here: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

ScopedTmpfs::~ScopedTmpfs() {
  if (!mounted_) return;
  if (umount(path_.c_str()) != 0) umount2(path_.c_str(), MNT_DETACH);
}

static bool setImmutable(const std::string& path, bool on, std::string& why) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) {
    why = path + ": " + std::strerror(errno);
    return false;
  }
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  if (!ok) why = std::string("the immutable attribute cannot be set here: ") + std::strerror(errno);
  close(fd);
  return ok;
}

ScopedImmutable::ScopedImmutable(const std::string& path) : path_(path) {
  if (std::string why = needRoot(); !why.empty()) {
    reason_ = why;
    return;
  }
  set_ = setImmutable(path_, true, reason_);
}

ScopedImmutable::~ScopedImmutable() {
  std::string ignored;
  if (set_) setImmutable(path_, false, ignored);
}

std::string needFailingStreams() { return ""; }

namespace {

struct FaultCookie {
  std::FILE* real;
  std::size_t budget;
  bool failClose;
};

ssize_t faultWrite(void* cookie, const char* buf, std::size_t size) {
  auto* c = static_cast<FaultCookie*>(cookie);
  std::size_t n = std::min(size, c->budget);
  if (n > 0 && std::fwrite(buf, 1, n, c->real) != n) return -1;
  c->budget -= n;
  return n < size ? -1 : static_cast<ssize_t>(n);
}

int faultClose(void* cookie) {
  auto* c = static_cast<FaultCookie*>(cookie);
  int closed = std::fclose(c->real);
  bool fail = c->failClose;
  delete c;
  return fail ? -1 : closed;
}

}  // namespace

std::FILE* failingStream(std::FILE* real, const char* mode, std::size_t budget, bool failClose) {
  auto* c = new FaultCookie{real, budget, failClose};
  cookie_io_functions_t io{nullptr, faultWrite, nullptr, faultClose};
  std::FILE* stream = fopencookie(c, mode, io);
  if (!stream) {
    std::fclose(real);
    delete c;
  }
  return stream;
}

}  // namespace testing_support
