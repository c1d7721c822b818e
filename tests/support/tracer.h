// The built program run under ptrace, stopped before each of its system
// calls: a test may kill it there, make the call fail with an error number,
// or do something of its own while the program waits (another run, a
// mailer's change) and so hold a race at a chosen point. Linux on x86-64
// (faults_linux.cpp); elsewhere needTracer() gives the reason to skip, so
// that the tests need no #if for the host.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace testing_support {

// Empty where runTraced works; otherwise why a test that needs it is skipped.
std::string needTracer();

// The system calls that the tests pick by name.
enum class Call { Other, Openat, Pread, Pwrite, Fsync, Getdents, Rename, Unlink, Link };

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
  int exitCode = -1;     // exit status, or 128 + signal
  bool killed = false;   // the test's Kill was done
  bool timedOut = false; // killed after timeoutSeconds
  long syscalls = 0;     // calls seen after exec
};

// Runs program (argv[0] argv0, then args) in cwd under the tracer; standard
// streams on the null device. fn sees each system call before it is made.
// A run still going after timeoutSeconds is killed.
TracedRun runTraced(const std::string& program, const std::string& argv0, const std::vector<std::string>& args,
                    const std::string& cwd, const TraceFn& fn, int timeoutSeconds = 60);

// A NUL-terminated text in the stopped program's memory (at most 4096 bytes).
std::string childString(int pid, long address);

}  // namespace testing_support
