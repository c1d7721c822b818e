// quaymark-tool and the mailer's outbound: check's warnings for it, and
// list --outbound's view of what waits for a node.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/support.h"

namespace {

using testing_support::kSep;
using testing_support::linesStarting;
using testing_support::makeDir;
using testing_support::runProcess;
using testing_support::RunResult;
using testing_support::Site;
using testing_support::textLines;
using testing_support::writeFile;

const std::string kTool = QUAYMARK_TOOL_BIN;

RunResult tool(const std::vector<std::string>& args, const std::string& cwd) {
  return runProcess(kTool, kTool, args, cwd);
}

const char kBase[] = "Address 2:463/10\nNetMail netmail\n";

TEST(ToolOutbound, CheckTellsTheWayAndWarnsOfAnOutboundThatIsNotThere) {
  Site site;
  writeFile(site.file("netmail/1.msg"), std::string(191, '\0'));
  struct Case {
    std::string lines;
    std::vector<std::string> report;
    std::vector<std::string> warnings;
  };
  makeDir(site.file("out"));
  writeFile(site.file("flat"), "");
  const Case cases[] = {
      {"Outbound out\n", {"  Outbound        out", "  AttachTo        NetMail (default)"}, {}},
      {"Outbound out\nAttachTo Outbound\n", {"  Outbound        out", "  AttachTo        Outbound"}, {}},
      {"Outbound gone\n",
       {"  Outbound        gone", "  AttachTo        NetMail (default)"},
       {"warning: Outbound directory gone does not exist: no flow file can be made or changed"}},
      {"Outbound flat\nAttachTo Outbound\n",
       {"  Outbound        flat", "  AttachTo        Outbound"},
       {"warning: Outbound directory flat is not a directory: no flow file can be made or changed"}},
      {"", {"  Outbound        none (default)", "  AttachTo        NetMail (default)"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    site.config(kBase + c.lines);
    const RunResult r = tool({"check", site.file("quaymark.cfg")}, site.dir());
    EXPECT_EQ(r.exitCode, 0) << r.out;
    std::vector<std::string> report = linesStarting(r.out, "  Outbound ");
    for (const std::string& line : linesStarting(r.out, "  AttachTo ")) report.push_back(line);
    EXPECT_EQ(report, c.report);
    EXPECT_EQ(linesStarting(r.out, "warning:"), c.warnings);
  }
  // Nothing was made where the outbound should be.
  EXPECT_FALSE(testing_support::fileExists(site.file("gone")));
}

TEST(ToolOutbound, ListShowsWhatWaitsForANode) {
  Site site;
  const std::string files = site.file("files") + kSep;
  writeFile(files + "a.zip", std::string(120, 'a'));
  writeFile(files + "b.zip", std::string(7, 'b'));
  writeFile(site.file("out/0000abcd.pkt"), "mail");
  const std::string out = site.file("out") + kSep;
  writeFile(out + "01cf0044.flo",
            files + "a.zip\r\n~" + files + "b.zip\r\n^" + out + "0000abcd.pkt\r\n#" + files + "gone.zip\r\n");
  writeFile(out + "01cf0044.clo", "^" + files + "b.zip\n");
  writeFile(out + "01cf0044.bsy", "4711\n");
  writeFile(site.file("out.001") + kSep + "01cf0044.hlo", files + "a.zip\n");

  RunResult r = tool({"list", "--outbound", "out", "--to", "2:463/68"}, site.dir());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string base = "out" + std::string(1, kSep) + "01cf0044";
  EXPECT_EQ(r.out, textLines("Outbound files of 2:463/68: " + base +
                             ".*\n"
                             "busy: " +
                             base +
                             ".bsy (4711)\n"
                             "  crash     delete   file          7  " +
                             files +
                             "b.zip\n"
                             "  normal    keep     file        120  " +
                             files +
                             "a.zip\n"
                             "  normal    delete   mail          4  " +
                             out +
                             "0000abcd.pkt\n"
                             "  normal    truncate file    missing  " +
                             files +
                             "gone.zip\n"
                             "127 bytes in 2 file(s) waiting\n"));

  // Another zone's lists lie beside the outbound of this system's zone.
  r = tool({"list", "--outbound", "out", "--zone", "2", "--to", "1:463/68"}, site.dir());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, textLines("Outbound files of 1:463/68: out.001" + std::string(1, kSep) +
                             "01cf0044.*\n"
                             "  hold      keep     file        120  " +
                             files +
                             "a.zip\n"
                             "120 bytes in 1 file(s) waiting\n"));
  r = tool({"list", "--outbound", "out", "--to", "2:463/69"}, site.dir());
  EXPECT_EQ(r.out, textLines("Outbound files of 2:463/69: " + std::string("out") + kSep +
                             "01cf0045.*\n"
                             "(no files waiting)\n"));
}

TEST(ToolOutbound, ListOutboundUsageErrors) {
  Site site;
  makeDir(site.file("out"));
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"list", "--outbound", "out"},
           {"list", "--outbound", "out", "--to", "2:*/68"},
           {"list", "--outbound", "out", "--to", "2:463/68", "--zone", "x"},
           {"list", "--outbound", "out", "--to"},
           {"list", "--outbound", "out", "--to", "2:463/68", "netmail"},
       }) {
    const RunResult r = tool(args, site.dir());
    EXPECT_EQ(r.exitCode, 2) << args.back();
    EXPECT_NE(r.err.find("Usage: quaymark-tool"), std::string::npos) << args.back();
  }
  const RunResult r = tool({"list", "--outbound", "missing", "--to", "2:463/68"}, site.dir());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, textLines("quaymark-tool: outbound missing is not a directory\n"));
}

