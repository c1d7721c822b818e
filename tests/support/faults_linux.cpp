// The fault support of a Linux host beyond POSIX: a tmpfs mounted for a
// test, the immutable attribute (which stops even root), a stream with
// write functions of its own (fopencookie), the power-cut disk and the
// tracer.
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "tests/support/faults.h"
#include "tests/support/powercut.h"
#include "tests/support/tracer.h"

namespace testing_support {

// Sets either reason_ or mounted_: without root or when the mount is refused, reason_ says why and
// mounted_ stays false, so the destructor leaves the directory alone. The mount hides whatever the
// directory held until it is unmounted.
ScopedTmpfs::ScopedTmpfs(const std::string& mountPoint, std::int64_t bytes, std::int64_t inodes)
    : path_(mountPoint) {
  if (std::string why = needRoot(); !why.empty()) {
    reason_ = why;
    return;
  }
  // For 1048576 bytes and 16 inodes the string is "size=1048576,mode=0777,nr_inodes=16". Mode 0777
  // lets an unprivileged user create files there too.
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
  // A plain umount fails while something still has a file open there. MNT_DETACH then takes the
  // mount out of the tree at once and lets the kernel finish when the last user is gone.
  if (umount(path_.c_str()) != 0) umount2(path_.c_str(), MNT_DETACH);
}

// Reads the inode flags, changes the one bit and writes them back, so that the file's other
// attributes survive. On failure why is filled in and false returned.
static bool setImmutable(const std::string& path, bool on, std::string& why) {
  // Read-only, because an immutable file refuses to be opened for writing and the same path has to
  // work for clearing the flag. O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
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
  // The flag must go before the file can be deleted, since even root cannot unlink an immutable
  // file. A destructor has nowhere to report a failure, so the text is dropped.
  if (set_) setImmutable(path_, false, ignored);
}

std::string needFailingStreams() { return ""; }

namespace {

// State shared by the two callbacks of one stream. It is allocated in failingStream and freed in
// faultClose.
struct FaultCookie {
  std::FILE* real;
  std::size_t budget;
  bool failClose;
};

// Called when stdio hands over its buffer, not once for each fwrite, so a caller may see the
// failure only at fflush or fclose. With a budget of 10 and a buffer of 16, ten bytes reach real,
// the budget drops to 0 and -1 is returned.
ssize_t faultWrite(void* cookie, const char* buf, std::size_t size) {
  auto* c = static_cast<FaultCookie*>(cookie);
  std::size_t n = std::min(size, c->budget);
  if (n > 0 && std::fwrite(buf, 1, n, c->real) != n) return -1;
  c->budget -= n;
  return n < size ? -1 : static_cast<ssize_t>(n);
}

// The real stream is closed and the cookie freed even when the close is made to fail. The flag is
// copied first because the cookie is gone by the return.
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
  // No stream means faultClose will not run, so both things it would release are released here.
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
  // The command and exit code are included even when the tool printed nothing, so a failure cannot
  // look like the empty string that means success.
  return why + ": exit " + std::to_string(r.exitCode) + ": " + r.err + r.out;
}

// Looks in fixed directories instead of PATH, which may lack the sbin ones. The first executable
// match wins; empty when there is none.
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
  // The tool creates the image itself: a sizeMiB of 64 is passed as "64M". -F makes it accept a
  // regular file instead of a block device.
  if (std::string why = tool(mkfs, {"-q", "-F", image_, std::to_string(sizeMiB) + "M"}); !why.empty()) {
    reason_ = why;
    return;
  }
  // The result can be ignored, because a failed mount leaves its reason in reason_.
  mount();
}

PowerCutDisk::~PowerCutDisk() {
  if (mounted_) unmount();
}

namespace {

// True when the file system mounted at root takes a new file: one that was
// stopped does not (EIO).
bool takesFiles(const std::string& root) {
  const std::string probe = root + "/.powercut-probe";
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return ::unlink(probe.c_str()) == 0;
}

}  // namespace

