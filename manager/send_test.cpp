// The send command's path rules, and its counters at the edge of their
// types, run in this process.
#include "manager/send.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>

#include "manager/commands.h"
#include "manager/runstate.h"
#include "platform/platform.h"
#include "tests/support/faults.h"
#include "tests/support/support.h"

using testing_support::makeDir;
using testing_support::textLines;
using testing_support::readFile;
using testing_support::ScopedTempDir;
using testing_support::writeFile;

namespace {

TEST(SendPathRules, FullPathRequests) {
  // A leading '/' starts a full path in the POSIX style only.
  struct Case {
    const char* request;
    bool posix;
    bool windows;
  };
  const Case cases[] = {
      {"C:\\FILES\\A.ZIP", true, true},
      {"c:a.zip", true, true},
      {"C:", true, true},
      {"/srv/files/a.zip", true, false},
      {"/", true, false},
      {"\\FILES\\A.ZIP", false, false},
      {"SUB\\A.ZIP", false, false},
      {"SUB/A.ZIP", false, false},
      {"A", false, false},
      {":", false, false},
      {"", false, false},
      {nullptr, false, false},
  };
  for (const Case& c : cases) {
    const char* shown = c.request ? c.request : "(null)";
    EXPECT_EQ(isFullPathRequest(c.request, PathStyle::Posix), c.posix) << shown;
    EXPECT_EQ(isFullPathRequest(c.request, PathStyle::Windows), c.windows) << shown;
    EXPECT_EQ(isFullPathRequest(c.request), hostPathStyle() == PathStyle::Windows ? c.windows : c.posix)
        << shown;
  }
}

TEST(SendPathRules, PrefixWithoutRegardToCase) {
  EXPECT_TRUE(startsWithNoCase("/Srv/Priv/a.zip", "/srv/PRIV/"));
  EXPECT_TRUE(startsWithNoCase("/srv/priv/", "/srv/priv/"));
  EXPECT_FALSE(startsWithNoCase("/srv/private/a.zip", "/srv/priv/"));
  EXPECT_FALSE(startsWithNoCase("/srv/priv", "/srv/priv/"));
  // Only a to z fold: bytes above 127 and the separators compare as they are.
  EXPECT_FALSE(startsWithNoCase("\xC4", "\xE4"));
  EXPECT_FALSE(startsWithNoCase("a\\b", "a/b"));
  EXPECT_FALSE(startsWithNoCase("[", "{"));
}

TEST(SendPathRules, DirectoryFormEndsInTheStylesSeparator) {
  // The host canonicalises; the style decides the separator that a form
  // without one at its end gets. A form that ends in either keeps it.
  ScopedTempDir temp;
  makeDir(temp.file("real/priv"));
  const std::string base = platform::fullPath(temp.file("real/priv").c_str());
  ASSERT_FALSE(base.empty());
  ASSERT_NE(base.back(), '/');
  ASSERT_NE(base.back(), '\\');
  const std::string kept = platform::fullPath((temp.file("real/priv") + "/").c_str());
  ASSERT_FALSE(kept.empty());
  struct Case {
    std::string dir;
    PathStyle style;
    std::string expected;
  };
  const Case cases[] = {
      {temp.file("real/priv"), PathStyle::Posix, base + "/"},
      {temp.file("real/priv"), PathStyle::Windows, base + "\\"},
      {temp.file("real/priv/../priv"), PathStyle::Posix, base + "/"},
      {temp.file("real/priv/../priv"), PathStyle::Windows, base + "\\"},
      {temp.file("real/priv") + "/", PathStyle::Posix, kept},
      {temp.file("real/priv") + "/", PathStyle::Windows, kept},
  };
  for (const Case& c : cases) {
    const char* style = c.style == PathStyle::Windows ? " Windows" : " POSIX";
    EXPECT_EQ(canonicalDirForm(c.dir.c_str(), c.style), c.expected) << c.dir << style;
    if (c.style == hostPathStyle()) {
      EXPECT_EQ(canonicalDirForm(c.dir.c_str()), c.expected) << c.dir;
    }
  }
  EXPECT_EQ(canonicalDirForm(nullptr, PathStyle::Posix), "");
  EXPECT_EQ(canonicalDirForm(nullptr, PathStyle::Windows), "");
}

TEST(SendPathRules, DirectoryFormKeepsItsSeparatorAndFollowsLinks) {
  if (testing_support::kWindowsHost) {
    GTEST_SKIP() << "symbolic links and '\\' read as '/' are POSIX rules; the Windows form is tested below";
  }
  ScopedTempDir temp;
  makeDir(temp.file("real/priv"));
  ASSERT_TRUE(testing_support::makeSymlink("real", temp.file("link")));
  const std::string expected = platform::fullPath(temp.file("real/priv").c_str()) + "/";
  EXPECT_EQ(canonicalDirForm((temp.file("link/priv") + "/").c_str()), expected);
  EXPECT_EQ(canonicalDirForm(temp.file("LINK/PRIV").c_str()), expected);
  EXPECT_EQ(canonicalDirForm((temp.file("real/priv/..") + "/priv\\").c_str()), expected);
  // A bare drive is a relative directory named C: on POSIX.
  const std::string drive = canonicalDirForm("C:");
  ASSERT_GE(drive.size(), 4u);
  EXPECT_EQ(drive.substr(drive.size() - 4), "/C:/");
  EXPECT_EQ(drive[0], '/');
}

TEST(SendPathRules, DirectoryFormOnWindowsEndsInABackslash) {
  if (!testing_support::kWindowsHost) GTEST_SKIP() << "the Windows host's canonical form, tested there";
  ScopedTempDir temp;
  makeDir(temp.file("real/priv"));
  const std::string expected = platform::fullPath(temp.file("real/priv").c_str()) + "\\";
  for (const std::string& dir : {temp.file("real/priv"), temp.file("real/priv") + "\\",
                                 temp.file("real/priv") + "/", temp.file("real/priv/../priv")}) {
    EXPECT_EQ(canonicalDirForm(dir.c_str()), expected) << dir;
  }
  // A bare drive is that drive's root (the current directory there).
  const std::string drive = canonicalDirForm("C:");
  ASSERT_GE(drive.size(), 3u);
  EXPECT_EQ(drive.substr(0, 2), "C:");
  EXPECT_EQ(drive.back(), '\\');
  EXPECT_EQ(canonicalDirForm("C:\\FILES"), "C:\\FILES\\");
}

// A listed caller asking for one file of 10 bytes, with the run state
// built by hand.
class SendInProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    resetRunState();
    resetSendState();
    makeDir(temp.file("netmail"));
    writeFile(temp.file("files/a.zip"), "0123456789");
    run.outputFile = std::fopen(temp.file("out.txt").c_str(), "a");
    ASSERT_NE(run.outputFile, nullptr);
    run.netmailDir = new Str(temp.file("netmail").c_str());
    run.ownAddress.parse("2:463/10");
    run.callerAddress.parse("2:463/68");
    Node* node = new Node;
    node->address = run.callerAddress;
    run.nodeList = node;
    run.callerNode = node;
    AreaEntry* area = new AreaEntry;
    area->path.assign((temp.file("files") + "/").c_str());
    run.areaList = area;
    run.request = "a.zip";
  }
  void TearDown() override {
    resetRunState();
    resetSendState();
  }
  std::string answer() const { return readFile(temp.file("out.txt")); }
  bool netmailEmpty() const { return testing_support::listDir(temp.file("netmail")).empty(); }

  ScopedTempDir temp;
};

