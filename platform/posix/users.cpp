// The host's users and groups by name, and a child process with a user's
// rights, on POSIX: for the sysop's tool. Kept apart from site.cpp so that
// a program that never asks for them does not link the C library's name
// service, which a statically linked program could not use as the host
// has it set up. Generic POSIX code.
#if !defined(_WIN32)

#include "platform/platform.h"

#include "platform/posix/syscalls.h"

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

namespace platform {

bool findUser(const char* name, UserIds& ids) {
  if (!name || !*name) return false;
  const passwd* user = ::getpwnam(name);
  if (!user) return false;
  ids.uid = user->pw_uid;
  ids.gid = user->pw_gid;
  return true;
}

bool userName(unsigned long uid, std::string& name) {
  const passwd* user = ::getpwuid(static_cast<uid_t>(uid));
  if (!user || !user->pw_name) return false;
  name = user->pw_name;
  return true;
}

bool groupName(unsigned long gid, std::string& name) {
  const group* found = ::getgrgid(static_cast<gid_t>(gid));
  if (!found || !found->gr_name) return false;
  name = found->gr_name;
  return true;
}

namespace {

// Takes on the user's rights for good: groups first, while still allowed
// to set them, then the group, then the user. 0, or the error number.
int becomeUser(const UserIds& ids, const char* name) {
  const uid_t uid = static_cast<uid_t>(ids.uid);
  const gid_t gid = static_cast<gid_t>(ids.gid);
  const int grouped = name ? ::initgroups(name, gid) : ::setgroups(0, nullptr);
  if (grouped != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) return errno;
  if (::getuid() != uid || ::geteuid() != uid || ::getgid() != gid || ::getegid() != gid) return EPERM;
  // A user other than root must not be able to come back.
  if (uid != 0 && ::setuid(0) == 0) return EPERM;
  return 0;
}

}  // namespace

int runAsUser(const UserIds& ids, const char* name, const std::function<int()>& body, int* error) {
  if (error) *error = 0;
  std::fflush(nullptr);
  // The child tells through the pipe whether it became the user: nothing
  // when it did, its error number when not.
  int told[2];
  if (sys::pipe(told) != 0) {
    if (error) *error = errno;
    return -1;
  }
  const pid_t child = sys::fork();
  if (child < 0) {
    if (error) *error = errno;
    sys::close(told[0]);
    sys::close(told[1]);
    return -1;
  }
  if (child == 0) {
    sys::close(told[0]);
    const int failed = becomeUser(ids, name);
    if (failed != 0) {
      const ssize_t written = sys::write(told[1], &failed, sizeof failed);
      ::_exit(written == static_cast<ssize_t>(sizeof failed) ? 127 : 126);
    }
    sys::close(told[1]);
    const int result = body();
    std::fflush(nullptr);
    ::_exit(result);
  }
  sys::close(told[1]);
  int failed = 0;
  ssize_t got;
  do {
    got = sys::read(told[0], &failed, sizeof failed);
  } while (got < 0 && errno == EINTR);
  sys::close(told[0]);
  int status = 0;
  while (sys::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      if (error) *error = errno;
      return -1;
    }
  }
  if (got != 0) {
    if (error) *error = got == static_cast<ssize_t>(sizeof failed) ? failed : EIO;
    return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

}  // namespace platform

#endif  // !defined(_WIN32)