bool PowerCutDisk::mount() {
  // "loop" takes a free loop device; the machine may have none left, or no
  // ext4 in its kernel: the test then cannot run here.
  for (int attempt = 0;; ++attempt) {
    if (std::string why = tool(findTool("mount"), {"-t", "ext4", "-o", "loop", image_, root_}); !why.empty()) {
      reason_ = "cannot mount an ext4 image: " + why;
      return false;
    }
    mounted_ = true;
    if (takesFiles(root_)) return true;
    // A mount namespace made meanwhile (another test's unshare -m) keeps
    // the stopped file system alive, and mounting the image's loop device
    // again gives it back. A copy of the image on a device of its own is
    // the disk as the cut left it.
    if (attempt == 2 || !unmount()) {
      reason_ = "the image mounted again is still the stopped file system";
      return false;
    }
    const std::string copy = temp_.file("disk" + std::to_string(++copies_) + ".img");
    if (std::string why = tool(findTool("cp"), {"--sparse=always", image_, copy}); !why.empty()) {
      reason_ = why;
      return false;
    }
    ::unlink(image_.c_str());
    image_ = copy;
  }
}

// On failure mounted_ stays true, so the destructor tries once more.
bool PowerCutDisk::unmount() {
  if (std::string why = tool(findTool("umount"), {root_}); !why.empty()) {
    reason_ = why;
    return false;
  }
  mounted_ = false;
  return true;
}

// syncfs writes out the whole file system that holds the descriptor, so what was written before a
// successful settle survives a later cut.
bool PowerCutDisk::settle() {
  if (!mounted_) return false;
  const int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::syncfs(fd) == 0;
  ::close(fd);
  return ok;
}

bool PowerCutDisk::cut() {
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
  return true;
}

bool PowerCutDisk::remount() { return mounted_ && unmount() && mount(); }

// ---------------------------------------------------------------------------
// The tracer (tests/support/tracer.h): ptrace on x86-64.

bool onlyLooks(const SyscallStop& s) {
  switch (s.call) {
    case Call::Stat:
    case Call::Read:
    case Call::Pread:
    case Call::Getdents:
      return true;
    case Call::Openat:
      return (s.args[2] & O_ACCMODE) == O_RDONLY && !(s.args[2] & (O_CREAT | O_TRUNC));
    default:
      return false;
  }
}

#if defined(__x86_64__)

namespace {

Call callOf(long number) {
  switch (number) {
    case SYS_openat:
      return Call::Openat;
    case SYS_pread64:
      return Call::Pread;
    case SYS_pwrite64:
      return Call::Pwrite;
    case SYS_fsync:
      return Call::Fsync;
    case SYS_sync_file_range:
      return Call::SyncFileRange;
    case SYS_getdents64:
      return Call::Getdents;
    case SYS_rename:
      return Call::Rename;
    case SYS_unlink:
      return Call::Unlink;
    case SYS_link:
      return Call::Link;
    case SYS_newfstatat:
    case SYS_fstat:
      return Call::Stat;
    case SYS_read:
      return Call::Read;
    default:
      return Call::Other;
  }
}

}  // namespace

std::string needTracer() {
  // A child that asks to be traced tells whether this machine lets it.
  const pid_t pid = ::fork();
  // _exit skips the exit handlers and stdio buffers copied from the parent, which would otherwise
  // run or be flushed twice.
  if (pid == 0) {
    _exit(::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0 ? 0 : 1);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "ptrace is not permitted here";
  return "";
}

// Reads the child's memory through /proc in pieces of up to 256 bytes until a NUL. A string of 300
// characters takes two reads: 256 bytes without a NUL, then 44 more before it. An unreadable
// address gives what was read so far, possibly nothing.
std::string childString(int pid, long address) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/mem", pid);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string out;
  char buf[256];
  while (out.size() < 4096) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(address + static_cast<long>(out.size())));
    if (n <= 0) break;
    const std::size_t len = ::strnlen(buf, static_cast<std::size_t>(n));
    out.append(buf, len);
    if (len < static_cast<std::size_t>(n)) break;
  }
  ::close(fd);
  return out;
}

