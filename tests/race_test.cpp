// Cancel, send and the hold list under the tracer: killed before each of
// their system calls, with a call made to fail, and with a race held open
// at a chosen call while another run, a mailer or a hostile caller acts.
// Where the host has no tracer every test is skipped with the reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/faults.h"
#include "tests/support/message_bytes.h"
#include "tests/support/support.h"
#include "tests/support/tracer.h"

namespace {

using namespace testing_support;

const char kConfig[] =
    "Address 2:463/10\n"
    "NetMail netmail\n"
    "Log quaymark.log\n"
    "Node 2:463/68 Secret -\n"
    "Dir files\n";

constexpr std::uint16_t kPvtFilLocal = 0x0191;
constexpr std::uint16_t kSent = 0x0008;
constexpr std::size_t kAttributeAt = 186;

// A file attach to 2:463/<node>, with KFS on its FLAGS line when kfs.
std::string attach(const std::string& subject, bool kfs, std::uint16_t node = 68,
                   std::uint16_t attribute = kPvtFilLocal) {
  WaitingAttach w{subject};
  w.destNode = node;
  w.attribute = attribute;
  w.kludges = "\x01INTL 2:463/" + std::to_string(node) + " 2:463/10\r";
  if (kfs)
    w.kludges +=
        "\x01"
        "FLAGS KFS\r";
  w.body = "Files for you.\r";
  return w.bytes();
}

std::uint16_t attributeOf(const std::string& message) {
  if (message.size() < 190) return 0;
  return static_cast<std::uint16_t>(static_cast<unsigned char>(message[kAttributeAt]) |
                                    static_cast<unsigned char>(message[kAttributeAt + 1]) << 8);
}

std::string withAttribute(std::string message, std::uint16_t attribute) {
  message[kAttributeAt] = static_cast<char>(attribute & 0xFF);
  message[kAttributeAt + 1] = static_cast<char>(attribute >> 8);
  return message;
}

// The names of a subject field (up to its NUL, at most 72 bytes).
std::vector<std::string> subjectNames(const std::string& message) {
  std::string field = message.substr(72, 72);
  field = field.substr(0, field.find('\0'));
  std::vector<std::string> names;
  std::size_t i = 0;
  while (i < field.size()) {
    while (i < field.size() && field[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < field.size() && field[i] != ' ') ++i;
    if (i > start) names.push_back(field.substr(start, i - start));
  }
  return names;
}

class TracedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = needTracer();
    if (!reason.empty()) GTEST_SKIP() << reason;
    site.config(kConfig);
    makeDir(site.file("files"));
  }

  TracedRun traced(const std::vector<std::string>& args, const TraceFn& fn, int timeoutSeconds = 60) const {
    return runTraced(programUnderTest(), site.program(), args, site.dir(), fn, timeoutSeconds);
  }
  std::string msg(const std::string& name) const { return site.file("netmail/" + name); }
  std::string file(const std::string& name) const { return site.file("files/" + name); }
  std::string answer() const { return readFile(site.file("answer.txt")); }

  Site site;
};

