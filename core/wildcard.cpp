#include "core/wildcard.h"

#include <cstddef>

#include "core/ascii.h"
#include "core/path.h"

bool matchWildcard(const char* pattern, const char* name) {
  if (!pattern || !name) return false;
  // Only the file name takes part: C:\FILES\README.TXT => README.TXT.
  char reduced[kFileNameRoom];
  fileNameOf(name, reduced);

  const char* p = pattern;
  const char* q = reduced;
  for (;;) {
    if (*p == '\0') return *q == '\0';
    if (*p == '*') {
      ++p;
      if (*p == '\0') return true;
      // The literal run up to the next '*', '?' or the end is placed at the
      // first spot from q on where it fits, and never moved again.
      std::size_t n = 0;
      while (p[n] != '\0' && p[n] != '*' && p[n] != '?') ++n;
      for (;; ++q) {
        std::size_t k = 0;
        while (k < n && q[k] != '\0' && sameCharNoCase(q[k], p[k])) ++k;
        if (k == n) break;
        if (q[k] == '\0') return false;  // the name ended before the run fits
      }
      continue;
    }
    if (*q == '\0') return false;
    if (*p != '?' && !sameCharNoCase(*p, *q)) return false;
    ++p;
    ++q;
  }
}
