// The outbound's busy flags and flow files when things go wrong, end to
// end: flags left by runs that died, temporaries of killed runs, one copy
// listed for several nodes, and FIFOs in place of flow files.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/faults.h"
#include "tests/support/support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::fileExists;
using testing_support::listDir;
using testing_support::readFile;
using testing_support::RunResult;
using testing_support::Site;
using testing_support::textLines;
using testing_support::writeFile;

// How long the program lets a flag that no live process holds stand.
constexpr int kStaleSeconds = 600;
// No process has this id: it is above every host's largest.
const std::string kGonePid = "2147483646";

std::string config(const std::string& extra = "") {
  return "Address 2:463/10\n"
         "NetMail netmail\n"
         "Log quaymark.log\n"
         "Outbound out\n"
         "Node 2:463/68 Secret -\n"
         "Node 2:463/70 Other -\n"
         "Dir files\n" +
         extra;
}

// Makes the file look unchanged for the given seconds.
void age(const std::string& path, int seconds) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
}

class OutboundLocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site.config(config());
    testing_support::makeDir(site.file("out"));
    testing_support::makeDir(site.file("netmail"));
    testing_support::makeDir(site.file("files"));
  }
  std::string flow(const std::string& node = "0044") const { return site.file("out/01cf" + node + ".flo"); }
  std::string busy(const std::string& node = "0044") const { return site.file("out/01cf" + node + ".bsy"); }
  RunResult command(const std::string& letter, const std::string& request = "",
                    const std::string& caller = "2:463/68", const std::string& password = "secret") const {
    writeFile(site.file("answer.txt"), "");
    std::vector<std::string> args{letter, "answer.txt", caller, password};
    if (!request.empty()) args.push_back(request);
    return site.run(args);
  }
  std::string answer() const { return readFile(site.file("answer.txt")); }

  Site site;
};

// A flag is taken over only when no live process can hold it: empty or
// naming a process gone (or one that started after the flag was written),
// and unchanged for the bound. Everything else keeps the node busy.
TEST_F(OutboundLocksTest, AFlagThatNoLiveProcessHoldsIsTakenOver) {
  const std::string ownPid = std::to_string(platform::processId());
  // A process that has run for long: init on POSIX, System on Windows.
  const unsigned long oldPid = testing_support::kWindowsHost ? 4 : 1;
  const bool oldEnough = platform::processMayHold(oldPid, platform::calendarTime() - kStaleSeconds - 5);
  struct Case {
    const char* what;
    std::string flag;
    int age;  // seconds
    bool takenOver;
  };
  const Case cases[] = {
      {"a process gone, old", kGonePid + "\n", kStaleSeconds + 5, true},
      {"empty, old", "", kStaleSeconds + 5, true},
      {"a process gone, CR LF, old", kGonePid + "\r\n", kStaleSeconds + 5, true},
      // This test's own id, written long before it started: the id was used again.
      {"an id used again since", ownPid + "\n", 100 * 86400, true},
      {"a process gone, within the bound", kGonePid + "\n", kStaleSeconds - 60, false},
      {"empty, within the bound", "", kStaleSeconds - 60, false},
      {"a live process, old", std::to_string(oldPid) + "\n", kStaleSeconds + 5, false},
      {"other text, old", "binkley session\n", kStaleSeconds + 5, false},
  };
  const std::string a = site.file("files/a.zip");
  writeFile(a, "aaaa");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A host up for less than the bound has no process that old.
    if (!oldEnough && c.flag == std::to_string(oldPid) + "\n") continue;
    site.config(config());
    writeFile(flow(), "^" + a + "\n");
    writeFile(busy(), c.flag);
    age(busy(), c.age);
    RunResult r = command("c", "a.zip");
    EXPECT_EQ(r.exitCode, 0);
    if (c.takenOver) {
      EXPECT_EQ(answer(), textLines("File " + a + " cancelled\n"));
      EXPECT_FALSE(fileExists(flow()));
      EXPECT_FALSE(fileExists(busy()));
      EXPECT_FALSE(fileExists(a));
      writeFile(a, "aaaa");
    } else {
      EXPECT_EQ(answer(), textLines("Outbound busy - try later, please\n"));
      EXPECT_EQ(readFile(flow()), "^" + a + "\n");
      EXPECT_EQ(readFile(busy()), c.flag);
    }
    // Nothing is left of the take-over.
    for (const std::string& name : listDir(site.file("out")))
      EXPECT_TRUE(name == "01cf0044.flo" || name == "01cf0044.bsy") << name;

    // Send goes the same way.
    site.config(config("AttachTo Outbound\n"));
    std::remove(flow().c_str());
    writeFile(busy(), c.flag);
    age(busy(), c.age);
    r = command("s", "a.zip");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(answer().find("Send file ") == 0, c.takenOver) << answer();
    EXPECT_EQ(fileExists(flow()), c.takenOver);
    EXPECT_EQ(fileExists(busy()), !c.takenOver);
    std::remove(busy().c_str());
    std::remove(flow().c_str());
  }
}

