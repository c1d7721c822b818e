// Reading the configuration into the run state, in process: each case
// writes a configuration file, reads it and looks at the run state and at
// what went to standard output.
#include "manager/config.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "manager/request.h"
#include "manager/runstate.h"
#include "platform/platform.h"
#include "tests/support/support.h"

using testing_support::fileExists;
using testing_support::readFile;
using testing_support::ScopedTempDir;
using testing_support::textLines;
using testing_support::writeFile;

namespace {

// The platform's directory separator, used to build expected area paths: a directory value gets it
// appended unless it already ends in a colon or a separator, so "files" is expected as "files" +
// kSep while "C:" stays as it is. It is a string and not a char because "files" + a char would be
// pointer arithmetic.
const std::string kSep(1, platform::kDirSeparator);

// The reader fills the global run, which outlives a case, so it is put back to its start values
// before and after each one. Reading does not reset it: a case that reads twice must call
// resetRunState in between, or the second reading adds to what the first one left.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { resetRunState(); }
  void TearDown() override { resetRunState(); }

  // Reads text as the configuration, opening its log with openLog; out
  // holds what went to standard output.
  bool read(const std::string& text, const LogOpenFn& openLog = openLogForAppending) {
    return readWith(text, [&openLog](std::FILE* config) { return readConfiguration(config, openLog); });
  }
  // Reads text as the configuration with reader.
  bool readWith(const std::string& text, const std::function<bool(std::FILE*)>& reader) {
    // A second reading in the same case writes the same path again, so the file holds just the
    // latest text.
    const std::string path = dir.file("quaymark.cfg");
    writeFile(path, text);
    std::FILE* config = std::fopen(path.c_str(), "r");
    // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and cannot stand
    // in a function that returns bool. The check below therefore leaves by hand.
    EXPECT_NE(config, nullptr);
    if (!config) return false;
    // Capturing covers the reader's call alone, so out holds nothing printed by the test itself.
    // gtest allows one capture at a time, so GetCapturedStdout has to end this one before another
    // reading starts.
    testing::internal::CaptureStdout();
    const bool ok = reader(config);
    out = testing::internal::GetCapturedStdout();
    std::fclose(config);
    return ok;
  }

  // Copies the paths in list order, so that one comparison with a vector checks number, order and
  // content together.
  std::vector<std::string> areaPaths() const {
    std::vector<std::string> paths;
    for (const AreaEntry& a : run.areaList) paths.push_back(a.path);
    return paths;
  }
  std::vector<AreaKind> areaKinds() const {
    std::vector<AreaKind> kinds;
    for (const AreaEntry& a : run.areaList) kinds.push_back(a.kind);
    return kinds;
  }
  // An int, so that comparing it with plain literals such as 3 does not mix signed and unsigned
  // values.
  static int nodeCount() { return static_cast<int>(run.nodeList.size()); }
  // Closes the log that the reading opened.
  static void closeRunLog() {
    // Closing also flushes, so a case that wants to look at the log's content calls this first.
    // The pointer is cleared so that the closed stream is not used or closed again.
    if (run.logFile) std::fclose(run.logFile);
    run.logFile = nullptr;
  }

  // gtest builds a new fixture object for each case, so file names such as quaymark.log can be
  // used again in other cases without meeting an old file.
  ScopedTempDir dir;
  std::string out;
};

TEST_F(ConfigTest, EmptyConfigurationKeepsTheStartValues) {
  // Both comment marks, an empty line and lines of nothing but blanks or a tab: none of them may
  // set a value or be reported as an invalid string.
  ASSERT_TRUE(read("# nothing but comments\n\n   \n; and more\n\t\n"));
  EXPECT_EQ(out, "");
  EXPECT_TRUE(run.ownAddress.hasWildcard());
  EXPECT_FALSE(run.netmailDir);
  EXPECT_EQ(run.logFile, nullptr);
  EXPECT_EQ(run.fromName, "Quaymark");
  EXPECT_EQ(run.countLimit, 10);
  EXPECT_EQ(run.sizeLimit, 500000);
  EXPECT_EQ(run.pubCountLimit, 5);
  EXPECT_EQ(run.pubSizeLimit, 200000);
  EXPECT_FALSE(run.publicAllowed);
  EXPECT_TRUE(run.nodeList.empty());
  EXPECT_TRUE(run.areaList.empty());
  EXPECT_TRUE(run.aliasList.empty());
}

TEST_F(ConfigTest, FullConfigurationFillsTheRunState) {
  const std::string log = dir.file("quaymark.log");
  ASSERT_TRUE(
      read("Address 2:463/1.5\n"
           "NetMail netmail\\\n"
           "Log " +
           log +
           "\n"
           "Name Joe Sysop\n"
           "Node 2:463/68 Secret CP\n"
           "Count 12\nSize 1000\nPubCount 3\nPubSize 400\n"
           "Public\n"
           "Dir files\nSDir secure\nLDir locked\n"
           "Alias list nodelist.zip\n"));
  EXPECT_EQ(out, "");
  EXPECT_EQ(run.ownAddress, FidoAddress("2:463/1.5"));
  ASSERT_TRUE(run.netmailDir);
  EXPECT_STREQ(run.netmailDir->c_str(), "netmail\\");  // kept as written
  EXPECT_NE(run.logFile, nullptr);
  EXPECT_TRUE(fileExists(log));
  EXPECT_EQ(run.fromName, "Joe Sysop");
  ASSERT_EQ(nodeCount(), 1);
  EXPECT_EQ(run.nodeList[0].address, FidoAddress("2:463/68"));
  EXPECT_EQ(run.nodeList[0].password, "Secret");
  EXPECT_EQ(run.countLimit, 12);
  EXPECT_EQ(run.sizeLimit, 1000);
  EXPECT_EQ(run.pubCountLimit, 3);
  EXPECT_EQ(run.pubSizeLimit, 400);
  EXPECT_TRUE(run.publicAllowed);
  // Dir, SDir and LDir lines go into one list in the order of the configuration; the kind tells
  // them apart, so paths and kinds are compared as two parallel vectors.
  EXPECT_EQ(areaPaths(), (std::vector<std::string>{"files" + kSep, "secure" + kSep, "locked" + kSep}));
  EXPECT_EQ(areaKinds(), (std::vector<AreaKind>{AreaKind::Dir, AreaKind::SDir, AreaKind::LDir}));
  // An ASSERT, because indexing an empty list in the next lines would be undefined behaviour; a
  // failed EXPECT would carry on into it.
  ASSERT_FALSE(run.aliasList.empty());
  EXPECT_EQ(run.aliasList[0].name, "list");
  EXPECT_EQ(run.aliasList[0].target, "nodelist.zip");
}

