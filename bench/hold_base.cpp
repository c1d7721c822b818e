// qmbench-hold-base: the least work that the hold list (h) and cancel (c)
// runs of the benchmark need, as a yardstick, giving the program's answer
// and log lines byte for byte.
//
// It reads the configuration in one read, opens the log and the answer
// file for appending, lists the netmail directory once and orders its
// *.msg names as the program's search does (runs of digits by value),
// opens each for update (a message that cannot be rewritten is passed
// over) and reads its header and text in one read. Messages for other
// nodes are passed over on their header's net and node. Of the file
// attaches waiting for the caller:
// - h looks each attached file up with one stat; a name not there as
//   written is looked for in every case once the scan is done and every
//   such name is known, each directory by whichever costs less: a stat of
//   every other spelling of its missing names, or one read of it (a probe
//   counted as as many bytes of directory as the driver measured a probe
//   to cost on the site, warm or cold, or else kProbeBytes);
// - c matches each name against the pattern and writes each changed header
//   back in place through the handle it was read by; the changed headers
//   are made durable together (their write-back started at once, then each
//   synced) before the first answer line.
// Answer and log are each written with one append at the end.
//   qmbench-hold-base CONFIG ANSWER h [PROBE_BYTES]
//   qmbench-hold-base CONFIG ANSWER c PATTERN
// It handles what the benchmark's sites hold: attach names without
// wildcards, directories that exist as written, the configuration's own
// NetMail and Log lines; the caller is the site's.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/least_work.h"
#include "bench/site.h"
#include "bench/stored_message.h"
#include "core/ascii.h"

