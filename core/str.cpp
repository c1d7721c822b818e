#include "core/str.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// ---- DosStr ----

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
  // Name and extension are pieces of the text, so they fit its buffer.
  char file[kFileNameRoom];
  fileNameOf(text_, file, rules);
  std::memcpy(text_, file, std::strlen(file) + 1);
  return *this;
}

DosStr& DosStr::addDirSeparator() { return addDirSeparator(hostPathStyle()); }

DosStr& DosStr::addDirSeparator(PathStyle style) {
  const char separator[2] = {separatorOf(style), '\0'};
  if (!text_ || text_[0] == '\0') {
    assign(separator);
  } else if (needsSeparator(text_, style)) {
    append(separator);
  }
  return *this;
}
