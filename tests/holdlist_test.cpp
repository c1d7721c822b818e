// The hold-list command end to end: the built program run on a site whose
// netmail directory holds message files made byte by byte here.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/profile.h"
#include "tests/support/faults.h"
#include "tests/support/message_bytes.h"
#include "tests/support/support.h"

namespace {

using testing_support::dosPath;
using testing_support::readFile;
using testing_support::RunResult;
using testing_support::Site;
using testing_support::textLines;
using testing_support::writeFile;

const char kConfig[] =
    "Address 2:463/10\n"
    "NetMail netmail\n"
    "Log quaymark.log\n"
    "Node 2:463/68 Secret -\n"
    "Node 2:463/68.5 Pointword -\n";

const char kIntl[] = "\x01INTL 2:463/68 2:463/10\r";
// Byte for byte on every host; its line end is a text file's.
const std::string kRuler = std::string(39, '\xC4') + "\n";

// A waiting file attach without a body.
using Message = testing_support::WaitingAttach;

class HoldListTest : public ::testing::Test {
 protected:
  void SetUp() override { site.config(kConfig); }

  std::string msgPath(const std::string& name) const { return site.file("netmail/" + name); }
  void put(const std::string& name, const Message& m) const { writeFile(msgPath(name), m.bytes()); }

  RunResult hold(const std::string& caller = "2:463/68", const std::string& password = "secret") const {
    return site.run({"h", "answer.txt", caller, password});
  }
  // The answer holds the heading, the log everything else; nothing else is
  // written behind the admission's line. lines with '\n', as the host
  // writes them.
  void expectListing(const RunResult& r, const std::string& lines, const std::string& caller = "2:463/68") const {
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readFile(site.file("answer.txt")), textLines("File attaches for You:\n" + lines));
    const std::string log = readFile(site.file("quaymark.log"));
    const std::string mark = textLines("+ Node " + caller + "\n");
    const std::size_t at = log.find(mark);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.substr(at + mark.size()), textLines(lines));
  }

  Site site;
};

TEST_F(HoldListTest, ListsTheCallersFilesWithTheirCurrentSizes) {
  const std::string readme = site.file("files/README.TXT");
  writeFile(readme, "old");
  writeFile(site.file(dosPath("C:/FILES/nodelist.zip")), std::string(85, 'z'));
  put("1.msg", Message{readme});
  put("2.msg", Message{dosPath("C:\\FILES\\NODELIST.ZIP C:\\FILES\\MISSING.ZIP")});
  Message point{readme};
  point.kludges = std::string(kIntl) + "\x01TOPT 1\r";
  put("3.msg", point);
  Message otherNode{readme};
  otherNode.destNode = 69;
  otherNode.kludges = "\x01INTL 2:463/69 2:463/10\r";
  put("4.msg", otherNode);
  Message otherZone{readme};
  otherZone.kludges = "\x01INTL 1:463/68 2:463/10\r";
  put("5.msg", otherZone);
  Message noFil{readme};
  noFil.attribute = 0x0181;
  put("6.msg", noFil);
  writeFile(msgPath("7.msg"), Message{readme}.bytes().substr(0, 100));  // shorter than a header
  writeFile(msgPath("note.txt"), Message{readme}.bytes());              // not a *.msg
  // The size counts as it is when the list is made.
  writeFile(readme, std::string(700, 'r'));

  expectListing(hold(),
                "      700 bytes in file README.TXT\n"
                "       85 bytes in file nodelist.zip\n" +
                    kRuler + "There are       785 bytes in 2 file(s)\n");
  EXPECT_EQ(readFile(msgPath("1.msg")), Message{readme}.bytes());
}

TEST_F(HoldListTest, AllFourPartsOfTheAddressMustBeEqual) {
  writeFile(site.file("f/node.zip"), "1");
  writeFile(site.file("f/point.zip"), "22");
  put("1.msg", Message{"f/node.zip"});
  Message point{"f/point.zip"};
  point.kludges = std::string(kIntl) + "\x01TOPT 5\r";
  put("2.msg", point);

  expectListing(hold("2:463/68.5", "POINTWORD"),
                "        2 bytes in file point.zip\n" + kRuler + "There are         2 bytes in 1 file(s)\n",
                "2:463/68.5");
}

TEST_F(HoldListTest, NamesOfASubject) {
  for (int i = 1; i <= 4; ++i) writeFile(site.file(dosPath("C:/F/" + std::to_string(i))), std::string(i, 'x'));
  writeFile(site.file(dosPath("C:/F/b.txt")), "bb");
  writeFile(site.file(dosPath("C:/F/a.Txt")), "a");
  // Three names of four; one file attached in two messages; a wildcard name.
  put("1.msg", Message{dosPath("C:\\F\\1 C:\\F\\2\tC:\\F\\3 C:\\F\\4")});
  put("2.msg", Message{dosPath("C:\\F\\2")});
  put("3.msg", Message{dosPath("C:\\F\\*.TXT")});

  expectListing(hold(),
                "        1 bytes in file 1\n"
                "        2 bytes in file 2\n"
                "        3 bytes in file 3\n"
                "        2 bytes in file 2\n"
                "        1 bytes in file a.Txt\n" +
                    kRuler + "There are         9 bytes in 5 file(s)\n");
}

