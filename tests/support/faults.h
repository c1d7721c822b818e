// Helpers for the fault, concurrency and hostile-request tests: the program
// run under a file size limit or as an unprivileged user, a small tmpfs
// mounted over a directory, immutable files, streams that fail and symbolic
// links. One interface on every host; the build picks the host's part:
// faults_windows.cpp, or faults_posix.cpp with faults_linux.cpp or, on any
// other POSIX host, faults_other.cpp. What a host lacks reports a reason to
// skip, so that the tests need no #if for the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace testing_support {

// Empty when the tests run as root; otherwise why a test that needs it is skipped.
std::string needRoot();
// Empty where a child can be run under a file size limit (ChildSetup);
// otherwise why a test that needs it is skipped.
std::string needFileSizeLimit();

// Runs the site's program as Site::run does, with the setup.
RunResult runSite(const Site& site, const std::vector<std::string>& args, const ChildSetup& setup);

// The unprivileged user of the permission tests (nobody).
constexpr int kNobody = 65534;

// Makes the site usable by kNobody: the program is copied into the site (so
// that no directory above the build tree has to be open to it) and the site
// directory is opened for reading and searching. Empty on success, otherwise
// why the test is skipped.
std::string openSiteToNobody(const Site& site);

// Makes a run of the program copy possible as kNobody: program is copied
// to copy (a file of dir), and dir is opened for reading and searching, as
// openSiteToNobody does for a site. Empty on success, otherwise why the
// test is skipped.
std::string openToNobody(const std::string& dir, const std::string& program, const std::string& copy);

// Keeps the program under test from opening the file at path for reading,
// for the life of the object, and undoes it in every case. On POSIX the
// file becomes root's with mode 0600, which keeps out a program run as
// kNobody (readyUnreadableRun), not a test run as root; on Windows a handle
// held open that shares nothing with any other open keeps out everyone.
class ScopedUnreadable {
 public:
  explicit ScopedUnreadable(const std::string& path);
  ~ScopedUnreadable();
  ScopedUnreadable(const ScopedUnreadable&) = delete;
  ScopedUnreadable& operator=(const ScopedUnreadable&) = delete;
  // Empty when the file is kept from reading; otherwise why the test is skipped.
  const std::string& skipReason() const { return reason_; }

 private:
  std::string path_;
  std::string reason_;
  bool set_ = false;
  void* handle_ = nullptr;  // Windows: the handle that shares nothing
};

// Readies runs of program, copied to copy in dir, that a ScopedUnreadable
// keeps from its file: on POSIX the copy runs as kNobody (openToNobody,
// setup gets the user), and each directory of writable (made when missing)
// is given to kNobody for the answer, the log and what the run creates; on
// Windows the copy runs as the tests do and setup stays as it is. Empty on
// success, otherwise why the test is skipped.
std::string readyUnreadableRun(const std::string& dir, const std::string& program, const std::string& copy,
                               const std::vector<std::string>& writable, ChildSetup& setup);

// Gives a path to kNobody (owner uid and gid); aborts when it cannot.
void giveToNobody(const std::string& path);
// Gives a path back to root (uid and gid 0); aborts when it cannot.
void giveToRoot(const std::string& path);
// Gives a path to root with kNobody's group (uid 0, gid kNobody); aborts
// when it cannot.
void giveToRootInNobodysGroup(const std::string& path);
// The user id that owns the path itself (a symbolic link is not followed);
// -1 when it cannot be told, and always on Windows, which has no such ids.
long ownerOf(const std::string& path);

// A tmpfs of the given size (and number of inodes, 0: the default) mounted
// over an existing directory for the life of the object, unmounted in every
// case. Linux only: elsewhere skipReason says so.
class ScopedTmpfs {
 public:
  ScopedTmpfs(const std::string& mountPoint, std::int64_t bytes, std::int64_t inodes = 0);
  ~ScopedTmpfs();
  ScopedTmpfs(const ScopedTmpfs&) = delete;
  ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;
  // Empty when mounted; otherwise why the test is skipped.
  const std::string& skipReason() const { return reason_; }

