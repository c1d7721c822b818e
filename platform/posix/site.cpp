// Making a site and checking it as its user, on POSIX: directories and
// files created with exact modes, the program placed by a symbolic link,
// ownership and access (users by name, and a child process with a user's
// rights, are in users.cpp). Generic POSIX code.
#if !defined(_WIN32)

#include "platform/platform.h"

#include "platform/posix/syscalls.h"

#include "platform/posix/internal.h"

#include <fcntl.h>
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

bool giveToUser(const char* path, const UserIds& ids, int* error) {
  if (error) *error = 0;
  return sys::lchown(hostPath(path).c_str(), static_cast<uid_t>(ids.uid), static_cast<gid_t>(ids.gid)) == 0
             ? true
             : reportFailure(error);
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

}  // namespace platform

#endif  // !defined(_WIN32)
