/*
 * Gives tests real directories and files, and runs the built program there as a child process. A
 * Site places the program in its ScopedTempDir; config, run and messages then work on paths below
 * that directory, which goes away with the Site. Child output is captured in temporary files, not
 * pipes, and read after the child has exited, so a child that writes much cannot block on a full
 * pipe. The first part serves both hosts, and the two branches of the host #if below implement the
 * same interface, so a change of behaviour in one usually needs its counterpart in the other.
 */
#include "tests/support/support.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "msgbase/msgid.h"

namespace fs = std::filesystem;

#if !defined(_WIN32)
// POSIX leaves this declaration to the program. It must stand outside the namespace to mean the C
// library's variable, which runProcessWith copies for the child.
extern char** environ;
#endif

namespace testing_support {

std::string textLines(const std::string& text) {
  if (!kWindowsHost) return text;
  std::string out;
  for (char c : text) {
    // A CR goes before each line feed, even one that already has a CR, so the input should use
    // bare line feeds.
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

namespace {

void setEnvironment(const std::string& name, const char* value) {
#if defined(_WIN32)
  // The Windows runtime removes a variable that is given an empty value, so null and "" have the
  // same effect here, unlike on POSIX.
  _putenv_s(name.c_str(), value ? value : "");
#else
  if (value) {
    setenv(name.c_str(), value, 1);
  } else {
    unsetenv(name.c_str());
  }
#endif
}

}  // namespace

ScopedEnvironment::ScopedEnvironment(const char* name, const char* value) : name_(name) {
  const char* old = std::getenv(name);
  had_ = old != nullptr;
  // The old value is copied before the change, because the pointer from getenv need not survive
  // it. had_ keeps a variable that was unset apart from one that was empty.
  if (had_) old_ = old;
  setEnvironment(name_, value);
}

// Nested scopes for one name unwind in reverse order, so each puts back what it found.
ScopedEnvironment::~ScopedEnvironment() { setEnvironment(name_, had_ ? old_.c_str() : nullptr); }

bool runningUnderWine() {
#if defined(_WIN32)
  // ntdll is loaded in every Windows process, so asking for its handle is enough; Wine's own ntdll
  // exports this extra function.
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    // The end of the text stands in for a missing last line feed. Empty lines in the middle are
    // kept: "a\n\nb" gives "a", "" and "b".
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

std::vector<std::string> linesStarting(const std::string& out, const std::string& start) {
  // On Windows only CR LF ends a line here; a lone line feed stays inside it.
  const std::string lineEnd = textLines("\n");
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < out.size()) {
    std::size_t end = out.find(lineEnd, pos);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(pos, end - pos);
    // rfind with position 0 tries the match only at the line's beginning.
    if (line.rfind(start, 0) == 0) lines.push_back(line);
    pos = end + lineEnd.size();
  }
  return lines;
}

std::string sepPath(const std::string& path) {
  std::string out = path;
  if (kWindowsHost) std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

std::string dosPath(const std::string& text) {
  std::string out = text;
  if (!kWindowsHost) return out;
  // Only the colon is overwritten, so the length and later offsets hold, and the search goes on
  // behind the pair. A lower-case "c:" is not matched.
  for (std::size_t at = 0; (at = out.find("C:", at)) != std::string::npos; at += 2) out[at + 1] = '_';
  return out;
}

static bool endsWithMsg(const std::string& n) {
  // Something must stand before the extension: "1.MSG" counts, ".msg" alone does not.
  if (n.size() <= 4) return false;
  std::string ext = n.substr(n.size() - 4);
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return ext == ".msg";
}

std::string programUnderTest() {
#if defined(_WIN32)
  // The build gives the path as the build system writes it, which may use
  // '/' or lack a drive; the program's own path is the full one.
  char full[MAX_PATH + 1];
  // On a buffer that is too small the call returns the size it needs, so only a result below
  // sizeof full means that full was filled. Otherwise the build's path is used as it is.
  DWORD n = GetFullPathNameA(QUAYMARK_BIN, sizeof full, full, nullptr);
  if (n > 0 && n < sizeof full) return full;
#endif
  return QUAYMARK_BIN;
}

std::string programFileName() { return kWindowsHost ? "quaymark.exe" : "quaymark"; }

Site::Site() {
  // Without the program no run in this site could mean anything, so the test binary stops at once.
  if (!placeProgram(program())) std::abort();
  makeDir(file("netmail"));
}

void Site::config(const std::string& text) const { writeFile(file("quaymark.cfg"), textLines(text)); }

RunResult Site::run(const std::vector<std::string>& args) const {
  // The child gets its full path as argv[0] as well, and relative names in the arguments resolve
  // below the site.
  return runProcess(program(), program(), args, dir());
}

std::vector<std::string> Site::messages() const {
  std::vector<std::string> names;
  // listDir has sorted the names already, and the filter keeps their order.
  for (auto& n : listDir(file("netmail"))) {
    if (endsWithMsg(n)) names.push_back(n);
  }
  return names;
}

// Only name is converted; path_ has the host's form from the constructor.
std::string ScopedTempDir::file(const std::string& name) const { return path_ + kSep + sepPath(name); }

#if defined(_WIN32)

// ---------------------------------------------------------------------------
// Windows: the ANSI functions throughout, as the program uses them, so that
// a name with bytes above 127 means the same file to both.

static std::atomic<unsigned> dirCounter{0};

static std::string longTempPath() {
  char buf[MAX_PATH + 1];
  DWORD n = GetTempPathA(sizeof buf, buf);
  // Zero means failure, a result above the buffer's size means that it did not fit.
  if (n == 0 || n > sizeof buf) std::abort();
  // A short (8.3) component would not be the form that the program's own
  // path and full paths take.
  char longForm[MAX_PATH + 1];
  // When the long form cannot be had, the path is used as GetTempPathA gave it.
  DWORD m = GetLongPathNameA(buf, longForm, sizeof longForm);
  std::string path = (m > 0 && m < sizeof longForm) ? longForm : buf;
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  return path;
}

ScopedTempDir::ScopedTempDir() {
  const std::string base = longTempPath();
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, "\\quaymark-test-%lx-%u-%lx", GetCurrentProcessId(), dirCounter++,
                  static_cast<unsigned long>(GetTickCount()) & 0xFFFFul);
    // Creating the directory is itself the test that the name is free, so two processes cannot
    // both take it.
    if (CreateDirectoryA((base + name).c_str(), nullptr)) {
      path_ = base + name;
      return;
    }
    // Only a taken name is worth another attempt, which gets a new counter value; any other error
    // would meet the next name too.
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  std::fprintf(stderr, "cannot create a temporary directory under %s\n", base.c_str());
  std::abort();
}

static void removeTree(const std::string& dir) {
  WIN32_FIND_DATAA e;
  HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &e);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      const std::string n = e.cFileName;
      if (n == "." || n == "..") continue;
      const std::string p = dir + "\\" + n;
      // DeleteFileA refuses a read-only file, so the attributes are reset first. The directory
      // test below uses the attributes from the search, which this call does not alter.
      SetFileAttributesA(p.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        removeTree(p);
      else
        DeleteFileA(p.c_str());
    } while (FindNextFileA(h, &e));
    FindClose(h);
  }
  // Comes last, since a directory must be empty to be removed.
  RemoveDirectoryA(dir.c_str());
}

ScopedTempDir::~ScopedTempDir() { removeTree(path_); }

// Each directory on the way to path's last separator.
static void makeParents(const std::string& path, bool includeLast) {
  std::string p = path;
  if (includeLast) p += '\\';
  for (std::size_t i = 0; i < p.size(); ++i) {
    // Creates the prefix before each separator, except a leading one and the one behind a drive's
    // colon. For "C:\a\b.txt" index 2 is skipped and index 4 creates "C:\a". The result is ignored
    // because a directory that already exists is reported as an error too.
    if ((p[i] == '\\' || p[i] == '/') && i > 0 && p[i - 1] != ':') {
      CreateDirectoryA(p.substr(0, i).c_str(), nullptr);
    }
  }
}

void writeFile(const std::string& path, const std::string& bytes) {
  makeParents(path, false);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  bool ok = f != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Buffered bytes may reach the disk only at fclose, so its result counts as much as that of
  // fwrite.
  if (f && std::fclose(f) != 0) ok = false;
  if (!ok) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::abort();
  }
}

