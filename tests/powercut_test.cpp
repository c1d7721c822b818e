// Power cuts right after a run has exited: what the run answered must be on
// the disk. The file system is a scratch ext4 image stopped without a
// journal flush (tests/support/powercut.h); the program, its configuration,
// the answer and the log live outside it, so that only the netmail
// directory and the areas are at stake.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/message_bytes.h"
#include "tests/support/powercut.h"
#include "tests/support/support.h"
#include "tests/support/tracer.h"

namespace {

using testing_support::listDir;
using testing_support::PowerCutDisk;
using testing_support::readFile;
using testing_support::RunResult;
using testing_support::writeFile;

// The subjects named by the answer's "Send file %s (%ld bytes)" lines.
std::vector<std::string> sentPaths(const std::string& answer) {
  std::vector<std::string> paths;
  static const std::regex line("Send file (.*) \\([0-9]+ bytes\\)\r?");
  std::istringstream in(answer);
  for (std::string text; std::getline(in, text);) {
    std::smatch m;
    if (std::regex_match(text, m, line)) paths.push_back(m[1]);
  }
  return paths;
}

// The messages of a netmail directory by their subjects.
std::map<std::string, std::string> messagesBySubject(const std::string& dir) {
  std::map<std::string, std::string> bySubject;
  for (const auto& name : listDir(dir)) {
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".msg") != 0) continue;
    const std::string bytes = readFile(dir + "/" + name);
    const std::string subject = bytes.size() >= 144 ? std::string(bytes.c_str() + 72) : "<short " + name + ">";
    bySubject[subject.substr(0, 72)] = bytes;
  }
  return bySubject;
}

class PowerCutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!disk.ready()) GTEST_SKIP() << disk.reason();
    const std::string& out = disk.outside().path();
    program = out + "/" + testing_support::programFileName();
    ASSERT_TRUE(testing_support::placeProgram(program));
    writeConfig("");
    testing_support::makeDir(disk.file("netmail"));
  }
  RunResult send(const std::string& request) {
    return testing_support::runProcess(program, program, {"s", answerPath(), "2:463/68", "secret", request},
                                       disk.outside().path());
  }
  std::string answerPath() const { return disk.outside().file("out.txt"); }
  // The outbound way: flow files in the disk's out/.
  void configureOutbound() const { writeConfig("Outbound " + disk.file("out") + "\nAttachTo Outbound\n"); }
  // The site's configuration, with extra's lines after the log's.
  void writeConfig(const std::string& extra) const {
    const std::string& out = disk.outside().path();
    writeFile(out + "/quaymark.cfg", "Address 2:463/10\nNetMail " + disk.file("netmail") + "\nLog " + out +
                                         "/quaymark.log\n" + extra + "Node 2:463/68 secret PK\nCount 20\nDir " +
                                         disk.file("files/") + "\n");
  }

  PowerCutDisk disk;
  std::string program;
};

struct SendCase {
  const char* what;
  int files;
  bool fullPath;
};

// After a send that exited 0, every message that its answer names is on
// the disk, byte for byte as the run left it.
TEST_F(PowerCutTest, EveryMessageTheSendAnsweredSurvives) {
  const SendCase cases[] = {
      {"one file", 1, false},
      {"five files", 5, false},
      {"a full path", 1, true},
  };
  for (const SendCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (int i = 1; i <= c.files; ++i) {
      writeFile(disk.file("files/f" + std::to_string(i) + ".zip"), std::string(100 * i, 'x'));
    }
    std::remove(answerPath().c_str());
    ASSERT_TRUE(disk.settle());
    RunResult r = send(c.fullPath ? disk.file("files/f1.zip") : "*.zip");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::vector<std::string> sent = sentPaths(readFile(answerPath()));
    ASSERT_EQ(static_cast<int>(sent.size()), c.files) << readFile(answerPath());
    const auto before = messagesBySubject(disk.file("netmail"));

    ASSERT_TRUE(disk.cutAndRemount()) << disk.reason();
    const auto after = messagesBySubject(disk.file("netmail"));
    std::vector<std::string> lost;
    for (const std::string& path : sent) {
      ASSERT_EQ(before.count(path), 1u) << path;
      const auto found = after.find(path);
      if (found == after.end()) {
        lost.push_back(path);
        continue;
      }
      EXPECT_EQ(found->second, before.at(path)) << path;
    }
    EXPECT_EQ(lost, std::vector<std::string>()) << lost.size() << " of " << sent.size() << " lost in the cut";
    // The next case starts from an empty netmail directory.
    for (const auto& name : listDir(disk.file("netmail"))) std::remove(disk.file("netmail/" + name).c_str());
  }
}

