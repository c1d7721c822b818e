// The system's one boundary to the operating system. Free of OS types; one
// implementation per host family (posix.cpp now, windows.cpp to follow),
// chosen by the build. Code outside platform/ learns which host it runs on
// only through the constants below.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

#if defined(_WIN32)
constexpr bool kWindowsHost = true;
#else
constexpr bool kWindowsHost = false;
#endif

// The separator that a directory prefix gets, and that an empty one becomes.
constexpr char kDirSeparator = kWindowsHost ? '\\' : '/';
// On POSIX a text ending in '/' is already a directory prefix; on Windows a
// '/' still gets a '\' behind it.
constexpr bool kSlashEndsPrefix = !kWindowsHost;
// On POSIX a request beginning with '/' is a full path too.
constexpr bool kSlashStartsFullPath = !kWindowsHost;

// Directory-search attribute masks.
constexpr unsigned kAttrReadOnly = 0x01;
constexpr unsigned kAttrArchive = 0x20;

// Find-first / find-next. The last component of the pattern ('*' and '?',
// without regard to case, a trailing ".*" also matching a name without a
// dot) is matched against the regular files of the directory that the rest
// names. Dot names, directories and other non-regular entries are never
// found. Hits come sorted with runs of digits compared by value (1, 2, 10)
// unless ordered is false. Each search keeps its own state.
class DirSearch {
 public:
  DirSearch();
  ~DirSearch();
  DirSearch(const DirSearch&) = delete;
  DirSearch& operator=(const DirSearch&) = delete;

  // Starts a search; true when there is a first hit.
  bool findFirst(const char* pattern, unsigned attrMask, bool ordered = true);
  // Moves to the next hit; false when there is none.
  bool findNext();
  // The current hit's name as stored, without its directory.
  const char* name() const;
  // The current hit's size in bytes.
  std::int64_t size() const;

 private:
  struct State;
  State* state_;
};

// Opens a file with a mode of "rt", "at", "a+t", "wb", "r+b" (and the other
// C modes). '\' is read as '/' on POSIX, and a path that does not exist as
// written is looked up component by component without regard to case; a
// name to be created that exists in no case is created as written.
std::FILE* openFile(const char* path, const char* mode);
// The error number of the last failed openFile.
int lastOpenError();
// The path as openFile would use it: separators mapped, case resolved for
// each component that exists in some case.
std::string hostPath(const char* path);

// Deletes a file; true when it is gone.
bool removeFile(const char* path);

// The canonical full form of a path: absolute, '.' and '..' resolved,
// symbolic links resolved for the part that exists, '\' read as '/'.
std::string fullPath(const char* path);

// The program's own path: argv0 when it holds a separator, otherwise the
// running executable's path. Not made canonical.
std::string programPath(const char* argv0);

struct LocalTime {
  int year;     // all digits, e.g. 1995
  int month;    // 1 to 12
  int day;      // 1 to 31
  int weekday;  // 0 Sunday to 6 Saturday
  int hour;
  int minute;
  int second;
};
// The host's local date and time.
LocalTime localTime();
// Seconds since 1 January 1970.
std::int64_t calendarTime();

// Putting a new file in place without a reader ever seeing it half-written:
// write it under tempName(dir), flush it with syncFile, close it, then
// linkNew it to its final name, which fails with Exists when that name is
// taken; the temporary name is removed in every case by the caller.
// A hidden name, unique to this process and call, in the directory prefix
// dirPrefix (which already ends in a separator, or is empty).
std::string tempName(const std::string& dirPrefix);
// Flushes the stream and its file to disk; false on any error.
bool syncFile(std::FILE* stream);
enum class LinkResult { Linked, Exists, Failed };
LinkResult linkNew(const char* from, const char* to);

}  // namespace platform