 private:
  std::string path_;
  std::string reason_;
  bool mounted_ = false;
};

// Page size of the file systems used by the fault tests.
std::int64_t pageSize();
// Fills the file system that holds dir with dir/name until no block is
// left, then frees exactly freeBytes (whole pages) again. Returns the bytes
// free afterwards as statvfs reports them, or -1 on an error.
std::int64_t fillFileSystem(const std::string& dir, const std::string& name, std::int64_t freeBytes);
// Creates empty files dir/<prefix>N until no inode is left, then removes
// keep of them again. Returns the inodes free afterwards, or -1.
std::int64_t fillInodes(const std::string& dir, const std::string& prefix, int keep);

// Makes a file impossible to open for writing for the life of the object
// and undoes it in every case: on Linux the immutable attribute (which stops
// even root), on Windows the read-only attribute and a handle held open
// that lets no one else write; on other POSIX hosts skipReason says why not.
class ScopedImmutable {
 public:
  explicit ScopedImmutable(const std::string& path);
  ~ScopedImmutable();
  ScopedImmutable(const ScopedImmutable&) = delete;
  ScopedImmutable& operator=(const ScopedImmutable&) = delete;
  const std::string& skipReason() const { return reason_; }

 private:
  std::string path_;
  std::string reason_;
  bool set_ = false;
  void* handle_ = nullptr;  // Windows: the handle that keeps writers out
};

// Empty where failingStream works; otherwise why a test that needs it is
// skipped.
std::string needFailingStreams();
// A stream that writes through to real, which it owns, until budget bytes
// have gone; every write beyond fails, as on a full disk, and so does
// closing it when failClose is set. Null where needFailingStreams gives a
// reason, or when it cannot be made; real is then closed.
std::FILE* failingStream(std::FILE* real, const char* mode, std::size_t budget, bool failClose);

// Makes link a symbolic link to target on a POSIX host; false when it
// cannot, and always on Windows, whose tests use none.
bool makeSymlink(const std::string& target, const std::string& link);

// Makes a named pipe at path on a POSIX host; false when it cannot, and
// always on Windows, which has none in the file system.
bool makeFifo(const std::string& path);

// Every name in dir, dot names included (but the MSGID state, as for
// listDir), sorted.
std::vector<std::string> allNames(const std::string& dir);

// Empty where a run's system calls can be recorded with strace (POSIX with
// strace installed); otherwise why a test that needs it is skipped.
std::string needHeldRuns();

// A datagram socket bound at a path for the life of the object, where a
// program's system log lines are caught in place of the log daemon's
// (POSIX; elsewhere skipReason says why not).
class SystemLogListener {
 public:
  explicit SystemLogListener(const std::string& path);
  ~SystemLogListener();
  SystemLogListener(const SystemLogListener&) = delete;
  SystemLogListener& operator=(const SystemLogListener&) = delete;
  const std::string& skipReason() const { return reason_; }
  const std::string& path() const { return path_; }
  // The lines that have come, waiting up to waitMs for the first.
  std::vector<std::string> received(int waitMs);

 private:
  std::string path_;
  std::string reason_;
  int fd_ = -1;
};

// Empty where the tests can run a program in a mount namespace of its own,
// with a tmpfs over /dev and /dev/log made to point to a listener (Linux,
// root, unshare and setpriv installed); otherwise why not.
std::string needPrivateDevLog();
// The argument list that runs program with args there, as user uid (-1:
// unchanged), its /dev/log a link to logSocket; for runProcess with
// programOfPrivateDevLog() as the program.
std::vector<std::string> privateDevLogArgs(const std::string& logSocket, int uid, const std::string& program,
                                           const std::vector<std::string>& args);
std::string programOfPrivateDevLog();

}  // namespace testing_support
