/*
 * Checks the owned string Str, its path variant DosStr, and the splitting and joining of DOS
 * paths. Many tests walk a table: each row builds a fresh object, runs one operation and compares
 * the outcome through show, which keeps null and empty apart. Path rows carry a wide and a narrow
 * result; both rule sets are passed explicitly, and the DosStr tests then call once more with the
 * default, compared with the column kDosProfile selects. Simulated memory shortage is a setting
 * that outlasts the call, so its tests share a fixture that switches it off.
 */
#include "core/str.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/platform.h"

// Found by argument-dependent lookup from inside GoogleTest, so not in the
// unnamed namespace.
bool operator==(const PathParts& a, const PathParts& b) {
  // Part by part, so a cut at the wrong place fails even where the joined text would be the same:
  // ".." as the directory is not equal to the name "." with the extension ".".
  return a.drive == b.drive && a.dir == b.dir && a.name == b.name && a.ext == b.ext;
}

// GoogleTest prints the parts with this when a comparison fails. The quotes make an empty part and
// leading blanks visible.
std::ostream& operator<<(std::ostream& os, const PathParts& p) {
  return os << "{\"" << p.drive << "\", \"" << p.dir << "\", \"" << p.name << "\", \"" << p.ext << "\"}";
}

namespace {

// "<null>" for a null text, so that null and empty stay apart in messages.
std::string show(const char* text) { return text ? "\"" + std::string(text) + "\"" : "<null>"; }
// Takes a DosStr as well, through its base. A plain nullptr still goes to the pointer overload,
// because that conversion ranks before building a Str from it.
std::string show(const Str& s) { return show(s.text()); }

// ---- dupText and the Str basics ----

TEST(DupText, NullAndEmptyStayApart) {
  EXPECT_EQ(dupText(nullptr), nullptr);
  char* empty = dupText("");
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty, "");
  // The caller owns the copy, and since it comes from malloc it goes back through std::free, not
  // delete.
  std::free(empty);

  const char* original = "2:463/68";
  char* copy = dupText(original);
  ASSERT_NE(copy, nullptr);
  // Comparing addresses rules out a dupText that hands back its argument, which the text
  // comparison alone would accept.
  EXPECT_NE(copy, original);
  EXPECT_STREQ(copy, original);
  std::free(copy);
}

TEST(Str, ConstructAndCopyKeepNullAndEmptyApart) {
  Str null;
  Str empty("");
  EXPECT_EQ(null.text(), nullptr);
  ASSERT_NE(empty.text(), nullptr);
  EXPECT_STREQ(empty.text(), "");

  Str nullCopy(null);
  Str emptyCopy(empty);
  EXPECT_EQ(nullCopy.text(), nullptr);
  ASSERT_NE(emptyCopy.text(), nullptr);
  EXPECT_STREQ(emptyCopy.text(), "");

  // A copy owns its own buffer: changing one leaves the other.
  Str a("NETMAIL");
  Str b(a);
  EXPECT_NE(a.text(), b.text());
  b.text()[0] = 'X';
  EXPECT_STREQ(a.text(), "NETMAIL");

  Str c("old");
  // The target starts with a text, so this shows the old content being replaced by an empty one;
  // the next assignment then goes from empty to null.
  c = empty;
  ASSERT_NE(c.text(), nullptr);
  EXPECT_STREQ(c.text(), "");
  c = null;
  EXPECT_EQ(c.text(), nullptr);
}

TEST(Str, AssignToItselfKeepsTheText) {
  Str s("C:\\FILES\\");
  // The address is kept because equal text alone would not tell whether the buffer had been freed
  // and copied anew.
  char* before = s.text();
  s.assign(s);
  EXPECT_EQ(s.text(), before);
  EXPECT_STREQ(s.text(), "C:\\FILES\\");

  // The reference names the same object, so operator= receives itself as the source. Freeing the
  // old text before reading the source would lose it.
  Str& alias = s;
  s = alias;
  EXPECT_STREQ(s.text(), "C:\\FILES\\");

  Str null;
  null.assign(null);
  EXPECT_EQ(null.text(), nullptr);
}