// Every fatal line, with its message exactly; the lines after it are not read.
struct FatalCase {
  // Given without its line end, which the test adds; message does include the newline that ends
  // the printed text.
  const char* line;
  const char* message;
};

class ConfigFatalTest : public ConfigTest, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(ConfigFatalTest, PrintsItsMessageAndStops) {
  const FatalCase& c = GetParam();
  const std::string log = dir.file("after.log");
  // The faulty line stands between a good one and two whose effect would show: if reading went on,
  // NetMail would set netmailDir, and Log would create after.log and set logFile.
  EXPECT_FALSE(read(std::string("Address 2:463/1\n") + c.line + "\nNetMail netmail\nLog " + log + "\n"));
  EXPECT_EQ(out, c.message);
  EXPECT_FALSE(run.netmailDir);
  EXPECT_EQ(run.logFile, nullptr);
  EXPECT_FALSE(fileExists(log));
}

// The lines and their messages.
std::vector<FatalCase> fatalCases() {
  // A missing value is reported as an invalid string, with outer blanks trimmed and a tab shown as
  // a blank ("Frobnicate\t3" gives "Frobnicate 3"). Node messages end at the address, which keeps
  // the password out, and a point of 0 is dropped: 2:463/68.0 prints as 2:463/68, but 2:463/68.3
  // stays. Numbers must start with an optional sign and digits, so "+ 3" fails, and must fit 32
  // bits: 2147483648 is one above the highest value and -2147483649 one below the lowest.
  return {
      {"Count=10", "Invalid string \"Count=10\"\n"},
      {"Count", "Invalid string \"Count\"\n"},
      {"  Count   \t ", "Invalid string \"Count\"\n"},
      {"Directory files", "Invalid string \"Directory files\"\n"},
      {"Frobnicate\t3", "Invalid string \"Frobnicate 3\"\n"},
      {"Node 2:463/* Secret CP", "Invalid address in \"Node 2:463/*\"\n"},
      {"Node * Secret CP", "Invalid address in \"Node *\"\n"},
      {"Node 463/68 Secret CP", "Invalid address in \"Node 463/68\"\n"},
      {"Node 2:463/68 Secret", "Invalid string for Node 2:463/68\n"},
      {"Node 2:463/68.0", "Invalid string for Node 2:463/68\n"},
      {"Node 2:463/68.3   ", "Invalid string for Node 2:463/68.3\n"},
      {"Count abc", "Invalid COUNT abc\n"},
      {"Count -", "Invalid COUNT -\n"},
      {"Count 2147483648", "Invalid COUNT 2147483648\n"},
      {"Size x12", "Invalid SIZE x12\n"},
      {"Size -2147483649", "Invalid SIZE -2147483649\n"},
      {"PubCount + 3", "Invalid PubCOUNT + 3\n"},
      {"PubCount 4294967296", "Invalid PubCOUNT 4294967296\n"},
      {"PubSize none", "Invalid PubSIZE none\n"},
      {"PubSize 99999999999", "Invalid PubSIZE 99999999999\n"},
      {"Address 2:463/68.*", "Invalid ADDRESS 2:463/68.*\n"},
      {"Address *", "Invalid ADDRESS *\n"},
      {"Address 2:463.68", "Invalid ADDRESS 2:463.68\n"},
      {"Address 2:99999/1", "Invalid ADDRESS 2:99999/1\n"},
      {"Alias A", "Invalid alias A\n"},
      {"SrifDelivery Later", "Invalid SrifDelivery Later\n"},
      {"SrifDelivery", "Invalid string \"SrifDelivery\"\n"},
      {"SrifDelivery Attach now", "Invalid SrifDelivery Attach now\n"},
      {"SrifMagicNames Off", "Invalid SrifMagicNames Off\n"},
      {"SrifReport Mail", "Invalid SrifReport Mail\n"},
      {"SrifReport", "Invalid string \"SrifReport\"\n"},
      {"SrifReport Text NetMail", "Invalid SrifReport Text NetMail\n"},
      {"SrifFilesName ALL FILES", "Invalid SrifFilesName ALL FILES\n"},
      {"SrifFilesNameS", "Invalid string \"SrifFilesNameS\"\n"},
      {"Domain fido net", "Invalid Domain fido net\n"},
      {"Domain fidonet@x", "Invalid Domain fidonet@x\n"},
      {"Domain", "Invalid string \"Domain\"\n"},
      {"Alias    A   ", "Invalid alias A\n"},
  };
}

// gtest names these tests by their index in the list, so a case put in the middle renumbers those
// after it; adding at the end keeps the names stable.
INSTANTIATE_TEST_SUITE_P(Lines, ConfigFatalTest, ::testing::ValuesIn(fatalCases()));

TEST_F(ConfigTest, NodePasswordNeverAppearsInAMessage) {
  // The password here is well formed and the wildcard address is what fails, so the message must
  // be cut before the second word.
  EXPECT_FALSE(read("Node 2:463/* Hush42 CP\n"));
  EXPECT_EQ(out.find("Hush42"), std::string::npos);
  resetRunState();
  // Now the password itself is the fault: 40 characters, one more than fits. The exact message
  // shows that it names the address and not the word refused.
  EXPECT_FALSE(read("Node 2:463/68 " + std::string(40, 'h') + " CP\n"));
  EXPECT_EQ(out, "Invalid string for Node 2:463/68\n");
}

TEST_F(ConfigTest, LogThatCannotBeOpenedIsFatalWithTheErrorNumber) {
  // The parent directories do not exist, so opening fails with ENOENT. The expected text takes the
  // number from the macro, since its value belongs to the platform.
  const std::string path = dir.file("no/such/dir/quaymark.log");
  EXPECT_FALSE(read("Log " + path + "\nNetMail netmail\n"));
  EXPECT_EQ(out, "Can not open log-file " + path + " (Err " + std::to_string(ENOENT) + ")\n");
  EXPECT_EQ(run.logFile, nullptr);
  EXPECT_FALSE(run.netmailDir);
}

