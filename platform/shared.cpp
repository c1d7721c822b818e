/*
 * Orders and matches file names for the directory search, so that the order and the matches come
 * out the same wherever it is used. Sorting takes a cheap integer key from naturalKey, orders the
 * packed keys with sortByKey and leaves ties to naturalCompare. A NamePattern must be given its
 * text by assign, which works out the flags that matches then relies on. The rest guards lookup
 * results by index, converts broken-down time and recognises temporary names.
 */
#include "platform/shared.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

namespace platform {

bool hasWildcard(const char* pattern) { return pattern && std::strpbrk(pattern, "*?") != nullptr; }

int compareNames(const char* a, const char* b) { return shared::naturalCompare(a, b); }

std::size_t FileLookups::count() const { return results_.size(); }

bool FileLookups::found(std::size_t i) const { return i < results_.size() && results_[i].found; }

const char* FileLookups::name(std::size_t i) const { return found(i) ? results_[i].name.c_str() : ""; }

std::int64_t FileLookups::size(std::size_t i) const { return found(i) ? results_[i].size : 0; }

namespace shared {

// Mixed digit/non-digit positions compare as bytes, which is consistent
// because no non-digit byte lies between '0' and '9'.
int naturalCompare(const char* a, const char* b) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
  while (*p && *q) {
    if (isDigit(*p) && isDigit(*q)) {
      while (*p == '0') ++p;
      while (*q == '0') ++q;
      // With leading zeros gone, the longer run is the larger number, so no value is computed and
      // no length of digits can overflow. A run of zeros alone has length 0 here.
      const unsigned char* ps = p;
      const unsigned char* qs = q;
      while (isDigit(*p)) ++p;
      while (isDigit(*q)) ++q;
      const std::ptrdiff_t lp = p - ps;
      const std::ptrdiff_t lq = q - qs;
      if (lp != lq) return lp < lq ? -1 : 1;
      const int c = std::memcmp(ps, qs, static_cast<std::size_t>(lp));
      if (c != 0) return c;
      continue;
    }
    if (*p != *q) return *p < *q ? -1 : 1;
    ++p;
    ++q;
  }
  if (*p || *q) return *p ? 1 : -1;
  // Reached when the names differ at most in leading zeros: "01" sorts before "1".
  return std::strcmp(a, b);
}

std::uint32_t naturalKey(const char* name) {
  const auto* p = reinterpret_cast<const unsigned char*>(name);
  if (!isDigit(*p)) return std::uint32_t{*p} << 24;
  constexpr std::uint32_t kMost = (std::uint32_t{1} << 24) - 1;
  std::uint32_t value = 0;
  for (; isDigit(*p); ++p) {
    value = value * 10 + (*p - '0');
    // Stopping at the cap keeps value far below 32-bit overflow; all larger numbers share one key
    // and are left to naturalCompare.
    if (value >= kMost) return std::uint32_t{'0'} << 24 | kMost;
  }
  return std::uint32_t{'0'} << 24 | value;
}

void sortByKey(std::vector<std::uint64_t>& packed) {
  // Few items sort faster as they are; the index breaks no tie wrongly, as
  // it grows with the order in which the items came.
  if (packed.size() < 256) {
    std::sort(packed.begin(), packed.end());
    return;
  }
  std::vector<std::uint64_t> other(packed.size());
  // Goes from the key's lowest byte to its highest. Each pass is stable, so the order from earlier
  // passes survives among equal bytes; the index in the low 32 bits is never sorted on.
  for (int shift = 32; shift < 64; shift += 8) {
    std::size_t count[257] = {};
    for (std::uint64_t v : packed) ++count[((v >> shift) & 0xFF) + 1];
    // A byte that every key shares orders nothing.
    if (std::find(count + 1, count + 257, packed.size()) != count + 257) continue;
    // Counts were stored one slot up, so the sums make count[b] the first position for byte b.
    for (int b = 0; b < 256; ++b) count[b + 1] += count[b];
    for (std::uint64_t v : packed) other[count[(v >> shift) & 0xFF]++] = v;
    packed.swap(other);
  }
}

bool wildMatch(const char* pat, const char* name) {
  const char* starPat = nullptr;
  const char* starName = nullptr;
  while (*name) {
    if (*pat == '*') {
      starPat = ++pat;
      starName = name;
      continue;
    }
    if (*pat && (*pat == '?' || sameCharNoCase(*pat, *name))) {
      ++pat;
      ++name;
      continue;
    }
    if (!starPat) return false;
    // On a mismatch the last '*' takes one more character and matching resumes after it: "*ab" on
    // "aab" fails at the second 'a', then matches from there. Earlier stars need no retry.
    pat = starPat;
    name = ++starName;
  }
  while (*pat == '*') ++pat;
  return *pat == '\0';
}

void NamePattern::assign(std::string lastComponent) {
  text = std::move(lastComponent);
  const std::size_t n = text.size();
  hasBare = n >= 2 && text[n - 2] == '.' && text[n - 1] == '*';
  bare = hasBare ? text.substr(0, n - 2) : std::string();
  tailOnly = n >= 1 && text[0] == '*' && text.find_first_of("*?", 1) == std::string::npos;
}

bool NamePattern::matches(const char* name) const {
  if (tailOnly) {
    const std::size_t length = std::strlen(name);
    const std::size_t tail = text.size() - 1;
    // The length test comes first, or the subtraction would wrap for a name shorter than the tail.
    return length >= tail && startsWithNoCase(name + length - tail, tail, text.c_str() + 1, tail);
  }
  if (wildMatch(text.c_str(), name)) return true;
  return hasBare && !std::strchr(name, '.') && wildMatch(bare.c_str(), name);
}

LocalTime fromBrokenDown(const std::tm& tm) {
  LocalTime t;
  // tm counts years from 1900 and months from 0.
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.weekday = tm.tm_wday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  return t;
}

}  // namespace shared

// '.', then three runs of digits joined by '-': what tempName makes on every
// host. ".4711-1-083920174" is one; ".lock", ".4711-1" and ".4711-1-0x" are not.
bool isTempName(const char* name) {
  if (!name || name[0] != '.') return false;
  const char* p = name + 1;
  for (int run = 0; run < 3; ++run) {
    if (!shared::isDigit(static_cast<unsigned char>(*p))) return false;
    while (shared::isDigit(static_cast<unsigned char>(*p))) ++p;
    if (run < 2 && *p++ != '-') return false;
  }
  return *p == '\0';
}

}  // namespace platform
