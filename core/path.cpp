/*
 * Takes path texts apart and puts them together by looking at the characters alone, without asking
 * the file system. PathStyle decides where a prefix ends and which separator is appended, while
 * SplitRules sets the length limits of the split; the two are independent. directoryPrefix and
 * lastComponent cut at the same offset, so together they give back the whole path. splitPath and
 * fileNameOf share locateParts in the same way, which keeps their names and extensions equal.
 * Nothing is remembered between calls.
 */
#include "core/path.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"

PathStyle hostPathStyle() { return platform::kWindowsHost ? PathStyle::Windows : PathStyle::Posix; }

namespace {

// The offset just behind the directory prefix of path.
std::size_t prefixLength(const char* path, PathStyle style) {
  // Stays 0 when nothing ends a prefix, which makes the whole text the last component.
  std::size_t end = 0;
  for (std::size_t i = 0; path[i]; ++i) {
    // The scan runs to the end, so the last match wins. In the Windows style a ':' counts at any
    // position: "a/b\c:d" gives 6 there and 4 in the POSIX style.
    if (isSeparator(path[i]) || (style == PathStyle::Windows && path[i] == ':')) end = i + 1;
  }
  return end;
}

}  // namespace

std::string directoryPrefix(const std::string& path, PathStyle style) {
  return path.substr(0, prefixLength(path.c_str(), style));
}

// The result points into path and lives only as long as that text does; for null it is a constant
// empty text.
const char* lastComponent(const char* path, PathStyle style) {
  if (!path) return "";
  return path + prefixLength(path, style);
}

bool nameHoldsSeparator(const char* name, PathStyle style) {
  return style == PathStyle::Posix && name && std::strchr(name, '\\') != nullptr;
}

// An empty text gives false, so a caller that wants a separator for it must handle that case
// first, as dirPrefix does.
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

// The size test keeps a root of one character and also keeps back() away from an empty text.
std::string withoutTrailingSeparators(std::string dir) {
  while (dir.size() > 1 && isSeparator(dir.back())) dir.pop_back();
  return dir;
}

bool isFullPathRequest(const char* request, PathStyle style) {
  if (!request || !request[0]) return false;
  // Reading the second character is within bounds because the first is known not to be the NUL.
  // Whatever stands before the ':' is not checked to be a letter.
  if (request[1] == ':') return true;
  return style == PathStyle::Posix && request[0] == '/';
}

// ---- Path components ----

namespace {

struct Limits {
  std::size_t text;  // characters of the text that take part
  std::size_t drive;
  std::size_t dir;
  std::size_t name;
  std::size_t ext;     // the '.' included
  std::size_t joined;  // 0: no limit
};

Limits limitsFor(SplitRules rules) {
  if (rules == SplitRules::Narrow) return Limits{80, 2, 65, 8, 4, 79};
  return Limits{260, 2, 255, 255, 255, 0};
}

// Where the parts of path lie, as splitPath takes them: the text that
// takes part (leading blanks skipped in the narrow rules, cut to the
// rules' length), the end of the drive, the start of the last component
// and its last dot (npos for none); a last component of "." or ".." is
// part of the directory.
struct PartSpans {
  const char* text = "";
  std::size_t length = 0;
  std::size_t dirStart = 0;
  std::size_t nameStart = 0;
  std::size_t dot = std::string::npos;
  bool lastIsDirectory = false;
};

// path must not be null; both callers test that first. The spans point into path, and nothing is
// copied.
PartSpans locateParts(const char* path, const Limits& lim, SplitRules rules) {
  PartSpans p;
  if (rules == SplitRules::Narrow) {
    while (*path == ' ') ++path;
  }
  // Set after the blanks are skipped, since every offset below counts from here. Separators and
  // dots beyond the length limit play no part in the split.
  p.text = path;
  while (p.length < lim.text && path[p.length] != '\0') ++p.length;
  if (p.length >= 2 && path[1] == ':') p.dirStart = 2;
  p.nameStart = p.dirStart;
  for (std::size_t i = p.dirStart; i < p.length; ++i) {
    if (isSeparator(path[i])) p.nameStart = i + 1;
  }
  const std::size_t lastLength = p.length - p.nameStart;
  const char* last = path + p.nameStart;
  p.lastIsDirectory = (lastLength == 1 && last[0] == '.') || (lastLength == 2 && last[0] == '.' && last[1] == '.');
  // Searched from the end, so "A.B.TXT" splits at offset 3 into A.B and .TXT, and ".profile" has
  // an empty name and is all extension.
  for (std::size_t i = p.length; !p.lastIsDirectory && i > p.nameStart; --i) {
    if (path[i - 1] == '.') {
      p.dot = i - 1;
      break;
    }
  }
  return p;
}

}  // namespace

