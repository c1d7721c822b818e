// The file list's text rules: descriptions as FILES.BBS and descript.ion
// write them, the list's entry lines, and the names near a miss.
#include "freq/filelist.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Every name's description, by the folded name, sorted.
std::map<std::string, Lines> all(const Descriptions& d) { return {d.byName.begin(), d.byName.end()}; }

// One row serves both readers' tables, because readFilesBbs and readDescriptIon take the same text
// and whole arguments and fill the same Descriptions.
struct DescriptionCase {
  const char* what;
  std::string text;
  // False plays a text cut by the read limit: the reader then goes back to the last LF and drops
  // what stands behind it.
  bool whole;
  // The keys must be written folded (A to Z as a to z), because all() hands back the keys as the
  // readers stored them, not as the text spells them.
  std::map<std::string, Lines> want;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DescriptionCase. Without it a failing case would be printed as the raw bytes of the struct
// instead of its label.
void PrintTo(const DescriptionCase& c, std::ostream* os) { *os << c.what; }

// An empty fixture, needed because a table is bound to a fixture name: with one class for both
// readers, every row would run against both, and the two formats want different results from
// similar text.
class FilesBbs : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(FilesBbs, GivesEachNameItsDescription) {
  const DescriptionCase& c = GetParam();
  Descriptions d;
  readFilesBbs(c.text, c.whole, d);
  // Comparing the entire map, not single lookups, also catches an entry that should not exist,
  // such as one made from an unclosed quote or from text behind a ^Z.
  EXPECT_EQ(all(d), c.want);
}

// The row with 248 'x' has 254 bytes behind the name; the cut to 250 leaves two blanks at the end,
// and trimming after the cut gives 248. In the ^Z row whole is false, yet the entry counts, since
// finding a ^Z sets whole to true. That literal is split after \x1a because a hex escape takes in
// every hex digit that follows, and the 'B' of the next name is one. For a name given twice
// newEntry returns null, so its further lines have nowhere to go and are dropped.
INSTANTIATE_TEST_SUITE_P(
    Texts, FilesBbs,
    ::testing::Values(
        DescriptionCase{"one line each, CR LF and LF",
                        "ALPHA.ZIP  The first\r\nbeta.zip\tThe second\n",
                        true,
                        {{"alpha.zip", {"The first"}}, {"beta.zip", {"The second"}}}},
        DescriptionCase{"further lines behind blanks, with '|', '+' or no marker",
                        "A.ZIP First\r\n            | second\r\n  +third\r\n\tfourth\r\nB.ZIP Other\r\n",
                        true,
                        {{"a.zip", {"First", "second", "third", "fourth"}}, {"b.zip", {"Other"}}}},
        DescriptionCase{"a name alone, then its description on further lines",
                        "A.ZIP\r\n   | only below\r\n",
                        true,
                        {{"a.zip", {"only below"}}}},
        DescriptionCase{"an empty line ends a description; a further line after it belongs to nothing",
                        "A.ZIP First\r\n\r\n   | not of A\r\n",
                        true,
                        {{"a.zip", {"First"}}}},
        DescriptionCase{"any other line ends one too (a comment is read as an entry of its first word), and "
                        "blank lines at the top describe nothing",
                        "  Files of the area\r\nA.ZIP First\r\n--- Utilities ---\r\n   | of the line above\r\n",
                        true,
                        {{"a.zip", {"First"}}, {"---", {"Utilities ---", "of the line above"}}}},
        DescriptionCase{"a name in quotes may hold blanks; an unclosed quote names nothing",
                        "\"two words.zip\"   With a blank\r\n\"open.zip Never closed\r\n",
                        true,
                        {{"two words.zip", {"With a blank"}}}},
        DescriptionCase{"the first of a name given twice counts, in any case, its further lines too",
                        "A.ZIP First\r\n  | more\r\na.zip Second\r\n  | not this\r\n",
                        true,
                        {{"a.zip", {"First", "more"}}}},
        DescriptionCase{"a ^Z ends the text, also one cut by the read limit",
                        "A.ZIP First\r\n\x1a"
                        "B.ZIP After the end\r\n",
                        false,
                        {{"a.zip", {"First"}}}},
        DescriptionCase{"cut by the read limit: the line after the last line end is not read",
                        "A.ZIP First\r\nB.ZIP Cut in th",
                        false,
                        {{"a.zip", {"First"}}}},
        DescriptionCase{"read whole, a last line without its end counts",
                        "A.ZIP First\r\nB.ZIP Last",
                        true,
                        {{"a.zip", {"First"}}, {"b.zip", {"Last"}}}},
        DescriptionCase{"control characters show as '?', a TAB inside as a blank, blanks at the end go",
                        "A.ZIP Bell\x07 and\tTAB \x1b[2J   \r\n",
                        true,
                        {{"a.zip", {"Bell? and TAB ?[2J"}}}},
        DescriptionCase{"a line cut at its limit loses the blanks that the cut leaves at its end",
                        "A.ZIP " + std::string(248, 'x') + "  more\r\n",
                        true,
                        {{"a.zip", {std::string(248, 'x')}}}},
        DescriptionCase{"bytes of 128 and more stay as they are",
                        "\xC4\xC4.ZIP Caf\xE9 \x82\r\n",
                        true,
                        {{"\xC4\xC4.zip", {"Caf\xE9 \x82"}}}},
        DescriptionCase{"empty text", "", true, {}}));

class DescriptIon : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(DescriptIon, GivesEachNameItsDescription) {
  const DescriptionCase& c = GetParam();
  Descriptions d;
  readDescriptIon(c.text, c.whole, d);
  EXPECT_EQ(all(d), c.want);
}

// In these literals "\\n" is a backslash and an 'n', two bytes of the format, not a line end.
// "First\nSecond\n\nFourth" has four pieces, but the empty third adds no line, so three are
// wanted. The same two bytes in C:\new stay text, since no 0x04 0xC2 follows. The literal behind a
// lone \x04 is split because the 'd' and 'a' of "data" would otherwise be read as part of the hex
// escape.
INSTANTIATE_TEST_SUITE_P(
    Texts, DescriptIon,
    ::testing::Values(
        DescriptionCase{"one line each",
                        "readme.txt Read me\r\nA.ZIP An archive\n",
                        true,
                        {{"readme.txt", {"Read me"}}, {"a.zip", {"An archive"}}}},
        DescriptionCase{"several lines: \\n between them and 0x04 0xC2 behind",
                        "a.zip First\\nSecond\\n\\nFourth\x04\xC2\r\n",
                        true,
                        {{"a.zip", {"First", "Second", "Fourth"}}}},
        DescriptionCase{"0x04 alone ends the description: what follows is another program's",
                        "a.zip Only this\x04"
                        "data of another program\\nnot a line\r\n",
                        true,
                        {{"a.zip", {"Only this"}}}},
        DescriptionCase{"without 0x04 0xC2 a \\n is text", "a.zip C:\\new\r\n", true, {{"a.zip", {"C:\\new"}}}},
        DescriptionCase{"a name in quotes; a line that begins with a blank names nothing",
                        "\"long name.txt\" Spaces inside\r\n  continued? no\r\n",
                        true,
                        {{"long name.txt", {"Spaces inside"}}}},
        DescriptionCase{"the first of a name given twice counts",
                        "a.zip First\r\nA.ZIP Second\r\n",
                        true,
                        {{"a.zip", {"First"}}}},
        DescriptionCase{"cut by the read limit", "a.zip First\r\nb.zip Cu", false, {{"a.zip", {"First"}}}}));

// The caps: ten lines of a description at most, 250 bytes of each.
TEST(Descriptions, HoldTenLinesOfAtMost250Bytes) {
  // The 300 bytes go past the width limit, and this first line also takes one of the ten places,
  // which is why the two files end at different line numbers below.
  std::string bbs = "A.ZIP " + std::string(300, 'x') + "\r\n";
  std::string ion = "b.zip ";
  for (int i = 1; i <= 12; ++i) {
    bbs += "  | line " + std::to_string(i) + "\r\n";
    // Each piece ends with the separator, the twelfth too, so an empty piece is left before the
    // marker; it would add nothing even if the limit had not been reached.
    ion += "line " + std::to_string(i) + "\\n";
  }
  // Without 0x04 and 0xC2 behind it the description would be read as a single line, its separators
  // kept as text.
  ion += "\x04\xC2\r\n";
  Descriptions d;
  readFilesBbs(bbs, true, d);
  readDescriptIon(ion, true, d);
  const Lines* a = findDescription(d, "a.zip");
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->size(), kDescriptionLineLimit);
  EXPECT_EQ((*a)[0], std::string(kDescriptionWidth, 'x'));
  EXPECT_EQ(a->back(), "line 9");
  const Lines* b = findDescription(d, "B.ZIP");
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->size(), kDescriptionLineLimit);
  EXPECT_EQ(b->back(), "line 10");
}

