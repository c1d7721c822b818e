// qmbench-hold-base: the least work that the hold list and cancel runs of
// the benchmark need, as a yardstick. It lists the netmail directory once,
// opens every *.msg, reads its first 4190 bytes (the header and the 4000
// bytes of text that the reader examines), closes it, and for the file
// attaches waiting for the caller looks up each attached file. Names are
// found without regard to case, so a file that is not there as written is
// looked for in every case: once the scan is done and every such name is
// known, each directory gets whichever costs less, a stat of every
// spelling of its missing names or one read of the directory (a probe
// costing about as much as reading 160 bytes of it, the rule the program
// applies as it goes).
//   qmbench-hold-base NETMAIL_DIR RESULT_FILE
// The result file gets "files N bytes B selected S scanned M".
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
#include <set>
#include <string>
#include <vector>

#include "bench/site.h"
#include "bench/stored_message.h"
#include "core/ascii.h"

namespace {

constexpr std::size_t kReadSize = kHeaderSize + 4000;

bool endsWithMsg(const char* name, std::size_t len) {
  return len >= 4 && startsWithNoCase(name + len - 4, 4, ".msg", 4);
}

bool isRegular(const struct dirent* e, const char* path) {
  if (e->d_type == DT_REG) return true;
  if (e->d_type != DT_UNKNOWN && e->d_type != DT_LNK) return false;
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

ssize_t readUpTo(int fd, unsigned char* buf, std::size_t want) {
  std::size_t got = 0;
  while (got < want) {
    const ssize_t n = ::read(fd, buf + got, want - got);
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// The names of each directory that were not there as written, each once.
using Misses = std::map<std::string, std::set<std::string>>;

std::string folded(const std::string& name) {
  std::string f = name;
  for (char& c : f) c = asciiLower(c);
  return f;
}

// Looks up the missing names of each directory in any case, in the least
// work, and counts what it finds.
void findInAnyCase(const Misses& misses, long& files, long long& bytes) {
  constexpr std::uint64_t kBytesPerProbe = 160;
  constexpr int kMostProbedLetters = 20;
  for (const auto& [dir, names] : misses) {
    std::uint64_t probes = 0;
    bool tooMany = false;
    for (const std::string& n : names) {
      int letters = 0;
      for (char c : n) letters += isAsciiLetter(c) ? 1 : 0;
      if (letters > kMostProbedLetters) tooMany = true;
      probes += std::uint64_t{1} << std::min(letters, kMostProbedLetters);
    }
    struct stat st;
    const std::string dirPath = dir.empty() ? "." : dir;
    const std::uint64_t dirBytes = ::stat(dirPath.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    std::vector<std::string> found;
    if (tooMany || probes * kBytesPerProbe > dirBytes) {
      std::set<std::string> wanted;
      for (const std::string& n : names) wanted.insert(folded(n));
      if (DIR* d = ::opendir(dirPath.c_str())) {
        while (const struct dirent* e = ::readdir(d)) {
          if (wanted.count(folded(e->d_name)) != 0) found.emplace_back(e->d_name);
        }
        ::closedir(d);
      }
    } else {
      for (const std::string& n : names) {
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i < n.size(); ++i) {
          if (isAsciiLetter(n[i])) at.push_back(i);
        }
        std::string spelling = n;
        for (std::uint64_t mask = 0; mask < (std::uint64_t{1} << at.size()); ++mask) {
          for (std::size_t k = 0; k < at.size(); ++k)
            spelling[at[k]] = (mask >> k) & 1u ? asciiLower(n[at[k]]) : asciiUpper(n[at[k]]);
          if (spelling != n && ::lstat((dir + spelling).c_str(), &st) == 0) found.push_back(spelling);
        }
      }
    }
    for (const std::string& n : found) {
      if (::stat((dir + n).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        ++files;
        bytes += static_cast<long long>(st.st_size);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::printf("usage: qmbench-hold-base NETMAIL_DIR RESULT_FILE\n");
    return 2;
  }
  DIR* dir = ::opendir(argv[1]);
  long files = 0;
  long long bytes = 0;
  long selected = 0;
  long scanned = 0;
  Misses misses;
  if (dir != nullptr) {
    std::string path = argv[1];
    path += '/';
    const std::size_t base = path.size();
    unsigned char buf[kReadSize + 1];
    while (const struct dirent* e = ::readdir(dir)) {
      const char* name = e->d_name;
      const std::size_t len = std::strlen(name);
      if (name[0] == '.' || !endsWithMsg(name, len)) continue;
      path.resize(base);
      path.append(name, len);
      if (!isRegular(e, path.c_str())) continue;
      const int fd = ::open(path.c_str(), O_RDONLY);
      if (fd < 0) continue;
      const ssize_t n = readUpTo(fd, buf, kReadSize);
      ::close(fd);
      ++scanned;
      if (n < static_cast<ssize_t>(kHeaderSize)) continue;
      if (qmbench::wordAt(buf, hdr::destNet) != qmbench::kCallerNet ||
          qmbench::wordAt(buf, hdr::destNode) != qmbench::kCallerNode) {
        continue;
      }
      // The text ends at its first NUL, as the reader sees it.
      buf[n] = 0;
      const char* text = reinterpret_cast<const char*>(buf + kHeaderSize);
      int zone = qmbench::kOwnZone;
      if (const char* k = std::strstr(text, "\x01INTL ")) {
        int z1, n1, f1, z2, n2, f2;
        if (std::sscanf(k + 5, "%d:%d/%d %d:%d/%d", &z1, &n1, &f1, &z2, &n2, &f2) == 6) zone = z1;
      }
      int point = 0;
      if (const char* k = std::strstr(text, "\x01TOPT ")) point = std::atoi(k + 6);
      bool fil = (qmbench::wordAt(buf, hdr::attribute) & attr::FileAttached) != 0;
      if (!fil) {
        if (const char* k = std::strstr(text,
                                        "\x01"
                                        "FLAGS ")) {
          const char* end = std::strchr(k, '\r');
          const std::string flags(k, end ? static_cast<std::size_t>(end - k) : std::strlen(k));
          fil = flags.find("FIL") != std::string::npos;
        }
      }
      if (zone != qmbench::kCallerZone || point != 0 || !fil) continue;
      ++selected;
      char subject[hdr::subjectSize + 1];
      std::memcpy(subject, buf + hdr::subject, hdr::subjectSize);
      subject[hdr::subjectSize] = 0;
      char* save = nullptr;
      int words = 0;
      for (char* w = ::strtok_r(subject, " \t\r\n\v\f", &save); w && words < 3;
           w = ::strtok_r(nullptr, " \t\r\n\v\f", &save), ++words) {
        for (char* p = w; *p; ++p) {
          if (*p == '\\') *p = '/';
        }
        struct stat st;
        if (::stat(w, &st) == 0 && S_ISREG(st.st_mode)) {
          ++files;
          bytes += static_cast<long long>(st.st_size);
        } else if (errno == ENOENT && ::lstat(w, &st) != 0) {
          const char* slash = std::strrchr(w, '/');
          const std::string dirPart = slash ? std::string(w, static_cast<std::size_t>(slash - w + 1)) : "";
          misses[dirPart].emplace(slash ? slash + 1 : w);
        }
      }
    }
    ::closedir(dir);
  }
  findInAnyCase(misses, files, bytes);
  std::FILE* out = std::fopen(argv[2], "w");
  if (out == nullptr) return 1;
  std::fprintf(out, "files %ld bytes %lld selected %ld scanned %ld\n", files, bytes, selected, scanned);
  return std::fclose(out) == 0 ? 0 : 1;
}