PathParts splitPath(const char* path, SplitRules rules) {
  PathParts parts;
  if (!path) return parts;
  const Limits lim = limitsFor(rules);
  const PartSpans p = locateParts(path, lim, rules);
  const std::string s(p.text, p.length);
  parts.drive = s.substr(0, p.dirStart);
  if (p.lastIsDirectory) {
    // C:\FIDO\.. names a directory: no name, no extension.
    parts.dir = s.substr(p.dirStart);
  } else {
    parts.dir = s.substr(p.dirStart, p.nameStart - p.dirStart);
    if (p.dot == std::string::npos) {
      parts.name = s.substr(p.nameStart);
    } else {
      parts.name = s.substr(p.nameStart, p.dot - p.nameStart);
      parts.ext = s.substr(p.dot);
    }
  }
  // Each part is cut by itself after the split, so a long name does not eat into the extension:
  // LONGFILENAME.TEXT becomes LONGFILE and .TEX in the narrow rules. The min keeps resize from
  // padding a shorter part with NULs.
  parts.drive.resize(std::min(parts.drive.size(), lim.drive));
  parts.dir.resize(std::min(parts.dir.size(), lim.dir));
  parts.name.resize(std::min(parts.name.size(), lim.name));
  parts.ext.resize(std::min(parts.ext.size(), lim.ext));
  return parts;
}

void fileNameOf(const char* path, char* out, SplitRules rules) {
  // Written first, so that the early returns leave a valid empty text.
  out[0] = '\0';
  if (!path) return;
  const Limits lim = limitsFor(rules);
  const PartSpans p = locateParts(path, lim, rules);
  if (p.lastIsDirectory) return;
  // Without a dot the name runs to the end, and the extension length below becomes 0.
  const std::size_t end = p.dot == std::string::npos ? p.length : p.dot;
  const std::size_t name = std::min(end - p.nameStart, lim.name);
  const std::size_t ext = std::min(p.length - end, lim.ext);
  std::memcpy(out, p.text + p.nameStart, name);
  std::memcpy(out + name, p.text + end, ext);
  out[name + ext] = '\0';
}

std::string joinPath(const PathParts& parts, SplitRules rules) {
  std::string out;
  if (!parts.drive.empty()) {
    // Only the first character is used, so "C" and "C:" both give "C:". With no directory nothing
    // follows it, and C: with A.TXT stays C:A.TXT.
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
  // Narrow parts add up to 2 + 65 + 8 + 4 = 79. A directory cut to 65 may have lost its final
  // separator; the '\' added above then makes 80, and the last character is dropped.
  if (lim.joined != 0 && out.size() > lim.joined) out.resize(lim.joined);
  return out;
}

bool splitKeepsName(const char* path, SplitRules rules) {
  if (!path) return true;
  const Limits lim = limitsFor(rules);
  if (std::strlen(path) > lim.text) return false;
  if (rules == SplitRules::Narrow) return true;
  std::size_t start = 0;
  // Finds the same start of the name as locateParts. "." and ".." need no special case, being far
  // shorter than the limits.
  for (std::size_t i = 0; path[i]; ++i) {
    if (isSeparator(path[i]) || (i == 1 && path[i] == ':')) start = i + 1;
  }
  const std::string last(path + start);
  const std::size_t dot = last.rfind('.');
  const std::size_t name = dot == std::string::npos ? last.size() : dot;
  // This can fail although the whole text passed: 256 characters without a dot are within 260 but
  // exceed the 255 of a name.
  return name <= lim.name && last.size() - name <= lim.ext;
}