// The outbound way: a flow file that send appended to, or that cancel
// rewrote or removed, is on the disk as the run answered it.
TEST_F(PowerCutTest, EveryFlowFileChangeTheRunAnsweredSurvives) {
  const std::string& out = disk.outside().path();
  configureOutbound();
  testing_support::makeDir(disk.file("out"));
  const std::string flow = disk.file("out/01cf0044.flo");
  for (int i = 1; i <= 3; ++i) writeFile(disk.file("files/f" + std::to_string(i) + ".zip"), "x");
  ASSERT_TRUE(disk.settle());

  RunResult r = send("*.zip");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  ASSERT_EQ(sentPaths(readFile(answerPath())).size(), 3u) << readFile(answerPath());
  const std::string listed = readFile(flow);
  ASSERT_TRUE(disk.cutAndRemount()) << disk.reason();
  EXPECT_EQ(readFile(flow), listed);

  // The busy flag given back stays gone: a flag left by the cut would keep
  // the mailer from the node.
  EXPECT_FALSE(testing_support::fileExists(disk.file("out/01cf0044.bsy")));
  // A cancel that takes one line out, then one that leaves nothing to send.
  const std::string copy = disk.file("out/copy.zip");
  writeFile(copy, "y");
  writeFile(flow, "^" + copy + "\n" + disk.file("files/f1.zip") + "\n");
  const struct {
    const char* pattern;
    std::string after;  // "" when the flow file is gone
  } cancels[] = {{"copy.zip", disk.file("files/f1.zip") + "\n"}, {"f1.zip", ""}};
  for (const auto& c : cancels) {
    SCOPED_TRACE(c.pattern);
    std::remove(answerPath().c_str());
    ASSERT_TRUE(disk.settle());
    r = testing_support::runProcess(program, program, {"c", answerPath(), "2:463/68", "secret", c.pattern}, out);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    ASSERT_NE(readFile(answerPath()).find(" cancelled"), std::string::npos) << readFile(answerPath());
    ASSERT_TRUE(disk.cutAndRemount()) << disk.reason();
    EXPECT_EQ(testing_support::fileExists(flow), !c.after.empty());
    if (!c.after.empty()) {
      EXPECT_EQ(readFile(flow), c.after);
    }
    EXPECT_FALSE(testing_support::fileExists(copy));
    EXPECT_FALSE(testing_support::fileExists(disk.file("out/01cf0044.bsy")));
  }
}

// After a cancel that answered "cancelled", the header on the disk is the
// new one and the files that the message said to kill are gone.
TEST_F(PowerCutTest, WhatTheCancelAnsweredSurvives) {
  // Run in the image's root, so that the subjects' paths are short.
  for (const char* f : {"files/a.zip", "files/b.zip", "files/c.zip"})
    writeFile(disk.file(f), std::string(100, 'x'));
  testing_support::WaitingAttach two{"files/a.zip files/b.zip"};
  two.kludges +=
      "\x01"
      "FLAGS KFS\r";
  testing_support::WaitingAttach one{"files/c.zip"};
  one.kludges +=
      "\x01"
      "FLAGS KFS\r";
  writeFile(disk.file("netmail/1.msg"), two.bytes());
  writeFile(disk.file("netmail/2.msg"), one.bytes());
  ASSERT_TRUE(disk.settle());

  const RunResult r = testing_support::runProcess(program, program,
                                                  {"c", answerPath(), "2:463/68", "secret", "*.zip"}, disk.root());
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  ASSERT_EQ(readFile(answerPath()),
            "File files/a.zip cancelled\nFile files/b.zip cancelled\n"
            "File files/c.zip cancelled\n");
  const std::string first = readFile(disk.file("netmail/1.msg"));
  const std::string second = readFile(disk.file("netmail/2.msg"));

  ASSERT_TRUE(disk.cutAndRemount()) << disk.reason();
  // Every name gone, so FIL is cleared and the subject stays.
  two.attribute = one.attribute = 0x0181;
  EXPECT_EQ(first, two.bytes());
  EXPECT_EQ(readFile(disk.file("netmail/1.msg")), two.bytes());
  EXPECT_EQ(readFile(disk.file("netmail/2.msg")), one.bytes());
  EXPECT_EQ(second, one.bytes());
  for (const char* f : {"files/a.zip", "files/b.zip", "files/c.zip"})
    EXPECT_FALSE(testing_support::fileExists(disk.file(f))) << f;
}

