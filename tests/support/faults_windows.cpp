// The fault support of a Windows host. It has no user ids to switch to, no
// tmpfs, no file size limit, no stream with write functions of its own and
// no symbolic links the tests may count on: the tests that need them are
// skipped with these reasons. A file is kept from writers by its read-only
// attribute and a handle held open.
#include <windows.h>

#include <cstdlib>

#include "tests/support/faults.h"

namespace testing_support {

namespace {

const char kNoPosix[] = "needs POSIX user ids, mounts or resource limits, which this host lacks";
const char kNoSystemLog[] = "Windows has no system log socket: quaymark writes standard error only";

}  // namespace

std::string needRoot() { return kNoPosix; }

std::string needFileSizeLimit() { return kNoPosix; }

std::string openSiteToNobody(const Site&) { return kNoPosix; }

void giveToNobody(const std::string&) { std::abort(); }

void giveToRoot(const std::string&) { std::abort(); }

void giveToRootInNobodysGroup(const std::string&) { std::abort(); }

long ownerOf(const std::string&) { return -1; }

ScopedTmpfs::ScopedTmpfs(const std::string& mountPoint, std::int64_t, std::int64_t)
    : path_(mountPoint), reason_(kNoPosix) {}

ScopedTmpfs::~ScopedTmpfs() {}

std::int64_t pageSize() { return 4096; }

std::int64_t fillFileSystem(const std::string&, const std::string&, std::int64_t) { return -1; }

std::int64_t fillInodes(const std::string&, const std::string&, int) { return -1; }

// The read-only attribute: no program may open the file for writing.
ScopedImmutable::ScopedImmutable(const std::string& path) : path_(path) {
  const DWORD a = GetFileAttributesA(path_.c_str());
  if (a == INVALID_FILE_ATTRIBUTES || !SetFileAttributesA(path_.c_str(), a | FILE_ATTRIBUTE_READONLY)) {
    reason_ = "the read-only attribute cannot be set on " + path_;
    return;
  }
  set_ = true;
  // Wine run as root lets a read-only file open for writing all the same;
  // an open handle that shares reading only refuses every writer, there
  // and on Windows alike, as a mail system holding the file would.
  const HANDLE h = CreateFileA(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    reason_ = "the file cannot be held open: " + path_;
    return;
  }
  handle_ = h;
}

ScopedImmutable::~ScopedImmutable() {
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
  if (!set_) return;
  const DWORD a = GetFileAttributesA(path_.c_str());
  if (a != INVALID_FILE_ATTRIBUTES) SetFileAttributesA(path_.c_str(), a & ~FILE_ATTRIBUTE_READONLY);
}

// A handle that shares neither reading nor writing nor deleting: every
// other open of the file fails with a sharing violation, the C library's
// EACCES, as while another program holds it so.
ScopedUnreadable::ScopedUnreadable(const std::string& path) : path_(path) {
  const HANDLE h =
      CreateFileA(path_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    reason_ = "the file cannot be held open: " + path_;
    return;
  }
  handle_ = h;
  set_ = true;
}

ScopedUnreadable::~ScopedUnreadable() {
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
}

std::string openToNobody(const std::string&, const std::string&, const std::string&) { return kNoPosix; }

std::string readyUnreadableRun(const std::string&, const std::string& program, const std::string& copy,
                               const std::vector<std::string>& writable, ChildSetup&) {
  for (const std::string& path : writable) makeDir(path);
  if (copy != program && !CopyFileA(program.c_str(), copy.c_str(), FALSE)) return "cannot copy " + program;
  return "";
}

// The C library of Windows cannot make a stream with write functions of its own.
std::string needFailingStreams() { return "no stream with write functions of its own on this C library"; }

std::FILE* failingStream(std::FILE* real, const char*, std::size_t, bool) {
  std::fclose(real);
  return nullptr;
}

bool makeSymlink(const std::string&, const std::string&) { return false; }

bool makeFifo(const std::string&) { return false; }

std::string needHeldRuns() { return "strace is a POSIX tool"; }

SystemLogListener::SystemLogListener(const std::string& path) : path_(path), reason_(kNoSystemLog) {}

SystemLogListener::~SystemLogListener() = default;

std::vector<std::string> SystemLogListener::received(int) { return {}; }

std::string needPrivateDevLog() { return kNoSystemLog; }

std::vector<std::string> privateDevLogArgs(const std::string&, int, const std::string&,
                                           const std::vector<std::string>&) {
  return {};
}

std::string programOfPrivateDevLog() { return ""; }

}  // namespace testing_support
