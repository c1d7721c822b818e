// End-to-end runs of the send command against what an area or a caller can
// make of a name: names that a subject cannot carry as one, full paths in
// another spelling than the disk's, files that vanish while the run works,
// requests too long to match as given, and the temporaries of killed runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/profile.h"
#include "tests/support/faults.h"
#include "tests/support/support.h"
#include "tests/support/tracer.h"

namespace fs = std::filesystem;
using testing_support::fileExists;
using testing_support::kWindowsHost;
using testing_support::listDir;
using testing_support::readFile;
using testing_support::RunResult;
using testing_support::sepPath;
using testing_support::Site;
using testing_support::textLines;
using testing_support::writeFile;

namespace {

class SendNames : public ::testing::Test {
 protected:
  void configure(const std::string& extra = "") {
    site.config("Address 2:463/10\nNetMail netmail\nLog quaymark.log\nNode 2:463/68 secret PK\n" + extra +
                "Dir files\n");
    testing_support::makeDir(site.file("netmail"));
  }
  RunResult run(const std::string& command, const std::string& request) {
    std::remove(site.file("out.txt").c_str());
    std::remove(site.file("quaymark.log").c_str());
    return site.run({command, "out.txt", "2:463/68", "secret", request});
  }
  std::string answer() const { return readFile(site.file("out.txt")); }
  std::string logTail() const {
    const std::string log = readFile(site.file("quaymark.log"));
    const std::size_t at = log.find("+ Node ");
    return at == std::string::npos ? "<no + Node line>" : log.substr(log.find('\n', at) + 1);
  }
  std::vector<std::string> subjects() const {
    std::vector<std::string> out;
    for (const auto& name : site.messages()) {
      const std::string bytes = readFile(site.file("netmail/" + name));
      out.push_back(bytes.size() >= 144 ? std::string(bytes.c_str() + 72) : "<short>");
    }
    return out;
  }
  static std::string sent(const std::string& path, int size) {
    return "Send file " + sepPath(path) + " (" + std::to_string(size) + " bytes)\n";
  }
  static std::string sentLog(const std::string& path, int size) {
    return "= Send " + sepPath(path) + " [" + std::to_string(size) + " bytes]\n";
  }

