#include "core/wildcard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/profile.h"

namespace {

struct MatchCase {
  const char* pattern;
  const char* name;
  bool want;
};

void expectTable(const std::vector<MatchCase>& cases) {
  for (const MatchCase& c : cases) {
    EXPECT_EQ(matchWildcard(c.pattern, c.name), c.want)
        << "pattern \"" << c.pattern << "\", name \"" << c.name << "\"";
  }
}

TEST(MatchWildcard, Literals) {
  expectTable({
      {"readme.txt", "README.TXT", true},
      {"readme.txt", "C:\\FILES\\Readme.Txt", true},
      {"README.TXT", "/srv/files/readme.txt", true},
      {"readme.txt", "README.TX", false},
      {"readme.tx", "README.TXT", false},
      {"A", "B", false},
      // The empty pattern fits only an empty file name.
      {"", "C:\\FILES\\", true},
      {"", "files/", true},
      {"", "A", false},
  });
}

TEST(MatchWildcard, CaseFoldingIsAToZOnly) {
  expectTable({
      // (8.3 names, so that the 16-bit profile's reduction keeps them whole)
      {"abcdefgh.ijk", "ABCDEFGH.IJK", true},
      {"lmnopqrs.tuv", "LMNOPQRS.TUV", true},
      {"wxyz", "WXYZ", true},
      {"ABCDEFGH.IJK", "abcdefgh.ijk", true},
      {"LMNOPQRS.TUV", "lmnopqrs.tuv", true},
      {"WXYZ", "wxyz", true},
      // The neighbours of the letters differ by the same bit as a case pair.
      {"[", "{", false},
      {"@", "`", false},
      {"]", "}", false},
      {"^", "~", false},
      {"1", "\x11", false},
      // Bytes of 128 and more equal only themselves (CP437 and Latin-1
      // umlauts and their capitals).
      {"\x84", "\x8E", false},
      {"\xE4", "\xC4", false},
      {"\xE4*", "\xE4X.ZIP", true},
      {"*\x84.ZIP", "C:\\FILES\\A\x84.ZIP", true},
      {"?\xFF", "A\xFF", true},
      {"\xFF", "\xDF", false},
      {"\xC1", "a", false},
  });
}

TEST(MatchWildcard, QuestionMark) {
  expectTable({
      {"?", "A", true},
      {"?", "AB", false},
      {"?", "C:\\FILES\\", false},
      {"???", "ABC", true},
      {"???", "AB", false},
      {"???", "ABCD", false},
      {"?.TXT", "A.TXT", true},
      {"?.TXT", ".TXT", false},
  });
}

TEST(MatchWildcard, Star) {
  expectTable({
      {"*", "README.TXT", true},
      {"*", "C:\\FILES\\", true},  // the empty file name too
      {"**", "README.TXT", true},
      {"**", "C:\\FILES\\", true},
      {"***A", "XA", true},
      // A star directly before '?' takes nothing.
      {"*?", "A", true},
      {"*?", "AB", false},
      {"*?", "C:\\FILES\\", false},
      {"*?X", "AX", true},
      {"*?X", "ABX", false},
      {"?*", "A", true},
      {"?*", "ABC", true},
      {"?*", "C:\\FILES\\", false},
      {"*?*", "A", true},
      {"*?*", "ABC", true},
      {"*?*", "C:\\FILES\\", false},
      {"ABC*.TXT", "ABC", false},
      {"ABC*.TXT", "ABC.TXT", true},
      {"ABC*.TXT", "abcdef.txt", true},
      {"*.*", "README", false},
      {"*.*", "README.TXT", true},
      {"*.*", "A.", true},
      {"*.", "A.", true},
      {"*.", "A.B", false},
      {"*.", "A.B.", false},  // placed at the first dot, never moved on
      {"A*B*C", "AXBYC", true},
      {"A*B*C", "ABC", true},
      {"A*C", "ABC", true},
      {"A*C", "ABCD", false},
      {"*A*", "BAC", true},
      {"*A", "BA", true},
      {"*.ZIP", "C:\\FILES\\A.ZIP", true},
  });
}

TEST(MatchWildcard, StarNeverBacktracks) {
  expectTable({
      // The run is placed at the first spot where it fits; a later mismatch
      // ends the match even where a later spot would have led to one.
      {"*AB", "XABAB", false},
      {"*AB", "XAB", true},
      {"*A", "BAA", false},
      {"*.TXT", "A.TXT.TXT", false},
      {"*.TXT", "A.B.TXT", true},
      {"*.TXT", "A.TXT", true},
      {"*X*Y", "XAYXBY", false},
      {"*AB*C", "ABXABC", true},
  });
}

TEST(MatchWildcard, OnlyTheFileNameTakesPart) {
  expectTable({
      // A pattern that holds a drive or directory never fits the reduced name.
      {"C:\\FILES\\*.ZIP", "C:\\FILES\\A.ZIP", false},
      {"C:\\FILES\\A.ZIP", "C:\\FILES\\A.ZIP", false},
      {"FILES/*", "FILES/A.ZIP", false},
      {"*\\A.ZIP", "C:\\FILES\\A.ZIP", false},
      {"C:*", "C:A.ZIP", false},
      {"A.ZIP", "C:A.ZIP", true},
      {"A.ZIP", "FILES/SUB\\A.ZIP", true},
  });
}

TEST(MatchWildcard, NameIsReducedByTheProfileRules) {
  // The 16-bit profile reduces names by the 8.3 rules, leading blanks
  // skipped; the 32-bit profile keeps long names.
  expectTable({
      {"LONGFILENAME.ZIP", "C:\\FILES\\LONGFILENAME.ZIP", !kDosProfile},
      {"LONGFILE.ZIP", "C:\\FILES\\LONGFILENAME.ZIP", kDosProfile},
      {"A.TXT", "  A.TXT", kDosProfile},
      {"*.TEX", "C:\\FILES\\A.TEXT", kDosProfile},
      {"*.ZIP", "C:\\FILES\\LONGFILENAME.ZIP", true},
  });
}

TEST(MatchWildcard, ArgumentsStayUnchanged) {
  std::string pattern = "*.zip";
  std::string name = "C:\\FILES\\A.ZIP";
  EXPECT_TRUE(matchWildcard(pattern.c_str(), name.c_str()));
  EXPECT_EQ(pattern, "*.zip");
  EXPECT_EQ(name, "C:\\FILES\\A.ZIP");
}

TEST(MatchWildcard, LongNamesStayLinear) {
  // Many near-misses of the run: each star still moves through the name once.
  std::string name(200, 'A');
  name += "B";
  std::string pattern = "*" + std::string(100, 'A') + "B";
  EXPECT_EQ(matchWildcard(pattern.c_str(), name.c_str()), !kDosProfile);
  EXPECT_FALSE(matchWildcard(("*" + std::string(100, 'A') + "C").c_str(), name.c_str()));
}

}  // namespace
