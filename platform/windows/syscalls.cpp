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

}  // namespace windows

QUAYMARK_SYSCALL_HOST_TABLE(windows)

}  // namespace platform

#endif  // defined(_WIN32)