std::string readFile(const std::string& path) {
  std::string s;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return s;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

bool fileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool makeLargeFile(const std::string& path, std::int64_t size) {
  makeParents(path, false);
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD unused = 0;
  // A file system without sparse files still takes the size, only slower.
  DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &unused, nullptr);
  // Moving the file pointer and setting the end there gives the size without writing any data.
  LARGE_INTEGER end;
  end.QuadPart = size;
  const bool ok = SetFilePointerEx(h, end, nullptr, FILE_BEGIN) && SetEndOfFile(h);
  CloseHandle(h);
  return ok;
}

void makeDir(const std::string& path) { makeParents(path, true); }

std::vector<std::string> listDir(const std::string& path) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA e;
  HANDLE h = FindFirstFileA((path + "\\*").c_str(), &e);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string n = e.cFileName;
    if (n != "." && n != ".." && n != kMsgidStateName) names.push_back(n);
  } while (FindNextFileA(h, &e));
  FindClose(h);
  // The search order depends on the file system; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

void makeHidden(const std::string& path) {
  const DWORD a = GetFileAttributesA(path.c_str());
  // The hidden bit is added to the attributes already set, so that the others survive.
  if (a == INVALID_FILE_ATTRIBUTES || !SetFileAttributesA(path.c_str(), a | FILE_ATTRIBUTE_HIDDEN)) {
    std::fprintf(stderr, "cannot hide %s\n", path.c_str());
    std::abort();
  }
}

