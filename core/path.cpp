#include "core/path.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"

PathStyle hostPathStyle() { return platform::kWindowsHost ? PathStyle::Windows : PathStyle::Posix; }

namespace {

// The offset just behind the directory prefix of path.
std::size_t prefixLength(const char* path, PathStyle style) {
  std::size_t end = 0;
  for (std::size_t i = 0; path[i]; ++i) {
    if (isSeparator(path[i]) || (style == PathStyle::Windows && path[i] == ':')) end = i + 1;
  }
  return end;
}

}  // namespace

std::string directoryPrefix(const std::string& path, PathStyle style) {
  return path.substr(0, prefixLength(path.c_str(), style));
}

const char* lastComponent(const char* path, PathStyle style) {
  if (!path) return "";
  return path + prefixLength(path, style);
}

bool nameHoldsSeparator(const char* name, PathStyle style) {
  return style == PathStyle::Posix && name && std::strchr(name, '\\') != nullptr;
}

bool needsSeparator(const char* dir, PathStyle style) {
  if (!dir || dir[0] == '\0') return false;
  const char last = dir[std::strlen(dir) - 1];
  if (last == ':' || last == '\\') return false;
  return !(last == '/' && style == PathStyle::Posix);
}

std::string dirPrefix(const char* dir, PathStyle style) {
  if (!dir || dir[0] == '\0') return std::string(1, separatorOf(style));
  std::string prefix = dir;
  if (needsSeparator(dir, style)) prefix += separatorOf(style);
  return prefix;
}

std::string withoutTrailingSeparators(std::string dir) {
  while (dir.size() > 1 && isSeparator(dir.back())) dir.pop_back();
  return dir;
}

bool isFullPathRequest(const char* request, PathStyle style) {
  if (!request || !request[0]) return false;
  if (request[1] == ':') return true;
  return style == PathStyle::Posix && request[0] == '/';
}

// ---- Path components ----

namespace {

struct Limits {
  std::size_t text;   // characters of the text that take part
  std::size_t drive;
  std::size_t dir;
  std::size_t name;
  std::size_t ext;    // the '.' included
  std::size_t joined; // 0: no limit
};

Limits limitsFor(SplitRules rules) {
  if (rules == SplitRules::Narrow) return Limits{80, 2, 65, 8, 4, 79};
  return Limits{260, 2, 255, 255, 255, 0};
}

}  // namespace

PathParts splitPath(const char* path, SplitRules rules) {
  PathParts parts;
  if (!path) return parts;
  const Limits lim = limitsFor(rules);
  if (rules == SplitRules::Narrow) {
    while (*path == ' ') ++path;
  }
  std::size_t len = 0;
  while (len < lim.text && path[len] != '\0') ++len;
  std::string s(path, len);

  std::size_t pos = 0;
  if (s.size() >= 2 && s[1] == ':') {
    parts.drive = s.substr(0, 2);
    pos = 2;
  }
  std::size_t lastSep = std::string::npos;
  for (std::size_t i = pos; i < s.size(); ++i) {
    if (isSeparator(s[i])) lastSep = i;
  }
  std::size_t nameStart = lastSep == std::string::npos ? pos : lastSep + 1;
  std::string last = s.substr(nameStart);
  if (last == "." || last == "..") {
    // C:\FIDO\.. names a directory: no name, no extension.
    parts.dir = s.substr(pos);
  } else {
    parts.dir = s.substr(pos, nameStart - pos);
    std::size_t dot = last.rfind('.');
    if (dot == std::string::npos) {
      parts.name = last;
    } else {
      parts.name = last.substr(0, dot);
      parts.ext = last.substr(dot);
    }
  }
  parts.drive.resize(std::min(parts.drive.size(), lim.drive));
  parts.dir.resize(std::min(parts.dir.size(), lim.dir));
  parts.name.resize(std::min(parts.name.size(), lim.name));
  parts.ext.resize(std::min(parts.ext.size(), lim.ext));
  return parts;
}

std::string joinPath(const PathParts& parts, SplitRules rules) {
  std::string out;
  if (!parts.drive.empty()) {
    out += parts.drive[0];
    out += ':';
  }
  if (!parts.dir.empty()) {
    out += parts.dir;
    if (!isSeparator(parts.dir.back())) out += '\\';
  }
  out += parts.name;
  if (!parts.ext.empty()) {
    if (parts.ext[0] != '.') out += '.';
    out += parts.ext;
  }
  const Limits lim = limitsFor(rules);
  if (lim.joined != 0 && out.size() > lim.joined) out.resize(lim.joined);
  return out;
}

bool splitKeepsName(const char* path, SplitRules rules) {
  if (!path) return true;
  const Limits lim = limitsFor(rules);
  if (std::strlen(path) > lim.text) return false;
  if (rules == SplitRules::Narrow) return true;
  std::size_t start = 0;
  for (std::size_t i = 0; path[i]; ++i) {
    if (isSeparator(path[i]) || (i == 1 && path[i] == ':')) start = i + 1;
  }
  const std::string last(path + start);
  const std::size_t dot = last.rfind('.');
  const std::size_t name = dot == std::string::npos ? last.size() : dot;
  return name <= lim.name && last.size() - name <= lim.ext;
}
