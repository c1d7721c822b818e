// The fault support that every POSIX host shares: user ids, file system
// figures, symbolic links and runs held by strace. Only POSIX headers and calls here; what one
// host family has beyond them (mounting a tmpfs, the immutable attribute,
// custom streams) lives in faults_linux.cpp or, as reasons to skip, in
// faults_other.cpp.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tests/support/faults.h"

namespace fs = std::filesystem;

namespace testing_support {

// Gives an empty string for effective uid 0 and a reason to skip otherwise, the convention that
// the other need functions follow.
std::string needRoot() {
  if (geteuid() == 0) return "";
  return "needs root (the tests run as uid " + std::to_string(geteuid()) + ")";
}

std::string needFileSizeLimit() { return ""; }

std::string openSiteToNobody(const Site& site) {
  return openToNobody(site.dir(), programUnderTest(), site.file("quaymark"));
}

// Puts a copy of the program in dir, then proves that uid 65534 can really start it there. Returns
// an empty string on success and otherwise the first obstacle met.
std::string openToNobody(const std::string& dir, const std::string& program, const std::string& copy) {
  if (std::string why = needRoot(); !why.empty()) return why;
  std::error_code ec;
  // The old copy has to go first, because copy_file without an overwrite option fails on an
  // existing target. The error code of the removal is not looked at; copy_file sets ec anew.
  fs::remove(copy, ec);
  fs::copy_file(program, copy, ec);
  if (ec) return "cannot copy the program into the site: " + ec.message();
  if (chmod(copy.c_str(), 0755) != 0 || chmod(dir.c_str(), 0755) != 0)
    return std::string("cannot open the site to others: ") + std::strerror(errno);
  // Every directory above the site must let the user through.
  for (fs::path p = fs::path(dir).parent_path(); !p.empty(); p = p.parent_path()) {
    // The walk starts at the parent, since dir itself was just given mode 0755. For /tmp/a/site it
    // checks /tmp/a, /tmp and /, and stops at the root, whose parent path is itself. A relative
    // path ends when p becomes empty.
    struct stat st;
    if (stat(p.c_str(), &st) == 0 && (st.st_mode & S_IXOTH) == 0)
      return "the directory " + p.string() + " is closed to other users";
    if (p == p.root_path()) break;
  }
  ChildSetup nobody;
  nobody.uid = kNobody;
  nobody.gid = kNobody;
  // A trial run without arguments: the program must exit with 1 and print its usage text. Exit
  // code 124 is taken to mean that the change of user failed.
  RunResult r = runProcessWith(copy, copy, {}, dir, nobody);
  if (r.exitCode == 124) return "switching to uid 65534 is not allowed here";
  if (r.exitCode != 1 || r.out.find("Usage:") == std::string::npos)
    return "the program does not run as uid 65534 (exit " + std::to_string(r.exitCode) + ": " + r.out + r.err +
           ")";
  return "";
}

// Needs root twice over: to hand the file to uid 0, and because the 0600 mode would otherwise
// still leave it readable to the user running the tests. set_ turns true only after both calls
// succeed, so the destructor leaves the mode alone after a failure.
ScopedUnreadable::ScopedUnreadable(const std::string& path) : path_(path) {
  reason_ = needRoot();
  if (!reason_.empty()) return;
  if (chown(path_.c_str(), 0, 0) != 0 || chmod(path_.c_str(), 0600) != 0) {
    reason_ = "cannot keep " + path_ + " from other users: " + std::strerror(errno);
    return;
  }
  set_ = true;
}

ScopedUnreadable::~ScopedUnreadable() {
  if (set_) chmod(path_.c_str(), 0644);
}

std::string readyUnreadableRun(const std::string& dir, const std::string& program, const std::string& copy,
                               const std::vector<std::string>& writable, ChildSetup& setup) {
  // Comes first because it also checks for root, which the chown calls below need. setup gets its
  // ids only once everything has succeeded.
  if (std::string why = openToNobody(dir, program, copy); !why.empty()) return why;
  for (const std::string& path : writable) {
    makeDir(path);
    if (chown(path.c_str(), kNobody, kNobody) != 0)
      return "cannot give " + path + " to nobody: " + std::strerror(errno);
  }
  setup.uid = kNobody;
  setup.gid = kNobody;
  return "";
}

// Aborts the whole test process on failure, after printing the path and the system's error, so
// callers get no result to check. Call it only after needRoot() has returned an empty string.
static void giveTo(const std::string& path, int id, int group) {
  if (chown(path.c_str(), static_cast<uid_t>(id), static_cast<gid_t>(group)) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
}

void giveToNobody(const std::string& path) { giveTo(path, kNobody, kNobody); }

void giveToRoot(const std::string& path) { giveTo(path, 0, 0); }

void giveToRootInNobodysGroup(const std::string& path) { giveTo(path, 0, kNobody); }

long ownerOf(const std::string& path) {
  struct stat st;
  // lstat gives the owner of a symbolic link itself, not of its target; -1 means that the path
  // could not be examined.
  return lstat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_uid) : -1;
}

std::int64_t pageSize() { return sysconf(_SC_PAGESIZE); }

static std::int64_t freeBytes(const std::string& dir) {
  struct statvfs st;
  if (statvfs(dir.c_str(), &st) != 0) return -1;
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 10 blocks of 4096
  // bytes give 40960.
  return static_cast<std::int64_t>(st.f_bavail) * static_cast<std::int64_t>(st.f_frsize);
}

// Writes one file until the disk is full, then cuts it back by the wanted number of bytes. After
// 1048576 bytes written, a request for 8192 leaves a file of 1040384. The file stays in place, and
// the result is the free space measured afterwards, which may differ from the request because
// space is freed in whole blocks.
std::int64_t fillFileSystem(const std::string& dir, const std::string& name, std::int64_t bytes) {
  const std::string path = dir + "/" + name;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return -1;
  std::vector<char> block(static_cast<std::size_t>(pageSize()), 'F');
  std::int64_t size = 0;
  for (;;) {
    ssize_t n = write(fd, block.data(), block.size());
    if (n <= 0) break;
    size += n;
  }
  // errno still belongs to the write that ended the loop, so no other call may come between. Only
  // a full disk counts as success.
  if (errno != ENOSPC) {
    close(fd);
    return -1;
  }
  std::int64_t keep = size - bytes;
  // A negative keep means that more room was asked for than the file ever took up.
  if (keep < 0 || ftruncate(fd, keep) != 0) {
    close(fd);
    return -1;
  }
  close(fd);
  return freeBytes(dir);
}

std::int64_t fillInodes(const std::string& dir, const std::string& prefix, int keep) {
  std::vector<std::string> made;
  for (int i = 0;; ++i) {
    std::string path = dir + "/" + prefix + std::to_string(i);
    // O_EXCL makes every successful open use up a new inode; a name left from an earlier run fails
    // with EEXIST and gives -1.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
      if (errno != ENOSPC) return -1;
      break;
    }
    close(fd);
    made.push_back(path);
    // Gives up on a file system whose inodes do not run out within about a hundred thousand files.
    // The files made so far stay behind.
    if (i > 100000) return -1;
  }
  // Frees inodes by removing the newest files: with 50 made and keep 2, 48 remain. The result is
  // the count the file system then reports, not keep itself.
  for (int i = 0; i < keep && !made.empty(); ++i) {
    unlink(made.back().c_str());
    made.pop_back();
  }
  struct statvfs st;
  if (statvfs(dir.c_str(), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.f_favail);
}

bool makeSymlink(const std::string& target, const std::string& link) {
  return symlink(target.c_str(), link.c_str()) == 0;
}

bool makeFifo(const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }

namespace {

std::string straceProgram() {
  // Only these two fixed places are tried; PATH is not consulted.
  for (const char* path : {"/usr/bin/strace", "/bin/strace"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return std::string();
}

}  // namespace

std::string needHeldRuns() { return straceProgram().empty() ? "strace is not installed" : ""; }

SystemLogListener::SystemLogListener(const std::string& path) : path_(path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path and its closing NUL must both fit, hence >= and not >: a sun_path of 108 bytes takes
  // at most 107 characters. The copy below relies on this check.
  if (path.size() >= sizeof address.sun_path) {
    reason_ = "the socket path is too long: " + path;
    return;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  fd_ = socket(AF_UNIX, SOCK_DGRAM, 0);
  if (fd_ < 0 || bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    reason_ = std::string("cannot bind a datagram socket: ") + std::strerror(errno);
    return;
  }
  // Another user's program must be able to send to it.
  chmod(path.c_str(), 0666);
}

SystemLogListener::~SystemLogListener() {
  if (fd_ >= 0) close(fd_);
  unlink(path_.c_str());
}

// Waits up to waitMs for the first datagram, then takes whatever else is already queued without
// waiting again. Each datagram becomes one string, an empty one included; what arrives later needs
// another call.
std::vector<std::string> SystemLogListener::received(int waitMs) {
  std::vector<std::string> lines;
  if (fd_ < 0) return lines;
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, waitMs) <= 0) return lines;
  char buffer[65536];
  for (;;) {
    const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0) break;
    lines.emplace_back(buffer, static_cast<std::size_t>(n));
  }
  return lines;
}

static std::string onPath(const char* name) {
  for (const char* dir : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
    const std::string candidate = std::string(dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::string programOfPrivateDevLog() { return onPath("unshare"); }

// Arguments for the program that programOfPrivateDevLog() names. Inside a private mount namespace
// the script covers /dev with a tmpfs, links /dev/log to the socket and starts the program, so the
// host's own /dev stays as it is.
std::vector<std::string> privateDevLogArgs(const std::string& logSocket, int uid, const std::string& program,
                                           const std::vector<std::string>& args) {
  // sh -c 'SCRIPT' sh SOCKET PROGRAM ARGS...: the script takes its words
  // from its arguments, so no path is ever parsed by the shell.
  std::string script = "mount -t tmpfs -o mode=0755 tmpfs /dev && ln -s \"$1\" /dev/log && shift && ";
  if (uid >= 0) {
    const std::string id = std::to_string(uid);
    // The user changes only here, after the mount and the link, which need root. Mode 0755 on the
    // tmpfs still lets that user reach /dev/log.
    script += "exec " + onPath("setpriv") + " --reuid=" + id + " --regid=" + id + " --clear-groups \"$@\"";
  } else {
    script += "exec \"$@\"";
  }
  // The word sh becomes $0, so the socket is $1; after the shift, "$@" is the program and its
  // arguments. Through exec the program replaces the shell, and its exit code is the one the
  // caller sees.
  std::vector<std::string> out = {"--mount", "--propagation", "private", "/bin/sh", "-c", script,
                                  "sh",      logSocket,       program};
  out.insert(out.end(), args.begin(), args.end());
  return out;
}

std::string needPrivateDevLog() {
  if (std::string why = needRoot(); !why.empty()) return why;
  if (onPath("unshare").empty() || onPath("setpriv").empty()) return "unshare or setpriv is not installed";
  // Tries the real mount, since even root may be refused it, for instance in a container. The
  // script exits with 3 when the mount fails, and unshare's own failure is nonzero too.
  const RunResult r = runProcess(
      onPath("unshare"), "unshare",
      {"--mount", "--propagation", "private", "/bin/sh", "-c", "mount -t tmpfs tmpfs /dev && exit 0; exit 3"});
  if (r.exitCode != 0) return "a mount namespace with a tmpfs over /dev is not allowed here: " + r.err;
  return "";
}

}  // namespace testing_support
