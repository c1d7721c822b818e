// qmbench-send-base: the least work that the send runs of the benchmark
// need, as a yardstick. It lists the netmail directory once for the highest
// message number, lists the area for the request, holds the hits to the
// count and size limits, and creates one file-attach message per hit with
// its bytes (header, INTL, FLAGS, MSGID and PID lines, NUL), durably in the
// least work that makes them so: each file synced, then the netmail
// directory once for all their names.
//   qmbench-send-base NETMAIL_DIR AREA_DIR REQUEST RESULT_FILE
// The result file gets "sent N", or "refused" when a limit is exceeded.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bench/site.h"
#include "bench/stored_message.h"
#include "core/ascii.h"

namespace {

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

bool isRegular(const struct dirent* e, const std::string& path) {
  if (e->d_type == DT_REG) return true;
  if (e->d_type != DT_UNKNOWN && e->d_type != DT_LNK) return false;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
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
  h.attribute = qmbench::kCallerAttributes | attr::FileAttached;
  char text[256];
  std::snprintf(text, sizeof text,
                "\x01INTL %d:%d/%d %d:%d/%d\r\x01"
                "FLAGS DIR\r\x01MSGID: %d:%d/%d %08lx\r"
                "\x01PID: Quaymark 1.1 bench\r",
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
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::printf("usage: qmbench-send-base NETMAIL_DIR AREA_DIR REQUEST RESULT_FILE\n");
    return 2;
  }
  const std::string netmail = argv[1];
  const std::string area = argv[2];
  const char* request = argv[3];

  long highest = 0;
  if (DIR* dir = ::opendir(netmail.c_str())) {
    while (const struct dirent* e = ::readdir(dir)) {
      const std::size_t len = std::strlen(e->d_name);
      if (e->d_name[0] == '.' || len < 4 || !match("*.msg", e->d_name + len - 4)) continue;
      const long n = std::strtol(e->d_name, nullptr, 10);
      if (n > highest) highest = n;
    }
    ::closedir(dir);
  }

  std::vector<Hit> hits;
  long long total = 0;
  bool refused = false;
  if (DIR* dir = ::opendir(area.c_str())) {
    while (const struct dirent* e = ::readdir(dir)) {
      if (e->d_name[0] == '.' || !match(request, e->d_name)) continue;
      const std::string path = area + "/" + e->d_name;
      struct stat st;
      if (!isRegular(e, path) || ::stat(path.c_str(), &st) != 0) continue;
      hits.push_back(Hit{e->d_name, static_cast<long long>(st.st_size)});
      total += static_cast<long long>(st.st_size);
      if (static_cast<long>(hits.size()) > qmbench::kCountLimit || total > qmbench::kSizeLimit) {
        refused = true;
        break;
      }
    }
    ::closedir(dir);
  }

  long sent = 0;
  if (!refused) {
    std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.name < b.name; });
    std::uint32_t serial = static_cast<std::uint32_t>(std::time(nullptr)) << 8;
    long number = highest + 1;
    for (const Hit& hit : hits) {
      const std::string bytes = messageBytes(area + "/" + hit.name, serial++);
      for (;; ++number) {
        const std::string path = netmail + "/" + std::to_string(number) + ".msg";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) {
          if (errno == EEXIST) continue;
          break;
        }
        // Each message's bytes reach the disk before the request is done.
        if (::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && ::fsync(fd) == 0) {
          ++sent;
        }
        ::close(fd);
        ++number;
        break;
      }
    }
  }
  // One sync of the directory makes the names of all of them durable.
  if (sent > 0) {
    const int dirFd = ::open(netmail.c_str(), O_RDONLY | O_DIRECTORY);
    if (dirFd < 0 || ::fsync(dirFd) != 0) sent = 0;
    if (dirFd >= 0) ::close(dirFd);
  }
  std::FILE* out = std::fopen(argv[4], "w");
  if (out == nullptr) return 1;
  if (refused) {
    std::fprintf(out, "refused\n");
  } else {
    std::fprintf(out, "sent %ld\n", sent);
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
