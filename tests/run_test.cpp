// The run of the built program from its command line to its exit code:
// usage, the configuration path, the log header, the answer file and the
// two settings every command needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "manager/startup.h"
#include "manager/texts.h"
#include "tests/support/support.h"

using testing_support::fileExists;
using testing_support::makeDir;
using testing_support::placeProgram;
using testing_support::readFile;
using testing_support::runProcess;
using testing_support::RunResult;
using testing_support::textLines;
using testing_support::writeFile;

namespace {

using testing_support::Site;

// No Dir line on purpose: a send is then refused for want of areas, while hold and cancel run to
// the end. FirstCharacterSelectsTheCommand tells the commands apart by this, so a Dir added here
// would break it.
const char kSiteConfig[] =
    "Address 2:463/1\n"
    "NetMail netmail\n"
    "Log quaymark.log\n"
    "Node 2:463/68 Secret CP\n";

// The usage text shows the same maker's credit as the PID line.
std::string usageText() {
  // The trailing space belongs to the prefix. sizeof is 14 with the NUL, so both uses below take
  // 13 characters.
  const char product[] = "Quaymark 1.1 ";
  // EXPECT, not ASSERT, because ASSERT can only be used in a function that returns void. The
  // offset into productIdText below relies on this prefix being there.
  EXPECT_EQ(std::strncmp(productIdText, product, sizeof product - 1), 0);
  return textLines(std::string("Quaymark 1.1 for Tavorn ") + (productIdText + sizeof product - 1) +
                   "\nUsage: Quaymark {s|c|h} @f @a @j [@s]\n\n");
}

// The header line, with the host's line end.
const std::regex kHeader(
    "-------- Quaymark 1\\.1 (Sun|Mon|Tue|Wed|Thu|Fri|Sat), [0-3][0-9] "
    "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4,} [0-2][0-9]:[0-5][0-9]:[0-6][0-9]" +
    textLines("\n"));

// The log without its header lines; every run's entry must begin with one.
std::string logBody(const std::string& log) {
  // Walks the log line by line and keeps all but the headers, so that tests can compare the rest
  // exactly although the date changes with each run.
  std::string body;
  std::size_t pos = 0;
  while (pos < log.size()) {
    std::size_t end = log.find('\n', pos);
    // A last line without a newline runs to the end of the log. Otherwise the newline stays part
    // of the line, which kHeader needs in order to match.
    end = end == std::string::npos ? log.size() : end + 1;
    const std::string line = log.substr(pos, end - pos);
    // rfind from position 0 is a plain prefix test. A line that starts with the dashes but is
    // malformed fails the test and is still left out of the body.
    if (line.rfind("--------", 0) == 0) {
      EXPECT_TRUE(std::regex_match(line, kHeader)) << line;
    } else {
      body += line;
    }
    pos = end;
  }
  return body;
}

// Counts what logBody drops, so a test that uses both pins the number of headers as well as the
// lines between them.
int headerCount(const std::string& log) {
  int n = 0;
  // Stepping by eight keeps matches from overlapping: nine dashes in a row count once, where a
  // step of one would count them twice.
  for (std::size_t pos = 0; (pos = log.find("--------", pos)) != std::string::npos; pos += 8) ++n;
  return n;
}

// A fatal start-up error keeps its text on standard output and is also
// told on standard error (and in the system log), by the program's name,
// with the system's reason: what a daemon that discards the output keeps.
std::string startupError(const std::string& text) {
  return textLines(std::string(kDosProfile ? "quaymark-dos" : "quaymark") + ": " + text + "\n");
}

class RunTest : public ::testing::Test {
 protected:
  RunResult run(const std::vector<std::string>& args, const std::string& err = "") {
    RunResult r = site.run(args);
    EXPECT_EQ(r.err, err);
    return r;
  }
  std::string answer() const { return readFile(site.file("answer.txt")); }
  std::string log() const { return readFile(site.file("quaymark.log")); }