TEST_F(SendInProcess, SendsTheFile) {
  EXPECT_EQ(sendFiles(), 0);
  EXPECT_EQ(answer(), "Send file " + temp.file("files") + "/a.zip" + textLines(" (10 bytes)\n"));
  EXPECT_EQ(queuedCount, 1);
  EXPECT_EQ(queuedBytes, 10);
  ASSERT_NE(sendList, nullptr);
  EXPECT_EQ(sendList->next, nullptr);
  EXPECT_EQ(run.outputFile, nullptr);
}

// A limit at the very top of the count's type must still hold: the count
// may not wrap to a negative number and let every further file through.
TEST_F(SendInProcess, CountAtTheTopOfItsType) {
  const CountInt top = std::numeric_limits<CountInt>::max();
  queuedCount = top;
  run.countLimit = top;
  EXPECT_EQ(sendFiles(), 1);
  EXPECT_EQ(answer(), "You exceeded COUNT limit - " + std::to_string(top) + " files" + textLines("\n"));
  EXPECT_TRUE(netmailEmpty());
}

TEST_F(SendInProcess, BytesAtTheTopOfTheirType) {
  queuedBytes = std::numeric_limits<std::int64_t>::max() - 5;
  run.sizeLimit = std::numeric_limits<std::int32_t>::max();
  EXPECT_EQ(sendFiles(), 1);
  EXPECT_EQ(answer(), textLines("You exceeded SIZE limit - 2147483647 bytes\n"));
  EXPECT_TRUE(netmailEmpty());
}

TEST_F(SendInProcess, PublicCallerTakesThePublicLimits) {
  run.callerNode = nullptr;
  run.publicCaller = true;
  run.pubSizeLimit = 9;
  EXPECT_EQ(sendFiles(), 1);
  EXPECT_EQ(run.sizeLimit, 9);
  EXPECT_EQ(run.countLimit, 5);
  EXPECT_EQ(answer(), textLines("You exceeded SIZE limit - 9 bytes\n"));
}

}  // namespace
