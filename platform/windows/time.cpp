// Time and processes on Windows: the C runtime's local time and calendar
// time, this process's id, and whether another process may still hold
// what it wrote.
#if defined(_WIN32)

#include "platform/platform.h"

#include "platform/shared.h"
#include "platform/windows/internal.h"
#include "platform/windows/syscalls.h"

#include <ctime>

namespace platform {

LocalTime localTime() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  if (::localtime_s(&tm, &now) != 0) {
    now = 0;
    ::gmtime_s(&tm, &now);
  }
  return shared::fromBrokenDown(tm);
}

std::int64_t calendarTime() { return static_cast<std::int64_t>(std::time(nullptr)); }

unsigned long processId() { return static_cast<unsigned long>(::GetCurrentProcessId()); }

bool processMayHold(unsigned long pid, std::int64_t since) {
  if (pid == 0 || pid > 0xFFFFFFFFul) return false;
  const HANDLE h = sys::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  // A process that may not be asked is there all the same.
  if (!h) return ::GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  FILETIME created, exited, kernel, user;
  bool may = ::GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
  if (may && ::GetProcessTimes(h, &created, &exited, &kernel, &user)) {
    // FILETIME counts 100 ns from 1601; 1970 is 11644473600 s later.
    const std::uint64_t ticks = (std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
    const std::int64_t started = static_cast<std::int64_t>(ticks / 10000000u) - 11644473600LL;
    may = started <= since + 1;
  }
  sys::CloseHandle(h);
  return may;
}

}  // namespace platform

#endif  // defined(_WIN32)
