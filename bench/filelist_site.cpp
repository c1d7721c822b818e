/*
 * Generates the area whose file list is timed, together with the text that a correct list of it
 * must have. Both come from the same ListedFile records: makeFileListSite writes them to disk as
 * files and as FILES.BBS, and hands them back sorted for listBody to print. The records depend
 * only on the count and the seed, so a repeated run gets the same names, sizes, times and
 * descriptions.
 */
#include "bench/filelist_site.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>

#include "bench/site.h"

namespace qmbench {
namespace {

// The list's columns: an 8.3 name, the size in ten, the date, two blanks.
constexpr std::size_t kNameWidth = 12;
constexpr std::size_t kSizeWidth = 10;
// 12 + 1 + 10 + 1 + 10 + 2 = 36, where the second 10 is the date: further description lines are
// indented this far to stand under the first.
constexpr std::size_t kDescriptionColumn = kNameWidth + 1 + kSizeWidth + 1 + 10 + 2;

// A short write counts as a failure, and so does a failing close, which can be the first to report
// a write error.
bool writeWhole(const std::string& path, const std::string& bytes, std::string& error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  if (fd >= 0) ok = ::close(fd) == 0 && ok;
  if (!ok) error = "cannot write " + path + ": " + std::strerror(errno);
  return ok;
}

}  // namespace

// The order of the random draws is part of the result: size, time, then a third draw for every
// tenth file. An added or moved draw changes all files after it.
std::vector<ListedFile> listedFiles(long files, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<ListedFile> out;
  // From 1995 to 2025.
  const long long first = 788918400;
  // 30 years of 365 days in seconds; without the leap days the latest possible time falls in late
  // December 2024.
  const long long span = 946080000;
  for (long i = 0; i < files; ++i) {
    ListedFile f;
    char name[64];
    // Zero-padded numbers of one width: byte order is the natural order.
    if (i % 20 == 7) {
      // Files 7, 27, 47 and so on get a name longer than the name column, so that the list's
      // wrapped form is tested too. The others, such as F000008.ZIP, have 11 characters and fit.
      std::snprintf(name, sizeof name, "release-%06ld-of-the-bench.tar.gz", i);
    } else {
      std::snprintf(name, sizeof name, "F%06ld.ZIP", i);
    }
    f.name = name;
    f.size = static_cast<long long>(random() % 2000000);
    f.modified = first + static_cast<long long>(random() % static_cast<std::uint64_t>(span));
    f.description.push_back("File " + std::to_string(i) + " of the bench, seed " + std::to_string(seed));
    if (i % 10 == 3) f.description.push_back("and its second line, " + std::to_string(random() % 100000));
    out.push_back(f);
  }
  return out;
}

// A name of up to 12 characters is padded to the column; a longer one gets a line of its own, and
// the next line starts with 12 blanks so that size and date still line up.
void appendListed(std::string& out, const ListedFile& file) {
  out += file.name;
  if (file.name.size() > kNameWidth) {
    out += '\n';
    out.append(kNameWidth, ' ');
  } else {
    out.append(kNameWidth - file.name.size(), ' ');
  }
  char columns[64];
  // The date is formed in UTC, so that it does not depend on the machine's time zone.
  const std::time_t t = static_cast<std::time_t>(file.modified);
  struct tm utc {};
  ::gmtime_r(&t, &utc);
  std::snprintf(columns, sizeof columns, " %*lld %04d-%02d-%02d", static_cast<int>(kSizeWidth), file.size,
                utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
  out += columns;
  if (file.description.empty()) {
    out += '\n';
    return;
  }
  out += "  ";
  for (std::size_t i = 0; i < file.description.size(); ++i) {
    if (i > 0) out.append(kDescriptionColumn, ' ');
    out += file.description[i];
    out += '\n';
  }
}

// Prints the files in the order given, so the caller must have sorted them as the list is expected
// to be.
std::string listBody(const std::string& areaPath, const std::vector<ListedFile>& files) {
  std::string out = "Area " + areaPath + "\n";
  long long bytes = 0;
  for (const ListedFile& f : files) {
    appendListed(out, f);
    bytes += f.size;
  }
  const std::string count = std::to_string(files.size());
  out += count + " file(s), " + std::to_string(bytes) + " bytes\n\n";
  out += "Total: " + count + " file(s), " + std::to_string(bytes) + " bytes in 1 area(s)\n";
  return out;
}

bool makeFileListSite(const std::string& dir, long files, std::uint64_t seed, std::vector<ListedFile>& made,
                      std::string& error) {
  // dir must exist already and these directories must not: mkdir fails on one that is there.
  for (const char* sub : {"listarea", "mailer", kNetmailDir}) {
    if (::mkdir((dir + "/" + sub).c_str(), 0755) != 0) {
      error = "cannot create " + dir + "/" + sub + ": " + std::strerror(errno);
      return false;
    }
  }
  made = listedFiles(files, seed);
  std::string bbs;
  for (const ListedFile& f : made) {
    const std::string path = dir + "/" + kListArea + f.name;
    // Sparse: the list reads no byte of a file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(f.size)) == 0;
    if (fd >= 0) ok = ::close(fd) == 0 && ok;
    // The time is set last, because creating the file and changing its size both set it to the
    // present.
    const struct timespec times[2] = {{static_cast<time_t>(f.modified), 0}, {static_cast<time_t>(f.modified), 0}};
    if (!ok || ::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
      error = "cannot make " + path + ": " + std::strerror(errno);
      return false;
    }
    bbs += f.name + "  " + f.description[0] + "\r\n";
    // The leading blanks mark a line that continues the description above, and its text starts
    // after "| ". The first line needs two blanks after the name, where the baseline splits it.
    for (std::size_t i = 1; i < f.description.size(); ++i) bbs += "                | " + f.description[i] + "\r\n";
  }
  // FILES.BBS is a file of the area too, listed among the others.
  const std::string bbsPath = dir + "/" + kListArea + "FILES.BBS";
  if (!writeWhole(bbsPath, bbs, error)) return false;
  const long long bbsTime = 1700000000;
  const struct timespec times[2] = {{static_cast<time_t>(bbsTime), 0}, {static_cast<time_t>(bbsTime), 0}};
  if (::utimensat(AT_FDCWD, bbsPath.c_str(), times, 0) != 0) {
    error = "cannot date " + bbsPath;
    return false;
  }
  // Added only now, when its size is known, and without a description, so its line ends after the
  // date.
  made.push_back(ListedFile{"FILES.BBS", static_cast<long long>(bbs.size()), bbsTime, {}});
  // Byte order, as in the baseline: digits, capitals, small letters. FILES.BBS thus lands after
  // F000000.ZIP and its like and before the "release-" names.
  std::sort(made.begin(), made.end(), [](const ListedFile& a, const ListedFile& b) { return a.name < b.name; });
  // The report in text alone: the case times the list, and the netmail
  // report's durable writes (its serial, its packet) are no part of it.
  return writeWhole(dir + "/quaymark.cfg",
                    "Address 2:5020/1\nNetMail " + std::string(kNetmailDir) + "\nLog " + kLogName +
                        "\nNode 2:5020/99 Secret -\nCount 10\nSize 2000000000\nSrifReport Text\nDir " + kListArea +
                        "\n",
                    error) &&
         writeWhole(dir + "/" + kListRequests, "FILES\r\n", error) &&
         writeWhole(dir + "/" + kListSrif,
                    std::string("Sysop Bench\r\nAKA 2:5020/99@fidonet\r\nBaud 115200\r\nTime -1\r\nRequestList ") +
                        kListRequests + "\r\nResponseList " + kListResponses +
                        "\r\nRemoteStatus PROTECTED\r\nSystemStatus LISTED\r\n",
                    error);
}

}  // namespace qmbench