TEST_F(ConfigTest, KeywordsMatchInAnyCase) {
  ASSERT_TRUE(
      read("NODE 2:463/68 a C\nnode 2:463/69 b P\nNoDe 2:463/70 c H\n"
           "COUNT 3\nsize 4\npubcount 5\nPUBSIZE 6\naddress 2:463/1\n"
           "DIR a\nsdir b\nlDIR c\nALIAS x y\nnAME Joe\nnetmail nm\n"
           "log " +
           dir.file("l.log") + "\nPUBLIC\n"));
  EXPECT_EQ(out, "");
  EXPECT_EQ(nodeCount(), 3);
  EXPECT_EQ(run.countLimit, 3);
  EXPECT_EQ(run.sizeLimit, 4);
  EXPECT_EQ(run.pubCountLimit, 5);
  EXPECT_EQ(run.pubSizeLimit, 6);
  EXPECT_EQ(run.ownAddress, FidoAddress("2:463/1"));
  EXPECT_EQ(areaKinds(), (std::vector<AreaKind>{AreaKind::Dir, AreaKind::SDir, AreaKind::LDir}));
  ASSERT_FALSE(run.aliasList.empty());
  EXPECT_EQ(run.fromName, "Joe");
  ASSERT_TRUE(run.netmailDir);
  EXPECT_NE(run.logFile, nullptr);
  EXPECT_TRUE(run.publicAllowed);
}

TEST_F(ConfigTest, MailerProcessorChoices) {
  ASSERT_TRUE(read("# defaults\n"));
  EXPECT_FALSE(run.srifAttach);
  EXPECT_TRUE(run.srifMagicNames);
  EXPECT_EQ(run.srifReport, ReportForm::Both);
  resetRunState();
  // Keywords and choice words are both matched in any case. All three values differ from the
  // defaults checked above, so a line that was skipped would show.
  ASSERT_TRUE(read("srifdelivery ATTACH\nSrifMagicNames no\nsrifreport NETMAIL\n"));
  EXPECT_EQ(out, "");
  EXPECT_TRUE(run.srifAttach);
  EXPECT_FALSE(run.srifMagicNames);
  EXPECT_EQ(run.srifReport, ReportForm::NetMail);
  resetRunState();
  // The last line of a keyword counts. Session and Yes are also the defaults, so each comes after
  // a line with the opposite choice; otherwise an ignored line would pass unnoticed. "SrifReport
  // both" below follows NetMail for the same reason.
  ASSERT_TRUE(
      read("SrifDelivery Attach\nSrifDelivery\tSession\nSrifMagicNames No\nSrifMagicNames Yes\n"
           "SrifReport Text\n"));
  EXPECT_FALSE(run.srifAttach);
  EXPECT_TRUE(run.srifMagicNames);
  EXPECT_EQ(run.srifReport, ReportForm::Text);
  resetRunState();
  ASSERT_TRUE(read("SrifReport NetMail\nSrifReport both\n"));
  EXPECT_EQ(run.srifReport, ReportForm::Both);
}

// The file list's request name: FILES, another word, or the keyword
// alone, which turns the list off; the last line counts.
TEST_F(ConfigTest, TheFileListNameIsFilesAnotherWordOrNone) {
  ASSERT_TRUE(read("# defaults\n"));
  EXPECT_EQ(run.srifFilesName, "FILES");
  resetRunState();
  ASSERT_TRUE(read("srifFILESname\tAllFiles\n"));
  EXPECT_EQ(out, "");
  EXPECT_EQ(run.srifFilesName, "AllFiles");
  resetRunState();
  ASSERT_TRUE(read("SrifFilesName ALLFILES\nSrifFilesName\n"));
  EXPECT_EQ(out, "");
  EXPECT_EQ(run.srifFilesName, "");
  resetRunState();
  // Trailing blanks are trimmed before the value is looked at, so this equals the bare keyword. An
  // empty value is accepted here, whereas SrifReport or Domain without one is fatal.
  ASSERT_TRUE(read("SrifFilesName   \n"));
  EXPECT_EQ(run.srifFilesName, "");
}

TEST_F(ConfigTest, TheSiteDomainIsFidonetUnlessDomainNamesAnother) {
  ASSERT_TRUE(read("# defaults\n"));
  EXPECT_EQ(run.siteDomain, "fidonet");
  resetRunState();
  ASSERT_TRUE(read("DOMAIN\tOtherNet\n"));
  EXPECT_EQ(out, "");
  EXPECT_EQ(run.siteDomain, "OtherNet");
  resetRunState();
  ASSERT_TRUE(read("Domain one\nDomain two\n"));
  EXPECT_EQ(run.siteDomain, "two");
}

TEST_F(ConfigTest, PublicIsAPrefixWithoutABlank) {
  // Public is matched by its first six letters and whatever follows is ignored, unlike the other
  // keywords, which need a blank behind them or, for SrifFilesName, may stand alone.
  for (const char* line : {"Public", "Publicity", "PUBLIC yes please", "public\tmaybe"}) {
    resetRunState();
    ASSERT_TRUE(read(std::string(line) + "\n")) << line;
    EXPECT_TRUE(run.publicAllowed) << line;
  }
  // The loop leaves publicAllowed true, so without this reset the check below would fail. PubCount
  // and PubSize share just "Pub" with the keyword and must not switch it on.
  resetRunState();
  ASSERT_TRUE(read("PubCount 3\nPubSize 9\n"));
  EXPECT_FALSE(run.publicAllowed);
}

TEST_F(ConfigTest, TabsWorkAsBlanks) {
  // Tabs separate words, are trimmed at the end (no tab is left before the separator added to
  // C:\FILES) and turn into blanks inside a value: the target "B\tC" is kept as "B C".
  ASSERT_TRUE(read("Count\t12\nNode\t2:463/68\tpw\tC\nDir\tC:\\FILES\t\nAlias\tA\tB\tC\n"));
  EXPECT_EQ(run.countLimit, 12);
  ASSERT_EQ(nodeCount(), 1);
  EXPECT_EQ(run.nodeList[0].password, "pw");
  EXPECT_EQ(run.nodeList[0].attributes, 0x0002);
  EXPECT_EQ(areaPaths(), (std::vector<std::string>{"C:\\FILES" + kSep}));
  ASSERT_FALSE(run.aliasList.empty());
  EXPECT_EQ(run.aliasList[0].name, "A");
  EXPECT_EQ(run.aliasList[0].target, "B C");
}

