/*
 * Keeps texts in NUL-terminated heap buffers with one owner each, and takes paths apart and puts
 * them together. Str copies what it is given and builds a longer text in a new buffer before it
 * frees the old one, while trimming and cutting work in place. A null text_ means no text and
 * differs from an empty one. The path edits of DosStr start from splitPath, whose limits
 * SplitRules selects, and store their result back in the buffer. Each buffer comes from allocText,
 * so a simulated failure can reach every operation that allocates.
 */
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
  // A pending failure leaves p null and so takes the same way as a real one: null in the 16-bit
  // profile, the abort in the other.
  void* p = nullptr;
  if (pendingFailures > 0) {
    --pendingFailures;
  } else {
    p = std::malloc(bytes);
  }
  if (!p) {
    if constexpr (!kDosProfile) {
      std::fputs("Out of memory\n", stdout);
      // abort need not flush open streams, so the message could be lost without this.
      std::fflush(stdout);
      std::abort();
    }
  }
  return static_cast<char*>(p);
}

// Narrower than isScanSpace: VT and FF are not trimmed.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

void failNextAllocations(int count) { pendingFailures = count > 0 ? count : 0; }

// The caller owns the copy and releases it with std::free. Null means that there was no text or,
// in the 16-bit profile, no memory.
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
  // After a failed copy in the 16-bit profile this is null: the old text is gone, whereas append
  // keeps it.
  text_ = copy;
}

void Str::assign(const Str& other) {
  // Each object owns its buffer, so equal pointers mean the same object or two nulls; neither
  // needs a copy.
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
  // Without memory the old text stays whole and the addition is dropped.
  if (!joined) return;
  std::memcpy(joined, text_, oldLen);
  std::memcpy(joined + oldLen, text, addLen + 1);
  // Freed only after both copies, since text may point into this very buffer.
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
  // The ranges overlap, hence memmove. "  ab" has lead 2 and moves 3 bytes, the NUL included.
  if (lead > 0) std::memmove(text_, text_ + lead, std::strlen(text_ + lead) + 1);
  return *this;
}

Str& Str::cutLeft(long n) {
  if (!text_ || n <= 0) return *this;
  std::size_t len = std::strlen(text_);
  // n is positive here, so the cast keeps its value. Cutting 2 from "abcdef" moves 6 - 2 + 1 = 5
  // bytes: "cdef" and the NUL.
  if (len <= static_cast<unsigned long>(n)) {
    text_[0] = '\0';
  } else {
    std::memmove(text_, text_ + n, len - static_cast<std::size_t>(n) + 1);
  }
  return *this;
}

// ---- Path components ----

namespace {

// Lengths in characters, without a NUL.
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
    // The last dot decides: "A.B.C" gives "A.B" and ".C", and ".cfg" gives an empty name with the
    // extension ".cfg".
    std::size_t dot = last.rfind('.');
    if (dot == std::string::npos) {
      parts.name = last;
    } else {
      parts.name = last.substr(0, dot);
      parts.ext = last.substr(dot);
    }
  }
  // The parts are cut only after the split, so an overlong name does not cost the extension: under
  // Narrow LONGFILENAME.TXT gives LONGFILE and .TXT.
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
    // A dir from splitPath normally ends in its separator; one that ends in ".." or was cut at its
    // limit does not, and the name would run into it.
    if (!isSeparator(parts.dir.back())) out += '\\';
  }
  out += parts.name;
  if (!parts.ext.empty()) {
    if (parts.ext[0] != '.') out += '.';
    out += parts.ext;
  }
  const Limits lim = limitsFor(rules);
  // The cut takes characters from the end, so the extension goes first.
  if (lim.joined != 0 && out.size() > lim.joined) out.resize(lim.joined);
  return out;
}

// ---- DosStr ----

bool readsAsOneName(const char* text) {
  if (!text) return true;
  // Read as unsigned, because bytes of 128 and more could otherwise be negative and count as
  // control characters.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (*p <= ' ' || *p == 0x7F) return false;
  }
  return true;
}

bool splitKeepsName(const char* path, SplitRules rules) {
  if (!path) return true;
  const Limits lim = limitsFor(rules);
  if (std::strlen(path) > lim.text) return false;
  // Under Narrow only the length of the whole text counts; a name that will be cut to 8 characters
  // still gives true.
  if (rules == SplitRules::Narrow) return true;
  std::size_t start = 0;
  for (std::size_t i = 0; path[i]; ++i) {
    // A ':' ends a drive only at index 1, as in splitPath; further on it belongs to the name.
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
  // "TXT" and ".TXT" both give ".TXT"; an empty ext gives a lone ".".
  parts.ext = ext[0] == '.' ? std::string(ext) : "." + std::string(ext);
  assign(joinPath(parts, rules).c_str());
  return *this;
}

DosStr& DosStr::toFileName(SplitRules rules) {
  if (!text_) return *this;
  // A path that ends in a separator or in ".." has neither name nor extension, so the text becomes
  // empty.
  PathParts parts = splitPath(text_, rules);
  // Name and extension are pieces of the text, so they fit its buffer.
  std::string file = parts.name + parts.ext;
  std::memcpy(text_, file.c_str(), file.size() + 1);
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
  // Either style accepts these endings, so "C:" does not turn into "C:\", which would name the
  // root instead of the drive's current directory.
  if (last == ':' || last == '\\') return *this;
  if (last == '/' && style == PathStyle::Posix) return *this;
  append(separator);
  return *this;
}

PathStyle hostPathStyle() { return platform::kWindowsHost ? PathStyle::Windows : PathStyle::Posix; }
