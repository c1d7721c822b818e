/*
 * Gives the baseline programs their directory passes, name ordering and log and answer output with
 * few system calls. One shared pass over the directory entries feeds the listings, the search for
 * the highest number and one branch of the any-case lookup. Ordered listings store each name with
 * a numeric key and compare texts only where keys tie. A run lies between start, which opens both
 * files and begins the log text in memory, and finish, which writes what the caller added.
 */
#include "bench/least_work.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <numeric>
#include <unordered_map>

#include "bench/site.h"
#include "core/ascii.h"

namespace qmbench {
namespace least {
namespace {

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// The program's order of names: runs of digits by value, "01" before "1".
int naturalCompare(const char* a, const char* b) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
  while (*p && *q) {
    if (isDigit(*p) && isDigit(*q)) {
      while (*p == '0') ++p;
      while (*q == '0') ++q;
      // With the zeros gone, the longer run is the larger number (10 beats 9 by two digits to
      // one), and equal lengths compare as text. Equal values go on behind the digits, so 01.msg
      // and 1.msg tie to the end and the final strcmp puts 01.msg first.
      const unsigned char* ps = p;
      const unsigned char* qs = q;
      while (isDigit(*p)) ++p;
      while (isDigit(*q)) ++q;
      if (p - ps != q - qs) return p - ps < q - qs ? -1 : 1;
      const int c = std::memcmp(ps, qs, static_cast<std::size_t>(p - ps));
      if (c != 0) return c;
      continue;
    }
    if (*p != *q) return *p < *q ? -1 : 1;
    ++p;
    ++q;
  }
  if (*p || *q) return *p ? 1 : -1;
  return std::strcmp(a, b);
}

// A key that orders names as naturalCompare does wherever two keys
// differ: the first byte (any digit counting as '0'), then for a name that
// begins with digits the value of that run, up to 2^24 - 1.
unsigned long long leadingValue(const char* name, std::size_t length) {
  if (length == 0 || !isDigit(static_cast<unsigned char>(name[0])))
    return static_cast<unsigned long long>(static_cast<unsigned char>(name[0])) << 24;
  // The value must stay below bit 24, where the first byte sits, so that the key fits the 32 bits
  // sortAsSearch gives it. 42.msg gets 48 << 24 | 42; 20000000.msg and 30000000.msg both stop at
  // 16777215 and are left to naturalCompare.
  constexpr unsigned long long kMost = (1ull << 24) - 1;
  unsigned long long v = 0;
  for (std::size_t i = 0; i < length && isDigit(static_cast<unsigned char>(name[i])) && v < kMost; ++i)
    v = std::min(kMost, v * 10 + static_cast<unsigned long long>(name[i] - '0'));
  return static_cast<unsigned long long>('0') << 24 | v;
}

// getdents64 in large steps: a netmail directory of 100,000 names is
// read in a few dozen calls.
template <typename OnEntry>
void eachEntry(int dirFd, OnEntry onEntry) {
  // Each read refills this buffer, so the callback must copy a name it wants to keep and must not
  // start the same pass again.
  static char buffer[256 * 1024];
  ::lseek(dirFd, 0, SEEK_SET);
  for (;;) {
    const ssize_t got = ::getdents64(dirFd, buffer, sizeof buffer);
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* e = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += e->d_reclen;
      const char* n = e->d_name;
      if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
      onEntry(n, e->d_type);
    }
  }
}

std::string folded(const char* s) {
  std::string f = s;
  for (char& c : f) c = asciiLower(c);
  return f;
}
std::string folded(const std::string& s) { return folded(s.c_str()); }

bool appendAll(int fd, const std::string& text) {
  return text.empty() || ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// The configuration's value of a keyword at the start of a line, or "".
std::string setting(const std::string& config, const char* keyword) {
  const std::size_t k = std::strlen(keyword);
  for (std::size_t at = 0; at < config.size();) {
    std::size_t end = config.find('\n', at);
    if (end == std::string::npos) end = config.size();
    const std::string line = config.substr(at, end - at);
    at = end + 1;
    // The blank after the keyword is required, so Log does not match a line starting with Logfile.
    // The first matching line wins.
    if (line.size() > k && startsWithNoCase(line.c_str(), line.size(), keyword, k) && line[k] == ' ') {
      std::string v = line.substr(k + 1);
      while (!v.empty() && (v.back() == '\r' || v.back() == ' ' || v.back() == '/')) v.pop_back();
      return v;
    }
  }
  return "";
}

}  // namespace

// length + 1 takes the terminating NUL along, so name[length] must be that NUL. Offsets are kept,
// not pointers, because text_ may move as it grows.
void Names::add(const char* name, std::size_t length, unsigned long long key) {
  offsets_.push_back(text_.size());
  keys_.push_back(key);
  text_.append(name, length + 1);
}

void Names::sortAsSearch() {
  // The key and the index packed into one integer, ties by the names.
  std::vector<std::uint64_t> packed(offsets_.size());
  // The key takes the upper 32 bits and the index the lower, so sorting integers orders by key and
  // still tells which name each one stands for.
  for (std::size_t i = 0; i < packed.size(); ++i) packed[i] = keys_[i] << 32 | i;
  std::sort(packed.begin(), packed.end());
  const auto nameOf = [&](std::uint64_t p) { return text_.data() + offsets_[p & 0xFFFFFFFF]; };
  for (auto run = packed.begin(); run != packed.end();) {
    auto end = run + 1;
    while (end != packed.end() && (*end >> 32) == (*run >> 32)) ++end;
    if (end - run > 1)
      std::sort(run, end,
                [&](std::uint64_t a, std::uint64_t b) { return naturalCompare(nameOf(a), nameOf(b)) < 0; });
    run = end;
  }
  std::vector<std::size_t> offsets(packed.size());
  // Only offsets_ is reordered while keys_ keeps the order of adding, so add all names first and
  // sort once.
  for (std::size_t i = 0; i < packed.size(); ++i) offsets[i] = offsets_[packed[i] & 0xFFFFFFFF];
  offsets_.swap(offsets);
}

void listDirectory(int dirFd, Names& names) {
  eachEntry(dirFd, [&](const char* n, unsigned char) { names.add(n, std::strlen(n), 0); });
}

void listMatching(int dirFd, const std::function<bool(const char*)>& match, Names& names) {
  eachEntry(dirFd, [&](const char* n, unsigned char) {
    const std::size_t len = std::strlen(n);
    if (match(n)) names.add(n, len, leadingValue(n, len));
  });
  names.sortAsSearch();
}

void listMessages(int dirFd, Names& names) {
  eachEntry(dirFd, [&](const char* n, unsigned char type) {
    const std::size_t len = std::strlen(n);
    if (n[0] == '.' || len < 4 || !startsWithNoCase(n + len - 4, 4, ".msg", 4)) return;
    if (type != DT_REG) {
      struct stat st;
      // Only links and entries of unknown type cost a stat, which follows the link.
      if ((type != DT_LNK && type != DT_UNKNOWN) || ::fstatat(dirFd, n, &st, 0) != 0 || !S_ISREG(st.st_mode))
        return;
    }
    names.add(n, len, leadingValue(n, len));
  });
  names.sortAsSearch();
}

void findInAnyCase(int dirFd, const std::vector<std::string>& names, std::uint64_t probeBytes,
                   std::vector<std::string>& found) {
  found.assign(names.size(), std::string());
  std::unordered_map<std::string, std::vector<std::size_t>> wanted;
  // Names that differ only in case share one entry, so their spellings are searched once and each
  // gets the result.
  for (std::size_t i = 0; i < names.size(); ++i) wanted[folded(names[i])].push_back(i);
  std::uint64_t probes = 0;
  bool tooMany = false;
  for (const auto& w : wanted) {
    int letters = 0;
    for (char c : w.first) letters += isAsciiLetter(c) ? 1 : 0;
    if (letters > 20) tooMany = true;
    // n letters have 2^n spellings, less the one already tried: UTL00042.ZIP has six letters and
    // so 63 probes, which at 90 bytes each stand for 5670. A directory of 4096 bytes is then read,
    // one of 8192 probed. The cap keeps the shift in range, and tooMany forces the read.
    probes += (std::uint64_t{1} << std::min(letters, 20)) - 1;
  }
  struct stat st;
  const std::uint64_t dirBytes = ::fstat(dirFd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  auto take = [&](const std::string& spelling, const std::vector<std::size_t>& at) {
    for (std::size_t i : at) found[i] = spelling;
  };
  if (tooMany || probes * probeBytes > dirBytes) {
    eachEntry(dirFd, [&](const char* n, unsigned char) {
      const auto w = wanted.find(folded(n));
      if (w != wanted.end()) take(n, w->second);
    });
    return;
  }
  for (const auto& w : wanted) {
    const std::string& n = names[w.second.front()];
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < n.size(); ++i) {
      if (isAsciiLetter(n[i])) at.push_back(i);
    }
    std::string spelling = n;
    // Each bit of mask picks the case of one letter, set for lower: for ab the order is AB, aB,
    // Ab, ab. The spelling as written is skipped, since the caller found it absent.
    for (std::uint64_t mask = 0; mask < (std::uint64_t{1} << at.size()); ++mask) {
      for (std::size_t j = 0; j < at.size(); ++j)
        spelling[at[j]] = (mask >> j) & 1u ? asciiLower(n[at[j]]) : asciiUpper(n[at[j]]);
      if (spelling != n && ::fstatat(dirFd, spelling.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        take(spelling, w.second);
        break;
      }
    }
  }
}

long highestMessageNumber(int dirFd) {
  long highest = 0;
  eachEntry(dirFd, [&](const char* n, unsigned char) {
    const std::size_t len = std::strlen(n);
    if (n[0] == '.' || len < 4 || !startsWithNoCase(n + len - 4, 4, ".msg", 4)) return;
    highest = std::max(highest, std::strtol(n, nullptr, 10));
  });
  return highest;
}

// Offset and length 0 cover the whole file. This gives no durability; the caller still has to
// sync, as the hold baseline does with fdatasync.
void startWriteBack(int fd) {
#if defined(__linux__)
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
#endif
}

bool Run::start(const char* configPath, const char* answerPath) {
  const int cfd = ::open(configPath, O_RDONLY | O_CLOEXEC);
  if (cfd < 0) return false;
  char buf[64 * 1024];
  // One read must hold the whole configuration, so settings beyond 64 KiB are not seen; an empty
  // file fails the start.
  const ssize_t got = ::read(cfd, buf, sizeof buf);
  ::close(cfd);
  if (got <= 0) return false;
  const std::string config(buf, static_cast<std::size_t>(got));
  netmail = setting(config, "NetMail");
  const std::string logPath = setting(config, "Log");
  logFd = ::open(logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (logFd < 0) return false;
  static const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  struct tm t;
  ::localtime_r(&now, &t);
  char head[128];
  std::snprintf(head, sizeof head, "-------- Quaymark 1.1 %s, %02d %s %d %02d:%02d:%02d\n+ Node %s\n",
                kWeekdays[t.tm_wday], t.tm_mday, kMonths[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min,
                t.tm_sec, kCallerAddress);
  log = head;
  answerFd = ::open(answerPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  return answerFd >= 0;
}

bool Run::finish() {
  // The log is written only once the answer has been written in full.
  const bool written = appendAll(answerFd, answer) && appendAll(logFd, log);
  const bool closed = ::close(answerFd) == 0 && ::close(logFd) == 0;
  return written && closed;
}

}  // namespace least
}  // namespace qmbench