TracedRun runTraced(const std::string& program, const std::string& argv0, const std::vector<std::string>& args,
                    const std::string& cwd, const TraceFn& fn, int timeoutSeconds) {
  TracedRun result;
  std::vector<std::string> all{argv0};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(&a[0]);
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) return result;
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) _exit(126);
    // The leak checker of a sanitized build cannot work under ptrace.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0";
    ::setenv("ASAN_OPTIONS", options.c_str(), 1);
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(125);
    ::raise(SIGSTOP);
    ::execv(program.c_str(), argv.data());
    _exit(127);
  }
  // A run that waits for ever (on a FIFO, say) is killed in the end.
  std::atomic<bool> done{false};
  std::atomic<bool> timedOut{false};
  std::thread watchdog([&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (!done && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!done) {
      timedOut = true;
      ::kill(pid, SIGKILL);
    }
  });
  int status = 0;
  ::waitpid(pid, &status, 0);  // the SIGSTOP before exec
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
           reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL));
  bool started = false;  // exec done: the program's own calls are counted
  bool entering = true;  // the next syscall stop is an entry
  int failWith = 0;      // the error to give at the exit of a call made to fail
  int signal = 0;
  for (;;) {
    ::ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
    signal = 0;
    if (::waitpid(pid, &status, 0) != pid) break;
    if (WIFEXITED(status)) {
      result.exitCode = WEXITSTATUS(status);
      break;
    }
    if (WIFSIGNALED(status)) {
      result.exitCode = 128 + WTERMSIG(status);
      break;
    }
    if (!WIFSTOPPED(status)) continue;
    const int stop = WSTOPSIG(status);
    if (stop == SIGTRAP && (status >> 16) == PTRACE_EVENT_EXEC) {
      started = true;
      entering = false;  // the exit of execve follows
      continue;
    }
    if (stop != (SIGTRAP | 0x80)) {
      signal = stop == SIGTRAP ? 0 : stop;
      continue;
    }
    user_regs_struct regs;
    ::ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
    if (!entering) {
      entering = true;
      if (failWith != 0) {
        regs.rax = static_cast<unsigned long long>(-static_cast<long long>(failWith));
        ::ptrace(PTRACE_SETREGS, pid, nullptr, &regs);
        failWith = 0;
      }
      continue;
    }
    entering = false;
    if (!started) continue;
    SyscallStop s;
    s.pid = pid;
    s.call = callOf(static_cast<long>(regs.orig_rax));
    const unsigned long long a[6] = {regs.rdi, regs.rsi, regs.rdx, regs.r10, regs.r8, regs.r9};
    for (int i = 0; i < 6; ++i) s.args[i] = static_cast<long>(a[i]);
    s.index = result.syscalls++;
    const TraceDecision d = fn(s);
    if (d.action == TraceDecision::Kill) {
      ::kill(pid, SIGKILL);
      result.killed = true;
      while (::waitpid(pid, &status, 0) == pid && !WIFEXITED(status) && !WIFSIGNALED(status)) {
      }
      result.exitCode = 128 + SIGKILL;
      break;
    }
    if (d.action == TraceDecision::Fail) {
      // An invalid number makes the kernel skip the call; its exit stop
      // then gets the error.
      regs.orig_rax = static_cast<unsigned long long>(-1);
      ::ptrace(PTRACE_SETREGS, pid, nullptr, &regs);
      failWith = d.error;
    }
  }
  done = true;
  watchdog.join();
  result.timedOut = timedOut;
  return result;
}

#else

std::string needTracer() { return "the tracer runs on x86-64 only"; }

std::string childString(int, long) { return ""; }

TracedRun runTraced(const std::string&, const std::string&, const std::vector<std::string>&, const std::string&,
                    const TraceFn&, int) {
  return TracedRun();
}

#endif

}  // namespace testing_support
