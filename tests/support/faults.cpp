#include "tests/support/faults.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/address.h"
#include "manager/runstate.h"
#include "msgbase/message.h"
#include "tests/support/message_bytes.h"

namespace fs = std::filesystem;


namespace testing_support {

RunResult runSite(const Site& site, const std::vector<std::string>& args, const ChildSetup& setup) {
  return runProcessWith(site.program(), site.program(), args, site.dir(), setup);
}

#if defined(_WIN32)

// Windows has no user ids to switch to, no tmpfs and no file size limit;
// the tests that need them are skipped with these reasons.
static const char kNoPosix[] = "needs POSIX user ids, mounts or resource limits, which this host lacks";

std::string needRoot() { return kNoPosix; }

std::string needFileSizeLimit() { return kNoPosix; }

std::string openSiteToNobody(const Site&) { return kNoPosix; }

void giveToNobody(const std::string&) { std::abort(); }

ScopedTmpfs::ScopedTmpfs(const std::string& mountPoint, std::int64_t, std::int64_t)
    : path_(mountPoint), reason_(kNoPosix) {}

ScopedTmpfs::~ScopedTmpfs() {}

std::int64_t pageSize() { return 4096; }

std::int64_t fillFileSystem(const std::string&, const std::string&, std::int64_t) { return -1; }

std::int64_t fillInodes(const std::string&, const std::string&, int) { return -1; }

// The read-only attribute: no program may open the file for writing.
ScopedImmutable::ScopedImmutable(const std::string& path) : path_(path) {
  const DWORD a = GetFileAttributesA(path_.c_str());
  if (a == INVALID_FILE_ATTRIBUTES || !SetFileAttributesA(path_.c_str(), a | FILE_ATTRIBUTE_READONLY)) {
    reason_ = "the read-only attribute cannot be set on " + path_;
    return;
  }
  set_ = true;
  // Wine run as root lets a read-only file open for writing all the same;
  // an open handle that shares reading only refuses every writer, there
  // and on Windows alike, as a mail system holding the file would.
  const HANDLE h = CreateFileA(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    reason_ = "the file cannot be held open: " + path_;
    return;
  }
  handle_ = h;
}

ScopedImmutable::~ScopedImmutable() {
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
  if (!set_) return;
  const DWORD a = GetFileAttributesA(path_.c_str());
  if (a != INVALID_FILE_ATTRIBUTES) SetFileAttributesA(path_.c_str(), a & ~FILE_ATTRIBUTE_READONLY);
}

#else

std::string needRoot() {
  if (geteuid() == 0) return "";
  return "needs root (the tests run as uid " + std::to_string(geteuid()) + ")";
}

std::string needFileSizeLimit() { return ""; }

std::string openSiteToNobody(const Site& site) {
  if (std::string why = needRoot(); !why.empty()) return why;
  const std::string copy = site.file("quaymark");
  std::error_code ec;
  fs::remove(copy, ec);
  fs::copy_file(programUnderTest(), copy, ec);
  if (ec) return "cannot copy the program into the site: " + ec.message();
  if (chmod(copy.c_str(), 0755) != 0 || chmod(site.dir().c_str(), 0755) != 0)
    return std::string("cannot open the site to others: ") + std::strerror(errno);
  // Every directory above the site must let the user through.
  for (fs::path p = fs::path(site.dir()).parent_path(); !p.empty(); p = p.parent_path()) {
    struct stat st;
    if (stat(p.c_str(), &st) == 0 && (st.st_mode & S_IXOTH) == 0)
      return "the directory " + p.string() + " is closed to other users";
    if (p == p.root_path()) break;
  }
  ChildSetup nobody;
  nobody.uid = kNobody;
  nobody.gid = kNobody;
  RunResult r = runProcessWith(copy, copy, {}, site.dir(), nobody);
  if (r.exitCode == 124) return "switching to uid 65534 is not allowed here";
  if (r.exitCode != 1 || r.out.find("Usage:") == std::string::npos)
    return "the program does not run as uid 65534 (exit " + std::to_string(r.exitCode) + ": " +
           r.out + r.err + ")";
  return "";
}

void giveToNobody(const std::string& path) {
  if (chown(path.c_str(), kNobody, kNobody) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
}

ScopedTmpfs::ScopedTmpfs(const std::string& mountPoint, std::int64_t bytes, std::int64_t inodes)
    : path_(mountPoint) {
  if (std::string why = needRoot(); !why.empty()) {
    reason_ = why;
    return;
  }
  std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
  if (inodes > 0) options += ",nr_inodes=" + std::to_string(inodes);
  if (mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    reason_ = std::string("mounting a tmpfs is not allowed here: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

ScopedTmpfs::~ScopedTmpfs() {
  if (!mounted_) return;
  if (umount(path_.c_str()) != 0) umount2(path_.c_str(), MNT_DETACH);
}

std::int64_t pageSize() { return sysconf(_SC_PAGESIZE); }

static std::int64_t freeBytes(const std::string& dir) {
  struct statvfs st;
  if (statvfs(dir.c_str(), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.f_bavail) * static_cast<std::int64_t>(st.f_frsize);
}

std::int64_t fillFileSystem(const std::string& dir, const std::string& name, std::int64_t bytes) {
  const std::string path = dir + "/" + name;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return -1;
  std::vector<char> block(static_cast<std::size_t>(pageSize()), 'F');
  std::int64_t size = 0;
  for (;;) {
    ssize_t n = write(fd, block.data(), block.size());
    if (n <= 0) break;
    size += n;
  }
  if (errno != ENOSPC) {
    close(fd);
    return -1;
  }
  std::int64_t keep = size - bytes;
  if (keep < 0 || ftruncate(fd, keep) != 0) {
    close(fd);
    return -1;
  }
  close(fd);
  return freeBytes(dir);
}

std::int64_t fillInodes(const std::string& dir, const std::string& prefix, int keep) {
  std::vector<std::string> made;
  for (int i = 0;; ++i) {
    std::string path = dir + "/" + prefix + std::to_string(i);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
      if (errno != ENOSPC) return -1;
      break;
    }
    close(fd);
    made.push_back(path);
    if (i > 100000) return -1;
  }
  for (int i = 0; i < keep && !made.empty(); ++i) {
    unlink(made.back().c_str());
    made.pop_back();
  }
  struct statvfs st;
  if (statvfs(dir.c_str(), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.f_favail);
}

static bool setImmutable(const std::string& path, bool on, std::string& why) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) {
    why = path + ": " + std::strerror(errno);
    return false;
  }
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  if (!ok) why = std::string("the immutable attribute cannot be set here: ") + std::strerror(errno);
  close(fd);
  return ok;
}

ScopedImmutable::ScopedImmutable(const std::string& path) : path_(path) {
  if (std::string why = needRoot(); !why.empty()) {
    reason_ = why;
    return;
  }
  set_ = setImmutable(path_, true, reason_);
}

ScopedImmutable::~ScopedImmutable() {
  std::string ignored;
  if (set_) setImmutable(path_, false, ignored);
}

#endif  // host

static std::string formatAddress(int zone, int net, int node, int point) {
  std::string s = std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(node);
  if (point != 0) s += "." + std::to_string(point);
  return s;
}

std::string attachBytes(const AttachParts& parts) {
  // Each text field holds its text and at least one NUL.
  HeaderBytes h;
  h.fromUserName = parts.fromName.substr(0, 35);
  h.toUserName = parts.toName.substr(0, 35);
  h.subject = parts.subject.substr(0, 71);
  h.dateTime = parts.dateTime.substr(0, 19);
  h.destNode = static_cast<std::uint16_t>(parts.destNode);
  h.origNode = static_cast<std::uint16_t>(parts.origNode);
  h.origNet = static_cast<std::uint16_t>(parts.origNet);
  h.destNet = static_cast<std::uint16_t>(parts.destNet);
  h.attribute = parts.attribute;
  std::string m = h.bytes();
  auto kludge = [&](const std::string& text) { m += '\x01' + text + '\r'; };
  if (parts.destPoint != 0) kludge("TOPT " + std::to_string(parts.destPoint));
  if (parts.origPoint != 0) kludge("FMPT " + std::to_string(parts.origPoint));
  kludge("INTL " + formatAddress(parts.destZone, parts.destNet, parts.destNode, 0) + " " +
         formatAddress(parts.origZone, parts.origNet, parts.origNode, 0));
  if (parts.flags != 0) {
    std::string line = "FLAGS";
    for (int i = 0; i < 16; ++i)
      if ((parts.flags >> i) & 1 && i < kFlagNameCount) line += std::string(" ") + flagNames[i].name;
    kludge(line);
  }
  kludge("MSGID: " + formatAddress(parts.origZone, parts.origNet, parts.origNode, parts.origPoint) + " " +
         parts.serial);
  kludge("PID: " + (parts.productId.empty() ? std::string(productIdText) : parts.productId));
  m += '\0';
  return m;
}

static bool isDateTime(const std::string& f) {
  // "05 Mar 95  14:07:09" and its NUL.
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (f.size() != 20 || f[19] != '\0') return false;
  auto digits = [&](std::size_t at) { return std::isdigit(static_cast<unsigned char>(f[at])) &&
                                             std::isdigit(static_cast<unsigned char>(f[at + 1])); };
  bool month = false;
  for (const char* mo : months) month = month || f.compare(3, 3, mo) == 0;
  return digits(0) && f[2] == ' ' && month && f[6] == ' ' && digits(7) && f.compare(9, 2, "  ") == 0 &&
         digits(11) && f[13] == ':' && digits(14) && f[16] == ':' && digits(17);
}

std::string compareAttach(const std::string& bytes, const AttachParts& parts, std::string* dateTime,
                          std::string* serial) {
  if (bytes.size() < kHeaderSize) return "shorter than a header (" + std::to_string(bytes.size()) + " bytes)";
  AttachParts actual = parts;
  std::string field = bytes.substr(hdr::dateTime, hdr::dateTimeSize);
  if (!isDateTime(field)) return "date and time field of the wrong shape";
  actual.dateTime = field.substr(0, 19);
  const std::string key = "\x01MSGID: " +
                          formatAddress(parts.origZone, parts.origNet, parts.origNode, parts.origPoint) + " ";
  std::size_t at = bytes.find(key);
  if (at == std::string::npos || at + key.size() + 8 > bytes.size()) return "no MSGID line of the origin";
  actual.serial = bytes.substr(at + key.size(), 8);
  for (char c : actual.serial)
    if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'a' || c > 'f'))
      return "MSGID serial is not eight lower-case hexadecimal digits";
  std::string want = attachBytes(actual);
  if (dateTime) *dateTime = actual.dateTime;
  if (serial) *serial = actual.serial;
  if (bytes == want) return "";
  std::size_t i = 0;
  while (i < bytes.size() && i < want.size() && bytes[i] == want[i]) ++i;
  auto show = [](const std::string& s, std::size_t from) {
    std::string out;
    for (std::size_t k = from; k < s.size() && k < from + 24; ++k) {
      unsigned char c = static_cast<unsigned char>(s[k]);
      char buf[8];
      if (c >= 32 && c < 127) {
        out += static_cast<char>(c);
      } else {
        std::snprintf(buf, sizeof buf, "\\x%02x", c);
        out += buf;
      }
    }
    return out;
  };
  return "differs at byte " + std::to_string(i) + " (size " + std::to_string(bytes.size()) +
         ", expected " + std::to_string(want.size()) + "): got \"" + show(bytes, i) + "\", want \"" +
         show(want, i) + "\"";
}

std::vector<std::string> allNames(const std::string& dir) { return listDir(dir); }

}  // namespace testing_support
