// qmbench-send-base: the least work that the send runs of the benchmark
// need, as a yardstick, giving the program's answer and log lines byte for
// byte. It reads the configuration in one read, opens the log and the
// answer file for appending, lists the netmail directory once for the
// highest message number, lists the area for the request (without regard
// to case, in the program's search order), holds the hits to the count and
// size limits, and takes the request's MSGID serials from a state file of
// its own under an exclusive lock. Then the messages are made durable in
// one batch, as no reader may see one half-written and every message
// answered must survive a power loss:
// - every message is written in full under a hidden temporary name, and
//   the state's write and the messages' write-back are started together;
// - each of them is synced, then each message linked to its number's name
//   (the next number when that name is taken) and its temporary removed;
// - the netmail directory is synced once for all the names;
// and only then are the answer and log lines written, each file with one
// append. It handles what the benchmark's sites hold: one Dir, a request
// without a directory, the configuration's own NetMail and Log lines.
//   qmbench-send-base CONFIG ANSWER AREA_DIR REQUEST
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bench/least_work.h"
#include "bench/site.h"
#include "bench/stored_message.h"
#include "core/ascii.h"

namespace {

using qmbench::least::Names;

// A probe of a spelling costs about as much as reading this many bytes of
// a directory whose entries are cached (the send is timed warm only).
constexpr std::uint64_t kProbeBytes = 90;

// '*' any run, '?' one character, without regard to case; a pattern ending
// in ".*" also matches a name without a dot.
bool match(const char* p, const char* n) {
  if (*p == 0) return *n == 0;
  if (*p == '*') {
    for (const char* s = n;; ++s) {
      if (match(p + 1, s)) return true;
      if (*s == 0) return false;
    }
  }
  if (*n == 0) return p[0] == '.' && p[1] == '*' && p[2] == 0;
  if (*p == '?' || sameCharNoCase(*p, *n)) return match(p + 1, n + 1);
  return false;
}

std::string messageBytes(const std::string& subject, std::uint32_t serial) {
  const std::time_t now = std::time(nullptr);
  struct tm t;
  ::localtime_r(&now, &t);
  char date[32];
  std::snprintf(date, sizeof date, "%02d %s %02d  %02d:%02d:%02d", t.tm_mday, qmbench::kMonths[t.tm_mon],
                t.tm_year % 100, t.tm_hour, t.tm_min, t.tm_sec);
  qmbench::HeaderFields h;
  h.from = "Bench Station";
  h.to = "SysOp";
  h.subject = subject;
  h.dateTime = date;
  h.destNet = qmbench::kCallerNet;
  h.destNode = qmbench::kCallerNode;
  h.origNet = qmbench::kOwnNet;
  h.origNode = qmbench::kOwnNode;
  h.attribute = qmbench::kCallerAttributes | attr::FileAttached | attr::Local;
  char text[256];
  std::snprintf(text, sizeof text,
                "\x01INTL %d:%d/%d %d:%d/%d\r\001FLAGS DIR\r\x01MSGID: %d:%d/%d %08lx\r"
                "\x01PID: Quaymark 1.1 (c) the Quaymark developers\r",
                qmbench::kCallerZone, qmbench::kCallerNet, qmbench::kCallerNode, qmbench::kOwnZone,
                qmbench::kOwnNet, qmbench::kOwnNode, qmbench::kOwnZone, qmbench::kOwnNet, qmbench::kOwnNode,
                static_cast<unsigned long>(serial));
  std::string bytes = qmbench::headerBytes(h);
  bytes += text;
  bytes += '\0';
  return bytes;
}

struct Hit {
  std::string name;
  long long size;
  std::string temp;
  int fd = -1;
  bool sent = false;
};

// The serials of count messages: the state (the last serial given) is read
// and written under an exclusive lock; the write is made durable with the
// messages. -1 when the state cannot be had.
int takeSerials(int netmailFd, std::uint32_t count, std::uint32_t& first) {
  const int fd = ::openat(netmailFd, qmbench::kYardstickSerials, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  unsigned char state[8] = {};
  if (::flock(fd, LOCK_EX) != 0 || ::pread(fd, state, sizeof state, 0) < 0) {
    ::close(fd);
    return -1;
  }
  std::uint32_t last = 0;
  for (int i = 0; i < 4; ++i) last |= static_cast<std::uint32_t>(state[i]) << (8 * i);
  const std::uint32_t timeBased = static_cast<std::uint32_t>(std::time(nullptr)) << 8;
  first = timeBased > last ? timeBased : last + 1;
  last = first + count - 1;
  for (int i = 0; i < 4; ++i) state[i] = static_cast<unsigned char>(last >> (8 * i));
  const bool written = ::pwrite(fd, state, sizeof state, 0) == static_cast<ssize_t>(sizeof state);
  ::flock(fd, LOCK_UN);
  if (!written) {
    ::close(fd);
    return -1;
  }
  qmbench::least::startWriteBack(fd);
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::printf("usage: qmbench-send-base CONFIG ANSWER AREA_DIR REQUEST\n");
    return 2;
  }
  qmbench::least::Run run;
  if (!run.start(argv[1], argv[2])) return 1;
  const std::string area = argv[3];
  const char* request = argv[4];

  const int netmailFd = ::open(run.netmail.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (netmailFd < 0) return 1;
  const long highest = qmbench::least::highestMessageNumber(netmailFd);

  std::vector<Hit> hits;
  long long total = 0;
  bool refused = false;
  const int areaFd = ::open(area.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  auto take = [&](const char* name) {
    struct stat st;
    if (name[0] == '.' || ::fstatat(areaFd, name, &st, 0) != 0 || !S_ISREG(st.st_mode)) return;
    hits.push_back(Hit{name, static_cast<long long>(st.st_size), "", -1, false});
    total += static_cast<long long>(st.st_size);
    refused = refused || static_cast<long>(hits.size()) > qmbench::kCountLimit || total > qmbench::kSizeLimit;
  };
  if (areaFd >= 0 && std::strpbrk(request, "*?") == nullptr) {
    // A name: as written, or else in any case.
    struct stat st;
    if (::fstatat(areaFd, request, &st, 0) == 0) {
      take(request);
    } else {
      std::vector<std::string> found;
      qmbench::least::findInAnyCase(areaFd, {request}, kProbeBytes, found);
      if (!found[0].empty()) take(found[0].c_str());
    }
  } else if (areaFd >= 0) {
    Names names;
    qmbench::least::listMatching(
        areaFd, [&](const char* n) { return match(request, n); }, names);
    for (std::size_t i = 0; i < names.count() && !refused; ++i) take(names.at(i));
  }
  if (areaFd >= 0) ::close(areaFd);

  std::string both;
  if (refused || hits.empty()) {
    // The benchmark's requests are neither; a refusal is not timed.
    both = "refused\n";
  } else {
    std::uint32_t serial = 0;
    const int stateFd = takeSerials(netmailFd, static_cast<std::uint32_t>(hits.size()), serial);
    if (stateFd < 0) return 1;
    // Every message written whole under its temporary name, its write-back
    // started at once.
    const std::string pid = std::to_string(::getpid());
    for (std::size_t k = 0; k < hits.size(); ++k) {
      Hit& h = hits[k];
      h.temp = "." + pid + "-" + std::to_string(k + 1);
      h.fd = ::openat(netmailFd, h.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (h.fd < 0) continue;
      const std::string bytes = messageBytes(area + "/" + h.name, serial++);
      if (::write(h.fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        ::close(h.fd);
        h.fd = -1;
        ::unlinkat(netmailFd, h.temp.c_str(), 0);
        continue;
      }
      qmbench::least::startWriteBack(h.fd);
    }
    // Then each synced, the state first, and linked into place.
    const bool stateDurable = ::fdatasync(stateFd) == 0;
    ::close(stateFd);
    long number = highest + 1;
    for (Hit& h : hits) {
      if (h.fd < 0) continue;
      const bool durable = stateDurable && ::fdatasync(h.fd) == 0;
      ::close(h.fd);
      for (; durable; ++number) {
        const std::string name = std::to_string(number) + ".msg";
        if (::linkat(netmailFd, h.temp.c_str(), netmailFd, name.c_str(), 0) == 0) {
          h.sent = true;
          ++number;
          break;
        }
        if (errno != EEXIST) break;
      }
      ::unlinkat(netmailFd, h.temp.c_str(), 0);
    }
    // One sync of the directory makes all the names durable.
    const bool named = ::fsync(netmailFd) == 0;
    char line[320];
    for (const Hit& h : hits) {
      if (!h.sent || !named) continue;
      std::snprintf(line, sizeof line, "Send file %s/%s (%lld bytes)\n", area.c_str(), h.name.c_str(), h.size);
      run.answer += line;
      std::snprintf(line, sizeof line, "= Send %s/%s [%lld bytes]\n", area.c_str(), h.name.c_str(), h.size);
      run.log += line;
    }
  }
  ::close(netmailFd);
  run.answer += both;
  return run.finish() ? 0 : 1;
}
