// Paths on Windows: the OS's full path with every 8.3 alias in its long
// form, the module's file name as the program's path, and what a path
// names (a link or junction followed to its target).
#if defined(_WIN32)

#include "platform/platform.h"

#include "platform/windows/internal.h"
#include "platform/windows/syscalls.h"

#include <cerrno>
#include <string>
#include <vector>

namespace platform {
namespace {

// The path of the program's current directory, or empty.
std::string currentDir() {
  std::vector<char> buf(MAX_PATH);
  for (;;) {
    const DWORD n = sys::GetCurrentDirectoryA(static_cast<DWORD>(buf.size()), buf.data());
    if (n == 0) return std::string();
    if (n < buf.size()) return std::string(buf.data(), n);
    buf.resize(n + 1);
  }
}

// The OS's full form of a path: absolute, '.' and '..' resolved, '/' turned
// into '\'. Empty on failure.
std::string osFullPath(const std::string& path) {
  std::vector<char> buf(MAX_PATH);
  for (;;) {
    const DWORD n = sys::GetFullPathNameA(path.c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
    if (n == 0) return std::string();
    if (n < buf.size()) return std::string(buf.data(), n);
    buf.resize(n + 1);
  }
}

// The long form of a path that exists (every 8.3 alias replaced by the
// name as stored), or empty.
std::string osLongPath(const std::string& path) {
  std::vector<char> buf(MAX_PATH);
  for (;;) {
    const DWORD n = sys::GetLongPathNameA(path.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::string();
    if (n < buf.size()) return std::string(buf.data(), n);
    buf.resize(n + 1);
  }
}

// A full path with every existing component in its long form: the longest
// prefix that exists is expanded, the rest stays as it is. Without this a
// name's 8.3 alias ("PRIVAT~1") would be a second spelling of a locked
// directory that compares unequal to it.
std::string longForm(const std::string& full) {
  const std::size_t root = rootLength(full);
  std::size_t end = full.size();
  while (end > root) {
    // Expand full[0, end) when it exists; otherwise drop its last component.
    std::string head = full.substr(0, end);
    while (head.size() > root && isSeparator(head.back())) head.pop_back();
    if (head.size() <= root) break;
    const std::string expanded = osLongPath(head);
    if (!expanded.empty()) return expanded + full.substr(head.size());
    const std::size_t sep = head.find_last_of("\\/");
    if (sep == std::string::npos || sep < root) break;
    end = sep + 1;
  }
  return full;
}

// The attributes of what a path names, a symbolic link or junction followed
// to its target; INVALID_FILE_ATTRIBUTES with the OS's error on failure.
DWORD targetAttributes(const std::string& name, DWORD& error) {
  DWORD attributes = sys::GetFileAttributesA(name.c_str());
  error = attributes == INVALID_FILE_ATTRIBUTES ? ::GetLastError() : ERROR_SUCCESS;
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return attributes;
  // Opened for its attributes only (directories too), which follows the link.
  const HANDLE h =
      sys::CreateFileA(name.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = ::GetLastError();
    return INVALID_FILE_ATTRIBUTES;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (sys::GetFileInformationByHandle(h, &info)) {
    attributes = info.dwFileAttributes;
  } else {
    error = ::GetLastError();
    attributes = INVALID_FILE_ATTRIBUTES;
  }
  sys::CloseHandle(h);
  return attributes;
}

}  // namespace

namespace windows {

// The first character after the root of a full path: "C:\" or "\\srv\share\".
std::size_t rootLength(const std::string& full) {
  if (full.size() >= 2 && full[1] == ':') return full.size() >= 3 && isSeparator(full[2]) ? 3 : 2;
  if (full.size() >= 2 && isSeparator(full[0]) && isSeparator(full[1])) {
    std::size_t i = 2;
    for (int part = 0; part < 2 && i < full.size(); ++part) {
      while (i < full.size() && !isSeparator(full[i])) ++i;
      if (i < full.size()) ++i;
    }
    return i;
  }
  return isSeparator(full.empty() ? '\0' : full[0]) ? 1 : 0;
}

// A path without the separators that end it, its root kept: "files\" =>
// "files", "C:\" stays.
std::string withoutTrailingSeparators(const char* path) {
  std::string s(path ? path : "");
  const std::size_t root = rootLength(s);
  while (s.size() > root && isSeparator(s.back())) s.pop_back();
  return s;
}

// The error number (errno value) for the OS's error on a path.
int pathErrorNumber(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    default:
      return EIO;
  }
}

}  // namespace windows

std::string fullPath(const char* path) {
  if (!path) return std::string();
  const std::string written(path);
  if (written.empty()) return currentDir();
  std::string full = osFullPath(written);
  if (full.empty()) return written;
  full = longForm(full);
  // A directory prefix stays one: "C:\FILES\" keeps its end.
  if (isSeparator(written.back()) && !isSeparator(full.back())) full += '\\';
  return full;
}

std::string programPath(const char* argv0) {
  (void)argv0;
  std::vector<char> buf(MAX_PATH);
  for (;;) {
    const DWORD n = sys::GetModuleFileNameA(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return argv0 ? argv0 : "";
    if (n < buf.size()) return std::string(buf.data(), n);
    if (buf.size() >= 32768 * 2) return std::string(buf.data(), n);
    buf.resize(buf.size() * 2);
  }
}

PathKind pathKind(const char* path, int* error) {
  if (error) *error = 0;
  const std::string name = withoutTrailingSeparators(path);
  if (name.empty()) return PathKind::Missing;
  DWORD code = ERROR_SUCCESS;
  const DWORD attributes = targetAttributes(name, code);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const int number = pathErrorNumber(code);
    if (number == ENOENT || number == ENOTDIR) return PathKind::Missing;
    if (error) *error = number;
    return PathKind::Unreachable;
  }
  if (attributes & FILE_ATTRIBUTE_DEVICE) return PathKind::Other;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Directory : PathKind::File;
}

}  // namespace platform

#endif  // defined(_WIN32)