TEST(Str, AssignFromItsOwnTextIsSafe) {
  // The argument lies in the buffer that assign replaces; the copy must be
  // taken before the old buffer goes (the sanitizer build catches a read of
  // freed memory here).
  Str whole("Dir C:\\FILES");
  // text() is a char pointer, so this picks the overload for a text, and the shortcut for the same
  // Str does not apply.
  whole.assign(whole.text());
  EXPECT_STREQ(whole.text(), "Dir C:\\FILES");

  Str tail("Dir C:\\FILES");
  // Skips the four characters "Dir ", so the source starts inside the buffer, not at its
  // beginning. A check for equal pointers would not notice this overlap.
  tail.assign(tail.text() + 4);
  EXPECT_STREQ(tail.text(), "C:\\FILES");
}

TEST(Str, AssignFromTextAndNull) {
  Str s("first");
  s.assign("second");
  EXPECT_STREQ(s.text(), "second");
  // The cast names the text overload outright, as assign also takes a Str, which a null pointer
  // can construct.
  s.assign(static_cast<const char*>(nullptr));
  EXPECT_EQ(s.text(), nullptr);
  s.assign("");
  ASSERT_NE(s.text(), nullptr);
  EXPECT_STREQ(s.text(), "");
}

TEST(Str, Append) {
  struct Case {
    const char* start;
    const char* added;
    const char* want;  // null: the text stays null
  };
  const Case cases[] = {
      {nullptr, "abc", "abc"},  // a null Str becomes a copy of the argument
      {nullptr, "", ""},        // ... the empty one included: not null
      {"abc", "", "abc"},       // appending the empty text changes nothing
      {"", "", ""},
      {"", "abc", "abc"},
      {"C:\\FILES", "\\", "C:\\FILES\\"},
      {"abc", nullptr, "abc"},  // a null argument changes nothing
      {nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    Str s(c.start);
    s.append(c.added);
    // Both sides go through show, so a null result where "" is wanted fails instead of passing as
    // equal.
    EXPECT_EQ(show(s), show(c.want)) << show(c.start) << " + " << show(c.added);
  }
}

TEST(Str, AppendItsOwnText) {
  Str s("ab");
  // Source and target are one buffer: "ab" becomes "abab". The length has to be fixed before
  // writing, since the first appended character overwrites the NUL that ends the source, and the
  // old buffer must stay readable until the copy is made.
  s.append(s.text());
  EXPECT_STREQ(s.text(), "abab");
}

TEST(Str, ConcatLeavesTheFirstUnchanged) {
  Str dir("C:\\FILES\\");
  // Kept to show that concat leaves the buffer of its first argument in place, as well as the text
  // in it.
  char* before = dir.text();
  Str path = Str::concat(dir, "README.TXT");
  EXPECT_STREQ(path.text(), "C:\\FILES\\README.TXT");
  EXPECT_EQ(dir.text(), before);
  EXPECT_STREQ(dir.text(), "C:\\FILES\\");
  EXPECT_NE(path.text(), dir.text());

  // The edge cases of a null or empty side: a null first text gives a copy of the second, two
  // empty texts give an empty one, and only null with null gives null.
  EXPECT_EQ(show(Str::concat(Str(), "A.ZIP")), show("A.ZIP"));
  EXPECT_EQ(show(Str::concat(Str(""), "")), show(""));
  EXPECT_EQ(show(Str::concat(Str("x"), "")), show("x"));
  EXPECT_EQ(show(Str::concat(Str("x"), nullptr)), show("x"));
  EXPECT_EQ(show(Str::concat(Str(), nullptr)), show(nullptr));
}

TEST(Str, Trims) {
  struct Case {
    const char* text;
    const char* right;  // after trimRight
    const char* both;   // after trimRight then trimLeft
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr},
      {"", "", ""},
      {" \t\r\n \n", "", ""},
      {" ", "", ""},
      {"NetMail C:\\MAIL\r\n", "NetMail C:\\MAIL", "NetMail C:\\MAIL"},
      {"\t  Dir  C:\\FILES \t", "\t  Dir  C:\\FILES", "Dir  C:\\FILES"},
      {"a", "a", "a"},
      {"\ta b\n", "\ta b", "a b"},
      {"\fx\v", "\fx\v", "\fx\v"},  // only blank, TAB, CR and LF are trimmed
  };
  for (const Case& c : cases) {
    Str right(c.text);
    // Trimming keeps this address, so trimLeft has to move the remaining characters down to the
    // start of the buffer. Advancing the pointer instead would leave the destructor freeing an
    // address that malloc never returned. For the null row both addresses are null.
    char* buffer = right.text();
    // Comparing addresses shows that the call returns the object itself and not a copy, which the
    // chained call further down relies on.
    EXPECT_EQ(&right.trimRight(), &right);
    EXPECT_EQ(show(right), show(c.right)) << "trimRight of " << show(c.text);
    EXPECT_EQ(right.text(), buffer) << "trimRight works in place";

    Str both(c.text);
    buffer = both.text();
    EXPECT_EQ(&both.trimRight().trimLeft(), &both);
    EXPECT_EQ(show(both), show(c.both)) << "trims of " << show(c.text);
    EXPECT_EQ(both.text(), buffer) << "trims work in place";
  }

  // trimLeft on its own: the two trailing blanks have to survive.
  Str left("  \t\r\nabc  ");
  left.trimLeft();
  EXPECT_STREQ(left.text(), "abc  ");
  // In the table, trimRight has already emptied the all-blank rows before trimLeft sees them. Here
  // trimLeft itself meets nothing but blanks and must stop at the end of the text.
  Str allBlank(" \t ");
  allBlank.trimLeft();
  ASSERT_NE(allBlank.text(), nullptr);
  EXPECT_STREQ(allBlank.text(), "");
}

