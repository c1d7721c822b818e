/*
 * Forks a child that asks to be traced, execs the program in it and steps it from one system call
 * stop to the next. runTraced calls fn in the parent while the child is held at a call's entry, so
 * fn may read the child's memory with childString. The decision then lets the call go on, kills
 * the child, or has the call skipped and its result replaced at the exit stop. Other hosts get
 * stubs, so needTracer must be asked first.
 */
#include "tests/support/tracer.h"

#if defined(__linux__) && defined(__x86_64__)
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#endif

namespace testing_support {

#if defined(__linux__) && defined(__x86_64__)

std::string needTracer() {
  // A child that asks to be traced tells whether this machine lets it.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // _exit leaves out the exit handlers and stream buffers copied from the test binary.
    _exit(::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0 ? 0 : 1);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "ptrace is not permitted here";
  return "";
}

// Reads in blocks of 256 bytes until a NUL: a text of 300 bytes takes two reads, the second ending
// at offset 44. A failed read ends the text early, so an empty result can also mean an unreadable
// address.
std::string childString(int pid, long address) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/mem", pid);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string out;
  char buf[256];
  while (out.size() < 4096) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(address + static_cast<long>(out.size())));
    if (n <= 0) break;
    const std::size_t len = ::strnlen(buf, static_cast<std::size_t>(n));
    out.append(buf, len);
    if (len < static_cast<std::size_t>(n)) break;
  }
  ::close(fd);
  return out;
}

TracedRun runTraced(const std::string& program, const std::string& argv0,
                    const std::vector<std::string>& args, const std::string& cwd, const TraceFn& fn) {
  TracedRun result;
  std::vector<std::string> all{argv0};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of all, which must not change before execv.
  for (std::string& a : all) argv.push_back(&a[0]);
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) return result;
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) _exit(126);
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(125);
    ::raise(SIGSTOP);
    ::execv(program.c_str(), argv.data());
    // Reached only when execv fails; the loop returns this 127 with syscalls still 0.
    _exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);  // the SIGSTOP before exec
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
           reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL));
  bool started = false;   // exec done: the program's own calls are counted
  bool entering = true;   // the next syscall stop is an entry
  int failWith = 0;       // the error to give at the exit of a call made to fail
  int signal = 0;
  for (;;) {
    ::ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
    signal = 0;
    if (::waitpid(pid, &status, 0) != pid) break;
    if (WIFEXITED(status)) {
      result.exitCode = WEXITSTATUS(status);
      break;
    }
    if (WIFSIGNALED(status)) {
      result.exitCode = 128 + WTERMSIG(status);
      break;
    }
    if (!WIFSTOPPED(status)) continue;
    const int stop = WSTOPSIG(status);
    if (stop == SIGTRAP && (status >> 16) == PTRACE_EVENT_EXEC) {
      started = true;
      entering = false;  // the exit of execve follows
      continue;
    }
    // With TRACESYSGOOD a system call stop carries bit 0x80. Other stops are signals, delivered on
    // the next resume, except a plain SIGTRAP, which is dropped.
    if (stop != (SIGTRAP | 0x80)) {
      signal = stop == SIGTRAP ? 0 : stop;
      continue;
    }
    user_regs_struct regs;
    ::ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
    if (!entering) {
      entering = true;
      if (failWith != 0) {
        // The kernel returns errors as negative numbers: for error 28 rax becomes -28, which the C
        // library turns into -1 and errno 28.
        regs.rax = static_cast<unsigned long long>(-static_cast<long long>(failWith));
        ::ptrace(PTRACE_SETREGS, pid, nullptr, &regs);
        failWith = 0;
      }
      continue;
    }
    entering = false;
    // Calls before exec are the fork's own setup; entering is already switched, so entries and
    // exits stay paired.
    if (!started) continue;
    SyscallStop s;
    s.pid = pid;
    s.number = static_cast<long>(regs.orig_rax);
    // The kernel takes the fourth argument in r10, not rcx.
    const unsigned long long a[6] = {regs.rdi, regs.rsi, regs.rdx, regs.r10, regs.r8, regs.r9};
    for (int i = 0; i < 6; ++i) s.args[i] = static_cast<long>(a[i]);
    s.index = result.syscalls++;
    const TraceDecision d = fn(s);
    if (d.action == TraceDecision::Kill) {
      ::kill(pid, SIGKILL);
      result.killed = true;
      // Waits past any stops still queued until the child is reaped.
      while (::waitpid(pid, &status, 0) == pid && !WIFEXITED(status) && !WIFSIGNALED(status)) {
      }
      result.exitCode = 128 + SIGKILL;
      break;
    }
    if (d.action == TraceDecision::Fail) {
      // An invalid number makes the kernel skip the call; its exit stop
      // then gets the error.
      regs.orig_rax = static_cast<unsigned long long>(-1);
      ::ptrace(PTRACE_SETREGS, pid, nullptr, &regs);
      failWith = d.error;
    }
  }
  return result;
}

#else

std::string needTracer() { return "the tracer runs on Linux on x86-64 only"; }

std::string childString(int, long) { return ""; }

// Never calls fn; exitCode stays -1.
TracedRun runTraced(const std::string&, const std::string&, const std::vector<std::string>&,
                    const std::string&, const TraceFn&) {
  return TracedRun();
}

#endif

}  // namespace testing_support