namespace {

using qmbench::least::Names;

// A probe of a spelling costs about as much as reading this many bytes of
// a directory whose entries are cached; a spelling never looked up costs
// some six times as much (the driver measures both on each site).
constexpr std::uint64_t kProbeBytes = 90;

constexpr std::size_t kReadSize = kHeaderSize + 4000;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The first three blank-separated words of the subject field.
int subjectWords(const unsigned char* header, std::string words[3], std::size_t& end) {
  const char* s = reinterpret_cast<const char*>(header + hdr::subject);
  std::size_t n = 0;
  while (n < hdr::subjectSize && s[n] != 0) ++n;
  std::size_t i = 0;
  int count = 0;
  while (count < 3) {
    while (i < n && isSpace(s[i])) ++i;
    if (i == n) break;
    const std::size_t start = i;
    while (i < n && !isSpace(s[i])) ++i;
    words[count++].assign(s + start, i - start);
  }
  end = i;
  return count;
}

// The file attach for the caller, as the reader decides it: destination
// net and node in the header, zone from INTL (else this system's), point
// from TOPT, FIL in the header or on the FLAGS line, and not Sent.
bool isCallerAttach(unsigned char* buf, std::size_t got, std::uint16_t& attribute, bool& killFile) {
  buf[got] = 0;
  const char* text = reinterpret_cast<const char*>(buf + kHeaderSize);
  int zone = qmbench::kOwnZone;
  if (const char* k = std::strstr(text, "\x01INTL ")) {
    // "2:5020/99 2:5020/1": the zone of the destination, when all six
    // numbers stand there.
    const char* p = k + 6;
    int numbers = 0;
    int first = 0;
    for (const char* sep = ":/ :/"; numbers < 6; ++numbers) {
      if (*p < '0' || *p > '9') break;
      int v = 0;
      while (*p >= '0' && *p <= '9') v = v * 10 + (*p++ - '0');
      if (numbers == 0) first = v;
      if (numbers < 5 && *p++ != sep[numbers]) {
        ++numbers;
        break;
      }
    }
    if (numbers == 6) zone = first;
  }
  int point = 0;
  if (const char* k = std::strstr(text, "\x01TOPT ")) point = std::atoi(k + 6);
  attribute = static_cast<std::uint16_t>(qmbench::wordAt(buf, hdr::attribute));
  killFile = false;
  if (const char* k = std::strstr(text, "\001FLAGS ")) {
    const char* end = std::strchr(k, '\r');
    const std::string flags(k, end ? static_cast<std::size_t>(end - k) : std::strlen(k));
    if (flags.find("FIL") != std::string::npos) attribute |= attr::FileAttached;
    killFile = flags.find("KFS") != std::string::npos || flags.find("TFS") != std::string::npos;
  }
  return zone == qmbench::kCallerZone && point == 0 && (attribute & attr::FileAttached) != 0 &&
         (attribute & attr::Sent) == 0;
}

// The name part of an attach path: "area\UTL00042.ZIP" => "UTL00042.ZIP".
const char* fileNameOf(const std::string& path) {
  const std::size_t at = path.find_last_of("\\/:");
  return path.c_str() + (at == std::string::npos ? 0 : at + 1);
}

// '*' and '?' as the program's matcher reads them: each literal run after a
// '*' is placed at the first spot where it fits and never moved again.
bool matches(const char* p, const char* q) {
  for (;;) {
    if (*p == 0) return *q == 0;
    if (*p == '*') {
      ++p;
      if (*p == 0) return true;
      std::size_t n = 0;
      while (p[n] != 0 && p[n] != '*' && p[n] != '?') ++n;
      for (;; ++q) {
        std::size_t k = 0;
        while (k < n && q[k] != 0 && sameCharNoCase(q[k], p[k])) ++k;
        if (k == n) break;
        if (q[k] == 0) return false;
      }
      continue;
    }
    if (*q == 0) return false;
    if (*p != '?' && !sameCharNoCase(*p, *q)) return false;
    ++p;
    ++q;
  }
}

// One hold-list line, or the place of one whose file was not there as
// written and is looked for in every case after the scan.
struct Held {
  long long size = -1;  // -1: not found (yet)
  std::string name;     // as stored
};

struct Miss {
  std::string dir;   // "area/", or "" for the current directory
  std::string name;  // as written
  std::size_t held;  // its line
};

// Finds the missing names of each directory in any case, in the least work
// for the directory's names together.
void findInAnyCase(const std::vector<Miss>& misses, std::vector<Held>& held, std::uint64_t probeBytes) {
  std::map<std::string, std::vector<std::size_t>> byDir;
  for (std::size_t k = 0; k < misses.size(); ++k) byDir[misses[k].dir].push_back(k);
  for (const auto& [dir, indexes] : byDir) {
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    std::vector<std::string> names;
    for (std::size_t k : indexes) names.push_back(misses[k].name);
    std::vector<std::string> found;
    qmbench::least::findInAnyCase(fd, names, probeBytes, found);
    for (std::size_t i = 0; i < indexes.size(); ++i) {
      struct stat st;
      if (found[i].empty() || ::fstatat(fd, found[i].c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
      held[misses[indexes[i]].held].size = static_cast<long long>(st.st_size);
      held[misses[indexes[i]].held].name = found[i];
    }
    ::close(fd);
  }
}

// A changed header written back, waiting to be made durable.
struct Rewritten {
  int fd;
  std::vector<std::string> cancelled;
};

}  // namespace

int main(int argc, char** argv) {
  const bool hold = argc >= 4 && std::strcmp(argv[3], "h") == 0;
  const bool cancel = argc == 5 && std::strcmp(argv[3], "c") == 0;
  if (!(hold && argc <= 5) && !cancel) {
    std::printf(
        "usage: qmbench-hold-base CONFIG ANSWER h [PROBE_BYTES]\n"
        "       qmbench-hold-base CONFIG ANSWER c PATTERN\n");
    return 2;
  }
  const std::uint64_t probeBytes = hold && argc == 5 ? std::strtoull(argv[4], nullptr, 10) : kProbeBytes;
  qmbench::least::Run run;
  if (!run.start(argv[1], argv[2])) return 1;
  std::string& answer = run.answer;

  // The pattern's file name, as the program reduces the request.
  const std::string request = cancel ? argv[4] : "";
  const char* pattern = fileNameOf(request);

  if (hold) answer += "File attaches for You:\n";
  std::string both;  // lines for the answer and the log alike
  long long total = 0;
  long files = 0;
  std::vector<Held> held;
  std::vector<Miss> misses;
  std::vector<Rewritten> rewritten;

  const int dir = ::open(run.netmail.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  Names names;
  if (dir >= 0) qmbench::least::listMessages(dir, names);
  unsigned char buf[kReadSize + 1];
  for (std::size_t i = 0; i < names.count(); ++i) {
    const int fd = ::openat(dir, names.at(i), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    const ssize_t got = ::read(fd, buf, kReadSize);
    std::uint16_t attribute = 0;
    bool killFile = false;
    if (got < static_cast<ssize_t>(kHeaderSize) || qmbench::wordAt(buf, hdr::destNet) != qmbench::kCallerNet ||
        qmbench::wordAt(buf, hdr::destNode) != qmbench::kCallerNode ||
        !isCallerAttach(buf, static_cast<std::size_t>(got), attribute, killFile)) {
      ::close(fd);
      continue;
    }
    std::string words[3];
    std::size_t end = 0;
    const int count = subjectWords(buf, words, end);
    if (hold) {
      ::close(fd);
      for (int w = 0; w < count; ++w) {
        std::string path = words[w];
        std::replace(path.begin(), path.end(), '\\', '/');
        struct stat st;
        Held h;
        if (::stat(path.c_str(), &st) == 0) {
          if (!S_ISREG(st.st_mode)) continue;
          h.size = static_cast<long long>(st.st_size);
          h.name = fileNameOf(path);
        } else if (errno == ENOENT) {
          const std::size_t slash = path.rfind('/');
          misses.push_back(Miss{slash == std::string::npos ? "" : path.substr(0, slash + 1),
                                slash == std::string::npos ? path : path.substr(slash + 1), held.size()});
        } else {
          continue;
        }
        held.push_back(h);
      }
      continue;
    }
    // Cancel: the names that match go, the others stay.
    Rewritten r{fd, {}};
    std::string kept;
    for (int w = 0; w < count; ++w) {
      if (matches(pattern, fileNameOf(words[w]))) {
        r.cancelled.push_back(words[w]);
      } else {
        if (!kept.empty()) kept += ' ';
        kept += words[w];
      }
    }
    const char* subject = reinterpret_cast<const char*>(buf + hdr::subject);
    std::size_t n = 0;
    while (n < hdr::subjectSize && subject[n] != 0) ++n;
    std::size_t rest = end;
    while (rest < n && isSpace(subject[rest])) ++rest;
    if (rest < n) {
      if (!kept.empty()) kept += ' ';
      kept.append(subject + rest, n - rest);
    }
    unsigned char header[kHeaderSize];
    std::memcpy(header, buf, kHeaderSize);
    if (kept.empty()) {
      const std::uint16_t a = static_cast<std::uint16_t>(qmbench::wordAt(header, hdr::attribute)) &
                              static_cast<std::uint16_t>(~attr::FileAttached);
      header[hdr::attribute] = static_cast<unsigned char>(a & 0xFF);
      header[hdr::attribute + 1] = static_cast<unsigned char>(a >> 8);
    } else {
      std::memcpy(header + hdr::subject, kept.data(), kept.size());
      if (kept.size() < hdr::subjectSize) header[hdr::subject + kept.size()] = 0;
    }
    if (std::memcmp(header, buf, kHeaderSize) == 0 ||
        ::pwrite(fd, header, kHeaderSize, 0) != static_cast<ssize_t>(kHeaderSize)) {
      ::close(fd);
      continue;
    }
    (void)killFile;  // the benchmark cancels no file that is to be killed
    rewritten.push_back(std::move(r));
  }
  if (dir >= 0) ::close(dir);

  if (hold) {
    findInAnyCase(misses, held, probeBytes);
    char line[160];
    for (const Held& h : held) {
      if (h.size < 0) continue;
      std::snprintf(line, sizeof line, "%9lld bytes in file %s\n", h.size, h.name.c_str());
      both += line;
      total += h.size;
      ++files;
    }
    if (files == 0) {
      both += "No attaches\n";
    } else {
      both += std::string(39, '\xC4') + "\n";
      std::snprintf(line, sizeof line, "There are %9lld bytes in %ld file(s)\n", total, files);
      both += line;
    }
  } else {
    // The rewritten headers reach the disk together, before the answer.
    for (const Rewritten& r : rewritten) qmbench::least::startWriteBack(r.fd);
    long cancelled = 0;
    for (const Rewritten& r : rewritten) {
      const bool durable = ::fdatasync(r.fd) == 0;
      ::close(r.fd);
      if (!durable) continue;
      for (const std::string& name : r.cancelled) {
        both += "File " + name + " cancelled\n";
        ++cancelled;
      }
    }
    if (cancelled == 0) both += "No files for wildcard \"" + request + "\"\n";
  }
  answer += both;
  run.log += both;
  return run.finish() ? 0 : 1;
}