  Site site;
};

struct HostileName {
  const char* label;
  std::string name;
  bool posixOnly;     // a name that Windows cannot give a file
  std::string shown;  // as the answer shows it; empty: the name is attached
  std::string logged;
};

// A name that a subject cannot carry as one (the mail system splits it at
// blanks and control characters) gets an answer and a log line, and no
// message; a leading '-' is an ordinary name.
TEST_F(SendNames, HostileNamesInAnAreaAreNeverAttachedInPieces) {
  configure();
  const std::vector<HostileName> names = {
      {"blank then a path", "x \\etc\\passwd", true, "x \\etc\\passwd", "x \\etc\\passwd"},
      {"blank then the configuration", "y quaymark.cfg", false, "y quaymark.cfg", "y quaymark.cfg"},
      {"tab", "t\tab.zip", true, "t?ab.zip", "t\tab.zip"},
      {"carriage return", "c\rr.zip", true, "c?r.zip", "c?r.zip"},
      {"line feed", "l\nSend file forged (1 bytes)", true, "l?Send file forged (1 bytes)",
       "l?Send file forged (1 bytes)"},
      {"leading dash", "-rf.zip", false, "", ""},
  };
  for (const HostileName& n : names) {
    if (kWindowsHost && n.posixOnly) continue;
    SCOPED_TRACE(n.label);
    fs::remove_all(site.file("files"));
    for (const auto& m : site.messages()) std::remove(site.file("netmail/" + m).c_str());
    writeFile(site.file("files/") + n.name, "12345");
    writeFile(site.file("files/zz.zip"), "1");
    RunResult r = run("s", "*");
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string path = sepPath("files/") + n.name;
    if (n.shown.empty()) {
      EXPECT_EQ(answer(), textLines(sent("files/" + n.name, 5) + sent("files/zz.zip", 1)));
      EXPECT_EQ(subjects(), (std::vector<std::string>{path, sepPath("files/zz.zip")}));
      continue;
    }
    // Each line in the order found: the hostile name sorts first.
    EXPECT_EQ(answer(), textLines("Can not send " + sepPath("files/") + n.shown +
                                  " - blank or control character in its path\n" + sent("files/zz.zip", 1)));
    EXPECT_EQ(logTail(), textLines("! Blank or control character in path for FileAttach: " + sepPath("files/") +
                                   n.logged + "\n" + sentLog("files/zz.zip", 1)));
    EXPECT_EQ(subjects(), std::vector<std::string>{sepPath("files/zz.zip")});
  }
}

// Such a file is never sent, so it takes nothing of the caller's limits: a
// name planted in an area cannot make every request for it fail.
TEST_F(SendNames, UnattachableNamesTakeNothingOfTheLimits) {
  configure("Count 2\nSize 10\n");
  writeFile(site.file("files/a.zip"), "12345");
  writeFile(site.file("files/b.zip"), "12345");
  writeFile(site.file("files/b c.zip"), std::string(100, 'x'));
  RunResult r = run("s", "*.zip");
  EXPECT_EQ(r.exitCode, 0) << answer();
  EXPECT_EQ(answer(), textLines(sent("files/a.zip", 5) + "Can not send " + sepPath("files/b c.zip") +
                                " - blank or control character in its path\n" + sent("files/b.zip", 5)));
  EXPECT_EQ(subjects(), (std::vector<std::string>{sepPath("files/a.zip"), sepPath("files/b.zip")}));
}

// A full path found without regard to case (and with '\' read as '/') is
// stored as the disk spells it, so that the mail system opens that file.
TEST_F(SendNames, FullPathIsStoredAsTheDiskSpellsIt) {
  if (kWindowsHost) GTEST_SKIP() << "Windows opens a path in any case and with either separator";
  configure();
  writeFile(site.file("PUB/F1.ZIP"), "one");
  writeFile(site.file("sub/f2.zip"), "two!");
  const struct {
    std::string request;
    std::string stored;
    int size;
  } cases[] = {
      {site.dir() + "/pub/f1.zip", site.dir() + "/PUB/F1.ZIP", 3},
      {site.dir() + "\\SUB\\f2.ZIP", site.dir() + "/sub/f2.zip", 4},
      {site.dir() + "/sub/f2.zip", site.dir() + "/sub/f2.zip", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    for (const auto& m : site.messages()) std::remove(site.file("netmail/" + m).c_str());
    RunResult r = run("s", c.request);
    EXPECT_EQ(r.exitCode, 0) << answer();
    EXPECT_EQ(answer(), sent(c.stored, c.size));
    EXPECT_EQ(logTail(), sentLog(c.stored, c.size));
    ASSERT_EQ(subjects(), std::vector<std::string>{c.stored});
    EXPECT_TRUE(fileExists(c.stored));
  }
}

// A request too long to be matched as given matches nothing: it was cut to
// its first 255 characters, so 255 '*' then 'x' matched every file.
TEST_F(SendNames, RequestTooLongToMatchMatchesNothing) {
  configure();
  writeFile(site.file("files/a.zip"), "1");
  writeFile(site.file("files/b.txt"), "2");
  // The 16-bit profile holds 80 characters of a request; within them its
  // names are cut to 8.3, as DOS reads them, so "********x" is "*" there.
  const std::size_t keeps = kDosProfile ? 80 : 255;
  const std::string tooLong = std::string(keeps, '*') + "x";
  RunResult r = run("s", tooLong);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(answer(), textLines("There are no matched files!\n"));
  EXPECT_TRUE(site.messages().empty());

  // Within the limit it still matches as a wildcard does.
  // (The Windows search takes no pattern beyond its 260-character paths.)
  const std::string within =
      std::string(kWindowsHost ? std::min<std::size_t>(keeps - 1, 100) : keeps - 1, '*') + "p";
  if (!kDosProfile) {
    r = run("s", std::string(keeps - 1, '*') + "x");
    EXPECT_EQ(r.exitCode, 1);
  }
  // In the 16-bit profile that is "********", which would take b.txt too.
  std::remove(site.file("files/b.txt").c_str());
  r = run("s", within);
  EXPECT_EQ(r.exitCode, 0);
  ASSERT_EQ(site.messages().size(), 1u);

  // Cancel: nothing of what waits is cancelled.
  r = run("c", tooLong);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(answer(), textLines("No files for wildcard \"" + tooLong + "\"\n"));
  EXPECT_EQ(subjects(), std::vector<std::string>{sepPath("files/a.zip")});
  r = run("c", within);
  EXPECT_EQ(answer(), textLines("File " + sepPath("files/a.zip") + " cancelled\n"));
}

// The temporaries that killed runs left behind go with the next send that
// writes a message; a writer's young one, and other hidden names, stay.
TEST_F(SendNames, StaleTemporariesOfKilledRunsAreRemoved) {
  configure();
  writeFile(site.file("files/a.zip"), "1");
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
  for (const char* name : {".4711-1-000000001", ".lock", "readme"}) {
    writeFile(site.file("netmail/") + name, "x");
    fs::last_write_time(site.file("netmail/") + name, old);
  }
  writeFile(site.file("netmail/.4712-1-000000002"), "a writer at work");
  // A refused request writes nothing and removes nothing.
  EXPECT_EQ(run("s", "none.zip").exitCode, 1);
  EXPECT_TRUE(fileExists(site.file("netmail/.4711-1-000000001")));
  EXPECT_EQ(run("s", "a.zip").exitCode, 0);
  EXPECT_EQ(listDir(site.file("netmail")),
            (std::vector<std::string>{".4712-1-000000002", ".lock", "1.msg", "readme"}));
}

// A file renamed away after the search found it, before its message is
// made, is answered as a missing file is, and no message attaches it. The
// run is held (by the tracer) as it opens the first file by its path to make
// its message (the search looks in the directory it holds open), while the
// second file goes.
TEST_F(SendNames, FileGoneBeforeItsMessageIsMadeIsNotAttached) {
  if (std::string why = testing_support::needTracer(); !why.empty()) GTEST_SKIP() << why;
  configure();
  writeFile(site.file("files/a.zip"), "1");
  writeFile(site.file("files/b.zip"), "22");
  int opens = 0;
  const testing_support::TracedRun r = testing_support::runTraced(
      testing_support::programUnderTest(), site.program(), {"s", "out.txt", "2:463/68", "secret", "*.zip"},
      site.dir(), [&](const testing_support::SyscallStop& s) {
        const std::string path =
            s.call == testing_support::Call::Openat ? testing_support::childString(s.pid, s.args[1]) : "";
        if (path.size() >= 11 && path.compare(path.size() - 11, 11, "files/a.zip") == 0 && ++opens == 1)
          fs::rename(site.file("files/b.zip"), site.file("b.zip"));
        return testing_support::TraceDecision();
      });
  ASSERT_GE(opens, 1) << "the run was never seen opening files/a.zip";
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(answer(), textLines(sent("files/a.zip", 1) + sepPath("files/b.zip") + " not found\n"));
  EXPECT_EQ(logTail(), textLines(sentLog("files/a.zip", 1) + sepPath("files/b.zip") + " not found\n"));
  EXPECT_EQ(subjects(), std::vector<std::string>{sepPath("files/a.zip")});
}

}  // namespace