// The power cut in the middle of a send or a cancel on the outbound: the
// run held before each of its system calls in turn (counted from the
// opening of its configuration; a call after one that only looks finds the
// disk as the one before did, and is passed over), the file system stopped
// there without a journal flush, the run killed, the image mounted again. Whatever the cut
// left (a busy flag, empty or naming the dead run; a temporary; a list
// renamed or not), what the run had answered is on the disk, and once the
// flag has stood for the bound the next run serves the node with no hand
// of the sysop's: no line is lost, and no cancelled line comes back.
TEST_F(PowerCutTest, AfterACutAtAnyCallTheNextRunServesTheNode) {
  if (const std::string why = testing_support::needTracer(); !why.empty()) GTEST_SKIP() << why;
  const std::string& out = disk.outside().path();
  configureOutbound();
  const std::string flow = disk.file("out/01cf0044.flo");
  const std::string busy = disk.file("out/01cf0044.bsy");
  const std::string copy = disk.file("out/copy.zip");
  const std::string kept = disk.file("files/kept.zip");
  const std::string sent = disk.file("files/a.zip");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string before;  // the flow file at the start
    std::string after;   // the flow file once the next run is done
    const char* served;  // in the answer of a run that served the node
  };
  const std::vector<Case> cases = {
      {"send",
       {"s", answerPath(), "2:463/68", "secret", "a.zip"},
       "^" + copy + "\n",
       "^" + copy + "\n" + sent + "\n",
       "Send file "},
      {"cancel",
       {"c", answerPath(), "2:463/68", "secret", "copy.zip"},
       "^" + copy + "\n" + kept + "\n",
       kept + "\n",
       " cancelled\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool cancel = c.args[0] == "c";
    for (long at = 0;; ++at) {
      ASSERT_LT(at, 3000) << "the run never got through";
      SCOPED_TRACE("cut before call " + std::to_string(at));
      std::filesystem::remove_all(disk.file("out"));
      testing_support::makeDir(disk.file("out"));
      writeFile(sent, "a");
      writeFile(kept, "k");
      writeFile(copy, "copy");
      writeFile(flow, c.before);
      std::remove(answerPath().c_str());
      ASSERT_TRUE(disk.settle());

      bool cutDone = false;
      const testing_support::TracedRun r =
          testing_support::runTraced(testing_support::programUnderTest(), program, c.args, out,
                                     testing_support::KillAt(
                                         at, [&] { cutDone = disk.cut(); }, true));
      if (!r.killed) {
        // Through without a cut: the run as it is meant to end.
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_NE(readFile(answerPath()).find(c.served), std::string::npos) << readFile(answerPath());
        EXPECT_EQ(readFile(flow), c.after);
        break;
      }
      ASSERT_TRUE(cutDone) << disk.reason();
      ASSERT_TRUE(disk.remount()) << disk.reason();

      // What the run told the caller before the cut is on the disk.
      const std::string told = readFile(answerPath());
      if (told.find(c.served) != std::string::npos) {
        EXPECT_EQ(readFile(flow), c.after);
        EXPECT_EQ(testing_support::fileExists(copy), !cancel);
      }
      // As if the bound had passed since.
      if (testing_support::fileExists(busy)) {
        std::filesystem::last_write_time(
            busy, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(605));
      }
      std::remove(answerPath().c_str());
      const RunResult next = testing_support::runProcess(program, program, c.args, out);
      EXPECT_EQ(next.exitCode, 0) << next.out << next.err;
      const std::string answer = readFile(answerPath());
      const bool cancelledAlready = cancel && answer == "No files for wildcard \"copy.zip\"\n";
      EXPECT_TRUE(answer.find(c.served) != std::string::npos || cancelledAlready) << answer;
      EXPECT_FALSE(testing_support::fileExists(busy));
      // No line lost, none come back; a send cut after its list was on the
      // disk, but before it answered, lists the file a second time.
      const std::string listed = readFile(flow);
      EXPECT_TRUE(listed == c.after || (!cancel && listed == c.after + sent + "\n")) << listed;
    }
  }
}

}  // namespace