TEST_F(ConfigTest, CommentsOnlyAtTheStartOfALine) {
  // Blanks may come before a comment mark, so both Count lines are skipped and the start value 10
  // remains. Further along a line '#' and ';' are ordinary characters and stay in the name.
  ASSERT_TRUE(read("  # Count 1\n\t; Count 2\nName Joe #1; the best\n"));
  EXPECT_EQ(run.countLimit, 10);
  EXPECT_EQ(run.fromName, "Joe #1; the best");
}

TEST_F(ConfigTest, AcceptsCrLfLineEnds) {
  // The carriage return has to go before the value is used; otherwise the name would be "Joe\r"
  // and the area path would have it in front of the added separator.
  ASSERT_TRUE(read("Count 5\r\nName Joe\r\nDir files\r\n"));
  EXPECT_EQ(run.countLimit, 5);
  EXPECT_EQ(run.fromName, "Joe");
  EXPECT_EQ(areaPaths(), (std::vector<std::string>{"files" + kSep}));
}

// A line of more than 254 characters is read as two lines.
TEST_F(ConfigTest, LongLineIsSplitAfter254Characters) {
  // "Name " takes 5 characters, and 5 + 249 = 254 fills the first piece exactly. What follows is
  // read as a line of its own: "Count 7" sets the limit, while a lone "y" is no keyword and is
  // fatal.
  const std::string name(249, 'x');
  ASSERT_TRUE(read("Name " + name + "Count 7\n"));
  EXPECT_EQ(run.fromName, name.c_str());
  EXPECT_EQ(run.countLimit, 7);
  resetRunState();
  EXPECT_FALSE(read("Name " + name + "y\n"));
  EXPECT_EQ(out, "Invalid string \"y\"\n");
}

struct NumberCase {
  const char* value;
  std::int32_t wide;    // the 32-bit profile's value
  std::int32_t narrow;  // the 16-bit profile's Count and PubCount
};

TEST_F(ConfigTest, NumbersReadLikeFormattedInput) {
  // The leading number is taken and the rest ignored: "12.5" gives 12, "007x" gives 7. In the
  // narrow column just the low 16 bits are kept, as a signed value: 70000 - 65536 = 4464, 32768
  // becomes -32768, 2147483647 (0x7FFFFFFF) leaves 0xFFFF, which is -1, and -2147483648 leaves 0.
  // Values outside 32 bits do not belong here, as they are fatal in both profiles.
  const NumberCase cases[] = {
      {"10 files", 10, 10},
      {"-3", -3, -3},
      {"+7", 7, 7},
      {"007x", 7, 7},
      {"0", 0, 0},
      {"12.5", 12, 12},
      {"2147483647", 2147483647, -1},
      {"-2147483648", INT32_MIN, 0},
      {"70000", 70000, 4464},
      {"32768", 32768, -32768},
      {"-32769", -32769, 32767},
      {"00000000000000000042", 42, 42},
  };
  for (const NumberCase& c : cases) {
    resetRunState();
    const std::string v = c.value;
    ASSERT_TRUE(read("Count " + v + "\nPubCount " + v + "\nSize " + v + "\nPubSize " + v + "\n")) << v;
    // kDosProfile is fixed by the build, so one run checks one of the two columns for Count and
    // PubCount.
    const std::int32_t count = kDosProfile ? c.narrow : c.wide;
    EXPECT_EQ(run.countLimit, count) << v;
    EXPECT_EQ(run.pubCountLimit, count) << v;
    // Size and PubSize are 32 bits wide in both profiles.
    EXPECT_EQ(run.sizeLimit, c.wide) << v;
    EXPECT_EQ(run.pubSizeLimit, c.wide) << v;
  }
}

// For these keywords a later line replaces the earlier value without a note. NetMail and Log work
// the other way round: the first line stays and a note is printed.
TEST_F(ConfigTest, RepeatedSettingsTakeTheLastValue) {
  ASSERT_TRUE(
      read("Count 1\nCount 2\nSize 1\nSize 3\nAddress 2:1/1\nAddress 2:1/2\nName A\nName B\n"
           "Public\nPublic\n"));
  EXPECT_EQ(run.countLimit, 2);
  EXPECT_EQ(run.sizeLimit, 3);
  EXPECT_EQ(run.ownAddress, FidoAddress("2:1/2"));
  EXPECT_EQ(run.fromName, "B");
  EXPECT_TRUE(run.publicAllowed);
}

TEST_F(ConfigTest, NodeFlagWords) {
  struct FlagCase {
    const char* word;
    std::uint16_t attributes;
    std::uint16_t flags;
  };
  // The letters are combined bit by bit in either case: C is 0x0002, and CP gives 0x0003, so P
  // adds 0x0001; K is 0x0080. "pckLhD" sums to 0x0383, where L supplies 0x0100, and D and H
  // together supply 0x0200 and the flag 0x0001. A repeated letter changes nothing, other
  // characters such as 'x' or '9' are skipped, and "-" stands for no flags.
  const FlagCase cases[] = {
      {"CP", 0x0003, 0x0000},     {"dh", 0x0200, 0x0001},    {"-", 0x0000, 0x0000},
      {"pckLhD", 0x0383, 0x0001}, {"CCxx9", 0x0002, 0x0000}, {"K", 0x0080, 0x0000},
  };
  for (const FlagCase& c : cases) {
    resetRunState();
    // The words after the flag word contain flag letters too, such as the 'd' in "and"; they must
    // not change the attributes.
    ASSERT_TRUE(read(std::string("Node 2:463/68 pw ") + c.word + " and more words\n")) << c.word;
    ASSERT_EQ(nodeCount(), 1);
    EXPECT_EQ(run.nodeList[0].attributes, c.attributes) << c.word;
    EXPECT_EQ(run.nodeList[0].flags, c.flags) << c.word;
    EXPECT_EQ(run.nodeList[0].password, "pw");
  }
}

