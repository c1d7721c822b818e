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
#include "tests/support/powercut.h"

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

// The power-cut disk of tests/support/powercut.h.

namespace {

// The going-down call and its flag that drops the journal's uncommitted
// transactions (from the kernel's ext4 interface; older headers lack them).
constexpr unsigned long kShutdownIoctl = _IOR('X', 125, std::uint32_t);
constexpr std::uint32_t kGoingNoLogFlush = 0x2;

// Runs a system tool; empty when it exited 0, otherwise what it said.
std::string tool(const std::string& program, const std::vector<std::string>& args) {
  RunResult r = runProcess(program, program, args);
  if (r.exitCode == 0) return std::string();
  std::string why = program;
  for (const auto& a : args) why += " " + a;
  return why + ": exit " + std::to_string(r.exitCode) + ": " + r.err + r.out;
}

std::string findTool(const char* name) {
  for (const char* dir : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
    const std::string path = std::string(dir) + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return std::string();
}

}  // namespace

PowerCutDisk::PowerCutDisk(int sizeMiB) {
  image_ = temp_.file("disk.img");
  root_ = temp_.file("mnt");
  if (::geteuid() != 0) {
    reason_ = "mounting a scratch file system needs root";
    return;
  }
  const std::string mkfs = findTool("mkfs.ext4");
  if (mkfs.empty() || findTool("mount").empty() || findTool("umount").empty()) {
    reason_ = "mkfs.ext4, mount or umount is not installed";
    return;
  }
  makeDir(root_);
  if (std::string why = tool(mkfs, {"-q", "-F", image_, std::to_string(sizeMiB) + "M"}); !why.empty()) {
    reason_ = why;
    return;
  }
  mount();
}

PowerCutDisk::~PowerCutDisk() {
  if (mounted_) unmount();
}

bool PowerCutDisk::mount() {
  // "loop" takes a free loop device; the machine may have none left, or no
  // ext4 in its kernel: the test then cannot run here.
  if (std::string why = tool(findTool("mount"), {"-t", "ext4", "-o", "loop", image_, root_}); !why.empty()) {
    reason_ = "cannot mount an ext4 image: " + why;
    return false;
  }
  mounted_ = true;
  return true;
}

bool PowerCutDisk::unmount() {
  if (std::string why = tool(findTool("umount"), {root_}); !why.empty()) {
    reason_ = why;
    return false;
  }
  mounted_ = false;
  return true;
}

bool PowerCutDisk::settle() {
  if (!mounted_) return false;
  const int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::syncfs(fd) == 0;
  ::close(fd);
  return ok;
}

bool PowerCutDisk::cutAndRemount() {
  if (!mounted_) return false;
  const int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    reason_ = std::string("cannot open the mount point: ") + std::strerror(errno);
    return false;
  }
  std::uint32_t flags = kGoingNoLogFlush;
  const int stopped = ::ioctl(fd, kShutdownIoctl, &flags);
  const int error = errno;
  ::close(fd);
  if (stopped != 0) {
    reason_ = std::string("the kernel cannot stop the file system: ") + std::strerror(error);
    unmount();
    return false;
  }
  return unmount() && mount();
}

}  // namespace testing_support