namespace {

// The MSGID serial of a message's text: "MSGID: 2:463/10 4711abcd" => "4711abcd".
std::string msgidSerialOf(const std::string& message) {
  const std::size_t at = message.find("\x01MSGID: ");
  if (at == std::string::npos) return std::string();
  const std::size_t end = message.find('\r', at);
  const std::size_t blank = message.rfind(' ', end);
  return message.substr(blank + 1, end - blank - 1);
}

// The power cut in the middle of a send into the netmail directory: the
// run held before each of its system calls in turn (those after one that
// only looks passed over), the file system stopped there, the run killed,
// the image mounted again. Whatever the cut left, every message there is
// whole (its messages are written together and linked only once synced),
// every one the answer names is there, and the next run gives no serial
// that a message there carries already.
TEST_F(PowerCutTest, ACutAtAnyCallOfASendLeavesOnlyWholeMessages) {
  if (const std::string why = testing_support::needTracer(); !why.empty()) GTEST_SKIP() << why;
  const std::string& out = disk.outside().path();
  const std::vector<std::string> args{"s", answerPath(), "2:463/68", "secret", "*.zip"};
  for (int i = 1; i <= 3; ++i) writeFile(disk.file("files/f" + std::to_string(i) + ".zip"), "x");
  for (long at = 0;; ++at) {
    ASSERT_LT(at, 3000) << "the run never got through";
    SCOPED_TRACE("cut before call " + std::to_string(at));
    std::filesystem::remove_all(disk.file("netmail"));
    testing_support::makeDir(disk.file("netmail"));
    std::remove(answerPath().c_str());
    ASSERT_TRUE(disk.settle());

    bool cutDone = false;
    const testing_support::TracedRun r =
        testing_support::runTraced(testing_support::programUnderTest(), program, args, out,
                                   testing_support::KillAt(
                                       at, [&] { cutDone = disk.cut(); }, true));
    if (!r.killed) {
      EXPECT_EQ(r.exitCode, 0);
      EXPECT_EQ(sentPaths(readFile(answerPath())).size(), 3u) << readFile(answerPath());
      break;
    }
    ASSERT_TRUE(cutDone) << disk.reason();
    ASSERT_TRUE(disk.remount()) << disk.reason();

    const auto left = messagesBySubject(disk.file("netmail"));
    for (const auto& m : left) {
      const std::string& bytes = m.second;
      EXPECT_TRUE(bytes.size() > 190 && bytes.back() == '\0' && bytes.find("\x01PID: ", 190) != std::string::npos)
          << m.first << " is not whole";
    }
    for (const std::string& path : sentPaths(readFile(answerPath()))) EXPECT_EQ(left.count(path), 1u) << path;

    // The next run: its serials are new beside every one left.
    const RunResult next = send("*.zip");
    EXPECT_EQ(next.exitCode, 0) << next.out << next.err;
    std::vector<std::string> serials;
    for (const auto& name : listDir(disk.file("netmail"))) {
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".msg") == 0)
        serials.push_back(msgidSerialOf(readFile(disk.file("netmail/" + name))));
    }
    EXPECT_GE(serials.size(), 3u);
    std::sort(serials.begin(), serials.end());
    EXPECT_EQ(std::adjacent_find(serials.begin(), serials.end()), serials.end()) << "a serial given twice";
  }
}

}  // namespace