// One argument as the C runtime splits a command line back into argv:
// quoted when empty or holding white space or a quote; backslashes doubled
// only where they stand before a quote.
static std::string quoteArgument(const std::string& arg) {
  // Without quotes or white space nothing needs escaping, and backslashes pass unchanged.
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string q = "\"";
  // Backslashes are counted, not written, until the next character shows whether they must be
  // doubled.
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // n backslashes before a quote become 2n + 1: the pairs stand for the backslashes, the odd one
    // escapes the quote. One backslash and a quote thus give three backslashes and the quote.
    if (c == '"')
      q.append(backslashes * 2 + 1, '\\');
    else
      q.append(backslashes, '\\');
    backslashes = 0;
    q += c;
  }
  q.append(backslashes * 2, '\\');
  q += '"';
  return q;
}

// A file that takes one standard stream of the child and is gone when the
// last handle closes.
static HANDLE captureFile() {
  static std::atomic<unsigned> counter{0};
  const std::string base = longTempPath();
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[80];
    std::snprintf(name, sizeof name, "\\quaymark-out-%lx-%u", GetCurrentProcessId(), counter++);
    // The handle is made inheritable so that the child can take it as a standard stream;
    // runProcessWith withdraws that after the start.
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE h = CreateFileA((base + name).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE) return h;
    // CREATE_NEW fails on a name in use, and only then is the next counter value tried.
    if (GetLastError() != ERROR_FILE_EXISTS) break;
  }
  std::abort();
}

static std::string drainHandle(HANDLE h) {
  std::string s;
  // The child wrote through an inherited copy of this handle, which shares its file pointer, so
  // the pointer now stands behind the output.
  SetFilePointer(h, 0, nullptr, FILE_BEGIN);
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) s.append(buf, n);
  return s;
}

// Inheritable handles live only while this is held, so that a run started
// meanwhile from another thread gets no handle meant for another child.
static std::mutex startLock;

