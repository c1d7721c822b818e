// Races with the real tosser's lock, held open at chosen system calls:
// crashmail 1.7 looks for a node's busy flag, then creates it without
// O_EXCL (truncating whoever's flag is there), appends its '^' line to the
// flow file in place and removes the flag. Cancel and send with
// AttachTo Outbound change that flow file meanwhile; whatever the order,
// no line is lost: the tosser's line and the run's change both end up in
// the flow file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/peers/peers.h"
#include "tests/support/message_bytes.h"
#include "tests/support/support.h"
#include "tests/support/tracer.h"

namespace {

using testing_support::Call;
using testing_support::fileExists;
using testing_support::readFile;
using testing_support::RunResult;
using testing_support::Site;
using testing_support::SyscallStop;
using testing_support::TraceDecision;
using testing_support::writeFile;

// How long any one side waits for the other: far beyond what a run takes.
constexpr auto kBound = std::chrono::seconds(60);

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A system call to hold a traced program at.
using HoldPoint = std::function<bool(const SyscallStop&)>;

// Its open that creates a file whose name ends in tail.
HoldPoint createOf(const std::string& tail) {
  return [tail](const SyscallStop& s) {
    return s.call == Call::Openat && (s.args[2] & O_CREAT) &&
           endsWith(testing_support::childString(s.pid, s.args[1]), tail);
  };
}

// crashmail run under the tracer in a thread of its own, held at each of
// its hold points in turn (by default its first create of the node's busy
// flag, that is after its look found no flag): heldAt(k) waits until it is
// held at the k-th, goOn() lets it go on from there, finish() lets it run to
// its end and waits for that.
class HeldTosser {
 public:
  HeldTosser(const std::string& crashmail, const std::string& prefs, const std::string& cwd,
             std::vector<HoldPoint> holds = {createOf(".bsy")})
      : holds_(std::move(holds)) {
    thread_ = std::thread([this, crashmail, prefs, cwd] {
      std::size_t next = 0;
      run_ = testing_support::runTraced(
          crashmail, crashmail, {"SETTINGS", prefs, "SCAN"}, cwd,
          [&](const SyscallStop& s) {
            if (next < holds_.size() && holds_[next](s)) {
              std::unique_lock<std::mutex> lock(mutex_);
              reached_ = static_cast<int>(next);
              changed_.notify_all();
              changed_.wait_for(lock, kBound, [&] { return released_ >= static_cast<int>(next); });
              ++next;
            }
            return TraceDecision();
          },
          3 * 60);
      std::lock_guard<std::mutex> lock(mutex_);
      ended_ = true;
      changed_.notify_all();
    });
  }
  ~HeldTosser() { finish(); }
  HeldTosser(const HeldTosser&) = delete;
  HeldTosser& operator=(const HeldTosser&) = delete;

  // True once the tosser is held at hold point k (counted from 0); false
  // when it ended, or passed on, without being held there within the bound.
  bool heldAt(int k) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, kBound, [&] { return reached_ >= k || ended_; });
    return reached_ == k && released_ < k;
  }
  bool held() { return heldAt(0); }
  void goOn() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = reached_;
    changed_.notify_all();
  }
  // Lets it run to its end and waits for that (the tracer's watchdog
  // bounds it); its exit code.
  int finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = static_cast<int>(holds_.size());
      changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    return run_.exitCode;
  }

 private:
  std::vector<HoldPoint> holds_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int reached_ = -1;   // the hold point it is held at or passed last
  int released_ = -1;  // the last hold point it may go on from
  bool ended_ = false;
  testing_support::TracedRun run_;
  std::thread thread_;
};

class CrashmailRaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    crashmail = peers::findProgram("crashmail");
    if (crashmail.empty()) {
      if (std::getenv("QUAYMARK_REQUIRE_PEERS")) FAIL() << "crashmail is not installed";
      GTEST_SKIP() << "crashmail is not installed";
    }
    if (const std::string why = testing_support::needTracer(); !why.empty()) GTEST_SKIP() << why;
    // D: the direct flavour, whose flow file the tosser lists file attaches in.
    site.config(
        "Address 2:463/10\n"
        "NetMail netmail\n"
        "Log quaymark.log\n"
        "Outbound " +
        site.file("out") +
        "\n"
        "AttachTo Outbound\n"
        "Node 2:463/68 Secret D\n"
        "Dir " +
        site.file("files") + "\n");
    testing_support::makeDir(site.file("out"));
    testing_support::makeDir(site.file("in"));
    prefs = site.file("crashmail.prefs");
    peers::writeCrashmailPrefs(prefs, site.dir(), "2:463/10", site.file("netmail"), site.file("out"),
                               site.file("in"));
  }

  std::string flow() const { return site.file("out/01cf0044.dlo"); }
  std::string busy() const { return site.file("out/01cf0044.bsy"); }
  std::string answer() const { return readFile(site.file("answer.txt")); }
  std::vector<std::string> args(const std::string& letter, const std::string& request) const {
    return {letter, "answer.txt", "2:463/68", "secret", request};
  }

  // A message from the site's sysop that attaches files/t.zip for
  // 2:463/68, as the tosser exports it: Local, not yet Sent. 1.msg is
  // the tosser's own.
  void queueTosserAttach() const {
    writeFile(site.file("netmail/1.msg"), std::string(191, '\0'));
    writeFile(site.file("files/t.zip"), "tossed");
    testing_support::WaitingAttach m{site.file("files/t.zip")};
    m.body = "A file for you.\r";
    writeFile(site.file("netmail/2.msg"), m.bytes());
  }

  int tossAgain() const {
    return peers::runBounded({crashmail, "SETTINGS", prefs, "SCAN"}, site.dir(), site.file("crashmail.out"), 60);
  }

  Site site;
  std::string crashmail, prefs;
};