TEST_F(ConfigTest, NodeWordsOf39CharactersFitAnd40AreRefused) {
  const std::string fits(39, 'p'), tooLong(40, 'p');
  // Password and flag word are both at their limit of 39 characters. The flag word is the letter
  // 'c' repeated, so it still yields the single bit 0x0002.
  ASSERT_TRUE(read("Node 2:463/68 " + fits + " " + std::string(39, 'c') + "\n"));
  ASSERT_EQ(nodeCount(), 1);
  EXPECT_EQ(run.nodeList[0].password, fits.c_str());
  EXPECT_EQ(run.nodeList[0].attributes, 0x0002);

  resetRunState();
  EXPECT_FALSE(read("Node 2:463/68 " + tooLong + " C\n"));
  EXPECT_EQ(out, "Invalid string for Node 2:463/68\n");
  EXPECT_TRUE(run.nodeList.empty());

  resetRunState();
  // The same limit holds for the flag word: with a good password, 40 characters there refuse the
  // line with the same message.
  EXPECT_FALSE(read("Node 2:463/68.2 pw " + std::string(40, 'c') + "\n"));
  EXPECT_EQ(out, "Invalid string for Node 2:463/68.2\n");
}

TEST_F(ConfigTest, NodesKeepTheirOrderAndDuplicates) {
  // A point of 0 is the same address as no point, so the first two lines are duplicates. Neither
  // replaces the other: both stay in the list in line order, each with its own password. Point 1
  // is a different address.
  ASSERT_TRUE(read("Node 2:463/68 first C\nNode 2:463/68.0 second P\nNode 2:463/68.1 point H\n"));
  ASSERT_EQ(nodeCount(), 3);
  const Node* n = &run.nodeList[0];
  EXPECT_EQ(n->password, "first");
  EXPECT_EQ(n->address, FidoAddress("2:463/68"));
  n = &run.nodeList[1];
  EXPECT_EQ(n->password, "second");
  EXPECT_EQ(n->address, FidoAddress("2:463/68"));
  n = &run.nodeList[2];
  EXPECT_EQ(n->password, "point");
  EXPECT_EQ(n->address, FidoAddress("2:463/68.1"));
}

TEST_F(ConfigTest, DirectoryValues) {
  // Inner blanks belong to the path and outer ones are trimmed. "C:" gets no separator, and a
  // value that already ends in a backslash does not get a second one.
  ASSERT_TRUE(read("Dir C:\\FILES\nDir C:\nDir C:\\MY FILES\nSDir C:\\FILES\\\nLDir  /srv/priv  \n"));
  EXPECT_EQ(areaPaths(), (std::vector<std::string>{"C:\\FILES" + kSep, "C:", "C:\\MY FILES" + kSep, "C:\\FILES\\",
                                                   "/srv/priv" + kSep}));
  EXPECT_EQ(areaKinds(),
            (std::vector<AreaKind>{AreaKind::Dir, AreaKind::Dir, AreaKind::Dir, AreaKind::SDir, AreaKind::LDir}));
}

// Lock takes a directory or a '+' list file as LDir does, in any case;
// "Locks" is no keyword.
TEST_F(ConfigTest, LockLinesAddLocks) {
  const std::string list = dir.file("locks.lst");
  writeFile(list, "/etc  the system's\n/home\n");
  // The list's paths go in at the place of the line that names it, between /srv/priv and /x. The
  // fatal line comes last, and what the earlier lines added remains in the run state although the
  // reading returns false.
  EXPECT_FALSE(read("Lock C:\nLOCK  /srv/priv  \nlock +" + list + "\nLDir /x\nLocks /y\n"));
  EXPECT_EQ(areaPaths(),
            (std::vector<std::string>{"C:", "/srv/priv" + kSep, "/etc" + kSep, "/home" + kSep, "/x" + kSep}));
  EXPECT_EQ(areaKinds(), (std::vector<AreaKind>{AreaKind::Lock, AreaKind::Lock, AreaKind::Lock, AreaKind::Lock,
                                                AreaKind::LDir}));
  EXPECT_EQ(out, "Invalid string \"Locks /y\"\n");
}

TEST_F(ConfigTest, ListFilesAddTheFirstWordOfEachLine) {
  const std::string list = dir.file("areas.lst");
  // Comment and empty lines are skipped as in the configuration itself. A '+' inside a list does
  // not open another list but is part of the directory name. The last line has no line end and
  // still counts, and the entries take the kind of the line that names the list.
  writeFile(list,
            "# the public areas\n"
            "C:\\FILES   the main area\n"
            "\n"
            "   ; old area\n"
            "nodelist\tweekly lists\n"
            "+plus\n"
            "  C:\n");
  ASSERT_TRUE(read("Dir first\nSDir +" + list + "\nLDir last\n"));
  EXPECT_EQ(out, "");
  EXPECT_EQ(areaPaths(), (std::vector<std::string>{"first" + kSep, "C:\\FILES" + kSep, "nodelist" + kSep,
                                                   "+plus" + kSep, "C:", "last" + kSep}));
  EXPECT_EQ(areaKinds(), (std::vector<AreaKind>{AreaKind::Dir, AreaKind::SDir, AreaKind::SDir, AreaKind::SDir,
                                                AreaKind::SDir, AreaKind::LDir}));
}

TEST_F(ConfigTest, MissingListFileAddsNothingAndEndsNothing) {
  // A list that cannot be opened gives neither a message nor a failure, unlike a log. A lone '+'
  // names an empty path and is treated the same way; the Dir line after both is still read.
  ASSERT_TRUE(read("Dir +" + dir.file("missing.lst") + "\nDir +\nDir files\n"));
  EXPECT_EQ(out, "");
  EXPECT_EQ(areaPaths(), (std::vector<std::string>{"files" + kSep}));
}

