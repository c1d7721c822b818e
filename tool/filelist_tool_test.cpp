// quaymark-tool filelist end to end: the built tool run as a child process
// on real sites, beside quaymark-srif, whose list for FILES it writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/faults.h"
#include "tests/support/support.h"

namespace fs = std::filesystem;

namespace {

using testing_support::ChildSetup;
using testing_support::listDir;
using testing_support::makeDir;
using testing_support::readFile;
using testing_support::runProcess;
using testing_support::runProcessWith;
using testing_support::RunResult;
using testing_support::ScopedTempDir;
using testing_support::textLines;
using testing_support::writeFile;

const std::string kTool = QUAYMARK_TOOL_BIN;
const std::string kSrifProgram = QUAYMARK_SRIF_BIN;

// The list from its first blank line on: its header names whom it is for
// and when it was made.
std::string body(const std::string& list) {
  const std::size_t at = list.find(textLines("\n\n"));
  return at == std::string::npos ? "<no body>" : list.substr(at);
}

class FileListTool : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir : {"files", "members", "netmail", "mailer"}) makeDir(temp.file(dir));
    writeFile(temp.file("files/alpha.zip"), std::string(300, 'a'));
    writeFile(temp.file("files/beta.zip"), "b");
    writeFile(temp.file("files/FILES.BBS"), "ALPHA.ZIP The alpha\r\n");
    writeFile(temp.file("members/private.txt"), "p");
    writeFile(temp.file("quaymark.cfg"), textLines("Address 2:5020/1\nNetMail " + temp.file("netmail") + "\nLog " +
                                                   temp.file("q.log") + "\nNode 2:5020/2 secret L\nPublic\nDir " +
                                                   temp.file("files") + "\nSDir " + temp.file("members") + "\n"));
  }
  RunResult tool(const std::vector<std::string>& args) { return runProcess(kTool, kTool, args, temp.path()); }

  ScopedTempDir temp;
};

TEST_F(FileListTool, WritesTheListOfEachTier) {
  // Public callers, the default: on standard output.
  RunResult r = tool({"filelist", "--config", temp.file("quaymark.cfg")});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out.rfind(textLines("Files of 2:5020/1 (Quaymark) for public callers\n"), 0), 0u) << r.out;
  EXPECT_NE(r.out.find(textLines("alpha.zip           300 ")), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  The alpha"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("private.txt"), std::string::npos) << r.out;
  EXPECT_EQ(body(tool({"filelist", "--public", "--config=" + temp.file("quaymark.cfg")}).out), body(r.out));

  // Listed nodes, into a file that an alias can name; the log is not
  // touched, the configuration's directory gets nothing else.
  r = tool({"filelist", "--listed", "--config", temp.file("quaymark.cfg"), temp.file("files/ALLFILES.TXT")});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  const std::string listed = readFile(temp.file("files/ALLFILES.TXT"));
  EXPECT_EQ(listed.rfind(textLines("Files of 2:5020/1 (Quaymark) for listed nodes\n"), 0), 0u) << listed;
  EXPECT_NE(listed.find("private.txt"), std::string::npos) << listed;
  EXPECT_FALSE(fs::exists(temp.file("q.log")));
  EXPECT_EQ(listDir(temp.file("files")),
            (std::vector<std::string>{"ALLFILES.TXT", "FILES.BBS", "alpha.zip", "beta.zip"}));

  // Again over it: replaced whole, now listing itself as a file of the area.
  r = tool({"filelist", "--listed", "--config", temp.file("quaymark.cfg"), temp.file("files/ALLFILES.TXT")});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(readFile(temp.file("files/ALLFILES.TXT")).find(textLines("\nALLFILES.TXT ")), std::string::npos);
  EXPECT_EQ(listDir(temp.file("files")).size(), 4u);
}

// The tool writes the list that the request processor sends for FILES.
TEST_F(FileListTool, IsTheListThatARequestForFilesBrings) {
  writeFile(temp.file("mailer/x.req"), "FILES !secret\r\n");
  writeFile(temp.file("mailer/x.srf"), "AKA 2:5020/2@fidonet\r\nRequestList " + temp.file("mailer/x.req") +
                                           "\r\nResponseList " + temp.file("mailer/x.rsp") +
                                           "\r\nRemoteStatus UNPROTECTED\r\n");
  const RunResult srif = runProcess(
      kSrifProgram, kSrifProgram, {"--config", temp.file("quaymark.cfg"), temp.file("mailer/x.srf")}, temp.path());
  ASSERT_EQ(srif.exitCode, 0) << srif.out;
  const std::string sent = readFile(temp.file("mailer/FILES.TXT"));
  ASSERT_FALSE(sent.empty());
  const RunResult r = tool({"filelist", "--listed", "--config", temp.file("quaymark.cfg")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(body(r.out), body(sent));
}

TEST_F(FileListTool, RefusesWhatItCannotDo) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string err;
  };
  const Case cases[] = {
      {{"filelist", "--public", "--listed"}, 2, "filelist takes --public or --listed, not both"},
      {{"filelist", "a.txt", "b.txt"}, 2, "filelist takes one output file"},
      {{"filelist", "--everyone"}, 2, "unknown option --everyone"},
      {{"filelist", "--config"}, 2, "--config needs a value"},
      {{"filelist", "--config", "none.cfg"}, 1, "none.cfg: Can not open config none.cfg"},
      {{"filelist", "--config", "bad.cfg"}, 1, "bad.cfg:2: Invalid string \"Counted 10\""},
      {{"filelist", "--config", "quaymark.cfg", "no/such/dir/list.txt"}, 1, "can not write no/such/dir/list.txt"},
  };
  writeFile(temp.file("bad.cfg"), "Address 2:5020/1\nCounted 10\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const RunResult r = tool(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(fs::exists(temp.file("no")));
}

// A file that the tool's user cannot read is no file of the list: run as
// nobody, a file that only root may read is left out (POSIX: a mode keeps
// no file from root).
TEST(FileListToolUnreadable, LeavesOutWhatItsUserCannotRead) {
  testing_support::Site site;
  writeFile(site.file("files/a.txt"), "1");
  writeFile(site.file("files/b.txt"), "22");
  writeFile(site.file("files/c.txt"), "333");
  site.config("Address 2:463/10\nNetMail netmail\nPublic\nDir files\n");
  const std::string why = testing_support::openSiteToNobody(site);
  if (!why.empty()) GTEST_SKIP() << why;
  const std::string copy = site.file("quaymark-tool");
  std::error_code ec;
  fs::copy_file(kTool, copy, ec);
  ASSERT_FALSE(ec) << ec.message();
  fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  ChildSetup setup;
  setup.uid = testing_support::kNobody;
  setup.gid = testing_support::kNobody;
  testing_support::ScopedUnreadable guard(site.file("files/b.txt"));
  if (!guard.skipReason().empty()) GTEST_SKIP() << guard.skipReason();
  const RunResult r =
      runProcessWith(copy, "quaymark-tool", {"filelist", "--config", "quaymark.cfg"}, site.dir(), setup);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find(textLines("\na.txt ")), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("b.txt"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(textLines("\nc.txt ")), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(textLines("Total: 2 file(s), 4 bytes in 1 area(s)\n")), std::string::npos) << r.out;
}

}  // namespace