TEST(Str, CutLeft) {
  struct Case {
    const char* text;
    // Signed, so that the table can hold a negative count; a count beyond the length is an
    // ordinary input too.
    long n;
    const char* want;
  };
  const Case cases[] = {
      {"Dir C:\\FILES", 4, "C:\\FILES"},
      {"abc", 0, "abc"},   // 0 changes nothing
      {"abc", -5, "abc"},  // nor does a negative count
      {"abc", 3, ""},      // the whole length leaves the empty text
      {"abc", 99, ""},
      {"abc", 2, "c"},
      {"", 1, ""},
      {nullptr, 3, nullptr},
  };
  for (const Case& c : cases) {
    Str s(c.text);
    // The same address is expected after the cut: the rest moves to the front, so cutting 4 from
    // "Dir C:\FILES" puts the 'C' where the 'D' was.
    char* buffer = s.text();
    EXPECT_EQ(&s.cutLeft(c.n), &s);
    EXPECT_EQ(show(s), show(c.want)) << "cutLeft(" << c.n << ") of " << show(c.text);
    EXPECT_EQ(s.text(), buffer) << "the buffer is never reallocated";
  }
}

// ---- Exhausted memory ----

class ExhaustedMemory : public ::testing::Test {
 protected:
  // Runs even when an ASSERT has left the test early, so a count that is not used up cannot make
  // allocations fail in a later test.
  void TearDown() override { failNextAllocations(0); }
};

