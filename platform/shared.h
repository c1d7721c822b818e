// What the platform sources of every host share: how the directory search
// compares and matches names, and the local time from the C library's
// broken-down form. Only for the platform sources; the rest of the system
// has matchWildcard.
#pragma once

#include <ctime>
#include <string>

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

// '*' any run of characters (dots included), '?' exactly one character,
// other characters without regard to case.
bool wildMatch(const char* pat, const char* name);

// The last component of a search pattern. A trailing ".*" also matches a
// name without a dot, so "README.*" finds README and "*.*" every file.
struct NamePattern {
  std::string text;
  std::string bare;  // text without its trailing ".*", if it has one
  bool hasBare = false;

  void assign(std::string lastComponent);
  bool matches(const char* name) const;
};

// The fields of a broken-down local time.
LocalTime fromBrokenDown(const std::tm& tm);

}  // namespace shared
}  // namespace platform