RunResult runProcessWith(const std::string& program, const std::string& argv0,
                         const std::vector<std::string>& args, const std::string& cwd, const ChildSetup& setup) {
  RunResult r;
  if (setup.fileSizeLimit >= 0 || setup.uid >= 0 || setup.gid >= 0) {
    r.exitCode = 125;
    r.err = "a file size limit or another user is not available on this host\n";
    return r;
  }
  std::string commandLine = quoteArgument(argv0);
  for (const auto& a : args) commandLine += " " + quoteArgument(a);
  // CreateProcessA takes the command line through a non-const pointer, hence a writable buffer
  // with its own NUL.
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');

  PROCESS_INFORMATION pi = {};
  HANDLE out, err;
  // Under load Wine now and then fails to start a process with an internal
  // error; that is no outcome of the program, so the start is tried again.
  for (int attempt = 1;; ++attempt) {
    // Held from before the handles are made until they are closed or no longer inheritable.
    std::lock_guard<std::mutex> hold(startLock);
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE in =
        CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
    out = captureFile();
    err = captureFile();
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    const BOOL started = CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        cwd.empty() ? nullptr : cwd.c_str(), &si, &pi);
    // Read at once, before the handle calls below can overwrite it.
    const DWORD why = GetLastError();
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    // The parent keeps both handles to read the output later, but they must stop being inheritable
    // before the lock is released.
    SetHandleInformation(out, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err, HANDLE_FLAG_INHERIT, 0);
    if (started) break;
    CloseHandle(out);
    CloseHandle(err);
    // At most five attempts, with waits of 20, 40, 60 and 80 ms between them, each with new
    // capture files. The code 127 is also what the POSIX branch gives for a program that cannot be
    // started.
    if (why != ERROR_INTERNAL_ERROR || attempt == 5) {
      r.exitCode = 127;
      r.err = "cannot start " + program + " (error " + std::to_string(why) + ")\n";
      return r;
    }
    Sleep(20 * attempt);
  }
  CloseHandle(pi.hThread);
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  // The exit code must be fetched while the process handle is still open.
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  // Codes above INT_MAX turn negative, such as 0xC0000005 for an access violation.
  r.exitCode = static_cast<int>(code);
  r.out = drainHandle(out);
  r.err = drainHandle(err);
  CloseHandle(out);
  CloseHandle(err);
  return r;
}

RunResult runProcess(const std::string& program, const std::string& argv0, const std::vector<std::string>& args,
                     const std::string& cwd) {
  // A default ChildSetup holds -1 throughout, which asks for nothing.
  return runProcessWith(program, argv0, args, cwd, ChildSetup{});
}

bool placeProgram(const std::string& path) {
  // TRUE makes the copy fail if path exists, so nothing is overwritten.
  return CopyFileA(programUnderTest().c_str(), path.c_str(), TRUE) != 0;
}

#else

// ---------------------------------------------------------------------------
// POSIX.

ScopedTempDir::ScopedTempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the pattern would begin at the root directory.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/quaymark-test-XXXXXX";
  // mkdtemp writes the chosen name over the X characters, so it needs a writable copy, and path_
  // is taken from that copy.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    std::perror("mkdtemp");
    std::abort();
  }
  path_ = buf.data();
}

ScopedTempDir::~ScopedTempDir() {
  // With an error code these calls report failure without throwing, which a destructor must not
  // do.
  std::error_code ec;
  // Leave nothing behind, even files made read-only by a test.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void writeFile(const std::string& path, const std::string& bytes) {
  fs::path p(path);
  // A bare file name has no parent to create.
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
  // lstat looks at the name itself and does not follow a link.
  return lstat(path.c_str(), &st) == 0;
}

bool makeLargeFile(const std::string& path, std::int64_t size) {
  // Emptying the file first means that old content is gone and the resized file reads as zeros
  // throughout.
  writeFile(path, "");
  std::error_code ec;
  fs::resize_file(path, static_cast<std::uintmax_t>(size), ec);
  return !ec;
}

void makeDir(const std::string& path) { fs::create_directories(path); }