// The loop below arms one failure before each row runs. A row that needs a starting text switches
// the failure off, builds the text and arms it again, so that the allocation that fails is the one
// under test.
TEST_F(ExhaustedMemory, EachOperationGivesItsResultOrEndsTheRun) {
  struct Case {
    const char* what;
    // Returns a std::string because the Str inside the row is destroyed when the row ends, and a
    // pointer to its text would dangle.
    std::function<std::string()> run;  // the resulting text, shown
    // Used by the 16-bit profile only; null stands for a null text and is shown as "<null>".
    const char* dosResult;
  };
  const std::vector<Case> cases = {
      {"dupText", [] { return show(dupText("abc")); }, nullptr},
      {"construct from a text", [] { return show(Str("abc")); }, nullptr},
      {"construct empty", [] { return show(Str("")); }, nullptr},
      {"copy",
       [] {
         failNextAllocations(0);
         Str a("abc");
         failNextAllocations(1);
         return show(Str(a));
       },
       nullptr},
      {"assign frees the old text",
       [] {
         failNextAllocations(0);
         Str s("old");
         failNextAllocations(1);
         // The old text is given up even though no new one can be made: the row expects null, not
         // "old". append, in the next row, behaves the other way.
         s.assign("new");
         return show(s);
       },
       nullptr},
      {"append keeps the old text",
       [] {
         failNextAllocations(0);
         Str s("old");
         failNextAllocations(1);
         s.append("new");
         return show(s);
       },
       "old"},
      {"append to null",
       [] {
         // A null Str needs no allocation, so the failure armed by the loop is still waiting for
         // append and need not be set again.
         Str s;
         s.append("new");
         return show(s);
       },
       nullptr},
      {"concat gives null, never the tail alone",
       [] {
         failNextAllocations(0);
         Str dir("C:\\FILES\\");
         failNextAllocations(1);
         // A result of "README.TXT" alone would be a valid path to a different place, which is
         // worse for a caller than a null it can test for.
         return show(Str::concat(dir, "README.TXT"));
       },
       nullptr},
      {"addDirSeparator keeps the text",
       [] {
         failNextAllocations(0);
         DosStr dir("NETMAIL");
         failNextAllocations(1);
         dir.addDirSeparator(PathStyle::Posix);
         return show(dir);
       },
       "NETMAIL"},
      {"addDirSeparator of empty",
       [] {
         failNextAllocations(0);
         DosStr dir("");
         failNextAllocations(1);
         // Unlike "NETMAIL" in the row before, an empty text does not survive the failure: null is
         // expected here, not "".
         dir.addDirSeparator(PathStyle::Posix);
         return show(dir);
       },
       nullptr},
      {"setExtension",
       [] {
         failNextAllocations(0);
         DosStr path("C:\\FIDO\\QUAYMARK.EXE");
         failNextAllocations(1);
         // The path is not kept when memory is short: null is expected, neither the old name nor
         // one without its extension.
         path.setExtension("CFG");
         return show(path);
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each build checks only the behaviour of its own profile, since a build has one or the other.
    if constexpr (kDosProfile) {
      failNextAllocations(1);
      EXPECT_EQ(c.run(), show(c.dosResult));
      failNextAllocations(0);
    } else {
      // The 32-bit profile ends abnormally; its message goes to standard
      // output, which the death test reads through standard error.
      auto dieOnAllocation = [&c] {
        // Text still buffered for standard output would otherwise come out after the switch, ahead
        // of the message, and the pattern below is anchored to the start.
        std::fflush(stdout);
        // EXPECT_DEATH runs the lambda in a child process, so neither the redirected output nor
        // the armed failure reaches the tests that follow.
        dup2(STDERR_FILENO, STDOUT_FILENO);
        failNextAllocations(1);
        c.run();
      };
      EXPECT_DEATH(dieOnAllocation(), "^Out of memory\n");
    }
  }
}

TEST_F(ExhaustedMemory, OnlyTheGivenNumberOfAllocationsFail) {
  // The skip leaves the test here, so the calls below, which expect null results, do not run in
  // the profile that would abort on them.
  if constexpr (!kDosProfile) GTEST_SKIP() << "the 32-bit profile never returns a failed allocation";
  failNextAllocations(2);
  char* first = dupText("a");
  char* second = dupText("b");
  char* third = dupText("c");
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(second, nullptr);
  ASSERT_NE(third, nullptr);
  EXPECT_STREQ(third, "c");
  std::free(third);
  // A null text needs no allocation and uses none up.
  failNextAllocations(1);
  EXPECT_EQ(dupText(nullptr), nullptr);
  // Still fails because the null call before it left the count at one; had that call used it up,
  // this would return a copy.
  EXPECT_EQ(dupText("d"), nullptr);
}

// ---- Path components ----

struct SplitCase {
  // Some rows point into the strings built at the top of the test, so those must outlive the
  // table.
  const char* path;
  PathParts wide;
  PathParts narrow;
};

TEST(SplitPath, ComponentsUnderBothRules) {
  const std::string longName(300, 'N');
  // 70 characters: a separator, 68 letters and a separator. With "A.TXT" the path has 75, within
  // the narrow limit of 80, so name and extension are still found while the directory is cut to 65
  // and loses its last separator.
  const std::string dir70 = "\\" + std::string(68, 'D') + "\\";
  const std::string path70 = dir70 + "A.TXT";
  // 304 characters. The first 260 are all 'N', so the dot is never reached and the extension stays
  // empty under both rules.
  const std::string longPath = longName + ".TXT";
  const std::vector<SplitCase> cases = {
      {"C:\\FIDO\\QUAYMARK.EXE", {"C:", "\\FIDO\\", "QUAYMARK", ".EXE"}, {"C:", "\\FIDO\\", "QUAYMARK", ".EXE"}},
      {"/srv/fido/quaymark", {"", "/srv/fido/", "quaymark", ""}, {"", "/srv/fido/", "quaymark", ""}},
      {"/srv/fido.d/quaymark", {"", "/srv/fido.d/", "quaymark", ""}, {"", "/srv/fido.d/", "quaymark", ""}},
      {"README.TXT", {"", "", "README", ".TXT"}, {"", "", "README", ".TXT"}},
      {"C:README", {"C:", "", "README", ""}, {"C:", "", "README", ""}},
      {"C:", {"C:", "", "", ""}, {"C:", "", "", ""}},
      {"C:\\FILES\\", {"C:", "\\FILES\\", "", ""}, {"C:", "\\FILES\\", "", ""}},
      {"a\\b/c", {"", "a\\b/", "c", ""}, {"", "a\\b/", "c", ""}},
      {"A.B.TXT", {"", "", "A.B", ".TXT"}, {"", "", "A.B", ".TXT"}},
      {"A.", {"", "", "A", "."}, {"", "", "A", "."}},
      {".profile", {"", "", "", ".profile"}, {"", "", "", ".pro"}},
      {"*.?IP", {"", "", "*", ".?IP"}, {"", "", "*", ".?IP"}},
      // A last component of one or two dots is directory as a whole.
      {".", {"", ".", "", ""}, {"", ".", "", ""}},
      {"..", {"", "..", "", ""}, {"", "..", "", ""}},
      {"C:\\FIDO\\..", {"C:", "\\FIDO\\..", "", ""}, {"C:", "\\FIDO\\..", "", ""}},
      {"FIDO/.", {"", "FIDO/.", "", ""}, {"", "FIDO/.", "", ""}},
      {"FIDO/...", {"", "FIDO/", "..", "."}, {"", "FIDO/", "..", "."}},
      // The narrow rules skip leading blanks and cut to 8.3.
      {"  C:\\A.TXT", {"", "  C:\\", "A", ".TXT"}, {"C:", "\\", "A", ".TXT"}},
      {"C:\\FILES\\LONGFILENAME.TEXT",
       {"C:", "\\FILES\\", "LONGFILENAME", ".TEXT"},
       {"C:", "\\FILES\\", "LONGFILE", ".TEX"}},
      {path70.c_str(), {"", dir70, "A", ".TXT"}, {"", dir70.substr(0, 65), "A", ".TXT"}},
      // Only the first 260 (or 80) characters take part; components are cut
      // to 255 (or 8).
      {longPath.c_str(), {"", "", longName.substr(0, 255), ""}, {"", "", longName.substr(0, 8), ""}},
      {"", {}, {}},
      {nullptr, {}, {}},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(splitPath(c.path, SplitRules::Wide), c.wide) << "wide: " << show(c.path);
    EXPECT_EQ(splitPath(c.path, SplitRules::Narrow), c.narrow) << "narrow: " << show(c.path);
  }
}

TEST(SplitPath, TextLimit) {
  // 250 characters of directory, then a name: the name is cut where the
  // 260 characters end; under the narrow rules the text ends at 80.
  const std::string dir = std::string(249, 'D') + "/";
  const std::string path = dir + "ABCDEFGHIJKLMNOP.TXT";
  // The directory takes 250 of the 260 characters, which leaves ten for the name, "ABCDEFGHIJ";
  // the extension lies beyond the limit.
  EXPECT_EQ(splitPath(path.c_str(), SplitRules::Wide), (PathParts{"", dir, "ABCDEFGHIJ", ""}));
  const std::string narrowDir = "\\" + std::string(60, 'D') + "\\";
  const std::string narrowPath = narrowDir + std::string(30, 'N') + ".TXT";
  // The directory has 62 characters, so 18 of the 30 'N' fall within the first 80 and are then cut
  // to 8. The extension starts after character 92 and is not seen.
  EXPECT_EQ(splitPath(narrowPath.c_str(), SplitRules::Narrow),
            (PathParts{"", narrowDir, std::string(8, 'N'), ""}));
  EXPECT_EQ(splitPath(narrowPath.c_str(), SplitRules::Wide),
            (PathParts{"", narrowDir, std::string(30, 'N'), ".TXT"}));
}

// What splitPath would cut unseen: the whole text beyond its limit, or in
// the wide rules a name or extension beyond 255 characters.
TEST(SplitPath, KeepsNameTellsACutName) {
  // The longest name the wide rules keep. Rows around it test both limits: "C:\F\" adds 5 for
  // exactly 260 and passes, "C:\FILES\" adds 9 for 264 and fails, while "C:" with 256 letters is
  // only 258 long but fails on the name. An extension counts with its dot, so a dot and 255
  // letters are one too many.
  const std::string stars = std::string(255, '*');
  const struct {
    std::string path;
    bool wide;
    bool narrow;
  } cases[] = {
      {"README.TXT", true, true},
      {"LONGFILENAME.TEXT", true, true},  // 8.3 is how DOS reads it
      {stars, true, false},
      {stars + "x", false, false},
      {"C:\\F\\" + stars, true, false},
      {"C:\\FILES\\" + stars, false, false},
      {"C:" + std::string(256, 'n'), false, false},
      {std::string(255, 'n') + ".zip", true, false},
      {"a." + std::string(255, 'e'), false, false},
      {"a" + std::string(254, 'e'), true, false},
      {std::string(240, 'D') + "/" + std::string(19, 'n'), true, false},
      {std::string(240, 'D') + "/" + std::string(20, 'n'), false, false},
      {std::string(80, '*'), true, true},
      {std::string(81, '*'), true, false},
      {"", true, true},
  };
  for (const auto& c : cases) {
    // The message gives the length and not the path, as the rows differ mainly in length.
    EXPECT_EQ(splitKeepsName(c.path.c_str(), SplitRules::Wide), c.wide) << c.path.size();
    EXPECT_EQ(splitKeepsName(c.path.c_str(), SplitRules::Narrow), c.narrow) << c.path.size();
  }
  EXPECT_TRUE(splitKeepsName(nullptr));
}

TEST(SplitPath, DefaultFollowsTheProfile) {
  EXPECT_EQ(kProfileSplitRules, kDosProfile ? SplitRules::Narrow : SplitRules::Wide);
  // The leading blank and the long name give different parts under the two rules, so a wrong
  // default cannot go unnoticed.
  const char* path = " C:\\FILES\\LONGFILENAME.TEXT";
  EXPECT_EQ(splitPath(path), splitPath(path, kProfileSplitRules));
}

TEST(JoinPath, Components) {
  struct Case {
    PathParts parts;
    const char* want;
  };
  const std::vector<Case> cases = {
      {{"C:", "\\FIDO\\", "QUAYMARK", ".CFG"}, "C:\\FIDO\\QUAYMARK.CFG"},
      {{"C:", "\\FIDO", "QUAYMARK", "CFG"}, "C:\\FIDO\\QUAYMARK.CFG"},  // '\' and '.' supplied
      {{"", "/srv/fido/", "quaymark", ".CFG"}, "/srv/fido/quaymark.CFG"},
      {{"Dx", "", "A", ""}, "D:A"},  // only the drive's first character
      {{"", "", "", ""}, ""},
      {{"", "FILES/", "", ""}, "FILES/"},
      {{"", "..", "", ".CFG"}, "..\\.CFG"},
  };
  for (const Case& c : cases) {
    // Both rules share one expected text, because these rows are all shorter than the narrow limit
    // checked below.
    EXPECT_EQ(joinPath(c.parts, SplitRules::Wide), c.want) << c.parts;
    EXPECT_EQ(joinPath(c.parts, SplitRules::Narrow), c.want) << c.parts;
  }
  // Narrow: a joined path holds at most 79 characters.
  const PathParts longParts{"C:", "\\" + std::string(70, 'D') + "\\", "QUAYMARK", ".CFG"};
  // 86 characters. The first 79 are "C:\", the 70 letters, a separator and "QUAYM", so the narrow
  // join cuts inside the name.
  const std::string full = "C:\\" + std::string(70, 'D') + "\\QUAYMARK.CFG";
  EXPECT_EQ(joinPath(longParts, SplitRules::Wide), full);
  EXPECT_EQ(joinPath(longParts, SplitRules::Narrow), full.substr(0, 79));
}

TEST(DosStr, SetExtension) {
  struct Case {
    const char* path;
    const char* ext;
    const char* wide;
    const char* narrow;
  };
  const std::string longDir = "/" + std::string(75, 'd') + "/";
  const std::string longPath = longDir + "quaymark";
  const std::string longWide = longPath + ".CFG";
  // Narrow: only 80 characters take part, so the name is "qua", and the
  // directory is cut to 65, which loses its separator: the join puts a '\'.
  const std::string longNarrow = longDir.substr(0, 65) + "\\qua.CFG";
  // The narrow column shows that the whole path is split and joined again, not just its end
  // replaced: "quaymark-dos" comes back as "quaymark.CFG". In "A.B.EXE" only the part from the
  // last dot is exchanged.
  const Case cases[] = {
      {"C:\\FIDO\\QUAYMARK.EXE", "CFG", "C:\\FIDO\\QUAYMARK.CFG", "C:\\FIDO\\QUAYMARK.CFG"},
      {"C:\\FIDO\\QUAYMARK.EXE", ".CFG", "C:\\FIDO\\QUAYMARK.CFG", "C:\\FIDO\\QUAYMARK.CFG"},
      {"C:\\FIDO\\QUAYMARK", "CFG", "C:\\FIDO\\QUAYMARK.CFG", "C:\\FIDO\\QUAYMARK.CFG"},
      {"/srv/fido/quaymark", "CFG", "/srv/fido/quaymark.CFG", "/srv/fido/quaymark.CFG"},
      {"/srv/fido.d/quaymark", "CFG", "/srv/fido.d/quaymark.CFG", "/srv/fido.d/quaymark.CFG"},
      {"quaymark-dos", "CFG", "quaymark-dos.CFG", "quaymark.CFG"},
      {"A.B.EXE", "CFG", "A.B.CFG", "A.B.CFG"},
      {"C:\\FIDO\\QUAYMARK.EXE", nullptr, "C:\\FIDO\\QUAYMARK.EXE", "C:\\FIDO\\QUAYMARK.EXE"},
      {longPath.c_str(), "CFG", longWide.c_str(), longNarrow.c_str()},
      {nullptr, "CFG", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    DosStr wide(c.path);
    EXPECT_EQ(&wide.setExtension(c.ext, SplitRules::Wide), &wide);
    EXPECT_EQ(show(wide), show(c.wide)) << "wide: " << show(c.path) << " + " << show(c.ext);
    DosStr narrow(c.path);
    narrow.setExtension(c.ext, SplitRules::Narrow);
    EXPECT_EQ(show(narrow), show(c.narrow)) << "narrow: " << show(c.path) << " + " << show(c.ext);

    // Leaves the rules out, so the default argument has to produce the column of the profile being
    // built.
    DosStr byProfile(c.path);
    byProfile.setExtension(c.ext);
    EXPECT_EQ(show(byProfile), show(kDosProfile ? c.narrow : c.wide)) << "profile: " << show(c.path);
  }
}

TEST(DosStr, ToFileName) {
  struct Case {
    const char* path;
    const char* wide;
    const char* narrow;
  };
  // A path with no last component gives "", not null: one that ends in a separator, a bare drive,
  // and "FILES\..", whose two dots count as directory.
  const Case cases[] = {
      {"C:\\FILES\\README.TXT", "README.TXT", "README.TXT"},
      {"README.TXT", "README.TXT", "README.TXT"},
      {"C:README", "README", "README"},
      {"/srv/files/a.zip", "a.zip", "a.zip"},
      {"C:/FILES\\Readme.Txt", "Readme.Txt", "Readme.Txt"},
      {"C:\\FILES\\", "", ""},  // a path ending in a separator
      {"files/", "", ""},
      {"C:", "", ""},
      {"FILES\\..", "", ""},
      {"", "", ""},
      {"  A.TXT", "  A.TXT", "A.TXT"},
      {"C:\\FILES\\LONGFILENAME.TEXT", "LONGFILENAME.TEXT", "LONGFILE.TEX"},
      {"*.ZIP", "*.ZIP", "*.ZIP"},
      {nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    DosStr wide(c.path);
    char* buffer = wide.text();
    EXPECT_EQ(&wide.toFileName(SplitRules::Wide), &wide);
    EXPECT_EQ(show(wide), show(c.wide)) << "wide: " << show(c.path);
    // The file name is a piece of the path and never longer, so it fits the buffer already there.
    EXPECT_EQ(wide.text(), buffer) << "toFileName works in the text's own buffer";
    DosStr narrow(c.path);
    narrow.toFileName(SplitRules::Narrow);
    EXPECT_EQ(show(narrow), show(c.narrow)) << "narrow: " << show(c.path);
    DosStr byProfile(c.path);
    byProfile.toFileName();
    EXPECT_EQ(show(byProfile), show(kDosProfile ? c.narrow : c.wide)) << "profile: " << show(c.path);
  }
}

TEST(DosStr, AddDirSeparator) {
  struct Case {
    const char* dir;
    const char* posix;
    const char* windows;
  };
  // '/' ends a directory only in the POSIX style, so "/" becomes "/\" in the Windows style. "C:"
  // stays as it is in both, since "C:\" would mean the root and not the current directory of the
  // drive. A single blank is text like any other and gets a separator.
  const Case cases[] = {
      {nullptr, "/", "\\"},
      {"", "/", "\\"},
      {"C:", "C:", "C:"},
      {"C:\\FILES\\", "C:\\FILES\\", "C:\\FILES\\"},
      {"C:\\FILES", "C:\\FILES/", "C:\\FILES\\"},
      {"C:/FILES/", "C:/FILES/", "C:/FILES/\\"},
      {"netmail\\", "netmail\\", "netmail\\"},
      {"netmail", "netmail/", "netmail\\"},
      {"/var/spool/fido/", "/var/spool/fido/", "/var/spool/fido/\\"},
      {"/", "/", "/\\"},
      {"\\", "\\", "\\"},
      {" ", " /", " \\"},
  };
  for (const Case& c : cases) {
    DosStr posix(c.dir);
    EXPECT_EQ(&posix.addDirSeparator(PathStyle::Posix), &posix);
    EXPECT_EQ(show(posix), show(c.posix)) << "posix: " << show(c.dir);
    DosStr windows(c.dir);
    windows.addDirSeparator(PathStyle::Windows);
    EXPECT_EQ(show(windows), show(c.windows)) << "windows: " << show(c.dir);

    DosStr host(c.dir);
    host.addDirSeparator();
    EXPECT_EQ(show(host), show(platform::kWindowsHost ? c.windows : c.posix)) << "host: " << show(c.dir);

    // The same rule on a std::string, for the paths that are no DosStr.
    EXPECT_EQ(dirPrefix(c.dir, PathStyle::Posix), c.posix) << "posix: " << show(c.dir);
    EXPECT_EQ(dirPrefix(c.dir, PathStyle::Windows), c.windows) << "windows: " << show(c.dir);
  }
}

TEST(DosStr, HostPathStyleFollowsThePlatform) {
  EXPECT_EQ(hostPathStyle(), platform::kWindowsHost ? PathStyle::Windows : PathStyle::Posix);
  DosStr empty("");
  empty.addDirSeparator();
  // Starting from the empty text, the result is the separator alone, so it can be compared with
  // the platform's character made into a string of length one.
  EXPECT_EQ(show(empty), show(std::string(1, platform::kDirSeparator).c_str()));
}

TEST(DosStr, CopiesStayDosStr) {
  DosStr a("C:\\FILES\\README.TXT");
  DosStr b(a);
  // Works in b's own buffer; if the copy shared it, a would change too and both destructors would
  // free the same memory.
  b.toFileName(SplitRules::Wide);
  EXPECT_STREQ(a.text(), "C:\\FILES\\README.TXT");
  EXPECT_STREQ(b.text(), "README.TXT");
  a = b;
  EXPECT_STREQ(a.text(), "README.TXT");
  // After the assignment the texts are equal but the buffers must still be separate, for the same
  // reason.
  EXPECT_NE(a.text(), b.text());
}

}  // namespace