  Site site;
};

TEST_F(RunTest, UsageForTooFewArgumentsOrAnUnknownCommand) {
  // With a good configuration in place, only the arguments can be the reason for the usage text.
  site.config(kSiteConfig);
  // Four arguments are enough for a hold list, so "list" fails by its first letter alone, and " s"
  // shows that a leading blank is not skipped.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"s"},
      {"h", "answer.txt", "2:463/68"},
      {"x", "answer.txt", "2:463/68", "Secret", "file"},
      {"", "answer.txt", "2:463/68", "Secret", "file"},
      {" s", "answer.txt", "2:463/68", "Secret", "file"},
      {"1", "answer.txt", "2:463/68", "Secret", "file"},
      {"list", "answer.txt", "2:463/68", "Secret"},
      // Send and cancel need the request as a fifth argument.
      {"s", "answer.txt", "2:463/68", "Secret"},
      {"send", "answer.txt", "2:463/68", "Secret"},
      {"C", "answer.txt", "2:463/68", "Secret"},
  };
  for (const auto& args : cases) {
    // args[0] does not exist in the case without arguments.
    const std::string shown = args.empty() ? "(none)" : args[0];
    const RunResult r = run(args);
    EXPECT_EQ(r.exitCode, 1) << shown;
    EXPECT_EQ(r.out, usageText()) << shown;
    EXPECT_FALSE(fileExists(site.file("answer.txt"))) << shown;
    // The configuration names this log and reading its Log line would create it, so its absence
    // shows that the run ended before that.
    EXPECT_FALSE(fileExists(site.file("quaymark.log"))) << shown;
  }
}

