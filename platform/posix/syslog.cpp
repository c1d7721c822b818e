// Telling the sysop, and keeping other runs out, on POSIX: one line for
// the system log's socket that never waits, and the lock of a directory
// (flock, which every host of this family has).
#if !defined(_WIN32)

#include "platform/platform.h"

#include "platform/posix/syscalls.h"

#include "platform/posix/internal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace platform {

namespace {

constexpr char kSystemLogSocket[] = "/dev/log";
// LOG_MAIL | LOG_ERR, as <syslog.h> numbers them: facility 2, severity 3.
constexpr int kMailError = 2 * 8 + 3;

#if defined(MSG_NOSIGNAL)
constexpr int kNoSignal = MSG_NOSIGNAL;
#else
constexpr int kNoSignal = 0;
#endif

// A socket that never waits, not inherited by another program.
int quickSocket(int type) {
  const int fd = sys::socket(AF_UNIX, type, 0);
  if (fd < 0) return -1;
  if (sys::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 || sys::fcntl(fd, F_SETFL, O_NONBLOCK) != 0) {
    sys::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool systemLog(const char* ident, const char* message, const char* socketPath) {
  const char* path = socketPath ? socketPath : kSystemLogSocket;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path, std::strlen(path) + 1);
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const LocalTime t = localTime();
  const int month = t.month >= 1 && t.month <= 12 ? t.month - 1 : 0;
  // "<19>Mar  7 09:05:41 quaymark-srif[4711]: text", as syslog(3) sends it.
  char head[96];
  std::snprintf(head, sizeof head, "<%d>%s %2d %02d:%02d:%02d ", kMailError, kMonths[month], t.day, t.hour,
                t.minute, t.second);
  std::string line = head;
  line += ident ? ident : "";
  line += "[" + std::to_string(static_cast<long>(::getpid())) + "]: ";
  line += message ? message : "";
  // The log daemon may listen on a stream socket instead, where a NUL ends
  // each line.
  for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
    const int fd = quickSocket(type);
    if (fd < 0) return false;
    if (sys::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      const int number = errno;
      sys::close(fd);
      if (number == EPROTOTYPE && type == SOCK_DGRAM) continue;
      return false;
    }
    const std::size_t size = line.size() + (type == SOCK_STREAM ? 1 : 0);
    const ssize_t sent = sys::send(fd, line.c_str(), size, MSG_DONTWAIT | kNoSignal);
    sys::close(fd);
    return sent == static_cast<ssize_t>(size);
  }
  return false;
}

DirectoryLock::~DirectoryLock() {
  if (handle_ != -1) sys::close(static_cast<int>(handle_));
}

bool DirectoryLock::tryLock(const std::string& dirPrefix) {
  if (handle_ != -1) return true;
  const int fd = sys::open(directoryOfPrefix(dirPrefix).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  if (sys::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    sys::close(fd);
    return false;
  }
  handle_ = fd;
  return true;
}

}  // namespace platform

#endif  // !defined(_WIN32)
