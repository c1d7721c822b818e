// Admitting or refusing the calling node, end to end: what the caller, the
// log and the console get for each refusal, and who is let in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/support.h"

using testing_support::fileExists;
using testing_support::makeDir;
using testing_support::readFile;
using testing_support::RunResult;
using testing_support::Site;
using testing_support::textLines;
using testing_support::writeFile;

namespace {

// Every test but the one that runs without a log appends its Node, Dir and Public lines to this
// text, so it must end in a newline or the first added line would run into the Log line.
const std::string kBase =
    "Address 2:463/1\n"
    "NetMail netmail\n"
    "Log quaymark.log\n";

// GoogleTest builds a new fixture for each test, so no test sees another's Site. Within one test
// the runs share answer.txt and quaymark.log, which is why tests that compare a whole file remove
// it between runs.
class AdmissionTest : public ::testing::Test {
 protected:
  // Only the file to be requested is laid out here. The configuration is left to each test, which
  // must call site.config before its first run.
  void SetUp() override {
    makeDir(site.file("files"));
    writeFile(site.file("files/readme.txt"), "hello\n");
  }
  // Every run, refused or admitted, must leave stderr empty. The check is non-fatal, so the result
  // still comes back for the caller's own checks.
  RunResult run(const std::vector<std::string>& args) {
    RunResult r = site.run(args);
    EXPECT_EQ(r.err, "");
    return r;
  }
  std::string answer() const { return readFile(site.file("answer.txt")); }
  // The log after its header line.
  std::string logBody() const {
    const std::string log = readFile(site.file("quaymark.log"));
    // Searching backwards from position 0 can match only there, so this is a starts-with test;
    // later checks use the same form where more log lines may follow.
    EXPECT_EQ(log.rfind("-------- Quaymark 1.1 ", 0), 0u) << log;
    // Only the first line is cut off. After several runs the body holds everything later runs
    // wrote too, so exact comparisons need a log from a single run.
    const std::size_t end = log.find('\n');
    return end == std::string::npos ? std::string() : log.substr(end + 1);
  }

