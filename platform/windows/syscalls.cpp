// The table of the Windows sources' system calls (windows/syscalls.h) and the
// seam of platform/syscall.h over it.
#if defined(_WIN32)

#include "platform/windows/syscalls.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace platform {
namespace windows {

int openStandard(const char* path, int flags, int mode) { return ::_open(path, flags, mode); }

// Zero: every call is the standard one, from before any code runs.
SystemCall replacedCalls[static_cast<std::size_t>(Call::count)] = {};

namespace {

constexpr std::size_t kCount = static_cast<std::size_t>(Call::count);

const char* const kNames[kCount] = {
#define QUAYMARK_SYSCALL_NAME(name, type, standard, failure) #name,
    QUAYMARK_WINDOWS_SYSCALLS(QUAYMARK_SYSCALL_NAME)
#undef QUAYMARK_SYSCALL_NAME
};

SystemCall standardCall(Call call) {
  switch (call) {
#define QUAYMARK_SYSCALL_STANDARD(name, type, standard, failure) \
  case Call::name:                                               \
    return reinterpret_cast<SystemCall>(static_cast<type>(standard));
    QUAYMARK_WINDOWS_SYSCALLS(QUAYMARK_SYSCALL_STANDARD)
#undef QUAYMARK_SYSCALL_STANDARD
    case Call::count:
      break;
  }
  return nullptr;
}

// The index of a call's name, kCount for none.
std::size_t indexOf(const char* name) {
  for (std::size_t i = 0; name && i < kCount; ++i) {
    if (std::strcmp(kNames[i], name) == 0) return i;
  }
  return kCount;
}

}  // namespace
}  // namespace windows

std::vector<std::string> systemCallNames() { return std::vector<std::string>(windows::kNames, windows::kNames + windows::kCount); }

SystemCall systemCall(const char* name) {
  const std::size_t i = windows::indexOf(name);
  if (i == windows::kCount) return nullptr;
  return windows::replacedCalls[i] ? windows::replacedCalls[i] : windows::standardCall(static_cast<windows::Call>(i));
}

bool setSystemCall(const char* name, SystemCall call) {
  const std::size_t i = windows::indexOf(name);
  if (i == windows::kCount) return false;
  windows::replacedCalls[i] = call;
  return true;
}

}  // namespace platform

#endif  // defined(_WIN32)