TEST_F(HoldListTest, FilOnlyOnTheFlagsLine) {
  // The 32-bit reader takes FIL from the FLAGS line; the 16-bit one knows
  // only DIR to HUB there, so only the header's bit counts.
  writeFile(site.file("f/a.zip"), "abc");
  Message m{"f/a.zip"};
  m.attribute = 0x0181;
  m.kludges = std::string(kIntl) +
              "\x01"
              "FLAGS DIR FIL\r";
  put("1.msg", m);

  if (kDosProfile) {
    expectListing(hold(), "No attaches\n");
  } else {
    expectListing(hold(), "        3 bytes in file a.zip\n" + kRuler + "There are         3 bytes in 1 file(s)\n");
  }
}

TEST_F(HoldListTest, SizesBeyondNineDigitsAndFourGigabytes) {
  const std::string big = site.file("f/big.dat");
  if (!testing_support::makeLargeFile(big, 12345678901LL)) GTEST_SKIP() << "no sparse file of 12 GB here";
  writeFile(site.file("f/small.zip"), std::string(85, 's'));
  put("1.msg", Message{big + " f/small.zip"});

  expectListing(hold(),
                "12345678901 bytes in file big.dat\n"
                "       85 bytes in file small.zip\n" +
                    kRuler + "There are 12345678986 bytes in 2 file(s)\n");
}

TEST_F(HoldListTest, NothingWaiting) {
  writeFile(site.file("f/a.zip"), "abc");
  put("1.msg", Message{"f/gone.zip"});
  Message other{"f/a.zip"};
  other.destNode = 69;
  put("2.msg", other);
  expectListing(hold(), "No attaches\n");
  // Exactly two lines in the answer.
  EXPECT_EQ(readFile(site.file("answer.txt")), textLines("File attaches for You:\nNo attaches\n"));
}

TEST_F(HoldListTest, MissingNetmailDirectory) {
  std::filesystem::remove_all(site.file("netmail"));
  expectListing(hold(), "No attaches\n");
}

TEST_F(HoldListTest, MessageThatCannotBeUpdatedIsPassedOver) {
  writeFile(site.file("f/a.zip"), "abc");
  writeFile(site.file("f/b.zip"), "de");
  put("1.msg", Message{"f/a.zip"});
  put("2.msg", Message{"f/b.zip"});
  // Immutable stops even root from opening it for writing; on Windows the
  // read-only attribute does.
  testing_support::ScopedImmutable guard(msgPath("1.msg"));
  if (!guard.skipReason().empty()) GTEST_SKIP() << guard.skipReason();

  expectListing(hold(), "        2 bytes in file b.zip\n" + kRuler + "There are         2 bytes in 1 file(s)\n");
}

}  // namespace

namespace {

// Files found only in another case are looked for once the scan is done,
// yet each is listed in its place: the order is that of the messages and
// of their subjects, whatever case each name needed.
TEST_F(HoldListTest, FilesFoundInAnotherCaseKeepTheirPlace) {
  writeFile(site.file("f/A.ZIP"), "a");
  writeFile(site.file("f/b.zip"), "bb");
  writeFile(site.file("f/C.ZIP"), "ccc");
  writeFile(site.file("f/longername.arj"), "dddd");
  std::string expected;
  put("1.msg", Message{"f/A.ZIP F/B.ZIP f/GONE.ZIP"});
  put("2.msg", Message{"f/c.zip f/LONGERNAME.ARJ"});
  put("3.msg", Message{"f/A.ZIP f/b.zip"});
  // Many names in another case in one directory, and many gone.
  for (int i = 1; i <= 30; ++i) {
    const std::string name = "many" + std::to_string(i) + ".zip";
    writeFile(site.file("g/" + name), std::string(static_cast<std::size_t>(i), 'm'));
    put(std::to_string(3 + i) + ".msg",
        Message{"g/MANY" + std::to_string(i) + ".ZIP g/GONE" + std::to_string(i) + ".ZIP"});
    char line[64];
    std::snprintf(line, sizeof line, "%9d bytes in file %s\n", i, name.c_str());
    expected += line;
  }
  expectListing(hold(),
                "        1 bytes in file A.ZIP\n"
                "        2 bytes in file b.zip\n"
                "        3 bytes in file C.ZIP\n"
                "        4 bytes in file longername.arj\n"
                "        1 bytes in file A.ZIP\n"
                "        2 bytes in file b.zip\n" +
                    expected + kRuler + "There are       478 bytes in 36 file(s)\n");
}

}  // namespace
