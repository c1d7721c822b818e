// The table of the Windows sources' system calls (windows/syscalls.h) and the
// host's part of the seam of platform/syscall.h.
#if defined(_WIN32)

#include "platform/windows/syscalls.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>

namespace platform {
namespace windows {

int openStandard(const char* path, int flags, int mode) { return ::_open(path, flags, mode); }

// Zero: every call is the standard one, from before any code runs.
SystemCall replacedCalls[static_cast<std::size_t>(Call::count)] = {};

namespace {

const char* const kNames[] = {QUAYMARK_HOST_SYSCALLS(QUAYMARK_SYSCALL_NAME)};

SystemCall standardCall(std::size_t i) {
  switch (static_cast<Call>(i)) {
    QUAYMARK_HOST_SYSCALLS(QUAYMARK_SYSCALL_STANDARD)
    case Call::count:
      break;
  }
  return nullptr;
}

}  // namespace
}  // namespace windows

namespace syscalls {

const Table& hostTable() {
  static const Table table{windows::kNames, static_cast<std::size_t>(windows::Call::count), windows::replacedCalls,
                           windows::standardCall};
  return table;
}

}  // namespace syscalls
}  // namespace platform

#endif  // defined(_WIN32)