// A cancel killed before each of its system calls in turn, from the
// opening of its configuration on, until one run
// gets through: at every point each message holds its old header or its
// new one, a message never attaches a file that is gone, and every file
// that the answer calls cancelled is attached by nothing and, with KFS, gone.
TEST_F(TracedTest, CancelKilledAtEveryCall) {
  const std::string one = attach("files/A.ZIP files/B.ZIP", true);
  const std::string two = attach("files/C.ZIP files/D.ZIP", true);
  const std::string other = attach("files/E.ZIP", true, 69);
  const std::string oneAfter = withAttribute(one, kPvtFilLocal & ~0x0010);
  const std::string twoAfter = withAttribute(two, kPvtFilLocal & ~0x0010);
  long points = 0;
  for (long kill = 0;; ++kill) {
    ASSERT_LT(kill, 2000) << "the run never got through";
    std::remove(site.file("answer.txt").c_str());
    writeFile(msg("1.msg"), one);
    writeFile(msg("2.msg"), two);
    writeFile(msg("3.msg"), other);
    for (const char* f : {"A.ZIP", "B.ZIP", "C.ZIP", "D.ZIP", "E.ZIP"}) writeFile(file(f), f);

    const TracedRun r = traced({"c", "answer.txt", "2:463/68", "secret", "*.ZIP"}, KillAt(kill));
    SCOPED_TRACE("killed before call " + std::to_string(kill));
    const std::string m1 = readFile(msg("1.msg"));
    const std::string m2 = readFile(msg("2.msg"));
    EXPECT_TRUE(m1 == one || m1 == oneAfter);
    EXPECT_TRUE(m2 == two || m2 == twoAfter);
    EXPECT_EQ(readFile(msg("3.msg")), other);
    EXPECT_TRUE(fileExists(file("E.ZIP")));
    for (const std::string& m : {m1, m2}) {
      if (!(attributeOf(m) & 0x0010)) continue;
      for (const std::string& name : subjectNames(m)) EXPECT_TRUE(fileExists(site.file(name))) << name;
    }
    for (const std::string& line : splitLines(answer())) {
      const std::string prefix = "File ";
      ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
      const std::string name =
          line.substr(prefix.size(), line.size() - prefix.size() - std::string(" cancelled").size());
      EXPECT_FALSE(fileExists(site.file(name))) << line;
      const std::string& m = name < "files/C" ? m1 : m2;
      EXPECT_FALSE(attributeOf(m) & 0x0010) << line;
    }
    if (!r.killed) {
      EXPECT_EQ(r.exitCode, 0);
      EXPECT_EQ(m1, oneAfter);
      EXPECT_EQ(m2, twoAfter);
      EXPECT_EQ(answer(),
                "File files/A.ZIP cancelled\nFile files/B.ZIP cancelled\n"
                "File files/C.ZIP cancelled\nFile files/D.ZIP cancelled\n");
      points = kill;
      break;
    }
  }
  EXPECT_GT(points, 20);
}

// A send killed before each of its system calls (from the opening of its
// configuration on): every message there is
// whole, and each "Send file" line of the answer names a file that a
// message attaches.
TEST_F(TracedTest, SendKilledAtEveryCall) {
  for (const char* f : {"A.ZIP", "B.ZIP", "C.ZIP"}) writeFile(file(f), std::string(1000, 'x'));
  for (long kill = 0;; ++kill) {
    ASSERT_LT(kill, 3000) << "the run never got through";
    std::remove(site.file("answer.txt").c_str());
    // The temporaries of killed runs go too: each would cost the next run a call.
    for (const std::string& m : allNames(site.file("netmail"))) std::remove(msg(m).c_str());

    const TracedRun r = traced({"s", "answer.txt", "2:463/68", "secret", "*.ZIP"}, KillAt(kill));
    SCOPED_TRACE("killed before call " + std::to_string(kill));
    std::vector<std::string> attached;
    for (const std::string& name : site.messages()) {
      const std::string m = readFile(msg(name));
      EXPECT_TRUE(m.size() > 190 && m.back() == '\0' && m.find("\x01PID: ", 190) != std::string::npos)
          << name << " is not whole";
      for (const std::string& n : subjectNames(m)) attached.push_back(n);
    }
    for (const std::string& line : splitLines(answer())) {
      const std::string prefix = "Send file ";
      ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
      const std::string name = line.substr(prefix.size(), line.find(" (") - prefix.size());
      EXPECT_NE(std::find(attached.begin(), attached.end(), name), attached.end()) << line;
    }
    if (!r.killed) {
      EXPECT_EQ(r.exitCode, 0);
      EXPECT_EQ(site.messages().size(), 3u);
      EXPECT_EQ(splitLines(answer()).size(), 3u);
      break;
    }
  }
}