TEST_F(ConfigTest, ListFilePathIsTakenRightBehindThePlus) {
  // Nothing is trimmed between '+' and the path: "+ /x.lst" names " /x.lst".
  const std::string list = dir.file("areas.lst");
  writeFile(list, "listed\n");
  // The path starts with a blank here, so no such file is found and nothing is added. As the list
  // stays empty, the next reading needs no reset.
  ASSERT_TRUE(read("Dir + " + list + "\n"));
  EXPECT_TRUE(run.areaList.empty());
  ASSERT_TRUE(read("Dir +" + list + "\n"));
  EXPECT_EQ(areaPaths(), (std::vector<std::string>{"listed" + kSep}));
}

TEST_F(ConfigTest, AliasNameAndTarget) {
  // The first word is the name and all the rest is the target. Blanks between the two and at the
  // end are dropped, but those inside the target stay: "y   z" keeps its three.
  ASSERT_TRUE(read("Alias A B C\nAlias   files    C:\\FILES\\*.ZIP  \nAlias x  y   z\n"));
  ASSERT_EQ(run.aliasList.size(), 3u);
  const AliasEntry* a = &run.aliasList[0];
  EXPECT_EQ(a->name, "A");
  EXPECT_EQ(a->target, "B C");
  a = &run.aliasList[1];
  EXPECT_EQ(a->name, "files");
  EXPECT_EQ(a->target, "C:\\FILES\\*.ZIP");
  a = &run.aliasList[2];
  EXPECT_EQ(a->name, "x");
  EXPECT_EQ(a->target, "y   z");
}

TEST_F(ConfigTest, SecondNetMailIsIgnoredWithANote) {
  ASSERT_TRUE(read("NetMail first\nNetMail second\nCount 4\n"));
  EXPECT_EQ(out, "NetMail dir already defined, ignored\n");
  ASSERT_TRUE(run.netmailDir);
  EXPECT_STREQ(run.netmailDir->c_str(), "first");
  EXPECT_EQ(run.countLimit, 4);  // reading went on
}

TEST_F(ConfigTest, SecondLogIsIgnoredWithANote) {
  const std::string first = dir.file("first.log"), second = dir.file("second.log");
  writeFile(first, "old line\n");
  ASSERT_TRUE(read("Log " + first + "\nlog\t" + second + "\nCount 4\n"));
  // The note quotes the line with its tab turned into a blank. The second file must not even be
  // created, which the next check confirms.
  EXPECT_EQ(out, "Log already defined, ignore string \"log " + second + "\"\n");
  EXPECT_FALSE(fileExists(second));
  EXPECT_EQ(run.countLimit, 4);
  // The log is opened for appending: what it held stays.
  {
    // The block ends the life of request before the file is read back below.
    Console console;
    Request request(console);
    request.log.open(run.logFile);
    logPrintf(request, "new line\n");
  }
  // Just cleared and not closed through closeRunLog, since the stream was handed to request.log
  // above.
  run.logFile = nullptr;
  EXPECT_EQ(readFile(first), "old line\n" + textLines("new line\n"));
}

// A checker passes an opener of its own: it alone opens the log, once, for
// the first Log line's value as written, and its refusal is the program's.
TEST_F(ConfigTest, LogOpenerGivenByTheCallerOpensTheFirstLogOnly) {
  const std::string first = dir.file("first.log"), second = dir.file("second.log");
  const std::string stand = dir.file("stand-in");
  std::vector<std::string> asked;
  std::FILE* given = nullptr;
  // Opens another file than the one asked for. The later check that first does not exist thus
  // shows that the reader used this opener and did not open the path itself. asked records the
  // calls: one entry means that the second Log line never got as far as opening.
  const LogOpenFn probe = [&](const char* path) {
    asked.emplace_back(path);
    given = std::fopen(stand.c_str(), "w");
    return given;
  };
  ASSERT_TRUE(read("Log\t " + first + " \nLog " + second + "\nCount 4\n", probe));
  EXPECT_EQ(asked, std::vector<std::string>{first});
  EXPECT_EQ(run.logFile, given);
  EXPECT_FALSE(fileExists(first));
  EXPECT_FALSE(fileExists(second));
  EXPECT_EQ(run.countLimit, 4);
  closeRunLog();

  resetRunState();
  const std::string missing = dir.file("no/such/dir/q.log");
  // Fails on purpose by opening a file below a missing directory, which leaves ENOENT as the
  // error. The message must still name the path of the Log line, not the one tried here.
  const LogOpenFn refuse = [&](const char* path) {
    asked.emplace_back(path);
    return platform::openFile(missing.c_str(), platform::Access::Read, platform::Form::Binary);
  };
  EXPECT_FALSE(read("Log " + first + "\nNetMail netmail\n", refuse));
  EXPECT_EQ(out, "Can not open log-file " + first + " (Err " + std::to_string(ENOENT) + ")\n");
  EXPECT_EQ(run.logFile, nullptr);
  EXPECT_FALSE(run.netmailDir);
  EXPECT_FALSE(fileExists(first));
}

TEST_F(ConfigTest, LogOpenedBeforeAFatalLineStaysEmpty) {
  const std::string log = dir.file("q.log");
  // The log is opened when its line is read, so the file exists although a later line is fatal.
  // The message goes to standard output and not into the log.
  EXPECT_FALSE(read("Log " + log + "\nCount abc\n"));
  EXPECT_EQ(out, "Invalid COUNT abc\n");
  closeRunLog();
  EXPECT_EQ(readFile(log), "");
}

// ---- Messages as values -----------------------------------------------

// Reads text as a checker does: every message and every line taken
// collected, nothing on standard output.
struct Heard {
  bool ok = false;
  std::vector<ConfigMessage> messages;
  std::vector<ConfigLine> lines;
};

class ConfigValuesTest : public ConfigTest {
 protected:
  // With readOn set, reading goes on past fatal lines, though ok still ends up false; without it
  // the first one stops it. The callbacks hold a reference to the local heard, which is valid
  // because they run inside readWith. Standard output is captured as in read, so a case can check
  // that nothing was printed there.
  Heard hear(const std::string& text, bool readOn) {
    Heard heard;
    ConfigReading how;
    how.readOn = readOn;
    how.onMessage = [&heard](const ConfigMessage& m) { heard.messages.push_back(m); };
    how.onLine = [&heard](const ConfigLine& l) { heard.lines.push_back(l); };
    heard.ok = readWith(text, [&how](std::FILE* config) { return readConfiguration(config, how); });
    return heard;
  }
};

