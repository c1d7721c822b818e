// A file that the run cannot open for reading, end to end: the mail system
// reads an attached or listed file as the site's user does, so one that
// the run cannot read would be answered as sent and never arrive. It gets
// no message and no flow-file line, the caller is told that it cannot be
// sent, and it takes nothing of the caller's limits. On POSIX the file is
// root's with mode 0600 and the program runs as nobody (a mode alone keeps
// no file from root); on Windows another open that shares nothing holds it.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/faults.h"
#include "tests/support/message_bytes.h"
#include "tests/support/support.h"

using namespace testing_support;

namespace {

struct Way {
  const char* name;
  const char* setting;
};

void PrintTo(const Way& w, std::ostream* os) { *os << w.name; }

class Unreadable : public ::testing::TestWithParam<Way> {
 protected:
  void SetUp() override {
    writeFile(site.file("files/a.txt"), "1");
    writeFile(site.file("files/b.txt"), "22");
    writeFile(site.file("files/c.txt"), "333");
    const std::string why = readyUnreadableRun(site.dir(), programUnderTest(), site.program(),
                                               {site.file("io"), site.file("netmail"), site.file("outb")}, setup);
    if (!why.empty()) GTEST_SKIP() << why;
    guard = std::make_unique<ScopedUnreadable>(site.file("files/b.txt"));
    if (!guard->skipReason().empty()) GTEST_SKIP() << guard->skipReason();
    // Two files at most: the one that cannot be read is not among them.
    site.config("Address 2:463/10\nNetMail netmail\nLog " + sepPath("io/quaymark.log") +
                "\nOutbound outb\nCount 2\nNode 2:463/68 Secret -\nDir files\n" + GetParam().setting);
  }
  void TearDown() override { guard.reset(); }

  RunResult send(const std::string& request) const {
    return runSite(site, {"s", sepPath("io/answer.txt"), "2:463/68", "Secret", request}, setup);
  }
  std::string answer() const { return readFile(site.file("io/answer.txt")); }
  // The log behind the admission's line.
  std::string logged() const {
    const std::string log = readFile(site.file("io/quaymark.log"));
    const std::string mark = textLines("+ Node 2:463/68\n");
    const std::size_t at = log.rfind(mark);
    return at == std::string::npos ? log : log.substr(at + mark.size());
  }
  bool outboundWay() const { return std::string(GetParam().name) == "Outbound"; }

  Site site;
  ChildSetup setup;
  std::unique_ptr<ScopedUnreadable> guard;
};

TEST_P(Unreadable, IsNeverHandedOnAndTakesNothingOfTheLimits) {
  RunResult r = send("*.txt");
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::string b = sepPath("files/b.txt");
  EXPECT_EQ(answer(), textLines("Send file " + sepPath("files/a.txt") + " (1 bytes)\nCan not send " + b +
                                " - file can not be read\nSend file " + sepPath("files/c.txt") + " (3 bytes)\n"));
  EXPECT_EQ(logged(), textLines("= Send " + sepPath("files/a.txt") + " [1 bytes]\n! Can not read " + b +
                                " (Err 13)\n= Send " + sepPath("files/c.txt") + " [3 bytes]\n"));
  if (outboundWay()) {
    EXPECT_EQ(site.messages(), std::vector<std::string>{});
    EXPECT_EQ(readFile(site.file("outb/01cf0044.flo")),
              textLines(site.file("files/a.txt") + "\n" + site.file("files/c.txt") + "\n"));
  } else {
    ASSERT_EQ(site.messages(), (std::vector<std::string>{"1.msg", "2.msg"}));
    EXPECT_EQ(compareWritten(readFile(site.file("netmail/1.msg")), fileAttach(sepPath("files/a.txt"))), "");
    EXPECT_EQ(compareWritten(readFile(site.file("netmail/2.msg")), fileAttach(sepPath("files/c.txt"))), "");
    EXPECT_FALSE(fileExists(site.file("outb/01cf0044.flo")));
  }
}

TEST_P(Unreadable, ByNameAndByFullPath) {
  const std::string full = site.file("files/b.txt");
  for (const std::string& request : {std::string("B.TXT"), full}) {
    SCOPED_TRACE(request);
    std::remove(site.file("io/answer.txt").c_str());  // made anew by the run, as its user
    RunResult r = send(request);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string shown = request == full ? full : sepPath("files/b.txt");
    EXPECT_EQ(answer(), textLines("Can not send " + shown + " - file can not be read\n"));
    EXPECT_EQ(logged(), textLines("! Can not read " + shown + " (Err 13)\n"));
  }
  EXPECT_EQ(site.messages(), std::vector<std::string>{});
  EXPECT_FALSE(fileExists(site.file("outb/01cf0044.flo")));
}

INSTANTIATE_TEST_SUITE_P(Ways, Unreadable,
                         ::testing::Values(Way{"NetMail", ""}, Way{"Outbound", "AttachTo Outbound\n"}),
                         [](const ::testing::TestParamInfo<Way>& info) { return std::string(info.param.name); });

}  // namespace
