// The table of the POSIX sources' system calls (posix/syscalls.h) and the
// host's part of the seam of platform/syscall.h.
#if !defined(_WIN32)

#include "platform/posix/syscalls.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstdio>

namespace platform {
namespace posix {

int openStandard(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

int openatStandard(int dirFd, const char* path, int flags, mode_t mode) {
  return ::openat(dirFd, path, flags, mode);
}

int startWriteBackStandard(int fd) {
#if defined(SYNC_FILE_RANGE_WRITE)
  return ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
  return 0;
#endif
}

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

}  // namespace posix

QUAYMARK_SYSCALL_HOST_TABLE(posix)

}  // namespace platform

#endif  // !defined(_WIN32)