  Site site;
};

TEST_F(AdmissionTest, InvalidOrWildcardCallerAddress) {
  // Public is on, so these refusals show that a malformed address is not taken for an unlisted
  // caller and let in.
  site.config(kBase + "Node 2:463/68 Secret C\nDir files\nPublic\n");
  for (const char* address : {"*", "2:463/*", "2:463/68.*", "abc", "463/68", "2:463/68.7.1", "2:99999/1"}) {
    std::remove(site.file("answer.txt").c_str());
    std::remove(site.file("quaymark.log").c_str());
    const RunResult r = run({"s", "answer.txt", address, "Secret", "readme.txt"});
    EXPECT_EQ(r.exitCode, 1) << address;
    EXPECT_EQ(r.out, textLines(std::string("Invalid address ") + address + "\n"));
    // Existence is checked apart from the content: the refusal goes to the console and the log,
    // yet the answer file is still created, empty.
    EXPECT_TRUE(fileExists(site.file("answer.txt"))) << address;
    EXPECT_EQ(answer(), "") << address;
    EXPECT_EQ(logBody(), textLines(std::string("! Invalid address ") + address + "\n"));
  }
  EXPECT_TRUE(site.messages().empty());
}

TEST_F(AdmissionTest, PointZeroMatchesTheNodeBothWays) {
  // One Node line leaves the point out and the other writes .0; each caller below uses the
  // opposite form of its line.
  site.config(kBase + "Node 2:463/68 Secret C\nNode 2:463/69.0 Other C\n");
  RunResult r = run({"h", "answer.txt", "2:463/68.0", "Secret"});
  EXPECT_EQ(r.exitCode, 0);
  r = run({"h", "answer.txt", "2:463/69", "Other"});
  EXPECT_EQ(r.exitCode, 0);
  const std::string log = logBody();
  // The address is logged as the host gave it.
  EXPECT_NE(log.find(textLines("+ Node 2:463/68.0\n")), std::string::npos) << log;
  // The newline is part of the searched text, so an address logged as 2:463/69.0, the form in the
  // configuration, would not match.
  EXPECT_NE(log.find(textLines("+ Node 2:463/69\n")), std::string::npos) << log;
  EXPECT_EQ(log.find('!'), std::string::npos) << log;
}

TEST_F(AdmissionTest, PointOfAListedNodeIsAnotherCaller) {
  site.config(kBase + "Node 2:463/68 Secret C\n");
  // The password is the listed node's own, so the point number alone causes the refusal.
  const RunResult r = run({"h", "answer.txt", "2:463/68.1", "Secret"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(answer(), textLines("Your address 2:463/68.1 is unlisted in Quaymark config file\n"));
  EXPECT_EQ(logBody(), textLines("! Unlisted address 2:463/68.1\n"));
}

TEST_F(AdmissionTest, UnlistedCallerWithoutPublic) {
  site.config(kBase + "Node 2:463/68 Secret C\nDir files\n");
  // The caller sends 2:5020/1.0, but the refusal texts drop the zero point, unlike the line for an
  // admitted node, which keeps the address as given.
  const RunResult r = run({"s", "answer.txt", "2:5020/1.0", "Secret", "readme.txt"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(answer(), textLines("Your address 2:5020/1 is unlisted in Quaymark config file\n"));
  EXPECT_EQ(logBody(), textLines("! Unlisted address 2:5020/1\n"));
  EXPECT_TRUE(site.messages().empty());
}

// An empty address is shown as 0:0/0 when refused, but the admission line has nothing after its
// blank. It can be admitted through Public or through a Node line for 0:0/0.
TEST_F(AdmissionTest, EmptyAddressIsZeroZeroSlashZero) {
  site.config(kBase + "Node 2:463/68 Secret C\n");
  RunResult r = run({"h", "answer.txt", "", "Secret"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(answer(), textLines("Your address 0:0/0 is unlisted in Quaymark config file\n"));
  EXPECT_EQ(logBody(), textLines("! Unlisted address 0:0/0\n"));

  // Without this the first run's refusal would still open the log body and the starts-with check
  // below would fail.
  std::remove(site.file("quaymark.log").c_str());
  site.config(kBase + "Node 2:463/68 Secret C\nPublic\n");
  r = run({"h", "answer.txt", "", ""});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(logBody().rfind(textLines("+ Node \n"), 0), 0u);

  std::remove(site.file("quaymark.log").c_str());
  site.config(kBase + "Node 0:0/0 Zero C\n");
  r = run({"h", "answer.txt", "", "zero"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(logBody().rfind(textLines("+ Node \n"), 0), 0u);
}

TEST_F(AdmissionTest, PublicAdmitsUnlistedCallersWithAnyPassword) {
  site.config(kBase + "Node 2:463/68 Secret C\nPublic\nDir files\n");
  for (const char* password : {"", "anything"}) {
    std::remove(site.file("quaymark.log").c_str());
    std::remove(site.file("answer.txt").c_str());
    const RunResult r = run({"h", "answer.txt", "2:5020/1", password});
    EXPECT_EQ(r.exitCode, 0) << password;
    EXPECT_EQ(logBody().rfind(textLines("+ Node 2:5020/1\n"), 0), 0u) << password;
  }
  // A public caller may ask for files from a Dir area.
  const RunResult r = run({"s", "answer.txt", "2:5020/1", "", "readme.txt"});
  EXPECT_EQ(r.exitCode, 0);
  // The count covers the whole test, so the two earlier h runs must have left no message behind.
  EXPECT_EQ(site.messages().size(), 1u);
}

// Public covers only callers without a Node line; a listed one must still give its password, and
// here an empty one is refused.
TEST_F(AdmissionTest, PublicDoesNotExcuseAListedNodesWrongPassword) {
  site.config(kBase + "Node 2:463/68 Secret C\nPublic\nDir files\n");
  const RunResult r = run({"s", "answer.txt", "2:463/68", "", "readme.txt"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(answer(), textLines("Your password 2:463/68 incorrect!\n"));
  EXPECT_EQ(logBody(), textLines("! Incorrect password from 2:463/68\n"));
  EXPECT_TRUE(site.messages().empty());
}

TEST_F(AdmissionTest, WrongPasswordIsNeverShown) {
  site.config(kBase + "Node 2:463/68.2 Secret C\nDir files\n");
  const RunResult r = run({"s", "answer.txt", "2:463/68.2", "Guess4711", "readme.txt"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(answer(), textLines("Your password 2:463/68.2 incorrect!\n"));
  EXPECT_EQ(logBody(), textLines("! Incorrect password from 2:463/68.2\n"));
  // The whole log is read, header line included, because neither the guess nor the configured
  // password may appear in any part of it.
  const std::string log = readFile(site.file("quaymark.log"));
  for (const std::string& text : {answer(), log, r.out, r.err}) {
    EXPECT_EQ(text.find("Guess4711"), std::string::npos) << text;
    EXPECT_EQ(text.find("Secret"), std::string::npos) << text;
  }
  EXPECT_TRUE(site.messages().empty());
}

TEST_F(AdmissionTest, PasswordComparison) {
  site.config(kBase + "Node 2:463/68 Secret C\n");
  struct Case {
    const char* password;
    int exitCode;
  };
  const Case cases[] = {
      {"Secret", 0}, {"SECRET", 0},  {"secret", 0},  {"sEcReT", 0},
      {"Secre", 1},  {"Secrets", 1}, {"Secret ", 1}, {"", 1},
  };
  for (const Case& c : cases) {
    const RunResult r = run({"h", "answer.txt", "2:463/68", c.password});
    EXPECT_EQ(r.exitCode, c.exitCode) << '"' << c.password << '"';
  }
}

TEST_F(AdmissionTest, FirstOfTwoNodeLinesDecides) {
  site.config(kBase + "Node 2:463/68 First C\nNode 2:463/68 Second C\n");
  // This password fits the second line, so its refusal proves that the search stops at the first
  // line for the address.
  RunResult r = run({"h", "answer.txt", "2:463/68", "second"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(answer(), textLines("Your password 2:463/68 incorrect!\n"));
  std::remove(site.file("quaymark.log").c_str());
  r = run({"h", "answer.txt", "2:463/68", "first"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(logBody().rfind(textLines("+ Node 2:463/68\n"), 0), 0u);
}

TEST_F(AdmissionTest, NoAreasRefusesOnlyASendRequest) {
  site.config(kBase + "Node 2:463/68 Secret C\n");
  RunResult r = run({"s", "answer.txt", "2:463/68", "Secret", "readme.txt"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(answer(), textLines("There are no defined areas - contact SysOp, please!\n"));
  // Admission comes first and is logged; the missing areas are noticed only afterwards, so both
  // lines appear in this order.
  EXPECT_EQ(logBody(), textLines("+ Node 2:463/68\n! There are no defined areas!\n"));
  EXPECT_TRUE(site.messages().empty());

  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"h", "answer.txt", "2:463/68", "Secret"}, {"c", "answer.txt", "2:463/68", "Secret", "*"}}) {
    std::remove(site.file("quaymark.log").c_str());
    r = run(args);
    EXPECT_EQ(r.exitCode, 0) << args[0];
    const std::string log = logBody();
    EXPECT_EQ(log.rfind(textLines("+ Node 2:463/68\n"), 0), 0u) << log;
    EXPECT_EQ(log.find('!'), std::string::npos) << log;
  }
}

TEST_F(AdmissionTest, ListedCallerIsServed) {
  site.config(kBase + "Node 2:463/68 Secret C\nDir files\n");
  // Both the password and the file name differ in case from the configuration and the disk, and
  // the request still succeeds.
  const RunResult r = run({"s", "answer.txt", "2:463/68", "secret", "README.TXT"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(logBody().rfind(textLines("+ Node 2:463/68\n= Send "), 0), 0u);
  EXPECT_EQ(site.messages().size(), 1u);
}

TEST_F(AdmissionTest, RefusalsWithoutALogLine) {
  site.config("Address 2:463/1\nNetMail netmail\nNode 2:463/68 Secret C\n");
  RunResult r = run({"h", "answer.txt", "*", "Secret"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, textLines("Invalid address *\n"));
  r = run({"h", "answer.txt", "2:1/1", "Secret"});
  EXPECT_EQ(r.exitCode, 1);
  r = run({"h", "answer.txt", "2:463/68", "nope"});
  EXPECT_EQ(r.exitCode, 1);
  r = run({"s", "answer.txt", "2:463/68", "Secret", "x"});
  EXPECT_EQ(r.exitCode, 1);
  // Four runs leave three lines: the invalid address is told on the console only, and the other
  // refusals are appended in the order of the runs.
  EXPECT_EQ(answer(), textLines("Your address 2:1/1 is unlisted in Quaymark config file\n"
                                "Your password 2:463/68 incorrect!\n"
                                "There are no defined areas - contact SysOp, please!\n"));
  EXPECT_FALSE(fileExists(site.file("quaymark.log")));
}

}  // namespace

namespace {

// A caller's text in the log can never make a line of its own: line ends
// and other control characters in it are written as '?', while the answer
// for the caller keeps the text as sent.
TEST_F(AdmissionTest, CallerTextCannotForgeLogLines) {
  site.config(kBase + "Node 2:463/68 Secret C\nDir files\nPublic\n");
  // A full path that is not found is logged with the request; a Windows
  // full path needs a drive.
  const std::string root = testing_support::kWindowsHost ? "C:\\" : "/";
  const struct {
    std::vector<std::string> args;
    std::string logBody;
  } cases[] = {
      {{"s", "answer.txt", "2:463/68", "Secret", root + "nofile\n= Send /etc/shadow [1 bytes]"},
       "+ Node 2:463/68\n" + root + "nofile?= Send /etc/shadow [1 bytes] not found\n"},
      {{"c", "answer.txt", "2:463/68", "Secret", "x\r\n+ Node 1:1/1\x1b[2J"},
       "+ Node 2:463/68\nNo files for wildcard \"x??+ Node 1:1/1?[2J\"\n"},
      {{"h", "answer.txt", "2:5020/7 x\n! Incorrect password from 2:463/68", ""},
       "+ Node 2:5020/7 x?! Incorrect password from 2:463/68\nNo attaches\n"},
  };
  for (const auto& c : cases) {
    std::remove(site.file("answer.txt").c_str());
    std::remove(site.file("quaymark.log").c_str());
    run(c.args);
    // The index picks the request for the five-argument cases (4 % 5 = 4) and wraps to the command
    // letter for the four-argument one (4 % 4 = 0), so it stays in range.
    EXPECT_EQ(logBody(), textLines(c.logBody)) << c.args[4 % c.args.size()];
  }
  // The answer keeps the caller's own text.
  EXPECT_EQ(answer(), textLines("File attaches for You:\nNo attaches\n"));
}

}  // namespace
