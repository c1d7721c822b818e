// The shared text rules: control characters by purpose, the line reader and
// the word splitter.
#include "core/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ControlCharacters, EachPurposeHasItsOutcome) {
  struct Case {
    std::string text;
    std::string shown;   // for a person: every control character as '?'
    std::string logged;  // for the log: TAB and the last line end kept
    bool holds;
  };
  const Case cases[] = {
      {"a.zip", "a.zip", "a.zip", false},
      {"a\rb", "a?b", "a?b", true},
      {"x\n= Send /etc/shadow\n", "x?= Send /etc/shadow?", "x?= Send /etc/shadow\n", true},
      {"tab\there", "tab?here", "tab\there", true},
      {std::string("nul\0x", 5), "nul?x", "nul?x", true},
      {"del\x7F", "del?", "del?", true},
      {"\xC4\xC4", "\xC4\xC4", "\xC4\xC4", false},
      {"", "", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shownText(c.text), c.shown) << c.text;
    EXPECT_EQ(logLineText(c.text), c.logged) << c.text;
    EXPECT_EQ(holdsControl(c.text), c.holds) << c.text;
  }
}

TEST(ControlCharacters, OneNameHasNoBlankAndNoControl) {
  EXPECT_TRUE(readsAsOneName("a.zip"));
  EXPECT_TRUE(readsAsOneName(""));
  EXPECT_TRUE(readsAsOneName(nullptr));
  EXPECT_FALSE(readsAsOneName("x \\etc\\passwd"));
  EXPECT_FALSE(readsAsOneName("t\tab"));
  EXPECT_FALSE(readsAsOneName("a\x7F"));
}

TEST(LineReader, SplitsOnLfAndCrLfAndJoinsBack) {
  struct Case {
    std::string text;
    std::vector<TextLine> lines;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"", {}, {}},
      {"a", {{"a", ""}}, {"a"}},
      {"a\r\nb", {{"a", "\r\n"}, {"b", ""}}, {"a", "b"}},
      {"a\nb\n", {{"a", "\n"}, {"b", "\n"}}, {"a", "b"}},
      {"\n\n", {{"", "\n"}, {"", "\n"}}, {"", ""}},
      // One CR before the LF belongs to the end; a CR last in the text is
      // its line's end for lineTexts only.
      {"a\r\r\nb\r", {{"a\r", "\r\n"}, {"b\r", ""}}, {"a\r", "b"}},
  };
  for (const Case& c : cases) {
    const std::vector<TextLine> got = splitLines(c.text);
    ASSERT_EQ(got.size(), c.lines.size()) << c.text;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].text, c.lines[i].text) << c.text;
      EXPECT_EQ(got[i].end, c.lines[i].end) << c.text;
    }
    EXPECT_EQ(joinLines(got), c.text);
    EXPECT_EQ(lineTexts(c.text), c.texts) << c.text;
  }
}

TEST(WordSplitter, BlanksOrWhiteSpaceAsTheInputSkipsIt) {
  using Words = std::vector<std::string>;
  EXPECT_EQ(splitWords("  A.ZIP\tB.ZIP ", WordSpace::Blanks), (Words{"A.ZIP", "B.ZIP"}));
  EXPECT_EQ(splitWords("a\rb\vc\fd\ne", WordSpace::Blanks), (Words{"a\rb\vc\fd\ne"}));
  EXPECT_EQ(splitWords("a\rb\vc\fd\ne", WordSpace::Scan), (Words{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(splitWords("", WordSpace::Scan), Words{});
  EXPECT_EQ(splitWords(" \t ", WordSpace::Blanks), Words{});

  // nextWord stops behind the word it read, within the end given.
  const char text[] = " one two";
  std::size_t at = 0;
  std::string word;
  ASSERT_TRUE(nextWord(text, 7, at, WordSpace::Scan, word));
  EXPECT_EQ(word, "one");
  EXPECT_EQ(at, 4u);
  ASSERT_TRUE(nextWord(text, 7, at, WordSpace::Scan, word));
  EXPECT_EQ(word, "tw");
  EXPECT_FALSE(nextWord(text, 7, at, WordSpace::Scan, word));
}

TEST(LineEnds, TheStylesTextFilesEndLinesSo) {
  EXPECT_STREQ(textLineEnd(PathStyle::Posix), "\n");
  EXPECT_STREQ(textLineEnd(PathStyle::Windows), "\r\n");
}

}  // namespace
