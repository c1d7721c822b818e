// The system calls of the POSIX sources of the platform layer, made through
// a table that a test may change (platform/syscall.h): sys::open(...) calls
// the open in force, the standard one unless a test put another in its
// place. The list gives each call's name, its signature (which a
// replacement must have) and its standard form.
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

#include "platform/syscall.h"

namespace platform {
namespace posix {

// The standard forms of the calls whose library form is variadic, or may
// be missing: open(2) with its mode, fcntl(2) with an int argument, and a
// rename that never replaces (renameat2 with RENAME_NOREPLACE, ENOSYS
// where the host has none).
int openStandard(const char* path, int flags, mode_t mode);
int fcntlStandard(int fd, int command, int argument);
int renameNoReplaceStandard(const char* from, const char* to);

#define QUAYMARK_POSIX_SYSCALLS(X)                                          \
  X(open, int (*)(const char*, int, mode_t), openStandard)                  \
  X(fopen, std::FILE* (*)(const char*, const char*), std::fopen)            \
  X(fdopen, std::FILE* (*)(int, const char*), ::fdopen)                     \
  X(close, int (*)(int), ::close)                                           \
  X(read, ssize_t (*)(int, void*, std::size_t), ::read)                     \
  X(write, ssize_t (*)(int, const void*, std::size_t), ::write)             \
  X(pread, ssize_t (*)(int, void*, std::size_t, off_t), ::pread)            \
  X(pwrite, ssize_t (*)(int, const void*, std::size_t, off_t), ::pwrite)    \
  X(fsync, int (*)(int), ::fsync)                                           \
  X(fcntl, int (*)(int, int, int), fcntlStandard)                           \
  X(flock, int (*)(int, int), ::flock)                                      \
  X(stat, int (*)(const char*, struct stat*), ::stat)                       \
  X(lstat, int (*)(const char*, struct stat*), ::lstat)                     \
  X(fstat, int (*)(int, struct stat*), ::fstat)                             \
  X(fstatat, int (*)(int, const char*, struct stat*, int), ::fstatat)       \
  X(opendir, DIR* (*)(const char*), ::opendir)                              \
  X(readdir, dirent* (*)(DIR*), ::readdir)                                  \
  X(closedir, int (*)(DIR*), ::closedir)                                    \
  X(link, int (*)(const char*, const char*), ::link)                        \
  X(renameNoReplace, int (*)(const char*, const char*), renameNoReplaceStandard) \
  X(rename, int (*)(const char*, const char*), ::rename)                    \
  X(unlink, int (*)(const char*), ::unlink)                                 \
  X(mkdir, int (*)(const char*, mode_t), ::mkdir)                           \
  X(rmdir, int (*)(const char*), ::rmdir)                                   \
  X(chmod, int (*)(const char*, mode_t), ::chmod)                           \
  X(fchmod, int (*)(int, mode_t), ::fchmod)                                 \
  X(fchown, int (*)(int, uid_t, gid_t), ::fchown)                           \
  X(lchown, int (*)(const char*, uid_t, gid_t), ::lchown)                   \
  X(symlink, int (*)(const char*, const char*), ::symlink)                  \
  X(access, int (*)(const char*, int), ::access)                            \
  X(readlink, ssize_t (*)(const char*, char*, std::size_t), ::readlink)     \
  X(getcwd, char* (*)(char*, std::size_t), ::getcwd)                        \
  X(realpath, char* (*)(const char*, char*), ::realpath)                    \
  X(kill, int (*)(pid_t, int), ::kill)                                      \
  X(socket, int (*)(int, int, int), ::socket)                               \
  X(connect, int (*)(int, const sockaddr*, socklen_t), ::connect)           \
  X(send, ssize_t (*)(int, const void*, std::size_t, int), ::send)          \
  X(pipe, int (*)(int*), ::pipe)                                            \
  X(fork, pid_t (*)(), ::fork)                                              \
  X(waitpid, pid_t (*)(pid_t, int*, int), ::waitpid)

enum class Call : std::size_t {
#define QUAYMARK_SYSCALL_ENUM(name, type, standard) name,
  QUAYMARK_POSIX_SYSCALLS(QUAYMARK_SYSCALL_ENUM)
#undef QUAYMARK_SYSCALL_ENUM
      count
};

// What a test put in place of each call; null for the standard one.
extern SystemCall replacedCalls[static_cast<std::size_t>(Call::count)];

namespace sys {

#define QUAYMARK_SYSCALL_WRAPPER(name, type, standard)                                    \
  template <typename... Args>                                                              \
  inline auto name(Args... args) {                                                         \
    using Fn = type;                                                                       \
    const SystemCall replaced = replacedCalls[static_cast<std::size_t>(Call::name)];       \
    const Fn call = replaced ? reinterpret_cast<Fn>(replaced) : static_cast<Fn>(standard); \
    return call(args...);                                                                  \
  }
QUAYMARK_POSIX_SYSCALLS(QUAYMARK_SYSCALL_WRAPPER)
#undef QUAYMARK_SYSCALL_WRAPPER

}  // namespace sys
}  // namespace posix

namespace sys = posix::sys;

}  // namespace platform

#endif  // !defined(_WIN32)