std::string describe(const ConfigMessage& m) {
  // Message texts end in a newline, which is why the expected strings have "\n" before the error
  // number. That number is 0 unless a system call failed.
  return std::to_string(m.line) + (m.fatal ? " fatal " : " note ") + m.text + " " + std::to_string(m.error);
}

// The line numbers are part of the expected results, so a line added or removed here shifts the
// numbers in the cases that read this text.
const char kFaulty[] =
    "Address 2:463/1\n"         // 1
    "Count=10\n"                // 2
    "\n"                        // 3
    "; a comment\n"             // 4
    "Address 2:463/*\n"         // 5: leaves 2:463/1 alone
    "Log no/such/dir/q.log\n"   // 6
    "NetMail netmail\n"         // 7
    "NetMail again\n"           // 8
    "Log second.log\n"          // 9: a second Log line, though the first failed
    "Node 2:463/68 Secret\n"    // 10
    "Node 2:463/69 Other CP\n"  // 11
    "Alias a b c\n"             // 12
    "AttachTo Outbound\n";      // 13: and no Outbound line

TEST_F(ConfigValuesTest, ReadingOnTellsEveryFaultyLineWithItsNumber) {
  const Heard heard = hear(kFaulty, true);
  EXPECT_FALSE(heard.ok);
  EXPECT_EQ(out, "");
  std::vector<std::string> told;
  for (const ConfigMessage& m : heard.messages) told.push_back(describe(m));
  const std::string enoent = std::to_string(ENOENT);
  EXPECT_EQ(told, (std::vector<std::string>{
                      "2 fatal Invalid string \"Count=10\"\n 0",
                      "5 fatal Invalid ADDRESS 2:463/*\n 0",
                      "6 fatal Can not open log-file no/such/dir/q.log (Err " + enoent + ")\n " + enoent,
                      "8 note NetMail dir already defined, ignored\n 0",
                      "9 note Log already defined, ignore string \"Log second.log\"\n 0",
                      "10 fatal Invalid string for Node 2:463/68\n 0",
                      "13 fatal AttachTo Outbound without Outbound dir\n 0",
                  }));
  // The faulty lines changed nothing; the good ones filled the run state.
  EXPECT_EQ(run.ownAddress, FidoAddress("2:463/1"));
  EXPECT_EQ(run.countLimit, 10);
  EXPECT_EQ(run.logFile, nullptr);
  ASSERT_TRUE(run.netmailDir);
  EXPECT_STREQ(run.netmailDir->c_str(), "netmail");
  ASSERT_EQ(nodeCount(), 1);
  EXPECT_EQ(run.nodeList[0].address, FidoAddress("2:463/69"));
  // Every line taken, with its keyword as the table spells it and its
  // value as read (the alias line's whole value, not its cut name).
  std::vector<std::string> lines;
  for (const ConfigLine& l : heard.lines)
    lines.push_back(std::to_string(l.number) + " " + l.keyword + "=" + l.value);
  EXPECT_EQ(lines, (std::vector<std::string>{"1 Address=2:463/1", "7 NetMail=netmail", "8 NetMail=again",
                                             "9 Log=second.log", "11 Node=2:463/69 Other CP", "12 Alias=a b c",
                                             "13 AttachTo=Outbound"}));
  EXPECT_FALSE(fileExists(dir.file("second.log")));
}

TEST_F(ConfigValuesTest, TheProgramsReadingStopsAtTheFirstFaultyLine) {
  const Heard heard = hear(kFaulty, false);
  EXPECT_FALSE(heard.ok);
  ASSERT_EQ(heard.messages.size(), 1u);
  EXPECT_EQ(describe(heard.messages[0]), "2 fatal Invalid string \"Count=10\"\n 0");
  // Just the Address line before the fault was taken.
  EXPECT_EQ(heard.lines.size(), 1u);
  // Without a listener the same text goes to standard output, as before.
  resetRunState();
  EXPECT_FALSE(read(kFaulty));
  EXPECT_EQ(out, "Invalid string \"Count=10\"\n");
}

// A line longer than the 254 characters read at a time goes on as lines
// of its own, all with the number of the line they belong to.
TEST_F(ConfigValuesTest, AnOverlongLineKeepsItsNumber) {
  const Heard heard = hear("Name " + std::string(249, 'n') + "Count=3\nCount abc\r\nSize 7\n", true);
  std::vector<std::string> told;
  for (const ConfigMessage& m : heard.messages) told.push_back(describe(m));
  EXPECT_EQ(told,
            (std::vector<std::string>{"1 fatal Invalid string \"Count=3\"\n 0", "2 fatal Invalid COUNT abc\n 0"}));
  ASSERT_EQ(heard.lines.size(), 2u);
  // The Size line; the split piece in front must not have pushed its number to 4.
  EXPECT_EQ(heard.lines[1].number, 3);
  EXPECT_EQ(run.sizeLimit, 7);
}

TEST_F(ConfigValuesTest, SettingsAreEveryOneValueKeywordOfTheTable) {
  ASSERT_TRUE(read("Address 2:463/1.5\nCount 7\nPublic\nSrifDelivery attach\nOutbound outb\n"));
  std::vector<std::string> settings;
  for (const ConfigSetting& s : configSettings(run)) settings.push_back(s.keyword + "=" + s.value);
  // The order is that of the table, not of the lines read: Address comes after PubSize although it
  // was read first. Settings without a line show their start value, with "none" for a missing
  // NetMail directory, and choice words appear in their own spelling, so "attach" comes back as
  // "Attach". Node, Alias and area lines may be repeated and are not listed.
  EXPECT_EQ(settings,
            (std::vector<std::string>{
                "Count=7", "Size=500000", "PubCount=5", "PubSize=200000", "Address=2:463/1.5", "Public=on",
                "Name=Quaymark", "NetMail=none", "SrifDelivery=Attach", "SrifMagicNames=Yes", "SrifReport=Both",
                "SrifFilesName=FILES", "Domain=fidonet", "Outbound=outb", "AttachTo=NetMail"}));
}

