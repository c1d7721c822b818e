// What the platform sources of every host share: how the directory search
// compares and matches names, and the local time from the C library's
// broken-down form. Only for the platform sources; the rest of the system
// has matchWildcard.
#pragma once

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "core/ascii.h"
#include "platform/platform.h"

namespace platform {
namespace shared {

inline bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Natural order: runs of digits compare by value, other bytes by value
// ("1.msg" < "2.msg" < "10.msg" < "abc.msg"). Names that only differ in
// leading zeros ("01" and "1") fall back to byte order, so the order is
// total.
int naturalCompare(const char* a, const char* b);

// A 32-bit key that orders names as naturalCompare does wherever two keys
// differ: the first byte (any digit counting as '0'), then for a name that
// begins with digits the value of that run, up to 2^24 - 1. Names with
// equal keys still need naturalCompare.
std::uint32_t naturalKey(const char* name);

// Sorts packed (key << 32 | index) integers by key, keeping the order of
// equal keys: a byte of the key at a time (passes where every key has the
// same byte are skipped), which for the 100,000 names of a netmail
// directory costs a fraction of a comparison sort.
void sortByKey(std::vector<std::uint64_t>& packed);

// Sorts items into the natural order of their names, base + offsetOf(item).
// Each name's key is taken once and packed with the item's index into one
// integer, and those integers are sorted by key: the keys settle nearly
// every comparison of a netmail directory's numbered names, so the names
// themselves are compared only within runs of equal keys. Beside the
// items, two integers per item are held while sorting.
template <class T, class OffsetOf>
void sortNatural(std::vector<T>& items, const char* base, OffsetOf offsetOf) {
  std::vector<std::uint64_t> keyed;
  keyed.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i)
    keyed.push_back(std::uint64_t{naturalKey(base + offsetOf(items[i]))} << 32 | i);
  sortByKey(keyed);
  const auto nameOf = [&](std::uint64_t k) { return base + offsetOf(items[k & 0xFFFFFFFFu]); };
  for (auto run = keyed.begin(); run != keyed.end();) {
    auto end = run + 1;
    while (end != keyed.end() && (*end >> 32) == (*run >> 32)) ++end;
    if (end - run > 1) {
      std::sort(run, end,
                [&](std::uint64_t a, std::uint64_t b) { return naturalCompare(nameOf(a), nameOf(b)) < 0; });
    }
    run = end;
  }
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (std::uint64_t k : keyed) sorted.push_back(items[k & 0xFFFFFFFFu]);
  items.swap(sorted);
}

// '*' any run of characters (dots included), '?' exactly one character,
// other characters without regard to case.
bool wildMatch(const char* pat, const char* name);

// The last component of a search pattern. A trailing ".*" also matches a
// name without a dot, so "README.*" finds README and "*.*" every file.
struct NamePattern {
  std::string text;
  std::string bare;  // text without its trailing ".*", if it has one
  bool hasBare = false;
  // A '*' and a tail without wildcards ("*.msg", the netmail scan's): a
  // name matches when it ends in the tail.
  bool tailOnly = false;

  void assign(std::string lastComponent);
  bool matches(const char* name) const;
};

// The fields of a broken-down local time.
LocalTime fromBrokenDown(const std::tm& tm);

}  // namespace shared
}  // namespace platform