// What killed runs left in the outbound goes with the next change there,
// once unchanged for an hour: a writer at work holds its own for
// milliseconds.
TEST_F(OutboundLocksTest, OldTemporariesOfKilledRunsAreSwept) {
  site.config(config("AttachTo Outbound\n"));
  writeFile(site.file("files/a.zip"), "a");
  const std::string old = site.file("out/.4711-1-000000001");
  const std::string fresh = site.file("out/.4711-2-000000002");
  const std::string other = site.file("out/.hidden");
  for (const std::string& f : {old, fresh, other}) writeFile(f, "half a list");
  age(old, 2 * 3600);
  age(other, 2 * 3600);
  RunResult r = command("s", "a.zip");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(answer().find("Send file "), 0u) << answer();
  EXPECT_FALSE(fileExists(old));
  EXPECT_TRUE(fileExists(fresh));
  EXPECT_TRUE(fileExists(other));
}

// A tosser lists one copy for every node whose message attached the file:
// a cancel takes only the caller's line while another flow file of the
// outbound (another node's, a point's, another zone's) still sends it.
TEST_F(OutboundLocksTest, ACopyThatOtherNodesWaitForStays) {
  const std::string copy = site.file("out/a.zip");
  struct Case {
    const char* what;
    std::string otherFlow;  // "" for none
    std::string otherLine;
    bool stays;
  };
  const std::vector<Case> cases = {
      {"no other node", "", "", false},
      {"another node's", "out/01cf0046.dlo", "^" + copy + "\n", true},
      {"another node's truncate line", "out/01cf0046.hlo", "#" + copy + "\n", true},
      {"another node's keep line", "out/01cf0046.flo", copy + "\r\n", true},
      {"a point's", "out/01cf0046.pnt/00000005.clo", "^" + copy + "\n", true},
      {"another zone's", "out.001/01cf0046.flo", "-" + copy + "\n", true},
      {"another node's, sent already", "out/01cf0046.dlo", "~" + copy + "\n", false},
      {"the caller's own other flavour", "out/01cf0044.hlo", "^" + copy + "\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(copy, "copy");
    writeFile(flow(), "^" + copy + "\n");
    if (!c.otherFlow.empty()) {
      testing_support::makeDir(fs::path(site.file(c.otherFlow)).parent_path().string());
      writeFile(site.file(c.otherFlow), c.otherLine);
    }
    RunResult r = command("c", "a.zip");
    EXPECT_EQ(r.exitCode, 0);
    // The caller's own other flavour is the caller's too: both lines go.
    const bool own = c.otherFlow.find("01cf0044") != std::string::npos;
    EXPECT_EQ(answer(), textLines("File " + copy + " cancelled\n" + (own ? "File " + copy + " cancelled\n" : "")));
    EXPECT_FALSE(fileExists(flow()));
    EXPECT_EQ(fileExists(copy), c.stays && !own);
    if (!c.otherFlow.empty() && !own) {
      EXPECT_EQ(readFile(site.file(c.otherFlow)), c.otherLine);
    }
    if (!c.otherFlow.empty()) std::remove(site.file(c.otherFlow).c_str());
  }
}

// A FIFO in place of a flow file is no flow file: nothing waits on it, and
// nothing is written to it or over it.
TEST_F(OutboundLocksTest, AFifoInPlaceOfAFlowFileIsPassedOver) {
  if (testing_support::kWindowsHost) GTEST_SKIP() << "Windows has no FIFOs in the file system";
  const std::string a = site.file("files/a.zip");
  writeFile(a, "aaaa");
  writeFile(flow("0046"), "^" + a + "\n");
  struct Case {
    const char* what;
    const char* letter;
    const char* request;
    std::string extra;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"hold list", "h", "", "", "File attaches for You:\nNo attaches\n"},
      {"cancel", "c", "a.zip", "", "No files for wildcard \"a.zip\"\n"},
      {"send", "s", "a.zip", "AttachTo Outbound\n", "Internal error - contact SysOp, please\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    site.config(config(c.extra));
    ASSERT_TRUE(testing_support::makeFifo(flow()));
    writeFile(site.file("answer.txt"), "");
    // A run that waits on the FIFO would never end: timeout ends it.
    std::vector<std::string> args{"20", site.program(), c.letter, "answer.txt", "2:463/68", "secret"};
    if (*c.request) args.push_back(c.request);
    const RunResult r = testing_support::runProcess("/usr/bin/timeout", "timeout", args, site.dir());
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(answer(), c.answer);
    EXPECT_TRUE(fs::is_fifo(flow()));
    EXPECT_FALSE(fileExists(busy()));
    std::remove(flow().c_str());
  }
}

}  // namespace
