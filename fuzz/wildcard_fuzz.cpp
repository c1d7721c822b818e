// Fuzz target: matchWildcard with pattern and name taken from one input (the
// pattern up to the first NUL byte, the name after it). The result is checked
// against a plain reading of the matcher's rules, applied to the name's file
// name: '?' one character, '*' placed at the first spot where the literal run
// behind it fits and never moved again, a to z without regard to case.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/ascii.h"
#include "core/str.h"
#include "core/wildcard.h"

namespace {

bool referenceMatch(const std::string& pat, const std::string& name) {
  std::size_t p = 0, q = 0;
  for (;;) {
    if (p == pat.size()) return q == name.size();
    if (pat[p] == '*') {
      ++p;
      if (p == pat.size()) return true;
      std::size_t n = 0;
      while (p + n < pat.size() && pat[p + n] != '*' && pat[p + n] != '?') ++n;
      for (;; ++q) {
        if (q + n > name.size()) return false;
        bool fits = true;
        for (std::size_t k = 0; k < n && fits; ++k) fits = sameCharNoCase(name[q + k], pat[p + k]);
        if (fits) break;
      }
      continue;
    }
    if (q == name.size()) return false;
    if (pat[p] != '?' && !sameCharNoCase(pat[p], name[q])) return false;
    ++p;
    ++q;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string all(reinterpret_cast<const char*>(data), size);
  std::size_t cut = all.find('\0');
  std::string pattern = all.substr(0, cut);
  std::string name = cut == std::string::npos ? std::string() : all.substr(cut + 1);
  name = name.c_str();

  // Exact-size heap copies, so that a read past either text is caught.
  std::string patternCopy = pattern, nameCopy = name;
  bool got = matchWildcard(patternCopy.c_str(), nameCopy.c_str());
  if (patternCopy != pattern || nameCopy != name) {
    std::fprintf(stderr, "matchWildcard changed its arguments\n");
    std::abort();
  }

  DosStr reduced(name.c_str());
  reduced.toFileName();
  std::string fileName = reduced.text() ? reduced.text() : "";
  bool want = referenceMatch(pattern, fileName);
  if (got != want) {
    std::fprintf(stderr, "matchWildcard(\"%s\", \"%s\") = %d, file name \"%s\" wants %d\n", pattern.c_str(),
                 name.c_str(), got, fileName.c_str(), want);
    std::abort();
  }
  // '*' fits every name.
  if (!matchWildcard("*", name.c_str())) {
    std::fprintf(stderr, "\"*\" does not match \"%s\"\n", name.c_str());
    std::abort();
  }
  return 0;
}
