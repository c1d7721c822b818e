// Making a site and checking it as its user, on POSIX: directories and
// files created with exact modes, the program placed by a symbolic link,
// users and groups, ownership and access, and a child process with a
// user's rights. Generic POSIX code.
#if !defined(_WIN32)

#include "platform/platform.h"

#include "platform/posix/syscalls.h"

#include "platform/posix/internal.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

namespace platform {

namespace {

bool reportFailure(int* error) {
  if (error) *error = errno;
  return false;
}

}  // namespace

bool createDirectory(const char* path, unsigned mode, int* error) {
  if (error) *error = 0;
  const std::string host = resolveCase(slashed(path));
  if (sys::mkdir(host.c_str(), 0700) != 0) return reportFailure(error);
  noteChanged(host);
  if (sys::chmod(host.c_str(), static_cast<mode_t>(mode)) != 0 || !giveToDirectoryOwner(host)) {
    const bool reported = reportFailure(error);
    sys::rmdir(host.c_str());
    return reported;
  }
  return true;
}

bool removeDirectory(const char* path) {
  const std::string host = hostPath(path);
  if (sys::rmdir(host.c_str()) != 0) return errno == ENOENT;
  noteChanged(host);
  return true;
}

bool placeProgram(const char* target, const char* at, int* error) {
  if (error) *error = 0;
  const std::string host = resolveCase(slashed(at));
  if (sys::symlink(target, host.c_str()) != 0) return reportFailure(error);
  noteChanged(host);
  return true;
}

std::FILE* createFile(const char* path, Form, unsigned mode, int* error) {
  if (error) *error = 0;
  // A name that exists in another case is that file: O_EXCL refuses it.
  const std::string host = resolveCase(slashed(path));
  const int fd = openForWriting(host, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    reportFailure(error);
    return nullptr;
  }
  noteChanged(host);
  std::FILE* stream = sys::fchmod(fd, static_cast<mode_t>(mode)) == 0 ? sys::fdopen(fd, "w") : nullptr;
  if (!stream) {
    reportFailure(error);
    sys::close(fd);
    sys::unlink(host.c_str());
  }
  return stream;
}

bool findUser(const char* name, UserIds& ids) {
  if (!name || !*name) return false;
  const passwd* user = ::getpwnam(name);
  if (!user) return false;
  ids.uid = user->pw_uid;
  ids.gid = user->pw_gid;
  return true;
}

bool giveToUser(const char* path, const UserIds& ids, int* error) {
  if (error) *error = 0;
  return sys::lchown(hostPath(path).c_str(), static_cast<uid_t>(ids.uid), static_cast<gid_t>(ids.gid)) == 0
             ? true
             : reportFailure(error);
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

bool currentUser(UserIds& ids) {
  ids.uid = ::geteuid();
  ids.gid = ::getegid();
  return true;
}

bool ownership(const char* path, Ownership& found) {
  struct stat st;
  if (sys::stat(hostPath(path).c_str(), &st) != 0) return false;
  found.owner.uid = st.st_uid;
  found.owner.gid = st.st_gid;
  found.mode = static_cast<unsigned>(st.st_mode) & 07777u;
  return true;
}

bool mayOpen(const char* path, bool forWriting, int* error) {
  if (error) *error = 0;
  // The real ids decide, as they are the effective ones in a child of
  // runAsUser; an open for writing would need no more than this either.
  return sys::access(hostPath(path).c_str(), forWriting ? W_OK : R_OK) == 0 ? true : reportFailure(error);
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