// The header's write or its sync fails (a full copy-on-write file system):
// nothing is deleted, and the caller is not told "cancelled".
TEST_F(TracedTest, FailedRewriteDeletesNothing) {
  struct Case {
    const char* what;
    Call call;
    int error;
    bool headerKept;
  };
  const Case cases[] = {
      {"write fails", Call::Pwrite, ENOSPC, true},
      {"sync fails", Call::Fsync, EIO, false},
  };
  const std::string one = attach("files/A.ZIP", true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(msg("1.msg"), one);
    writeFile(file("A.ZIP"), "a");
    std::remove(site.file("answer.txt").c_str());
    std::remove(site.file("quaymark.log").c_str());
    bool failed = false;
    const TracedRun r = traced({"c", "answer.txt", "2:463/68", "secret", "A.ZIP"}, [&](const SyscallStop& s) {
      TraceDecision d;
      // The message's descriptor is the one written 190 bytes, or synced.
      const bool header = c.call == Call::Pwrite ? s.args[2] == 190 : true;
      if (!failed && s.call == c.call && header) {
        failed = true;
        d.action = TraceDecision::Fail;
        d.error = c.error;
      }
      return d;
    });
    EXPECT_TRUE(failed);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(fileExists(file("A.ZIP")));
    if (c.headerKept) {
      EXPECT_EQ(readFile(msg("1.msg")), one);
    }
    EXPECT_EQ(answer(), "Internal error - contact SysOp, please\n");
    const std::string log = readFile(site.file("quaymark.log"));
    EXPECT_NE(log.find("! Can not rewrite netmail/1.msg\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("cancelled"), std::string::npos) << log;
  }
}

// Races held open: the cancel has read the message and decided, and is
// stopped just before it reads the header again to compare it, while
// someone else acts on the message.
TEST_F(TracedTest, CancelHeldWhileAnotherActs) {
  const std::string both = attach("files/A.ZIP files/B.ZIP", true);
  struct Case {
    const char* what;
    std::string before;               // 1.msg at the start
    std::function<void()> meanwhile;  // done while the cancel is held
    std::string after;                // 1.msg at the end
    std::string answer;               // the held cancel's answer
    std::vector<const char*> gone;    // files deleted in the end
  };
  // What another cancel of B.ZIP leaves, and then this cancel of A.ZIP:
  // both files detached, FIL cleared; the subject as the second left it.
  const std::string bothCancelled =
      attach(std::string("files/A.ZIP") + '\0' + "files/B.ZIP", true, 68, kPvtFilLocal & ~0x0010);
  const std::string reused = attach("files/A.ZIP", true, 69);

  const std::vector<Case> cases = {
      {"another cancel of the same message",
       both,
       [&] {
         const RunResult r = site.run({"c", "other.txt", "2:463/68", "secret", "B.ZIP"});
         EXPECT_EQ(readFile(site.file("other.txt")), "File files/B.ZIP cancelled\n");
       },
       bothCancelled,
       "File files/A.ZIP cancelled\n",
       {"A.ZIP", "B.ZIP"}},
      {"the mailer sets Sent",
       both,
       [&] {
         // In place, as a mailer does: the two bytes of the attribute word.
         std::FILE* f = std::fopen(msg("1.msg").c_str(), "r+b");
         ASSERT_NE(f, nullptr);
         const std::uint16_t attribute = kPvtFilLocal | kSent;
         const unsigned char word[2] = {static_cast<unsigned char>(attribute & 0xFF),
                                        static_cast<unsigned char>(attribute >> 8)};
         std::fseek(f, static_cast<long>(kAttributeAt), SEEK_SET);
         std::fwrite(word, 1, 2, f);
         std::fclose(f);
       },
       withAttribute(both, kPvtFilLocal | kSent),
       "No files for wildcard \"A.ZIP\"\n",
       {}},
      {"the number deleted and used again for another node",
       both,
       [&] {
         std::remove(msg("1.msg").c_str());
         writeFile(msg("1.msg"), reused);
       },
       reused,
       "No files for wildcard \"A.ZIP\"\n",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(msg("1.msg"), c.before);
    for (const char* f : {"A.ZIP", "B.ZIP"}) writeFile(file(f), f);
    std::remove(site.file("answer.txt").c_str());
    std::remove(site.file("other.txt").c_str());
    bool held = false;
    traced({"c", "answer.txt", "2:463/68", "secret", "A.ZIP"}, [&](const SyscallStop& s) {
      if (!held && s.call == Call::Pread && s.args[2] == 190 && s.args[3] == 0) {
        held = true;
        c.meanwhile();
      }
      return TraceDecision();
    });
    EXPECT_TRUE(held);
    EXPECT_EQ(readFile(msg("1.msg")), c.after);
    EXPECT_EQ(answer(), c.answer);
    for (const char* f : {"A.ZIP", "B.ZIP"}) {
      const bool gone = std::find_if(c.gone.begin(), c.gone.end(),
                                     [&](const char* g) { return std::string(g) == f; }) != c.gone.end();
      EXPECT_EQ(fileExists(file(f)), !gone) << f;
    }
  }
}

// A message replaced by a FIFO between the directory listing and its open:
// the hold list and cancel pass it over and end.
TEST_F(TracedTest, FifoSwappedInIsPassedOver) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"hold list",
       {"h", "answer.txt", "2:463/68", "secret"},
       "File attaches for You:\n        1 bytes in file A.ZIP\n        1 bytes in file C.ZIP\n"
       "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
       "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\n"
       "There are         2 bytes in 2 file(s)\n"},
      {"cancel",
       {"c", "answer.txt", "2:463/68", "secret", "*"},
       "File files/A.ZIP cancelled\nFile files/C.ZIP cancelled\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& m : site.messages()) std::remove(msg(m).c_str());
    writeFile(msg("1.msg"), attach("files/A.ZIP", false));
    writeFile(msg("2.msg"), attach("files/B.ZIP", false));
    writeFile(msg("3.msg"), attach("files/C.ZIP", false));
    for (const char* f : {"A.ZIP", "B.ZIP", "C.ZIP"}) writeFile(file(f), "x");
    std::remove(site.file("answer.txt").c_str());
    bool swapped = false;
    // A run that waits on the FIFO would never end: it is killed after a while.
    const TracedRun r = traced(
        c.args,
        [&](const SyscallStop& s) {
          if (!swapped && s.call == Call::Openat) {
            const std::string path = childString(s.pid, s.args[1]);
            if (path.size() >= 5 && path.compare(path.size() - 5, 5, "2.msg") == 0) {
              swapped = true;
              std::remove(msg("2.msg").c_str());
              EXPECT_TRUE(makeFifo(msg("2.msg")));
            }
          }
          return TraceDecision();
        },
        10);
    EXPECT_FALSE(r.timedOut);
    EXPECT_TRUE(swapped);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(answer(), c.answer);
    std::remove(msg("2.msg").c_str());
  }
}

// Missing files named in two large directories in turn, some by full paths
// in the wrong case: each directory is read once, not once per message.
TEST_F(TracedTest, HoldListReadsEachDirectoryOnce) {
  std::string upperSite = site.dir();
  for (char& ch : upperSite) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  for (const char* dir : {"one", "two"}) {
    makeDir(site.file(dir));
    for (int i = 0; i < 3000; ++i) writeFile(site.file(std::string(dir) + "/f" + std::to_string(i) + ".dat"), "");
  }
  for (int i = 0; i < 120; ++i) {
    // Eighteen letters: far too many spellings to probe.
    std::string name = (i % 2 ? "two/" : "one/") + std::string("NOSUCHFILEATALL.ZIP");
    if (i % 4 == 3 && upperSite.size() + 1 + name.size() <= 72) name = upperSite + "/" + name;
    writeFile(msg(std::to_string(i + 1) + ".msg"), attach(name, false));
  }
  long reads = 0;
  const TracedRun r = traced({"h", "answer.txt", "2:463/68", "secret"}, [&](const SyscallStop& s) {
    if (s.call == Call::Getdents) ++reads;
    return TraceDecision();
  });
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(answer(), "File attaches for You:\nNo attaches\n");
  // Each directory of 3,000 names takes a few reads; the netmail directory too.
  EXPECT_LT(reads, 40);
}

}  // namespace