std::vector<std::string> listDir(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ec;
  // On an error, such as a missing directory, the iterator equals the end and the list stays
  // empty.
  for (const auto& e : fs::directory_iterator(path, ec)) {
    if (e.path().filename() != kMsgidStateName) names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

static std::string drainFd(int fd) {
  std::string s;
  char buf[4096];
  // Parent and child share one file offset, which the child's writes have moved to the end.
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
    // The range includes the line feed, so the lines that are kept come out byte for byte.
    std::size_t end = nl == std::string::npos ? err.size() : nl + 1;
    // The last line may be cut short by a file size limit.
    auto note = [&](const std::string& mark) {
      // Compares no more than the line holds, so a final "libg" matches on its 4 characters and is
      // dropped as a note cut short.
      std::size_t n = std::min(mark.size(), end - start);
      return err.compare(start, n, mark, 0, n) == 0;
    };
    if (!note("libgcov profiling error:") && !note("profiling:")) kept += err.substr(start, end - start);
    start = end;
  }
  return kept;
}

RunResult runProcessWith(const std::string& program, const std::string& argv0,
                         const std::vector<std::string>& args, const std::string& cwd, const ChildSetup& setup) {
  RunResult r;
  char outName[] = "/tmp/quaymark-out-XXXXXX";
  char errName[] = "/tmp/quaymark-err-XXXXXX";
  int outFd = mkstemp(outName);
  int errFd = mkstemp(errName);
  if (outFd < 0 || errFd < 0) std::abort();
  // The names go at once; the files live on through their descriptors, so nothing stays behind
  // even if the test is killed.
  unlink(outName);
  unlink(errName);
  std::vector<std::string> all;
  all.push_back(argv0);
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of all, which must not change from here until the child has
  // started. The same holds for envp and envText.
  for (auto& a : all) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // A run under a limit or as another user cannot update a coverage build's
  // counter files whole; it is sent to write them nowhere, so that the
  // counters of the other runs stay sound.
  std::vector<std::string> envText;
  // An inherited GCOV_PREFIX is left out so that the child never sees two.
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "GCOV_PREFIX=", 12) != 0) envText.push_back(*e);
  if (setup.fileSizeLimit >= 0 || setup.uid >= 0 || setup.gid >= 0) envText.push_back("GCOV_PREFIX=/dev/null");
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // The argument and environment arrays are built before the fork because the child must not
  // allocate: another thread may have held the allocator's lock at that moment.
  pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    // Each setup step has its own exit code: 126 for the directory, 125 for the size limit, 124
    // for the user or group, 127 for the start itself. _exit skips the exit handlers and stdio
    // buffers copied from the parent.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    if (setup.fileSizeLimit >= 0) {
      // An ignored signal stays ignored across execve, so a write beyond the limit fails with an
      // error instead of killing the program.
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit lim;
      lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(setup.fileSizeLimit);
      // The limit also covers the captured output and error text, since both go to regular files.
      if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(125);
    }
    if (setup.gid >= 0) {
      // The groups must change before the user: once setuid has given up root, neither setgroups
      // nor setgid would be permitted.
      if (setgroups(0, nullptr) != 0) _exit(124);
      // Run as root, setgid and setuid set the real, effective and saved ids.
      if (setgid(static_cast<gid_t>(setup.gid)) != 0) _exit(124);
    }
    if (setup.uid >= 0 && setuid(static_cast<uid_t>(setup.uid)) != 0) _exit(124);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  // A signal can interrupt the wait, so it is repeated until the child's status is there.
  while (waitpid(pid, &status, 0) < 0) {
  }
  // A child killed by signal 9 gives 128 + 9 = 137, as a shell would report it.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = drainFd(outFd);
  r.err = withoutCoverageNotes(drainFd(errFd));
  close(outFd);
  close(errFd);
  return r;
}

RunResult runProcess(const std::string& program, const std::string& argv0, const std::vector<std::string>& args,
                     const std::string& cwd) {
  return runProcessWith(program, argv0, args, cwd, ChildSetup{});
}

// A relative target would be resolved from the link's own directory, so the build has to give an
// absolute path here. An existing path makes the call fail.
bool placeProgram(const std::string& path) { return symlink(programUnderTest().c_str(), path.c_str()) == 0; }

void makeHidden(const std::string&) {}

#endif  // host

}  // namespace testing_support