// An area with both: FILES.BBS is read first, and its entry counts.
TEST(Descriptions, FilesBbsBeforeDescriptIon) {
  Descriptions d;
  readFilesBbs("A.ZIP From FILES.BBS\r\n", true, d);
  // Both readers fill the same map, and newEntry refuses a key that is already there. The order of
  // the two calls therefore decides which a.zip counts; swapped, the text from descript.ion would
  // stay.
  readDescriptIon("a.zip From descript.ion\r\nb.zip Only here\r\n", true, d);
  EXPECT_EQ(all(d), (std::map<std::string, Lines>{{"a.zip", {"From FILES.BBS"}}, {"b.zip", {"Only here"}}}));
  EXPECT_EQ(findDescription(d, "c.zip"), nullptr);
  // The result points into the Descriptions given, so with a temporary it may be compared with
  // null here but not kept.
  EXPECT_EQ(findDescription(Descriptions(), "a.zip"), nullptr);
}

// The list's lines, byte for byte.
struct EntryCase {
  const char* what;
  std::string name;
  std::int64_t size;
  std::int64_t modified;
  Lines description;
  // Tells a null description from an empty one, which an empty vector alone could not. Both must
  // end the line right behind the date, without the two blanks that come before a description.
  bool described;
  std::string want;
};

