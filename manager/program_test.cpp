// The command-line program run in this process: its arguments, its site
// and its exit code, with what it says on a console of the test's own.
#include "manager/program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manager/texts.h"
#include "tests/support/support.h"

using testing_support::fileExists;
using testing_support::makeDir;
using testing_support::readFile;
using testing_support::ScopedTempDir;
using testing_support::textLines;
using testing_support::writeFile;

namespace {

// A console whose every text is kept.
struct Heard {
  Heard() {
    console.ident = "quaymark";
    console.toStandardOutput = [this](const std::string& text) { out += text; };
    console.toStandardError = [this](const std::string& text) { err += text; };
    console.toSystemLog = [this](const std::string& text) { systemLog += text + "\n"; };
  }
  Console console;
  std::string out;
  std::string err;
  std::string systemLog;
};

int runWith(Heard& heard, std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(&arg[0]);
  return runProgram(static_cast<int>(argv.size()), argv.data(), heard.console);
}

// Arguments that do not fit give the usage text and exit code 1, and
// nothing is read or written: the process goes on.
TEST(ProgramInProcess, ArgumentsThatDoNotFitGiveTheUsage) {
  const std::vector<std::vector<std::string>> wrong = {
      {"quaymark"},
      {"quaymark", "h", "answer", "2:463/68"},
      {"quaymark", "x", "answer", "2:463/68", "pw", "a.zip"},
      {"quaymark", "", "answer", "2:463/68", "pw", "a.zip"},
      {"quaymark", "send", "answer", "2:463/68", "pw"},
      {"quaymark", "C", "answer", "2:463/68", "pw"},
  };
  for (const std::vector<std::string>& args : wrong) {
    Heard heard;
    EXPECT_EQ(runWith(heard, args), 1) << args.size();
    EXPECT_EQ(heard.out, text::kUsage);
    EXPECT_EQ(heard.err, "");
    EXPECT_FALSE(fileExists("answer"));
  }
}

// A site beside the program's path: the configuration is read from it, and
// the run goes from the log header to its command and exit code.
class ProgramSite : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing_support::kWindowsHost) {
      GTEST_SKIP() << "a Windows program reads the configuration beside its own module, not beside argv[0]";
    }
    makeDir(temp.file("netmail"));
    makeDir(temp.file("files"));
    writeFile(temp.file("files/a.zip"), "0123456789");
  }
  void configure(const std::string& text) { writeFile(temp.file("quaymark.CFG"), text); }
  int run(Heard& heard, const std::vector<std::string>& rest) {
    std::vector<std::string> args{temp.file("quaymark")};
    args.insert(args.end(), rest.begin(), rest.end());
    return runWith(heard, args);
  }
  std::string answer() const { return readFile(temp.file("answer.txt")); }
  std::string log() const { return readFile(temp.file("quaymark.log")); }
  std::string config() const {
    return "Address 2:463/10\nNetMail " + temp.file("netmail") + "\nLog " + temp.file("quaymark.log") +
           "\nNode 2:463/68 Secret -\nDir " + temp.file("files") + "\n";
  }
  ScopedTempDir temp;
};

// The header's date is the clock's; the rest of the log as the run wrote it.
std::string withoutHeader(const std::string& log) {
  const std::size_t end = log.find('\n');
  EXPECT_EQ(log.compare(0, 9, "-------- "), 0) << log;
  return end == std::string::npos ? std::string() : log.substr(end + 1);
}

TEST_F(ProgramSite, ASendRunsToItsExitCode) {
  configure(config());
  Heard heard;
  EXPECT_EQ(run(heard, {"s", temp.file("answer.txt"), "2:463/68", "secret", "A.ZIP"}), 0);
  const std::string sent = temp.file("files") + "/a.zip";
  EXPECT_EQ(answer(), textLines("Send file " + sent + " (10 bytes)\n"));
  EXPECT_EQ(withoutHeader(log()), textLines("+ Node 2:463/68\n= Send " + sent + " [10 bytes]\n"));
  EXPECT_TRUE(fileExists(temp.file("netmail/1.msg")));
  EXPECT_EQ(heard.out + heard.err, "");
}

TEST_F(ProgramSite, ARefusedCallerEndsTheRunWithOne) {
  configure(config());
  Heard heard;
  EXPECT_EQ(run(heard, {"h", temp.file("answer.txt"), "2:463/68", "guess"}), 1);
  EXPECT_EQ(answer(), textLines("Your password 2:463/68 incorrect!\n"));
  EXPECT_EQ(withoutHeader(log()), textLines("! Incorrect password from 2:463/68\n"));

  Heard invalid;
  EXPECT_EQ(run(invalid, {"h", temp.file("answer.txt"), "2:463/*", "x"}), 1);
  EXPECT_EQ(invalid.out, "Invalid address 2:463/*\n");
}

// What goes wrong before the caller can be answered is said on the console
// and reported as a failure, without a trace in the log for a faulty line.
TEST_F(ProgramSite, StartUpFailuresOnTheConsole) {
  Heard missing;
  EXPECT_EQ(run(missing, {"h", temp.file("answer.txt"), "2:463/68", "secret"}), 1);
  EXPECT_EQ(missing.out, "Can not open config " + temp.file("quaymark.CFG") + "\n");
  EXPECT_EQ(missing.err.rfind("quaymark: Can not open config " + temp.file("quaymark.CFG") + ": ", 0), 0u)
      << missing.err;

  configure("Log " + temp.file("quaymark.log") + "\nCount abc\n");
  Heard faulty;
  EXPECT_EQ(run(faulty, {"h", temp.file("answer.txt"), "2:463/68", "secret"}), 1);
  EXPECT_EQ(faulty.out, "Invalid COUNT abc\n");
  EXPECT_EQ(faulty.err, "quaymark: " + temp.file("quaymark.CFG") + ": Invalid COUNT abc\n");
  EXPECT_EQ(faulty.systemLog, temp.file("quaymark.CFG") + ": Invalid COUNT abc\n");
  EXPECT_EQ(log(), "");
  EXPECT_FALSE(fileExists(temp.file("answer.txt")));

  configure("Log " + temp.file("quaymark.log") + "\nAddress 2:463/10\n");
  Heard noNetmail;
  EXPECT_EQ(run(noNetmail, {"h", temp.file("answer.txt"), "2:463/68", "secret"}), 1);
  EXPECT_EQ(withoutHeader(log()), textLines("! Not defined NETMAIL\n"));
  EXPECT_EQ(answer(), "");
  EXPECT_EQ(noNetmail.err, "quaymark: " + temp.file("quaymark.CFG") + ": Not defined NETMAIL\n");
}

}  // namespace
