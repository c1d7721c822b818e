// qmbench-filelist-base: the least work that the file list of the
// benchmark needs, as a yardstick. It reads the area's directory once,
// stats each file for its size and time, sorts the names, reads FILES.BBS
// for the descriptions, and writes the list's lines in one write.
//   qmbench-filelist-base AREA_DIR RESULT_FILE
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/filelist_site.h"
#include "core/ascii.h"

namespace {

std::string folded(std::string name) {
  for (char& c : name) c = asciiLower(c);
  return name;
}

// FILES.BBS as the benchmark writes it: "NAME  text" lines, and further
// lines of a description behind blanks and a '|'.
std::unordered_map<std::string, std::vector<std::string>> readDescriptions(const std::string& path) {
  std::unordered_map<std::string, std::vector<std::string>> out;
  std::string text;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  std::vector<std::string>* current = nullptr;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line[0] == ' ') {
      const std::size_t bar = line.find("| ");
      if (current && bar != std::string::npos) current->push_back(line.substr(bar + 2));
      continue;
    }
    const std::size_t blank = line.find("  ");
    current = &out[folded(line.substr(0, blank))];
    if (blank != std::string::npos) current->push_back(line.substr(blank + 2));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qmbench-filelist-base AREA_DIR RESULT_FILE\n");
    return 2;
  }
  std::string area = argv[1];
  if (area.back() != '/') area += '/';
  DIR* dir = ::opendir(area.c_str());
  if (!dir) return 1;
  std::vector<qmbench::ListedFile> files;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    struct stat st;
    if (::fstatat(::dirfd(dir), e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    files.push_back(qmbench::ListedFile{
        e->d_name, static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtime), {}});
  }
  ::closedir(dir);
  std::sort(files.begin(), files.end(),
            [](const qmbench::ListedFile& a, const qmbench::ListedFile& b) { return a.name < b.name; });
  const auto descriptions = readDescriptions(area + "FILES.BBS");
  for (qmbench::ListedFile& f : files) {
    const auto found = descriptions.find(folded(f.name));
    if (found != descriptions.end()) f.description = found->second;
  }
  const std::string text = "Files\nMade\n\n" + qmbench::listBody(area, files);
  const int fd = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return 1;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(fd) == 0 && ok ? 0 : 1;
}