void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.what; }

class ListEntry : public ::testing::TestWithParam<EntryCase> {};

TEST_P(ListEntry, IsWrittenSo) {
  const EntryCase& c = GetParam();
  // Text already in the list shows that the entry is appended and leaves what stood there alone.
  std::string out = "before\n";
  appendListEntry(out, c.name, c.size, c.modified, c.described ? &c.description : nullptr);
  EXPECT_EQ(out, "before\n" + c.want);
}

// The columns before a description add up to 12 + 1 + 10 + 1 + 10 + 2 = 36, the number of blanks
// in front of each further line. NODELIST.123 has exactly 12 bytes and gets no padding;
// release-1.2.tar.gz has 18, so a line end and 12 blanks stand in for its column. The size
// 12345678901 has 11 digits and moves the date one place to the right, as padding is added but
// digits are never cut. 978393599 is 978307200 + 86399, the last second of the same UTC day.
INSTANTIATE_TEST_SUITE_P(
    Lines, ListEntry,
    ::testing::Values(
        EntryCase{"an 8.3 name with one line",
                  "ALPHA.ZIP",
                  3003,
                  978307200,
                  {"The first"},
                  true,
                  "ALPHA.ZIP          3003 2001-01-01  The first\n"},
        EntryCase{"several lines, each further one under the first",
                  "a.zip",
                  7,
                  978393599,
                  {"First", "second"},
                  true,
                  "a.zip                 7 2001-01-01  First\n"
                  "                                    second\n"},
        EntryCase{"no description: nothing behind the date",
                  "B.ZIP",
                  0,
                  0,
                  {},
                  false,
                  "B.ZIP                 0 1970-01-01\n"},
        EntryCase{"an empty description is none", "B.ZIP", 0, 0, {}, true, "B.ZIP                 0 1970-01-01\n"},
        EntryCase{"a name of twelve characters fills its column",
                  "NODELIST.123",
                  1234567890,
                  1700000000,
                  {"x"},
                  true,
                  "NODELIST.123 1234567890 2023-11-14  x\n"},
        EntryCase{"a longer name stands alone, its columns on the next line",
                  "release-1.2.tar.gz",
                  42,
                  1700000000,
                  {"New", "and more"},
                  true,
                  "release-1.2.tar.gz\n"
                  "                     42 2023-11-14  New\n"
                  "                                    and more\n"},
        EntryCase{"a size of more than ten digits widens its column",
                  "BIG.ISO",
                  12345678901,
                  1700000000,
                  {},
                  false,
                  "BIG.ISO      12345678901 2023-11-14\n"},
        EntryCase{"a time that cannot be told", "X", 1, -1, {}, false, "X                     1 ----------\n"},
        EntryCase{"odd bytes of a name as they are: high bytes, '%', quotes",
                  "%s\xC4\"'.zip",
                  5,
                  86399,
                  {},
                  false,
                  "%s\xC4\"'.zip             5 1970-01-01\n"}));