TEST_F(RunTest, UsageComesBeforeTheConfiguration) {
  // No configuration is written here. A run that looked for it first would print "Can not open
  // config" instead.
  const RunResult r = run({"q", "answer.txt", "2:463/68", "Secret"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, usageText());
}

TEST_F(RunTest, FirstCharacterSelectsTheCommand) {
  // Without any directory the admission refuses a send request, and only
  // a send request: which command was chosen shows in the answer.
  site.config(kSiteConfig);
  for (const char* word : {"s", "S", "send", "SEND", "sEnD"}) {
    const RunResult r = run({word, "answer.txt", "2:463/68", "Secret", "file.zip"});
    EXPECT_EQ(r.exitCode, 1) << word;
    EXPECT_EQ(r.out, "") << word;
    EXPECT_EQ(answer(), textLines("There are no defined areas - contact SysOp, please!\n")) << word;
    // Answers are appended, so without this the next word's run would be compared with two
    // answers.
    std::remove(site.file("answer.txt").c_str());
  }
  for (const char* word : {"h", "H", "hold", "HoldList"}) {
    const RunResult r = run({word, "answer.txt", "2:463/68", "Secret"});
    EXPECT_EQ(r.exitCode, 0) << word;
    EXPECT_EQ(r.out, "") << word;
    EXPECT_EQ(answer().rfind(textLines("File attaches for You:\n"), 0), 0u) << word;
    std::remove(site.file("answer.txt").c_str());
  }
  for (const char* word : {"c", "C", "cancel"}) {
    const RunResult r = run({word, "answer.txt", "2:463/68", "Secret", "*"});
    EXPECT_EQ(r.exitCode, 0) << word;
    EXPECT_EQ(r.out, "") << word;
    // A wildcard that matches nothing is an answer, not an error, hence the exit code 0 above.
    EXPECT_EQ(answer(), textLines("No files for wildcard \"*\"\n")) << word;
    std::remove(site.file("answer.txt").c_str());
  }
}

TEST_F(RunTest, HoldListIgnoresArgumentsAfterTheFourth) {
  site.config(kSiteConfig);
  const RunResult r = run({"h", "answer.txt", "2:463/68", "Secret", "ignored", "and", "more"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(answer(), textLines("File attaches for You:\nNo attaches\n"));
  EXPECT_EQ(logBody(log()), textLines("+ Node 2:463/68\nNo attaches\n"));
}

TEST_F(RunTest, LogHeaderOpensEveryRunEntry) {
  site.config(kSiteConfig);
  run({"h", "answer.txt", "2:463/68", "Secret"});
  // The refused run must open its entry with a header just as the admitted one does.
  run({"h", "answer.txt", "2:463/68", "wrong"});
  const std::string text = log();
  EXPECT_EQ(headerCount(text), 2);
  EXPECT_EQ(text.rfind("-------- Quaymark 1.1 ", 0), 0u);
  EXPECT_EQ(logBody(text), textLines("+ Node 2:463/68\nNo attaches\n! Incorrect password from 2:463/68\n"));
}

// The log header's date: two-digit day and time, the year in full.
TEST(LogDate, IsTheLocalTimeInTheHeaderForm) {
  auto format = [](std::time_t t) {
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S", std::localtime(&t));  // C locale names
    return std::string(text);
  };
  // The clock is read on both sides of the call because the second may turn in between: with
  // 12:00:59 before and 12:01:00 after, either text is right.
  const std::time_t before = std::time(nullptr);
  const std::string got = logDateString();
  const std::time_t after = std::time(nullptr);
  EXPECT_TRUE(got == format(before) || got == format(after)) << got;
  // Ties the function to the pattern that logBody holds real logs against.
  EXPECT_TRUE(std::regex_match("-------- Quaymark 1.1 " + got + textLines("\n"), kHeader)) << got;
  // One buffer, overwritten by the next call.
  EXPECT_EQ(logDateString(), logDateString());
}

TEST_F(RunTest, MissingConfigurationIsReported) {
  const RunResult r =
      run({"h", "answer.txt", "2:463/68", "Secret"},
          startupError("Can not open config " + site.file("quaymark.CFG") + ": No such file or directory"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, textLines("Can not open config " + site.file("quaymark.CFG") + "\n"));
  EXPECT_FALSE(fileExists(site.file("answer.txt")));
}

TEST_F(RunTest, ConfigurationPathReplacesOrAddsTheExtension) {
  // qm.exe reads qm.CFG, found as qm.cfg; a dot in the directory stays.
  makeDir(site.file("fido.d"));
  ASSERT_TRUE(placeProgram(site.file("fido.d/qm.exe")));
  ASSERT_TRUE(placeProgram(site.file("fido.d/quaymark")));
  RunResult r = runProcess(site.file("fido.d/qm.exe"), site.file("fido.d/qm.exe"),
                           {"h", "answer.txt", "2:463/68", "Secret"}, site.dir());
  EXPECT_EQ(r.out, textLines("Can not open config " + site.file("fido.d/qm.CFG") + "\n"));
  r = runProcess(site.file("fido.d/quaymark"), site.file("fido.d/quaymark"),
                 {"h", "answer.txt", "2:463/68", "Secret"}, site.dir());
  EXPECT_EQ(r.out, textLines("Can not open config " + site.file("fido.d/quaymark.CFG") + "\n"));

  writeFile(site.file("fido.d/qm.cfg"), kSiteConfig);
  r = runProcess(site.file("fido.d/qm.exe"), site.file("fido.d/qm.exe"), {"h", "answer.txt", "2:463/68", "Secret"},
                 site.dir());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(answer(), textLines("File attaches for You:\nNo attaches\n"));
}

TEST_F(RunTest, FaultyConfigurationLeavesNoTrace) {
  site.config("Log quaymark.log\nAddress 2:463/1\nNetMail netmail\nCount lots\nLog other.log\n");
  const RunResult r = run({"h", "answer.txt", "2:463/68", "Secret"},
                          startupError(site.file("quaymark.CFG") + ": Invalid COUNT lots"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, textLines("Invalid COUNT lots\n"));
  EXPECT_FALSE(fileExists(site.file("answer.txt")));
  EXPECT_EQ(log(), "");  // opened by its line, never written
  EXPECT_FALSE(fileExists(site.file("other.log")));
}

TEST_F(RunTest, AnswerFileThatCannotBeOpened) {
  site.config(kSiteConfig);
  const RunResult r =
      run({"h", "no-such-dir/answer.txt", "2:463/68", "Secret"},
          startupError("Can not open output file no-such-dir/answer.txt: No such file or directory"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, textLines("Can not open output file no-such-dir/answer.txt\n"));
  EXPECT_EQ(headerCount(log()), 1);
  EXPECT_EQ(logBody(log()), textLines("! Can not open output file no-such-dir/answer.txt\n"));
}

TEST_F(RunTest, NetMailIsTestedBeforeAddress) {
  struct Case {
    const char* config;
    const char* logLine;
  };
  const Case cases[] = {
      {"Log quaymark.log\nNode 2:463/68 Secret C\n", "! Not defined NETMAIL\n"},
      {"Log quaymark.log\nAddress 2:463/1\n", "! Not defined NETMAIL\n"},
      {"Log quaymark.log\nNetMail netmail\n", "! Not defined ADDRESS\n"},
  };
  for (const Case& c : cases) {
    std::remove(site.file("quaymark.log").c_str());
    std::remove(site.file("answer.txt").c_str());
    site.config(c.config);
    std::string missing = c.logLine;
    missing = missing.substr(2, missing.size() - 3);
    const RunResult r = run({"s", "answer.txt", "2:463/68", "Secret", "file.zip"},
                            startupError(site.file("quaymark.CFG") + ": " + missing));
    EXPECT_EQ(r.exitCode, 1) << c.config;
    EXPECT_EQ(r.out, "") << c.config;
    // Opened, so created, but left empty.
    EXPECT_TRUE(fileExists(site.file("answer.txt"))) << c.config;
    EXPECT_EQ(answer(), "") << c.config;
    EXPECT_EQ(headerCount(log()), 1) << c.config;
    EXPECT_EQ(logBody(log()), textLines(c.logLine)) << c.config;
  }
}

TEST_F(RunTest, RepeatedNetMailAndLogAreNotedInAGoodRun) {
  site.config(std::string(kSiteConfig) + "NetMail elsewhere\nLog other.log\n");
  const RunResult r = run({"h", "answer.txt", "2:463/68", "Secret"});
  EXPECT_EQ(r.exitCode, 0);
  // One notice for each repeated line, in the order of the configuration. The first value stays in
  // force, and the log checked below holds no trace of the notices.
  EXPECT_EQ(r.out, textLines("NetMail dir already defined, ignored\n"
                             "Log already defined, ignore string \"Log other.log\"\n"));
  EXPECT_FALSE(fileExists(site.file("other.log")));
  EXPECT_EQ(logBody(log()), textLines("+ Node 2:463/68\nNo attaches\n"));
}

TEST_F(RunTest, AnswersOfTwoRunsFollowEachOther) {
  site.config(kSiteConfig);
  // Text already in the file must survive, which shows that the answer is appended and not written
  // anew.
  writeFile(site.file("answer.txt"), textLines("kept\n"));
  run({"h", "answer.txt", "2:463/68", "wrong"});
  run({"h", "answer.txt", "2:463/99", "Secret"});
  EXPECT_EQ(answer(), textLines("kept\n"
                                "Your password 2:463/68 incorrect!\n"
                                "Your address 2:463/99 is unlisted in Quaymark config file\n"));
}

TEST_F(RunTest, RunWithoutALogLine) {
  site.config("Address 2:463/1\nNetMail netmail\nNode 2:463/68 Secret CP\n");
  RunResult r = run({"h", "answer.txt", "2:463/68", "Secret"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(answer(), textLines("File attaches for You:\nNo attaches\n"));
  r = run({"s", "answer.txt", "2:463/68", "wrong", "x"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(answer(), textLines("File attaches for You:\nNo attaches\nYour password 2:463/68 incorrect!\n"));
  // Nothing was written but the answer file and the site's own files.
  std::vector<std::string> siteFiles = {"answer.txt", "netmail", testing_support::programFileName(),
                                        "quaymark.cfg"};
  std::sort(siteFiles.begin(), siteFiles.end());
  EXPECT_EQ(testing_support::listDir(site.dir()), siteFiles);

  // Without a log the settings checks still end the run.
  site.config("Address 2:463/1\n");
  r = run({"h", "answer.txt", "2:463/68", "Secret"},
          startupError(site.file("quaymark.CFG") + ": Not defined NETMAIL"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
}

}  // namespace

namespace {

// The program takes its local time from the host's time zone settings, as
// the C library of its build reads them (a statically linked program as
// much as one that is not): the log header's time follows TZ.
TEST_F(RunTest, LogHeaderFollowsTheTimeZone) {
  site.config(kSiteConfig);
  for (const auto& zone : {std::make_pair("UTC0", 0), std::make_pair("QMT-3", 3), std::make_pair("QMT+7", -7)}) {
    testing_support::ScopedEnvironment tz("TZ", zone.first);
    bool seen = false;
    // Until no second boundary fell during the run.
    for (int attempt = 0; attempt < 5 && !seen; ++attempt) {
      std::remove(site.file("quaymark.log").c_str());
      const std::time_t before = std::time(nullptr);
      run({"h", "answer.txt", "2:463/68", "Secret"});
      if (std::time(nullptr) != before) continue;
      const std::time_t shifted = before + zone.second * 3600;
      const std::tm utc = *std::gmtime(&shifted);
      char text[64];
      std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S", &utc);  // C locale names
      const std::string written = log();
      EXPECT_EQ(written.substr(0, written.find('\n') + 1),
                textLines(std::string("-------- Quaymark 1.1 ") + text + "\n"))
          << zone.first;
      seen = true;
    }
    EXPECT_TRUE(seen) << zone.first;
  }
}

}  // namespace
