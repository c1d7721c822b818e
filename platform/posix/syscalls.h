// The system calls of the POSIX sources of the platform layer, made through
// a table that a test may change (platform/syscall.h): sys::open(...) calls
// the open in force, the standard one unless a test put another in its
// place. The list gives each call's name, its signature (which a
// replacement must have), its standard form and the result by which it
// reports a failure (with errno).
#pragma once

#if !defined(_WIN32)

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "platform/syscall_table.h"

namespace platform {
namespace posix {

// The standard forms of the calls whose library form is variadic, or may
// be missing: open(2) and openat(2) with their mode, fcntl(2) with an int
// argument, a rename that never replaces (renameat2 with RENAME_NOREPLACE,
// ENOSYS where the host has none), and the start of a file's write-back
// without waiting for it (sync_file_range with SYNC_FILE_RANGE_WRITE where
// the host has it; elsewhere nothing, and 0).
int openStandard(const char* path, int flags, mode_t mode);
int openatStandard(int dirFd, const char* path, int flags, mode_t mode);
int startWriteBackStandard(int fd);
int fcntlStandard(int fd, int command, int argument);
int renameNoReplaceStandard(const char* from, const char* to);

#define QUAYMARK_HOST_SYSCALLS(X)                                                    \
  X(open, int (*)(const char*, int, mode_t), openStandard, -1)                       \
  X(openat, int (*)(int, const char*, int, mode_t), openatStandard, -1)              \
  X(fopen, std::FILE* (*)(const char*, const char*), std::fopen, nullptr)            \
  X(fdopen, std::FILE* (*)(int, const char*), ::fdopen, nullptr)                     \
  X(close, int (*)(int), ::close, -1)                                                \
  X(read, ssize_t (*)(int, void*, std::size_t), ::read, -1)                          \
  X(write, ssize_t (*)(int, const void*, std::size_t), ::write, -1)                  \
  X(pread, ssize_t (*)(int, void*, std::size_t, off_t), ::pread, -1)                 \
  X(pwrite, ssize_t (*)(int, const void*, std::size_t, off_t), ::pwrite, -1)         \
  X(fsync, int (*)(int), ::fsync, -1)                                                \
  X(startWriteBack, int (*)(int), startWriteBackStandard, -1)                        \
  X(fcntl, int (*)(int, int, int), fcntlStandard, -1)                                \
  X(flock, int (*)(int, int), ::flock, -1)                                           \
  X(stat, int (*)(const char*, struct stat*), ::stat, -1)                            \
  X(lstat, int (*)(const char*, struct stat*), ::lstat, -1)                          \
  X(fstat, int (*)(int, struct stat*), ::fstat, -1)                                  \
  X(fstatat, int (*)(int, const char*, struct stat*, int), ::fstatat, -1)            \
  X(opendir, DIR* (*)(const char*), ::opendir, nullptr)                              \
  X(readdir, dirent* (*)(DIR*), ::readdir, nullptr)                                  \
  X(closedir, int (*)(DIR*), ::closedir, -1)                                         \
  X(link, int (*)(const char*, const char*), ::link, -1)                             \
  X(renameNoReplace, int (*)(const char*, const char*), renameNoReplaceStandard, -1) \
  X(rename, int (*)(const char*, const char*), ::rename, -1)                         \
  X(unlink, int (*)(const char*), ::unlink, -1)                                      \
  X(mkdir, int (*)(const char*, mode_t), ::mkdir, -1)                                \
  X(rmdir, int (*)(const char*), ::rmdir, -1)                                        \
  X(chmod, int (*)(const char*, mode_t), ::chmod, -1)                                \
  X(fchmod, int (*)(int, mode_t), ::fchmod, -1)                                      \
  X(fchown, int (*)(int, uid_t, gid_t), ::fchown, -1)                                \
  X(lchown, int (*)(const char*, uid_t, gid_t), ::lchown, -1)                        \
  X(symlink, int (*)(const char*, const char*), ::symlink, -1)                       \
  X(access, int (*)(const char*, int), ::access, -1)                                 \
  X(readlink, ssize_t (*)(const char*, char*, std::size_t), ::readlink, -1)          \
  X(getcwd, char* (*)(char*, std::size_t), ::getcwd, nullptr)                        \
  X(realpath, char* (*)(const char*, char*), ::realpath, nullptr)                    \
  X(kill, int (*)(pid_t, int), ::kill, -1)                                           \
  X(socket, int (*)(int, int, int), ::socket, -1)                                    \
  X(connect, int (*)(int, const sockaddr*, socklen_t), ::connect, -1)                \
  X(send, ssize_t (*)(int, const void*, std::size_t, int), ::send, -1)               \
  X(pipe, int (*)(int*), ::pipe, -1)                                                 \
  X(fork, pid_t (*)(), ::fork, -1)                                                   \
  X(waitpid, pid_t (*)(pid_t, int*, int), ::waitpid, -1)

enum class Call : std::size_t { QUAYMARK_HOST_SYSCALLS(QUAYMARK_SYSCALL_ENUM) count };

// What a test put in place of each call; null for the standard one.
extern SystemCall replacedCalls[static_cast<std::size_t>(Call::count)];

namespace sys {

QUAYMARK_HOST_SYSCALLS(QUAYMARK_SYSCALL_WRAPPER)

}  // namespace sys
}  // namespace posix

namespace host = posix;
namespace sys = posix::sys;

}  // namespace platform

#endif  // !defined(_WIN32)