TEST(ShownDate, IsTheDateInUtc) {
  EXPECT_EQ(shownDate(0), "1970-01-01");
  // 2000 is a leap year although it is divisible by 100, because it is also divisible by 400.
  EXPECT_EQ(shownDate(951782400), "2000-02-29");
  // The last second that has a date; one more would need a five-digit year, which the ten-byte
  // column cannot hold.
  EXPECT_EQ(shownDate(253402300799), "9999-12-31");
  EXPECT_EQ(shownDate(253402300800), "----------");
  EXPECT_EQ(shownDate(-1), "----------");
}

struct NearCase {
  const char* request;
  const char* name;
  Nearness want;
};

void PrintTo(const NearCase& c, std::ostream* os) { *os << c.request << " ~ " << c.name; }

class Near : public ::testing::TestWithParam<NearCase> {};

TEST_P(Near, IsTold) {
  const NearCase& c = GetParam();
  // The order of the arguments matters: wildcards and an empty stem are looked for in the request
  // alone, so swapping the two can change the answer.
  EXPECT_EQ(nearness(c.request, c.name), c.want);
}

// Equal stems are tested before version digits, so 123.zip and 123.arj are near by extension,
// although a stem of digits leaves an empty key and would end as None. The stem ends at the last
// dot: tool-1.2.tar and tool-1.10.tar both become "tool-..tar" without digits. Extensions are not
// compared, so BINK0102.ARJ is still a version of bink101.zip, and a name equal to the request
// gives Extension. The wildcard test covers the whole request, so alpha.?ip has no near names even
// though its stem is plain.
INSTANTIATE_TEST_SUITE_P(Names, Near,
                         ::testing::Values(NearCase{"nodelist.zip", "NODELIST.130", Nearness::Extension},
                                           NearCase{"nodelist", "nodelist.130", Nearness::Extension},
                                           NearCase{"alpha.zip", "ALPHA.RAR", Nearness::Extension},
                                           NearCase{"alpha.zip", "alpha.zip", Nearness::Extension},
                                           NearCase{"bink101.zip", "bink102.zip", Nearness::Version},
                                           NearCase{"bink101.zip", "BINK0102.ARJ", Nearness::Version},
                                           NearCase{"bink101.zip", "bink.zip", Nearness::Version},
                                           NearCase{"alpha.zip", "alpha3.zip", Nearness::Version},
                                           NearCase{"tool-1.2.tar.gz", "tool-1.10.tar.bz2", Nearness::Version},
                                           NearCase{"bink101.zip", "bonk101.zip", Nearness::None},
                                           NearCase{"alpha.zip", "alphabet.zip", Nearness::None},
                                           NearCase{"alpha.zip", "beta.zip", Nearness::None},
                                           // A stem of digits alone has no version to differ in.
                                           NearCase{"123.zip", "456.zip", Nearness::None},
                                           NearCase{"123.zip", "123.arj", Nearness::Extension},
                                           // A wildcard has no near names.
                                           NearCase{"alpha*.zip", "alpha.rar", Nearness::None},
                                           NearCase{"alpha.?ip", "alpha.rar", Nearness::None},
                                           NearCase{"", "a.zip", Nearness::None},
                                           NearCase{".zip", "a.zip", Nearness::None}));

}  // namespace