TEST(NodeWords, SplitAsTheReaderSplitsThem) {
  struct Case {
    const char* value;
    const char* address;
    const char* password;
    const char* flagWord;
    bool complete;
  };
  // Several blanks separate words as one does, and words after the flag word are dropped. When
  // words are missing, their fields stay empty and complete is false, but the ones found are still
  // filled in, so the address can be shown in a message.
  for (const Case& c :
       {Case{"2:463/68 Secret CP", "2:463/68", "Secret", "CP", true},
        Case{"2:463/68 -  Secret", "2:463/68", "-", "Secret", true},
        Case{"2:463/68 Secret CP more", "2:463/68", "Secret", "CP", true},
        Case{"2:463/68 Secret", "2:463/68", "Secret", "", false}, Case{"2:463/68", "2:463/68", "", "", false}}) {
    const NodeWords w = splitNodeValue(c.value);
    EXPECT_EQ(w.address, c.address) << c.value;
    EXPECT_EQ(w.password, c.password) << c.value;
    EXPECT_EQ(w.flagWord, c.flagWord) << c.value;
    EXPECT_EQ(w.complete, c.complete) << c.value;
  }
  for (char c : std::string("pPcCkKlLhHdD")) EXPECT_TRUE(isNodeFlagLetter(c)) << c;
  for (char c : std::string("sSeErRtTxX-1 ")) EXPECT_FALSE(isNodeFlagLetter(c)) << c;
}

// The passwords of aliases and areas, and the newest mark of an alias
// target: what each line gives, and the lines that are faulty. No message
// shows a password.
TEST_F(ConfigTest, PasswordsAndNewestMarksOnAliasAndAreaLines) {
  struct Case {
    const char* line;
    const char* name;    // the alias's name, or the area's path
    const char* target;  // the alias's target; null for an area line
    bool newest;
    const char* password;
  };
  const std::string files = "files" + kSep;
  // A password is a last word that starts with '!' and has a value before it: "b !c d" and "b!c"
  // stay whole targets, and "Dir !files" names a directory. '>' before an alias target sets newest
  // and is removed, along with a blank after it.
  for (const Case& c : {
           Case{"Alias NODELIST >nodelist.*", "NODELIST", "nodelist.*", true, ""},
           Case{"Alias NODELIST > nodelist.*", "NODELIST", "nodelist.*", true, ""},
           Case{"Alias beta beta*.zip !Tester", "beta", "beta*.zip", false, "Tester"},
           Case{"Alias diff >/srv/fido/nodediff.* !pw", "diff", "/srv/fido/nodediff.*", true, "pw"},
           Case{"Alias a B C !x  ", "a", "B C", false, "x"},
           Case{"Alias a b!c", "a", "b!c", false, ""},
           Case{"Alias a b !c d", "a", "b !c d", false, ""},
           Case{"Dir files !Secret", "files", nullptr, false, "Secret"},
           Case{"SDir my files  !s", "my files", nullptr, false, "s"},
           Case{"LDir files !p", "files", nullptr, false, "p"},
           Case{"Dir !files", "!files", nullptr, false, ""},
       }) {
    SCOPED_TRACE(c.line);
    resetRunState();
    ASSERT_TRUE(read(std::string(c.line) + "\n")) << out;
    EXPECT_EQ(out, "");
    // A null target marks an area line, for which name holds the path without the separator that
    // reading appends.
    if (c.target) {
      ASSERT_EQ(run.aliasList.size(), 1u);
      EXPECT_EQ(run.aliasList[0].name, c.name);
      EXPECT_EQ(run.aliasList[0].target, c.target);
      EXPECT_EQ(run.aliasList[0].newest, c.newest);
      EXPECT_EQ(run.aliasList[0].password, c.password);
    } else {
      ASSERT_EQ(run.areaList.size(), 1u);
      EXPECT_EQ(run.areaList[0].path, std::string(c.name) + kSep);
      EXPECT_EQ(run.areaList[0].password, c.password);
    }
  }
  struct Faulty {
    const char* line;
    const char* message;
  };
  // Once the mark or the password is taken off, no target is left in the first two lines, so the
  // alias is invalid. A '!' with nothing behind it is refused as an empty password, and a Lock
  // refuses a password altogether, naming just its path.
  for (const Faulty& f : {Faulty{"Alias NODELIST >", "Invalid alias NODELIST\n"},
                          Faulty{"Alias NODELIST !secret", "Invalid alias NODELIST\n"},
                          Faulty{"Dir files !", "Empty password in \"Dir files !\"\n"},
                          Faulty{"Alias a b !", "Empty password in \"Alias a b !\"\n"},
                          Faulty{"Lock /srv !secret", "Lock takes no password: /srv\n"}}) {
    SCOPED_TRACE(f.line);
    resetRunState();
    EXPECT_FALSE(read(std::string(f.line) + "\n"));
    EXPECT_EQ(out, f.message);
    EXPECT_EQ(out.find("secret"), std::string::npos);
  }
}

// A list file's line: its first word the directory, a second word
// !PASSWORD its password, else the password of the line that names the
// list; a lone '!' second word keeps the line's area out, while a Lock's
// list locks every line's path and gives no password.
TEST_F(ConfigTest, ListFileLinesCarryTheirOwnPasswordOrTheLines) {
  writeFile(dir.file("areas.lst"),
            "a  !own  a comment\n"
            "b  a comment\n"
            "c  !\n"
            "d !Other\n");
  // The same list is read three times. Under Dir, b has no password of its own and takes "common";
  // under SDir there is none to take, so it stays empty. Both leave out c because of its lone '!'.
  // Lock keeps all four paths and drops the passwords, which makes 3 + 3 + 4 = 10 entries.
  ASSERT_TRUE(read("Dir +" + dir.file("areas.lst") + " !common\nSDir +" + dir.file("areas.lst") + "\nLock +" +
                   dir.file("areas.lst") + "\n"))
      << out;
  std::vector<std::string> got;
  for (const AreaEntry& a : run.areaList) got.push_back(a.path + "=" + a.password);
  EXPECT_EQ(got,
            (std::vector<std::string>{"a" + kSep + "=own", "b" + kSep + "=common", "d" + kSep + "=Other",
                                      "a" + kSep + "=own", "b" + kSep + "=", "d" + kSep + "=Other",
                                      "a" + kSep + "=", "b" + kSep + "=", "c" + kSep + "=", "d" + kSep + "="}));
}

}  // namespace
