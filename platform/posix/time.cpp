// Time and processes on POSIX: the C library's local time and calendar
// time, this process's id, and whether another process may still hold
// what it wrote (its start from Linux's /proc where that can be read).
#if !defined(_WIN32)

#include "platform/platform.h"

#include "platform/posix/syscalls.h"

#include "platform/shared.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace platform {

LocalTime localTime() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  if (!::localtime_r(&now, &tm)) {
    now = 0;
    ::gmtime_r(&now, &tm);
  }
  return shared::fromBrokenDown(tm);
}

std::int64_t calendarTime() { return static_cast<std::int64_t>(std::time(nullptr)); }

unsigned long processId() { return static_cast<unsigned long>(::getpid()); }

namespace {

// When the process pid started, in seconds since 1970, from Linux's /proc
// (its start in clock ticks after boot, field 22 of its stat line, and the
// boot time); -1 where that cannot be read.
std::int64_t processStart(unsigned long pid) {
  std::FILE* stat = sys::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "re");
  if (!stat) return -1;
  char line[1024];
  const bool read = std::fgets(line, sizeof line, stat) != nullptr;
  std::fclose(stat);
  // The command name in parentheses may hold blanks: the fields after it count.
  const char* p = read ? std::strrchr(line, ')') : nullptr;
  if (!p) return -1;
  unsigned long long ticks = 0;
  int field = 2;
  for (; *p && field < 22; ++p) {
    if (*p == ' ') ++field;
  }
  if (field != 22 || std::sscanf(p, "%llu", &ticks) != 1) return -1;
  std::FILE* boot = sys::fopen("/proc/stat", "re");
  if (!boot) return -1;
  long long bootTime = -1;
  while (std::fgets(line, sizeof line, boot)) {
    if (std::sscanf(line, "btime %lld", &bootTime) == 1) break;
  }
  std::fclose(boot);
  const long hz = ::sysconf(_SC_CLK_TCK);
  if (bootTime < 0 || hz <= 0) return -1;
  return static_cast<std::int64_t>(bootTime) +
         static_cast<std::int64_t>(ticks / static_cast<unsigned long long>(hz));
}

}  // namespace

bool processMayHold(unsigned long pid, std::int64_t since) {
  // 0 and what does not fit a pid_t would signal a group, or nothing.
  if (pid == 0 || pid > 0x7FFFFFFFul) return false;
  if (sys::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
  const std::int64_t started = processStart(pid);
  // The start is known to the second; a second more keeps clear of rounding.
  return started < 0 || started <= since + 1;
}

}  // namespace platform

#endif  // !defined(_WIN32)