// What runs that died left in the outbound, in its points' directories and
// in the other zones' beside it: busy flags that no live process holds and
// old temporaries are reported, and the run that takes them over and
// sweeps them confirms it; a fresh flag, one that a live process may hold,
// one with other text, a young temporary and other hidden names are not.
TEST(ToolOutbound, CheckReportsTheFlagsAndTemporariesOfDeadRuns) {
  Site site;
  writeFile(site.file("netmail/1.msg"), std::string(191, '\0'));
  site.config(std::string(kBase) + "Outbound out\nAttachTo Outbound\nNode 2:463/68 Secret -\nDir files\n");
  writeFile(site.file("files/a.zip"), "a");
  const auto age = [&](const std::string& name, int seconds) {
    std::filesystem::last_write_time(
        site.file(name), std::filesystem::file_time_type::clock::now() - std::chrono::seconds(seconds));
  };
  // No process has this id; a process that has run for long (init on
  // POSIX, System on Windows), where the host has been up long enough.
  const std::string gone = "2147483646\n";
  const unsigned long oldPid = testing_support::kWindowsHost ? 4 : 1;
  const bool oldEnough = platform::processMayHold(oldPid, platform::calendarTime() - 700);
  struct Entry {
    const char* name;
    std::string text;
    int age;  // seconds
  };
  const std::vector<Entry> entries = {
      {"out/01cf0044.bsy", gone, 700},                           // the caller's own: the run takes it over
      {"out/01cf0045.bsy", "", 700},                             // empty, old
      {"out/01cf0046.bsy", gone, 60},                            // within the bound
      {"out/01cf0047.bsy", "binkley session\n", 700},            // other text
      {"out/01cf0048.bsy", std::to_string(oldPid) + "\n", 700},  // a live process
      {"out/01cf0044.pnt/00000005.bsy", gone, 700},              // a point's
      {"out.001/01cf0044.bsy", "", 700},                         // another zone's
      {"out/.4711-1-000000001", "half a list", 7200},
      {"out/.4711-2-000000002", "a writer at work", 10},
      {"out/.hidden", "not ours", 7200},
      {"out/01cf0044.pnt/.4711-3-000000003", "half a list", 7200},
      {"out.001/.4711-4-000000004", "half a list", 7200},
  };
  for (const Entry& e : entries) {
    if (!oldEnough && e.text == std::to_string(oldPid) + "\n") continue;
    writeFile(site.file(e.name), e.text);
    age(e.name, e.age);
  }
  const std::string sep(1, testing_support::kSep);
  RunResult r = tool({"check"}, site.dir());
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(
      linesStarting(r.out, "warning:"),
      (std::vector<std::string>{
          "warning: Outbound directory out holds 4 busy flags of runs that are gone, such as 01cf0044.bsy: the "
          "next run for that node takes it over",
          "warning: Outbound directory out holds 3 temporary files of killed runs, such as .4711-1-000000001: "
          "the next change of a flow file there removes them"}))
      << r.out;

  // Only those: the caller's own flag goes with its next send, and the
  // temporary beside its flow file.
  writeFile(site.file("answer.txt"), "");
  r = site.run({"s", "answer.txt", "2:463/68", "secret", "a.zip"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(testing_support::readFile(site.file("answer.txt")).rfind("Send file ", 0), 0u);
  r = tool({"check"}, site.dir());
  EXPECT_EQ(
      linesStarting(r.out, "warning:"),
      (std::vector<std::string>{
          "warning: Outbound directory out holds 3 busy flags of runs that are gone, such as 01cf0045.bsy: the "
          "next run for that node takes it over",
          "warning: Outbound directory out holds 2 temporary files of killed runs, such as out" + sep +
              "01cf0044.pnt" + sep + ".4711-3-000000003: the next change of a flow file there removes them"}))
      << r.out;
}

}  // namespace