// Where the run under test is held while the tosser acts, if at all.
// BeforeSync: its new list written under a hidden name, not yet synced, so
// not yet compared with the flow file.
enum class RunHeld { No, BeforeSync, BeforeRename, BeforeGivingBackTheFlag };

struct RaceCase {
  const char* what;
  bool tosserHeld;  // the tosser held between its look and its create while the run starts
  RunHeld run;      // the run held at a call while the tosser goes on to its end
  const char* letter;
};

void PrintTo(const RaceCase& c, std::ostream* os) { *os << c.what; }

class CrashmailRace : public CrashmailRaceTest, public ::testing::WithParamInterface<RaceCase> {};

TEST_P(CrashmailRace, NoLineIsLost) {
  const RaceCase& c = GetParam();
  const std::string out = site.file("out/");
  const std::string kept = site.file("files/keep.zip");
  const std::string added = site.file("files/new.zip");
  writeFile(kept, "keep");
  writeFile(added, "new");
  writeFile(out + "old.zip", "old");
  writeFile(flow(), "^" + out + "old.zip\n" + kept + "\n");
  queueTosserAttach();
  const bool cancel = std::string(c.letter) == "c";
  const std::vector<std::string> runArgs = args(c.letter, cancel ? "old.zip" : "new.zip");
  // The tosser's line, after what the run leaves in the flow file; a run
  // that finds the list changed before it compares decides again, behind
  // the tosser's line.
  const std::string tossed = "^" + out + "t.zip\n";
  const std::string before = "^" + out + "old.zip\n" + kept + "\n";
  const std::string after = cancel                         ? kept + "\n" + tossed
                            : c.run == RunHeld::BeforeSync ? before + tossed + added + "\n"
                                                           : before + added + "\n" + tossed;

  HeldTosser* tosser = nullptr;
  std::unique_ptr<HeldTosser> owned;
  if (c.tosserHeld) {
    owned = std::make_unique<HeldTosser>(crashmail, prefs, site.dir());
    tosser = owned.get();
    ASSERT_TRUE(tosser->held()) << "the tosser never came to create the flag\n"
                                << readFile(site.file("crashmail.log"));
    // It looked and found the node free.
    ASSERT_FALSE(fileExists(busy()));
  }

  bool runHeld = false;
  if (c.run == RunHeld::No) {
    const RunResult r = site.run(runArgs);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  } else {
    const Call at = c.run == RunHeld::BeforeSync     ? Call::Fsync
                    : c.run == RunHeld::BeforeRename ? Call::Rename
                                                     : Call::Unlink;
    const std::string target = c.run == RunHeld::BeforeRename ? ".dlo" : ".bsy";
    const testing_support::TracedRun r = testing_support::runTraced(
        testing_support::programUnderTest(), site.program(), runArgs, site.dir(),
        [&](const SyscallStop& s) {
          // Rename's target is its second argument, unlink's path its
          // first; the first sync under the flag is the new list's.
          const long pathArgument = at == Call::Rename ? s.args[1] : s.args[0];
          if (runHeld || s.call != at || !fileExists(busy()) ||
              (at != Call::Fsync && !endsWith(testing_support::childString(s.pid, pathArgument), target)))
            return TraceDecision();
          runHeld = true;
          // The run holds the flag; the tosser goes on from its look (and
          // truncates the flag), or starts now, and runs to its end.
          if (tosser) {
            EXPECT_EQ(tosser->finish(), 0) << readFile(site.file("crashmail.log"));
          } else {
            EXPECT_EQ(tossAgain(), 0) << readFile(site.file("crashmail.out"));
          }
          return TraceDecision();
        },
        3 * 60);
    EXPECT_TRUE(runHeld);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0);
  }
  if (tosser) {
    EXPECT_EQ(tosser->finish(), 0) << readFile(site.file("crashmail.log"));
  }
  // A tosser that found the node busy keeps the attach and lists it on
  // its next run.
  if (c.run != RunHeld::No && !c.tosserHeld) {
    EXPECT_EQ(tossAgain(), 0) << readFile(site.file("crashmail.out"));
  }

  EXPECT_EQ(answer(), cancel ? "File " + out + "old.zip cancelled\n" : "Send file " + added + " (3 bytes)\n");
  EXPECT_EQ(readFile(flow()), after);
  EXPECT_FALSE(fileExists(busy()));
  EXPECT_TRUE(fileExists(out + "t.zip"));
  EXPECT_EQ(fileExists(out + "old.zip"), !cancel);
  // The tosser marked its message Sent: the copy goes only by the line.
  EXPECT_TRUE(testing_support::attributeWord(readFile(site.file("netmail/2.msg"))) & 0x0008);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CrashmailRace,
    ::testing::Values(
        RaceCase{"TosserHeldAfterItsLookWhileCancelRuns", true, RunHeld::No, "c"},
        RaceCase{"TosserHeldAfterItsLookWhileSendRuns", true, RunHeld::No, "s"},
        // The tosser looked before the run took the flag, and creates its
        // own over the run's while the run waits to rename.
        RaceCase{"TosserLookedCancelHeldBeforeItsSync", true, RunHeld::BeforeSync, "c"},
        RaceCase{"TosserLookedSendHeldBeforeItsSync", true, RunHeld::BeforeSync, "s"},
        RaceCase{"TosserLookedCancelHeldBeforeItsRename", true, RunHeld::BeforeRename, "c"},
        RaceCase{"TosserLookedSendHeldBeforeItsRename", true, RunHeld::BeforeRename, "s"},
        RaceCase{"TosserLookedCancelHeldBeforeGivingBackTheFlag", true, RunHeld::BeforeGivingBackTheFlag, "c"},
        RaceCase{"TosserLookedSendHeldBeforeGivingBackTheFlag", true, RunHeld::BeforeGivingBackTheFlag, "s"},
        // The tosser's whole export while the run holds the flag, before
        // its rename: the tosser finds the node busy and lists its copy on
        // its next run.
        RaceCase{"CancelHeldBeforeItsRenameWhileTheTosserExports", false, RunHeld::BeforeRename, "c"},
        RaceCase{"SendHeldBeforeItsRenameWhileTheTosserExports", false, RunHeld::BeforeRename, "s"}),
    [](const ::testing::TestParamInfo<RaceCase>& info) { return std::string(info.param.what); });