namespace {

using namespace testing_support;

// The outbound's way, with the caller's flow files in out/.
class OutboundTracedTest : public TracedTest {
 protected:
  void SetUp() override {
    TracedTest::SetUp();
    if (IsSkipped()) return;
    site.config(std::string(kConfig) + "Outbound out\nAttachTo Outbound\n");
    makeDir(site.file("out"));
  }
  std::string flow() const { return site.file("out/01cf0044.flo"); }
  std::string busy() const { return site.file("out/01cf0044.bsy"); }
};

// What a tosser that locks by looking first does once its look found no
// flag: creates the flag truncating whatever is there, appends its line to
// the flow file in place, and removes the flag (as crashmail 1.7 does).
void tosserAppends(const std::string& flag, const std::string& flowPath, const std::string& line) {
  std::FILE* f = std::fopen(flag.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  f = std::fopen(flowPath.c_str(), "ab");
  ASSERT_NE(f, nullptr);
  std::fputs(line.c_str(), f);
  std::fclose(f);
  std::remove(flag.c_str());
}

// Send and cancel held just before they rename their new list over the
// flow file, or earlier, while the tosser does all of that: its line is in
// the flow file in the end, beside what the run did.
TEST_F(OutboundTracedTest, ATosserThatTakesTheFlagLosesNoLine) {
  const std::string a = file("A.ZIP");
  const std::string b = file("B.ZIP");
  const std::string tossed = "^" + site.file("out/T.ZIP") + "\n";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    Call at;    // the call the run is held before
    int which;  // the how manieth of them (1 = the first)
    std::string after;
  };
  const std::vector<Case> cases = {
      {"send, before its rename",
       {"s", "answer.txt", "2:463/68", "secret", "B.ZIP"},
       Call::Rename,
       1,
       "^" + a + "\n" + b + "\n" + tossed},
      {"cancel, before its rename",
       {"c", "answer.txt", "2:463/68", "secret", "A.ZIP"},
       Call::Rename,
       1,
       b + "\n" + tossed},
      {"cancel, before it removes the list",
       {"c", "answer.txt", "2:463/68", "secret", "*.ZIP"},
       Call::Unlink,
       1,
       tossed},
      {"cancel, before it reads the list",
       {"c", "answer.txt", "2:463/68", "secret", "A.ZIP"},
       Call::Pread,
       1,
       b + "\n" + tossed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(a, "a");
    writeFile(b, "b");
    writeFile(flow(), "^" + a + "\n" + (c.args[0] == "c" ? b + "\n" : ""));
    std::remove(site.file("answer.txt").c_str());
    int seen = 0;
    bool held = false;
    const TracedRun r = traced(c.args, [&](const SyscallStop& s) {
      if (!held && s.call == c.at && fileExists(busy()) && ++seen == c.which) {
        held = true;
        tosserAppends(busy(), flow(), tossed);
      }
      return TraceDecision();
    });
    EXPECT_TRUE(held);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(readFile(flow()), c.after);
    EXPECT_FALSE(fileExists(busy()));
    EXPECT_NE(answer().find(c.args[0] == "s" ? "Send file " : " cancelled"), std::string::npos) << answer();
  }
}

// Send and cancel on the outbound killed before each of their calls in
// turn: whatever the kill left (a busy flag, empty or with the dead run's
// id, a temporary), the next run serves the node once the flag has stood
// for the bound, with no hand of the sysop's.
TEST_F(OutboundTracedTest, AfterAKillAtAnyCallTheNextRunServesTheNode) {
  const std::string a = file("A.ZIP");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* served;
  };
  const std::vector<Case> cases = {
      {"send", {"s", "answer.txt", "2:463/68", "secret", "A.ZIP"}, "Send file "},
      {"cancel", {"c", "answer.txt", "2:463/68", "secret", "A.ZIP"}, " cancelled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (long kill = 0;; ++kill) {
      ASSERT_LT(kill, 3000) << "the run never got through";
      SCOPED_TRACE("killed before call " + std::to_string(kill));
      for (const std::string& name : allNames(site.file("out"))) std::remove(site.file("out/" + name).c_str());
      writeFile(a, "a");
      if (c.args[0] == "c") writeFile(flow(), a + "\n");
      std::remove(site.file("answer.txt").c_str());
      const TracedRun r = traced(c.args, KillAt(kill));
      if (!r.killed) break;
      // As if the bound had passed since.
      if (fileExists(busy())) {
        std::filesystem::last_write_time(
            busy(), std::filesystem::file_time_type::clock::now() - std::chrono::seconds(605));
      }
      std::remove(site.file("answer.txt").c_str());
      const RunResult next = site.run(c.args);
      EXPECT_EQ(next.exitCode, 0);
      const std::string told = answer();
      const bool cancelledAlready = c.args[0] == "c" && told == "No files for wildcard \"A.ZIP\"\n";
      EXPECT_TRUE(told.find(c.served) != std::string::npos || cancelledAlready) << told;
      EXPECT_FALSE(fileExists(busy()));
    }
  }
}

}  // namespace

