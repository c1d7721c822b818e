#include "core/ascii.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Only A to Z and a to z have a second case: the letters' neighbours ('@',
// '[', '`', '{') and every byte of 128 and more (0xC4 and 0xE4 are an upper
// and a lower case letter in the Latin code pages) equal only themselves.
TEST(Ascii, OnlyTheTwentySixLettersFold) {
  for (int i = 0; i < 256; ++i) {
    const char c = static_cast<char>(i);
    const bool upper = i >= 'A' && i <= 'Z';
    const bool lower = i >= 'a' && i <= 'z';
    EXPECT_EQ(isAsciiLetter(c), upper || lower) << i;
    EXPECT_EQ(asciiLower(c), upper ? static_cast<char>(i + 32) : c) << i;
    EXPECT_EQ(asciiUpper(c), lower ? static_cast<char>(i - 32) : c) << i;
    for (int j = 0; j < 256; ++j) {
      const char d = static_cast<char>(j);
      const bool same = i == j || ((upper || lower) && (i ^ j) == 32);
      ASSERT_EQ(sameCharNoCase(c, d), same) << i << " " << j;
    }
  }
}

TEST(Ascii, WholeTextsAndPrefixes) {
  EXPECT_TRUE(equalsNoCase("README.txt", "readme.TXT"));
  EXPECT_FALSE(equalsNoCase("README", "README.TXT"));
  EXPECT_FALSE(equalsNoCase("\xC4.ZIP", "\xE4.zip"));
  EXPECT_TRUE(equalsNoCase(nullptr, nullptr));
  EXPECT_FALSE(equalsNoCase(nullptr, ""));

  const struct {
    const char* text;
    const char* prefix;
    bool starts;
  } cases[] = {
      {"count 10", "Count ", true},   {"COUNT 10", "Count ", true}, {"Count", "Count ", false},
      {"Counts 10", "Count ", false}, {"Public", "Public", true},   {"[ount 1", "{ount ", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(startsWithNoCase(c.text, std::strlen(c.text), c.prefix, std::strlen(c.prefix)), c.starts)
        << c.text << " / " << c.prefix;
  }
}

}  // namespace
