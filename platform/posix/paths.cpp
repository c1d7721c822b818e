// Paths on POSIX: the canonical full form, the program's own path (with
// /proc/self/exe where Linux has it), and what a path names. Generic POSIX
// code but for that one Linux file.
#if !defined(_WIN32)

#include "platform/platform.h"

#include "platform/posix/syscalls.h"

#include "platform/posix/internal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace platform {
namespace {

std::string readLink(const char* path) {
  std::vector<char> buf(256);
  for (;;) {
    const ssize_t n = sys::readlink(path, buf.data(), buf.size());
    if (n < 0) return std::string();
    if (static_cast<std::size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<std::size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

std::string currentDir() {
  std::vector<char> buf(256);
  for (;;) {
    if (sys::getcwd(buf.data(), buf.size())) return std::string(buf.data());
    if (errno != ERANGE) return std::string();
    buf.resize(buf.size() * 2);
  }
}

bool realPath(const std::string& path, std::string& out) {
  char* r = sys::realpath(path.c_str(), nullptr);
  if (!r) return false;
  out = r;
  std::free(r);
  return true;
}

// Joins a canonical directory (no trailing '/' but the root) and a name.
std::string joinCanonical(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

void popComponent(std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    path.clear();
  } else {
    path.erase(slash == 0 ? 1 : slash);
  }
}

// A path without the separators that end it, the root kept: "files/" =>
// "files", "/" stays.
std::string withoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::string fullPath(const char* path) {
  if (!path) return std::string();
  const std::string written = slashed(path);
  const bool trailing = !written.empty() && written.back() == '/';
  std::string out = !written.empty() && written[0] == '/' ? std::string("/") : currentDir();
  // While real, out is canonical: it exists and holds no link, so '..' is
  // its lexical parent. Past the first component that exists in no case,
  // the rest is resolved lexically.
  bool real = !out.empty();
  std::size_t i = 0;
  while (i <= written.size()) {
    std::size_t j = written.find('/', i);
    if (j == std::string::npos) j = written.size();
    std::string comp = written.substr(i, j - i);
    i = j + 1;
    if (comp.empty() || comp == ".") continue;
    if (comp == "..") {
      popComponent(out);
      continue;
    }
    if (!real) {
      out = joinCanonical(out, comp);
      continue;
    }
    std::string candidate = joinCanonical(out, comp);
    struct stat st;
    bool exists = sys::lstat(candidate.c_str(), &st) == 0;
    if (!exists && hasLetter(comp)) {
      // The same case rule as openFile, so that a name in another case
      // cannot lead around a lock.
      const std::string hit = lookupNoCase(out == "/" ? out : out + "/", comp);
      if (!hit.empty()) {
        candidate = joinCanonical(out, hit);
        exists = sys::lstat(candidate.c_str(), &st) == 0;
      }
    }
    if (!exists) {
      real = false;
      out = candidate;
    } else if (S_ISLNK(st.st_mode)) {
      std::string resolved;
      if (realPath(candidate, resolved)) {
        out = resolved;
      } else {
        // A dangling link or a loop: nothing to follow.
        real = false;
        out = candidate;
      }
    } else {
      out = candidate;
    }
  }
  if (out.empty()) out = ".";
  if (trailing && out.back() != '/') out += '/';
  return out;
}

std::string programPath(const char* argv0) {
  if (argv0 && std::strchr(argv0, '/')) return argv0;
  std::string exe = readLink("/proc/self/exe");
  if (!exe.empty()) return exe;
  // Without /proc the shell found the program on PATH; look there as it did.
  if (argv0 && *argv0) {
    const char* env = std::getenv("PATH");
    const std::string list = env ? env : "";
    std::size_t i = 0;
    while (i <= list.size()) {
      std::size_t j = list.find(':', i);
      if (j == std::string::npos) j = list.size();
      std::string dir = list.substr(i, j - i);
      i = j + 1;
      const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + argv0;
      struct stat st;
      if (sys::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          sys::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
  }
  return argv0 ? argv0 : "";
}

PathKind pathKind(const char* path, int* error) {
  if (error) *error = 0;
  const std::string name = withoutTrailingSeparators(slashed(path));
  if (name.empty()) return PathKind::Missing;
  const std::string host = resolveCase(name);
  struct stat st;
  if (sys::stat(host.c_str(), &st) != 0) {
    const int number = errno;
    if (number == ENOENT || number == ENOTDIR) return PathKind::Missing;
    if (error) *error = number;
    return PathKind::Unreachable;
  }
  if (S_ISREG(st.st_mode)) return PathKind::File;
  if (S_ISDIR(st.st_mode)) return PathKind::Directory;
  return PathKind::Other;
}

}  // namespace platform

#endif  // !defined(_WIN32)
