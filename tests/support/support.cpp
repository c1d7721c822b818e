#include "tests/support/support.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

extern char** environ;

namespace testing_support {

ScopedTempDir::ScopedTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/quaymark-test-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    std::perror("mkdtemp");
    std::abort();
  }
  path_ = buf.data();
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code ec;
  // Leave nothing behind, even files made read-only by a test.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::string ScopedTempDir::file(const std::string& name) const { return path_ + "/" + name; }

void writeFile(const std::string& path, const std::string& bytes) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::abort();
  }
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool fileExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

void makeDir(const std::string& path) { fs::create_directories(path); }

std::vector<std::string> listDir(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(path, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

static std::string drainFd(int fd) {
  std::string s;
  char buf[4096];
  lseek(fd, 0, SEEK_SET);
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}

// A coverage build's complaint that it could not write its counters is no
// output of the program.
static std::string withoutCoverageNotes(const std::string& err) {
  std::string kept;
  std::size_t start = 0;
  while (start < err.size()) {
    std::size_t nl = err.find('\n', start);
    std::size_t end = nl == std::string::npos ? err.size() : nl + 1;
    // The last line may be cut short by a file size limit.
    auto note = [&](const std::string& mark) {
      std::size_t n = std::min(mark.size(), end - start);
      return err.compare(start, n, mark, 0, n) == 0;
    };
    if (!note("libgcov profiling error:") && !note("profiling:")) kept += err.substr(start, end - start);
    start = end;
  }
  return kept;
}

RunResult runProcessWith(const std::string& program, const std::string& argv0,
                         const std::vector<std::string>& args, const std::string& cwd,
                         const ChildSetup& setup) {
  RunResult r;
  char outName[] = "/tmp/quaymark-out-XXXXXX";
  char errName[] = "/tmp/quaymark-err-XXXXXX";
  int outFd = mkstemp(outName);
  int errFd = mkstemp(errName);
  if (outFd < 0 || errFd < 0) std::abort();
  unlink(outName);
  unlink(errName);
  std::vector<std::string> all;
  all.push_back(argv0);
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // A run under a limit or as another user cannot update a coverage build's
  // counter files whole; it is sent to write them nowhere, so that the
  // counters of the other runs stay sound.
  std::vector<std::string> envText;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "GCOV_PREFIX=", 12) != 0) envText.push_back(*e);
  if (setup.fileSizeLimit >= 0 || setup.uid >= 0 || setup.gid >= 0) envText.push_back("GCOV_PREFIX=/dev/null");
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    if (setup.fileSizeLimit >= 0) {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit lim;
      lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(setup.fileSizeLimit);
      if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(125);
    }
    if (setup.gid >= 0) {
      if (setgroups(0, nullptr) != 0) _exit(124);
      if (setresgid(static_cast<gid_t>(setup.gid), static_cast<gid_t>(setup.gid),
                    static_cast<gid_t>(setup.gid)) != 0)
        _exit(124);
    }
    if (setup.uid >= 0 && setresuid(static_cast<uid_t>(setup.uid), static_cast<uid_t>(setup.uid),
                                    static_cast<uid_t>(setup.uid)) != 0)
      _exit(124);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = drainFd(outFd);
  r.err = withoutCoverageNotes(drainFd(errFd));
  close(outFd);
  close(errFd);
  return r;
}

RunResult runProcess(const std::string& program, const std::string& argv0,
                     const std::vector<std::string>& args, const std::string& cwd) {
  return runProcessWith(program, argv0, args, cwd, ChildSetup{});
}

std::string programUnderTest() { return QUAYMARK_BIN; }

Site::Site() {
  if (symlink(programUnderTest().c_str(), file("quaymark").c_str()) != 0) std::abort();
  makeDir(file("netmail"));
}

void Site::config(const std::string& text) const { writeFile(file("quaymark.cfg"), text); }

RunResult Site::run(const std::vector<std::string>& args) const {
  return runProcess(file("quaymark"), file("quaymark"), args, dir());
}

std::vector<std::string> Site::messages() const {
  std::vector<std::string> names;
  for (auto& n : listDir(file("netmail"))) {
    if (n.size() > 4 && strcasecmp(n.c_str() + n.size() - 4, ".msg") == 0) names.push_back(n);
  }
  return names;
}

}  // namespace testing_support
