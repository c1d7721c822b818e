// The built program run under ptrace, stopped before each of its system
// calls: a test may kill it there, make the call fail with an error number,
// or do something of its own while the program waits (another run, a
// mailer's change) and so hold a race at a chosen point. Linux on x86-64
// (faults_linux.cpp); elsewhere needTracer() gives the reason to skip, so
// that the tests need no #if for the host.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// Empty where runTraced works; otherwise why a test that needs it is skipped.
std::string needTracer();

// The system calls that the tests pick by name.
enum class Call { Other, Openat, Pread, Pwrite, Fsync, Getdents, Rename, Unlink, Link, Stat, Read, SyncFileRange };

// A system call about to be made by the traced program.
struct SyscallStop {
  int pid = 0;
  Call call = Call::Other;
  long args[6] = {};
  long index = 0;  // 0 for the program's first call after exec, then 1, 2, ...
};

struct TraceDecision {
  enum Action { Continue, Kill, Fail } action = Continue;
  int error = 0;  // for Fail: the errno value the call returns, the call not made
};

using TraceFn = std::function<TraceDecision(const SyscallStop&)>;

struct TracedRun {
  int exitCode = -1;      // exit status, or 128 + signal
  bool killed = false;    // the test's Kill was done
  bool timedOut = false;  // killed after timeoutSeconds
  long syscalls = 0;      // calls seen after exec
};

// Runs program (argv[0] argv0, then args) in cwd under the tracer; standard
// streams on the null device. fn sees each system call before it is made.
// A run still going after timeoutSeconds is killed.
TracedRun runTraced(const std::string& program, const std::string& argv0, const std::vector<std::string>& args,
                    const std::string& cwd, const TraceFn& fn, int timeoutSeconds = 60);

// A NUL-terminated text in the stopped program's memory (at most 4096 bytes).
std::string childString(int pid, long address);

// True for a call that only looks: a stat, a read, a directory read, an
// open for reading alone. Whatever was on the disk before it is there after.
bool onlyLooks(const SyscallStop& s);

// A TraceFn that kills the run before its kill-th system call, counted from
// the opening of its configuration (a name ending in "quaymark.cfg"): what
// the loader and a sanitizer's start-up do before that touches no file of
// the site. beforeKill, when given, is done there first, with the run held.
// With afterChangesOnly, only the first call and those after a call that
// does more than look are counted: a stop after a look finds the disk as
// the stop before it did.
class KillAt {
 public:
  explicit KillAt(long kill, std::function<void()> beforeKill = {}, bool afterChangesOnly = false)
      : kill_(kill), beforeKill_(std::move(beforeKill)), afterChangesOnly_(afterChangesOnly) {}
  TraceDecision operator()(const SyscallStop& s) {
    if (counted_ < 0 && s.call == Call::Openat) {
      const std::string path = childString(s.pid, s.args[1]);
      if (path.size() >= 12 && path.compare(path.size() - 12, 12, "quaymark.cfg") == 0) counted_ = 0;
    }
    TraceDecision d;
    const bool counts = counted_ >= 0 && !(afterChangesOnly_ && counted_ > 0 && lastLooked_);
    lastLooked_ = onlyLooks(s);
    if (counts && counted_++ == kill_) {
      if (beforeKill_) beforeKill_();
      d.action = TraceDecision::Kill;
    }
    return d;
  }

 private:
  long kill_;
  std::function<void()> beforeKill_;
  bool afterChangesOnly_;
  long counted_ = -1;
  bool lastLooked_ = false;
};

}  // namespace testing_support
