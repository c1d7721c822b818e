// qmbench-hold-base: the least work that the hold list and cancel runs of
// the benchmark need, as a yardstick. It lists the netmail directory once,
// opens every *.msg, reads its first 4190 bytes (the header and the 4000
// bytes of text that the reader examines), closes it, and for the file
// attaches waiting for the caller looks up each attached file.
//   qmbench-hold-base NETMAIL_DIR RESULT_FILE
// The result file gets "files N bytes B selected S scanned M".
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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
        if (const char* k = std::strstr(text, "\x01" "FLAGS ")) {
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
        }
      }
    }
    ::closedir(dir);
  }
  std::FILE* out = std::fopen(argv[2], "w");
  if (out == nullptr) return 1;
  std::fprintf(out, "files %ld bytes %lld selected %ld scanned %ld\n", files, bytes, selected,
               scanned);
  return std::fclose(out) == 0 ? 0 : 1;
}
