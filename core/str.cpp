#include "core/str.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

// Allocations still to fail, set by failNextAllocations.
int pendingFailures = 0;

// Every heap text of this file comes from here. The 16-bit profile reports
// exhausted memory as null; the 32-bit profile never returns it.
char* allocText(std::size_t bytes) {
  void* p = nullptr;
  if (pendingFailures > 0) {
    --pendingFailures;
  } else {
    p = std::malloc(bytes);
  }
  if (!p) {
    if constexpr (!kDosProfile) {
      std::fputs("Out of memory\n", stdout);
      std::fflush(stdout);
      std::abort();
    }
  }
  return static_cast<char*>(p);
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

void failNextAllocations(int count) { pendingFailures = count > 0 ? count : 0; }

char* dupText(const char* text) {
  if (!text) return nullptr;
  std::size_t len = std::strlen(text);
  char* copy = allocText(len + 1);
  if (copy) std::memcpy(copy, text, len + 1);
  return copy;
}

// ---- Str ----

Str::Str(const char* text) : text_(dupText(text)) {}

Str::Str(const Str& other) : text_(dupText(other.text_)) {}

Str& Str::operator=(const Str& other) {
  assign(other);
  return *this;
}

Str::~Str() { std::free(text_); }

void Str::assign(const char* text) {
  // Copied before the old text goes, since text may point into it.
  char* copy = dupText(text);
  std::free(text_);
  text_ = copy;
}

void Str::assign(const Str& other) {
  if (text_ == other.text_) return;
  assign(other.text_);
}

void Str::append(const char* text) {
  if (!text) return;
  if (!text_) {
    text_ = dupText(text);
    return;
  }
  std::size_t oldLen = std::strlen(text_);
  std::size_t addLen = std::strlen(text);
  char* joined = allocText(oldLen + addLen + 1);
  if (!joined) return;
  std::memcpy(joined, text_, oldLen);
  std::memcpy(joined + oldLen, text, addLen + 1);
  std::free(text_);
  text_ = joined;
}

Str Str::concat(const Str& a, const char* b) {
  Str result;
  if (!a.text_) {
    result.text_ = dupText(b);
    return result;
  }
  // One allocation for the whole text: a failure gives null, never b alone
  // (a directory lost in front of a file name would name another file).
  std::size_t aLen = std::strlen(a.text_);
  std::size_t bLen = b ? std::strlen(b) : 0;
  result.text_ = allocText(aLen + bLen + 1);
  if (result.text_) {
    std::memcpy(result.text_, a.text_, aLen);
    if (b) std::memcpy(result.text_ + aLen, b, bLen);
    result.text_[aLen + bLen] = '\0';
  }
  return result;
}

Str& Str::trimRight() {
  if (!text_) return *this;
  std::size_t len = std::strlen(text_);
  while (len > 0 && isBlank(text_[len - 1])) text_[--len] = '\0';
  return *this;
}

Str& Str::trimLeft() {
  if (!text_) return *this;
  std::size_t lead = 0;
  while (text_[lead] != '\0' && isBlank(text_[lead])) ++lead;
  if (lead > 0) std::memmove(text_, text_ + lead, std::strlen(text_ + lead) + 1);
  return *this;
}

Str& Str::cutLeft(long n) {
  if (!text_ || n <= 0) return *this;
  std::size_t len = std::strlen(text_);
  if (len <= static_cast<unsigned long>(n)) {
    text_[0] = '\0';
  } else {
    std::memmove(text_, text_ + n, len - static_cast<std::size_t>(n) + 1);
  }
  return *this;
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

bool isSeparator(char c) { return c == '\\' || c == '/'; }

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

PartSpans locateParts(const char* path, const Limits& lim, SplitRules rules) {
  PartSpans p;
  if (rules == SplitRules::Narrow) {
    while (*path == ' ') ++path;
  }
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
  parts.drive.resize(std::min(parts.drive.size(), lim.drive));
  parts.dir.resize(std::min(parts.dir.size(), lim.dir));
  parts.name.resize(std::min(parts.name.size(), lim.name));
  parts.ext.resize(std::min(parts.ext.size(), lim.ext));
  return parts;
}

void fileNameOf(const char* path, char* out, SplitRules rules) {
  out[0] = '\0';
  if (!path) return;
  const Limits lim = limitsFor(rules);
  const PartSpans p = locateParts(path, lim, rules);
  if (p.lastIsDirectory) return;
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

// ---- DosStr ----

bool readsAsOneName(const char* text) {
  if (!text) return true;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (*p <= ' ' || *p == 0x7F) return false;
  }
  return true;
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

DosStr& DosStr::setExtension(const char* ext, SplitRules rules) {
  if (!ext || !text_) return *this;
  PathParts parts = splitPath(text_, rules);
  parts.ext = ext[0] == '.' ? std::string(ext) : "." + std::string(ext);
  assign(joinPath(parts, rules).c_str());
  return *this;
}

DosStr& DosStr::toFileName(SplitRules rules) {
  if (!text_) return *this;
  // Name and extension are pieces of the text, so they fit its buffer.
  char file[kFileNameRoom];
  fileNameOf(text_, file, rules);
  std::memcpy(text_, file, std::strlen(file) + 1);
  return *this;
}

DosStr& DosStr::addDirSeparator() { return addDirSeparator(hostPathStyle()); }

DosStr& DosStr::addDirSeparator(PathStyle style) {
  const char* separator = style == PathStyle::Windows ? "\\" : "/";
  if (!text_ || text_[0] == '\0') {
    assign(separator);
    return *this;
  }
  char last = text_[std::strlen(text_) - 1];
  if (last == ':' || last == '\\') return *this;
  if (last == '/' && style == PathStyle::Posix) return *this;
  append(separator);
  return *this;
}

PathStyle hostPathStyle() { return platform::kWindowsHost ? PathStyle::Windows : PathStyle::Posix; }
