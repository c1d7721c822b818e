// The send command's path rules, and its counters at the edge of their
// types, run in this process.
#include "manager/send.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "manager/commands.h"
#include "manager/request.h"
#include "manager/runstate.h"
#include "platform/platform.h"
#include "tests/support/faults.h"
#include "tests/support/support.h"

using testing_support::makeDir;
using testing_support::readFile;
using testing_support::ScopedTempDir;
using testing_support::textLines;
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
    EXPECT_EQ(isFullPathRequest(c.request), hostPathStyle() == PathStyle::Windows ? c.windows : c.posix) << shown;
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
    makeDir(temp.file("netmail"));
    writeFile(temp.file("files/a.zip"), "0123456789");
    run.outputFile = std::fopen(temp.file("out.txt").c_str(), "a");
    ASSERT_NE(run.outputFile, nullptr);
    run.netmailDir = temp.file("netmail");
    run.ownAddress.parse("2:463/10");
    run.callerAddress.parse("2:463/68");
    Node node;
    node.address = run.callerAddress;
    run.nodeList.push_back(node);
    run.callerNode = &run.nodeList[0];
    run.areaList.push_back(AreaEntry{temp.file("files") + "/", AreaKind::Dir});
    run.request = "a.zip";
  }
  void TearDown() override { resetRunState(); }
  std::string answer() const { return readFile(temp.file("out.txt")); }

  // A request of the run state's caller over its answer file, as a front
  // end makes one; each line reaches the file at once with EachLine.
  struct Asked {
    explicit Asked(LineSink::Batching batching = LineSink::Batching::Batched) {
      request.answer.open(run.outputFile, batching, false);
      admitTo(run, request, run.callerAddress, run.publicCaller ? nullptr : run.callerNode);
    }
    // The front end's close of the answer file.
    void close() {
      request.answer.close();
      run.outputFile = nullptr;
    }
    Console console;
    Request request{console};
  };
  bool netmailEmpty() const { return testing_support::listDir(temp.file("netmail")).empty(); }

  ScopedTempDir temp;
};

TEST_F(SendInProcess, SendsTheFile) {
  Asked asked;
  Request& request = asked.request;
  EXPECT_EQ(runSendRequest(run, request, run.request), 0);
  asked.close();
  EXPECT_EQ(answer(), "Send file " + temp.file("files") + "/a.zip" + textLines(" (10 bytes)\n"));
  EXPECT_EQ(request.queuedCount, 1);
  EXPECT_EQ(request.queuedBytes, 10);
  EXPECT_EQ(request.sendList.size(), 1u);
}

// The command line's entry closes the answer file, as its part says.
TEST_F(SendInProcess, TheEntryClosesTheAnswerFile) {
  EXPECT_EQ(sendFiles(), 0);
  EXPECT_EQ(run.outputFile, nullptr);
  EXPECT_EQ(answer(), "Send file " + temp.file("files") + "/a.zip" + textLines(" (10 bytes)\n"));
}

// A limit at the very top of the count's type must still hold: the count
// may not wrap to a negative number and let every further file through.
TEST_F(SendInProcess, CountAtTheTopOfItsType) {
  const CountInt top = std::numeric_limits<CountInt>::max();
  run.countLimit = top;
  Asked asked;
  Request& request = asked.request;
  request.queuedCount = top;
  EXPECT_EQ(runSendRequest(run, request, run.request), 1);
  asked.close();
  EXPECT_EQ(answer(), "You exceeded COUNT limit - " + std::to_string(top) + " files" + textLines("\n"));
  EXPECT_TRUE(netmailEmpty());
}

