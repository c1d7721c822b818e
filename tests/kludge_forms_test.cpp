// Messages whose INTL, FMPT and TOPT lines another writer put with a colon
// behind the word ("\x01INTL: 1:234/5 2:463/10"), end to end: the hold list
// and cancel see the zones and points that the lines give, so a caller
// never lists or cancels what waits for another zone or for a point.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/message_bytes.h"
#include "tests/support/support.h"

namespace {

using testing_support::readFile;
using testing_support::RunResult;
using testing_support::Site;
using testing_support::textLines;
using testing_support::writeFile;

const std::string kRuler = std::string(39, '\xC4') + "\n";

struct Waiting {
  const char* name;
  std::uint16_t destNet;
  std::uint16_t destNode;
  const char* kludges;
};

class ColonKludges : public ::testing::Test {
 protected:
  void SetUp() override {
    site.config(
        "Address 2:463/10\nNetMail netmail\nLog quaymark.log\nPublic\n"
        "Node 2:463/68 Secret -\nNode 2:463/68.5 Pointword -\n");
    // Each file waits for exactly one address; its size tells them apart.
    const std::vector<Waiting> waiting = {
        {"node.zip", 463, 68, "\x01INTL: 2:463/68 2:463/10\r"},
        {"point.zip", 463, 68, "\x01INTL: 2:463/68 2:463/10\r\x01TOPT: 5\r"},
        {"pointnb.zip", 463, 68, "\x01TOPT:5\r\x01INTL:2:463/68 2:463/10\r"},
        {"zone1.zip", 234, 5, "\x01INTL: 1:234/5 2:463/10\r"},
        {"zone2.zip", 234, 5, "\x01INTL 2:234/5 2:463/10\r"},
    };
    int number = 2;
    for (const Waiting& w : waiting) {
      const std::string file = "f/" + std::string(w.name);
      writeFile(site.file(file), std::string(static_cast<std::size_t>(number), 'x'));
      testing_support::WaitingAttach m;
      m.subject = testing_support::sepPath(file);
      m.destNet = w.destNet;
      m.destNode = w.destNode;
      m.kludges = w.kludges;
      writeFile(site.file("netmail/" + std::to_string(number) + ".msg"), m.bytes());
      ++number;
    }
  }
  RunResult run(const std::vector<std::string>& args) const { return site.run(args); }
  std::string answer() const { return readFile(site.file("answer.txt")); }
  std::string listing(const std::vector<std::string>& lines) const {
    std::string text = "File attaches for You:\n";
    std::int64_t total = 0;
    for (const std::string& line : lines) {
      text += line + "\n";
      total += std::stoll(line.substr(0, 9));
    }
    char sum[80];
    std::snprintf(sum, sizeof sum, "There are %9lld bytes in %zu file(s)\n", static_cast<long long>(total),
                  lines.size());
    return textLines(text + kRuler + sum);
  }
  Site site;
};

TEST_F(ColonKludges, TheHoldListSeesZonesAndPoints) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> lines;
  };
  for (const Case& c : std::vector<Case>{
           {{"h", "answer.txt", "2:463/68", "Secret"}, {"        2 bytes in file node.zip"}},
           {{"h", "answer.txt", "2:463/68.5", "Pointword"},
            {"        3 bytes in file point.zip", "        4 bytes in file pointnb.zip"}},
           {{"h", "answer.txt", "2:234/5", ""}, {"        6 bytes in file zone2.zip"}},
           {{"h", "answer.txt", "1:234/5", ""}, {"        5 bytes in file zone1.zip"}},
       }) {
    SCOPED_TRACE(c.args[2]);
    writeFile(site.file("answer.txt"), "");
    RunResult r = run(c.args);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(answer(), listing(c.lines));
  }
}

TEST_F(ColonKludges, CancelTakesOnlyTheCallersOwn) {
  std::vector<std::string> before;
  for (const char* name : {"3.msg", "4.msg", "5.msg"}) before.push_back(readFile(site.file("netmail/") + name));
  // The node's "*" leaves its points' attaches; the public caller of zone 2
  // leaves the one for zone 1.
  ASSERT_EQ(run({"c", "answer.txt", "2:463/68", "Secret", "*"}).exitCode, 0);
  EXPECT_EQ(answer(), textLines("File " + testing_support::sepPath("f/node.zip") + " cancelled\n"));
  writeFile(site.file("answer.txt"), "");
  ASSERT_EQ(run({"c", "answer.txt", "2:234/5", "", "*"}).exitCode, 0);
  EXPECT_EQ(answer(), textLines("File " + testing_support::sepPath("f/zone2.zip") + " cancelled\n"));
  int i = 0;
  for (const char* name : {"3.msg", "4.msg", "5.msg"})
    EXPECT_EQ(readFile(site.file("netmail/") + name), before[i++]) << name;
}

}  // namespace
