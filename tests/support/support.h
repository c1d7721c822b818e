// Test helpers: real temporary directories and files, and the built program
// run as a child process. One interface on every host; what differs between
// POSIX and Windows is kept in support.cpp and in the host helpers below.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

#if defined(_WIN32)
constexpr bool kWindowsHost = true;
#else
constexpr bool kWindowsHost = false;
#endif

// True when the tests run under Wine on a POSIX host, whose directory search
// differs from Windows' own in a few wildcard cases: "*?" finds nothing there.
bool runningUnderWine();

// The directory separator of paths made by the tests and the program.
constexpr char kSep = kWindowsHost ? '\\' : '/';

// Host form of a test's text: what the program writes for "a\n" in a text
// file (the answer, the log, standard output). "a\nb\n" => "a\r\nb\r\n" on
// Windows, unchanged on POSIX.
std::string textLines(const std::string& text);
// The lines of a text, each without its line feed (a CR before it stays):
// "a\nb\n" => {"a", "b"}, "a\nb" => {"a", "b"}.
std::vector<std::string> splitLines(const std::string& text);
// The lines of a program's text output (line ends as textLines makes them)
// that begin with start, each without its line end.
std::vector<std::string> linesStarting(const std::string& out, const std::string& start);
// A path written with '/' in the host's form: "files/a.zip" =>
// "files\a.zip" on Windows, unchanged on POSIX.
std::string sepPath(const std::string& path);
// A DOS-style path of a test as a place inside the site. On POSIX the text
// stays: "C:\FILES\A.ZIP" there is the relative path C:/FILES/A.ZIP below
// the site's directory. On Windows each "C:" becomes the relative directory
// "C_", of the same length, so that no test reads, writes or deletes
// anything on a real drive: "C:\F\1 C:\F\2" => "C_\F\1 C_\F\2".
std::string dosPath(const std::string& text);

// Sets (or, with a null value, unsets) an environment variable for the
// scope, so that the programs run as children get it, and gives it back
// its old value at the end.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

// A fresh directory under $TMPDIR (or /tmp) on POSIX, under the user's
// temporary directory on Windows (a drive-letter path in its long form),
// removed with its contents at the end of the scope.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  // The directory's path, without a trailing separator.
  const std::string& path() const { return path_; }
  // path() + kSep + sepPath(name)
  std::string file(const std::string& name) const;

 private:
  std::string path_;
};

// Writes bytes to a file (creating directories on the way); aborts the test
// binary when it cannot.
void writeFile(const std::string& path, const std::string& bytes);
// The whole file, or an empty text when it cannot be read.
std::string readFile(const std::string& path);
// True when the name exists (a dangling symbolic link counts).
bool fileExists(const std::string& path);
// Creates (or replaces) a file of size zero bytes that takes next to no disk
// space: a sparse file, on Windows marked as one, since NTFS would otherwise
// allocate every byte. False when the file system cannot hold it.
bool makeLargeFile(const std::string& path, std::int64_t size);
void makeDir(const std::string& path);
// The names in a directory (no "." and ".."), sorted. The message writer's
// MSGID state (kMsgidStateName), which every netmail directory that got a
// message keeps, is no name of these lists either; tests of the state look
// for it by its name.
std::vector<std::string> listDir(const std::string& path);
// Makes a file hidden from directory searches: on Windows its hidden
// attribute; on POSIX a name that begins with '.' already is, and nothing is
// done.
void makeHidden(const std::string& path);

struct RunResult {
  int exitCode = -1;  // exit status, or 128 + signal on POSIX
  std::string out;    // standard output
  std::string err;    // standard error
};

// Runs program with argv[0] set to argv0 and the given arguments, in cwd
// (empty: the current directory), standard input from the null device.
// On Windows the arguments are quoted for the C runtime's splitting, so that
// each arrives as given: empty ones, blanks, tabs, quotes and backslashes
// included.
RunResult runProcess(const std::string& program, const std::string& argv0, const std::vector<std::string>& args,
                     const std::string& cwd = "");

// What the child is given besides its arguments (POSIX only; a run that asks
// for either on Windows fails with exit code 125 and a note on standard error).
struct ChildSetup {
  std::int64_t fileSizeLimit = -1;  // RLIMIT_FSIZE in bytes (SIGXFSZ ignored); -1: none
  int uid = -1;                     // run as this user and group, without
  int gid = -1;                     // supplementary groups; -1: unchanged
};

// runProcess with the setup applied in the child before the program starts.
RunResult runProcessWith(const std::string& program, const std::string& argv0,
                         const std::vector<std::string>& args, const std::string& cwd, const ChildSetup& setup);

// The program under test of this profile (quaymark or quaymark-dos).
std::string programUnderTest();

// The program's file name in a site: "quaymark", or "quaymark.exe" on
// Windows, where the configuration is found by the module's own name.
std::string programFileName();
// Puts the program under test at path, so that it reads the configuration
// beside path: a symbolic link on POSIX, a copy on Windows. False when it
// cannot.
bool placeProgram(const std::string& path);

// A site for end-to-end runs: a temporary directory holding the program
// under test (placeProgram as programFileName()), so that it reads
// <dir>/quaymark.cfg, and a netmail directory "netmail".
class Site {
 public:
  Site();
  const std::string& dir() const { return temp_.path(); }
  std::string file(const std::string& name) const { return temp_.file(name); }
  // The program's path in the site.
  std::string program() const { return file(programFileName()); }
  // Writes quaymark.cfg, with the host's line ends.
  void config(const std::string& text) const;
  // Runs the site's program with the arguments in the site's directory.
  RunResult run(const std::vector<std::string>& args) const;
  // The netmail directory's *.msg names, sorted.
  std::vector<std::string> messages() const;

 private:
  ScopedTempDir temp_;
};

}  // namespace testing_support