TEST_F(SendInProcess, BytesAtTheTopOfTheirType) {
  run.sizeLimit = std::numeric_limits<std::int32_t>::max();
  Asked asked;
  Request& request = asked.request;
  request.queuedBytes = std::numeric_limits<std::int64_t>::max() - 5;
  EXPECT_EQ(runSendRequest(run, request, run.request), 1);
  asked.close();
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

// The names of one request (a front end's request list) count together
// against its Count and Size: each is within the limits alone, their sum not.
TEST_F(SendInProcess, SeveralNamesAreOneRequest) {
  writeFile(temp.file("files/b.zip"), "0123456789");
  writeFile(temp.file("files/c.zip"), "0123456789");
  struct Case {
    CountInt countLimit;
    std::int32_t sizeLimit;
    SendLimit third;  // what the third name leaves
    CountInt queued;  // files counted when collecting ends
  };
  const Case cases[] = {
      {2, 100, SendLimit::Count, 2},
      {10, 25, SendLimit::Size, 3},
      {3, 30, SendLimit::Within, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.countLimit);
    run.countLimit = c.countLimit;
    run.sizeLimit = c.sizeLimit;
    Asked asked;
    Request& request = asked.request;
    EXPECT_EQ(collect(run, request, "a.zip"), SendLimit::Within);
    EXPECT_EQ(collect(run, request, "B.ZIP"), SendLimit::Within);
    EXPECT_EQ(collect(run, request, "c.*"), c.third);
    EXPECT_EQ(request.queuedCount, c.queued);
    EXPECT_EQ(request.queuedBytes, 30);
  }
  EXPECT_TRUE(netmailEmpty());
}

// A delivery of its own gets every queued file in order, and collecting
// writes nothing of its own: no message, no answer line.
std::vector<std::string> gDelivered;
void recordDelivery(Request&, const char* path, std::int64_t size) {
  gDelivered.push_back(std::string(path) + " " + std::to_string(size));
}

TEST_F(SendInProcess, AnotherDeliveryPlugsIn) {
  writeFile(temp.file("files/b.zip"), "01234");
  gDelivered.clear();
  Asked asked;
  Request& request = asked.request;
  request.handOn = recordDelivery;
  EXPECT_EQ(runSendRequest(run, request, "*.zip"), 0);
  asked.close();
  const std::string dir = temp.file("files") + "/";
  EXPECT_EQ(gDelivered, (std::vector<std::string>{dir + "a.zip 10", dir + "b.zip 5"}));
  EXPECT_TRUE(netmailEmpty());
  EXPECT_EQ(answer(), "");
}

// Each request numbers its own messages: a second request in the same
// process scans the directory again and takes a number freed meanwhile;
// the files of one request follow one another.
TEST_F(SendInProcess, EachRequestNumbersItsOwnMessages) {
  writeFile(temp.file("files/b.zip"), "01234");
  {
    Asked asked;
    EXPECT_EQ(runSendRequest(run, asked.request, "*.zip"), 0);
    asked.close();
  }
  EXPECT_EQ(testing_support::listDir(temp.file("netmail")), (std::vector<std::string>{"1.msg", "2.msg"}));
  ASSERT_TRUE(platform::removeFile(temp.file("netmail/1.msg").c_str()));
  ASSERT_TRUE(platform::removeFile(temp.file("netmail/2.msg").c_str()));

  run.outputFile = std::fopen(temp.file("out.txt").c_str(), "a");
  ASSERT_NE(run.outputFile, nullptr);
  Asked again;
  EXPECT_EQ(runSendRequest(run, again.request, "a.zip"), 0);
  again.close();
  EXPECT_EQ(testing_support::listDir(temp.file("netmail")), std::vector<std::string>{"1.msg"});
}

// Serving the texts of a request list one after another: each delivers
// only its own files, a text that breaks a limit is refused alone and takes
// back what it queued, a full path counts as one more file, the update
// test filters before the limits, and the streams stay open throughout.
bool gOnlyBZip(const Request&, const char* path) { return std::string(path).find("b.zip") != std::string::npos; }

TEST_F(SendInProcess, ServedTextsAddUpAndARefusedOneTakesBackItsFiles) {
  writeFile(temp.file("files/b.zip"), "01234");
  writeFile(temp.file("files/c.zip"), "0123456789");
  writeFile(temp.file("other/d.txt"), "012");
  const std::string dir = temp.file("files") + "/";
  run.countLimit = 3;
  run.sizeLimit = 100;
  gDelivered.clear();
  Asked asked(LineSink::Batching::EachLine);
  Request& request = asked.request;
  request.handOn = recordDelivery;

  EXPECT_TRUE(serveRequestText(run, request, "a.zip"));
  EXPECT_FALSE(serveRequestText(run, request, "*.zip"));  // three more: Count 3 broken
  EXPECT_EQ(request.queuedCount, 1);
  EXPECT_EQ(request.queuedBytes, 10);
  EXPECT_FALSE(serveRequestText(run, request, "none.*"));
  EXPECT_TRUE(serveRequestText(run, request, temp.file("other/d.txt").c_str()));  // a full path counts
  EXPECT_EQ(request.queuedCount, 2);
  request.admits = gOnlyBZip;
  EXPECT_TRUE(serveRequestText(run, request, "?.zip"));  // only b.zip passes the test, and fits
  request.admits = nullptr;
  EXPECT_FALSE(serveRequestText(run, request, temp.file("other/d.txt").c_str()));  // the fourth file

  EXPECT_EQ(gDelivered,
            (std::vector<std::string>{dir + "a.zip 10", temp.file("other/d.txt") + " 3", dir + "b.zip 5"}));
  EXPECT_EQ(request.queuedCount, 3);
  EXPECT_EQ(request.queuedBytes, 18);
  ASSERT_NE(run.outputFile, nullptr);
  std::fflush(run.outputFile);
  EXPECT_EQ(answer(), textLines("You exceeded COUNT limit - 3 files\n"
                                "There are no matched files!\n"
                                "You exceeded COUNT limit - 3 files\n"));
  EXPECT_TRUE(netmailEmpty());
}

TEST_F(SendInProcess, ServedTextOverTheSizeLimitIsRefusedAlone) {
  writeFile(temp.file("files/big.zip"), std::string(95, 'x'));
  writeFile(temp.file("files/b.zip"), "01234");
  run.sizeLimit = 100;
  gDelivered.clear();
  Asked asked(LineSink::Batching::EachLine);
  Request& request = asked.request;
  request.handOn = recordDelivery;
  EXPECT_TRUE(serveRequestText(run, request, "a.zip"));
  EXPECT_FALSE(serveRequestText(run, request, "big.zip"));
  EXPECT_TRUE(serveRequestText(run, request, "b.zip"));
  const std::string dir = temp.file("files") + "/";
  EXPECT_EQ(gDelivered, (std::vector<std::string>{dir + "a.zip 10", dir + "b.zip 5"}));
  std::fflush(run.outputFile);
  EXPECT_EQ(answer(), textLines("You exceeded SIZE limit - 100 bytes\n"));
}

}  // namespace

namespace {

// A served text too long to be matched as given matches nothing, and one
// that the file-attach delivery takes is told only when finished, after the
// netmail directory is synced: each text its own request.
TEST_F(SendInProcess, ServedTextsFollowTheSendsNameRulesAndDurableDelivery) {
  Asked asked(LineSink::Batching::EachLine);
  Request& request = asked.request;
  const std::string tooLong = std::string(kDosProfile ? 80 : 255, '*') + "x";
  EXPECT_FALSE(serveRequestText(run, request, tooLong.c_str()));
  EXPECT_TRUE(netmailEmpty());
  EXPECT_TRUE(serveRequestText(run, request, "a.zip"));
  std::fflush(run.outputFile);
  EXPECT_EQ(answer(), textLines("There are no matched files!\n") + "Send file " + temp.file("files") + "/a.zip" +
                          textLines(" (10 bytes)\n"));
  EXPECT_EQ(testing_support::listDir(temp.file("netmail")), std::vector<std::string>{"1.msg"});
}

}  // namespace
