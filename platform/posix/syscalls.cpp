// The table of the POSIX sources' system calls (posix/syscalls.h) and the
// seam of platform/syscall.h over it.
#if !defined(_WIN32)

#include "platform/posix/syscalls.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace platform {
namespace posix {

int openStandard(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

int fcntlStandard(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }

int renameNoReplaceStandard(const char* from, const char* to) {
#if defined(RENAME_NOREPLACE)
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
#else
  (void)from;
  (void)to;
  errno = ENOSYS;
  return -1;
#endif
}

// Zero: every call is the standard one, from before any code runs.
SystemCall replacedCalls[static_cast<std::size_t>(Call::count)] = {};

namespace {

constexpr std::size_t kCount = static_cast<std::size_t>(Call::count);

const char* const kNames[kCount] = {
#define QUAYMARK_SYSCALL_NAME(name, type, standard) #name,
    QUAYMARK_POSIX_SYSCALLS(QUAYMARK_SYSCALL_NAME)
#undef QUAYMARK_SYSCALL_NAME
};

SystemCall standardCall(Call call) {
  switch (call) {
#define QUAYMARK_SYSCALL_STANDARD(name, type, standard) \
  case Call::name:                                      \
    return reinterpret_cast<SystemCall>(static_cast<type>(standard));
    QUAYMARK_POSIX_SYSCALLS(QUAYMARK_SYSCALL_STANDARD)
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
}  // namespace posix

std::vector<std::string> systemCallNames() { return std::vector<std::string>(posix::kNames, posix::kNames + posix::kCount); }

SystemCall systemCall(const char* name) {
  const std::size_t i = posix::indexOf(name);
  if (i == posix::kCount) return nullptr;
  return posix::replacedCalls[i] ? posix::replacedCalls[i] : posix::standardCall(static_cast<posix::Call>(i));
}

bool setSystemCall(const char* name, SystemCall call) {
  const std::size_t i = posix::indexOf(name);
  if (i == posix::kCount) return false;
  posix::replacedCalls[i] = call;
  return true;
}

}  // namespace platform

#endif  // !defined(_WIN32)
