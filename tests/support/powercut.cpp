/*
 * Drives a loop-mounted ext4 image through the system's own mkfs, mount and umount. The
 * constructor brings the disk up, settle() commits the starting state, and cutAndRemount() shuts
 * the file system down and mounts it anew. mounted_ records whether the image is mounted and
 * decides what the other calls may do; reason_ keeps the text of a failure. Hosts other than Linux
 * get stubs that never become ready.
 */
#include "tests/support/powercut.h"

#if defined(__linux__)
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace testing_support {

#if defined(__linux__)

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

// Looks in fixed directories and ignores PATH; an empty result means not found.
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
  // The image does not exist yet: mkfs creates it at the given size, such as "32M", and -F lets it
  // work on a plain file.
  if (std::string why = tool(mkfs, {"-q", "-F", image_, std::to_string(sizeMiB) + "M"}); !why.empty()) {
    reason_ = why;
    return;
  }
  mount();
}

PowerCutDisk::~PowerCutDisk() {
  // This runs before temp_ is destroyed, so that the removal of the directory tree does not
  // descend into the mounted image.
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
  // syncfs flushes the whole file system that fd lies on, not just the directory.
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
  // Saved at once, because close may change errno. The descriptor must be closed before the
  // unmount, which an open one would make fail as busy.
  const int error = errno;
  ::close(fd);
  if (stopped != 0) {
    reason_ = std::string("the kernel cannot stop the file system: ") + std::strerror(error);
    // If this unmount fails too, its message replaces the one just set.
    unmount();
    return false;
  }
  return unmount() && mount();
}

#else

PowerCutDisk::PowerCutDisk(int) { reason_ = "a loop-mounted ext4 image needs a Linux host"; }
PowerCutDisk::~PowerCutDisk() = default;
bool PowerCutDisk::mount() { return false; }
bool PowerCutDisk::unmount() { return false; }
bool PowerCutDisk::settle() { return false; }
bool PowerCutDisk::cutAndRemount() { return false; }

#endif

}  // namespace testing_support
