// Test helpers: real temporary directories and files, and the built program
// run as a child process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// A fresh directory under $TMPDIR (or /tmp), removed with its contents at
// the end of the scope.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  // The directory's path, without a trailing '/'.
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(const std::string& name) const;

 private:
  std::string path_;
};

// Writes bytes to a file (creating directories on the way); aborts the test
// binary when it cannot.
void writeFile(const std::string& path, const std::string& bytes);
// The whole file, or an empty text when it cannot be read.
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
void makeDir(const std::string& path);
// The names in a directory (no "." and ".."), sorted.
std::vector<std::string> listDir(const std::string& path);

struct RunResult {
  int exitCode = -1;      // exit status, or 128 + signal
  std::string out;        // standard output
  std::string err;        // standard error
};

// Runs program with argv[0] set to argv0 and the given arguments, in cwd
// (empty: the current directory), standard input from /dev/null.
RunResult runProcess(const std::string& program, const std::string& argv0,
                     const std::vector<std::string>& args, const std::string& cwd = "");

// What the child is given besides its arguments.
struct ChildSetup {
  std::int64_t fileSizeLimit = -1;  // RLIMIT_FSIZE in bytes (SIGXFSZ ignored); -1: none
  int uid = -1;                     // run as this user and group, without
  int gid = -1;                     // supplementary groups; -1: unchanged
};

// runProcess with the setup applied in the child before the program starts.
RunResult runProcessWith(const std::string& program, const std::string& argv0,
                         const std::vector<std::string>& args, const std::string& cwd,
                         const ChildSetup& setup);

// The program under test of this profile (quaymark or quaymark-dos).
std::string programUnderTest();

// A site for end-to-end runs: a temporary directory holding a symbolic
// link "quaymark" to the program under test, so that it reads
// <dir>/quaymark.cfg, and a netmail directory "netmail".
class Site {
 public:
  Site();
  const std::string& dir() const { return temp_.path(); }
  std::string file(const std::string& name) const { return temp_.file(name); }
  // Writes quaymark.cfg.
  void config(const std::string& text) const;
  // Runs <dir>/quaymark with the arguments in the site's directory.
  RunResult run(const std::vector<std::string>& args) const;
  // The netmail directory's *.msg names, sorted.
  std::vector<std::string> messages() const;

 private:
  ScopedTempDir temp_;
};

}  // namespace testing_support