// Where the node has no list yet, the tosser opens it for update, and when
// that finds nothing, creates it truncating whatever is there by then. A
// send that made the list between those two opens (the tosser had
// truncated the run's flag just before) finds the flag taken; once the
// tosser is done the run finds its list emptied and lists its file again,
// behind the tosser's line.
TEST_F(CrashmailRaceTest, ASendThatMakesTheListBetweenTheTossersTwoOpensLosesNoLine) {
  const std::string added = site.file("files/new.zip");
  writeFile(added, "new");
  queueTosserAttach();
  HeldTosser tosser(crashmail, prefs, site.dir(), {createOf(".bsy"), createOf(".dlo")});
  ASSERT_TRUE(tosser.held()) << readFile(site.file("crashmail.log"));

  int step = 0;
  const testing_support::TracedRun r = testing_support::runTraced(
      testing_support::programUnderTest(), site.program(), args("s", "new.zip"), site.dir(),
      [&](const SyscallStop& s) {
        if (step == 0 && s.call == Call::Link &&
            endsWith(testing_support::childString(s.pid, s.args[1]), ".dlo")) {
          // About to make the list: the tosser takes the flag over the
          // run's and finds no list yet.
          step = 1;
          tosser.goOn();
          EXPECT_TRUE(tosser.heldAt(1)) << readFile(site.file("crashmail.log"));
          EXPECT_FALSE(fileExists(flow()));
        } else if (step == 1 && s.call == Call::Openat &&
                   endsWith(testing_support::childString(s.pid, s.args[1]), ".bsy")) {
          // The list made, the run looks at its flag: meanwhile the
          // tosser creates the list afresh, appends its line and is done.
          step = 2;
          EXPECT_EQ(tosser.finish(), 0) << readFile(site.file("crashmail.log"));
        }
        return TraceDecision();
      },
      3 * 60);
  EXPECT_EQ(step, 2);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(answer(), "Send file " + added + " (3 bytes)\n");
  EXPECT_EQ(readFile(flow()), "^" + site.file("out/t.zip") + "\n" + added + "\n");
  EXPECT_FALSE(fileExists(busy()));
}

}  // namespace