namespace {

using namespace testing_support;

// The syncs of one send, counted: every message of the request (or its
// lines, for the outbound) is written whole first and the write-back of all
// started together; then each file is synced once and its directory once,
// and only then is the first answer line written. A message is linked to its
// number only once the MSGID state and every message are synced.
TEST_F(TracedTest, SendSyncsEachFileAndTheDirectoryOnce) {
  struct Case {
    const char* what;
    bool outbound;
    int files;
    long syncs;    // fsync: the MSGID state, each message, the directory; or the flow file and its directory
    long started;  // write-back started without waiting: the state and each message, or none for one flow file
  };
  const Case cases[] = {
      {"one message", false, 1, 3, 2},
      {"ten messages", false, 10, 12, 11},
      {"ten lines of one flow file", true, 10, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    site.config(std::string(kConfig) + (c.outbound ? "Outbound out\nAttachTo Outbound\n" : ""));
    std::filesystem::remove_all(site.file("files"));
    makeDir(site.file("files"));
    makeDir(site.file("out"));
    for (int i = 0; i < c.files; ++i) writeFile(file("F" + std::to_string(i) + ".ZIP"), "x");
    // An old list, so that the new one is renamed over it.
    writeFile(site.file("out/01cf0044.flo"), "^" + site.file("out/old.zip") + "\n");
    std::remove(site.file("answer.txt").c_str());
    long syncs = 0;
    long started = 0;
    long linkedAfterSyncs = -1;  // the syncs done when the first message was linked
    bool answeredEarly = false;
    const TracedRun r = traced({"s", "answer.txt", "2:463/68", "secret", "*.ZIP"}, [&](const SyscallStop& s) {
      if (s.call == Call::Fsync) {
        ++syncs;
        answeredEarly = answeredEarly || !answer().empty();
      }
      if (s.call == Call::SyncFileRange) {
        ++started;
        // Every start comes before the first sync.
        EXPECT_EQ(syncs, 0);
      }
      if (s.call == Call::Link && linkedAfterSyncs < 0) linkedAfterSyncs = syncs;
      return TraceDecision();
    });
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(splitLines(answer()).size(), static_cast<std::size_t>(c.files)) << answer();
    EXPECT_EQ(answer().find("Internal error"), std::string::npos) << answer();
    EXPECT_EQ(syncs, c.syncs);
    EXPECT_EQ(started, c.started);
    EXPECT_FALSE(answeredEarly) << "a line was answered before the last sync";
    if (!c.outbound) {
      EXPECT_EQ(linkedAfterSyncs, c.files + 1);
    }
    for (const std::string& m : site.messages()) std::remove(msg(m).c_str());
  }
}

}  // namespace
