// Fault injection, end to end: the built program under a full disk, a file
// size limit, denied permissions, immutable message files and missing
// directories. Whatever fails, no numbered or temporary file is left in the
// netmail directory, the caller is told which file could not be attached,
// and the other files of the request are attached when there is room.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "core/profile.h"
#include "msgbase/message.h"
#include "msgbase/msgid.h"
#include "tests/support/faults.h"
#include "tests/support/message_bytes.h"
#include "tests/support/support.h"

using namespace testing_support;

namespace {

const char* const kInternalError = "Internal error - contact SysOp, please\n";
const char* const kNoAttach = "! Can not create FileAttach!\n";

// A site with one listed caller (2:463/68, password Secret, no flags) and
// the area f holding A1 to A4 of five bytes each.
struct FaultSite {
  Site site;
  std::string answer = "answer.txt";
  std::string log = "quaymark.log";
  std::string netmail = "netmail";
  std::vector<std::string> areas = {"Dir f"};

  FaultSite() {
    for (const char* name : {"A1", "A2", "A3", "A4"}) writeFile(site.file(std::string("f/") + name), "12345");
  }
  void configure() const {
    std::string text = "Address 2:463/10\nNetMail " + netmail + "\nLog " + log + "\nNode 2:463/68 Secret -\n";
    for (const auto& a : areas) text += a + "\n";
    site.config(text);
  }
  std::vector<std::string> args(const std::string& command, const std::string& request = "") const {
    std::vector<std::string> a = {command, answer, "2:463/68", "Secret"};
    if (command != "h") a.push_back(request);
    return a;
  }
  RunResult send(const std::string& request, const ChildSetup& setup = {}) const {
    configure();
    return runSite(site, args("s", request), setup);
  }
  std::string answerText() const { return readFile(site.file(answer)); }
  // The log after its header line.
  std::string logBody() const {
    std::string l = readFile(site.file(log));
    std::size_t nl = l.find('\n');
    return nl == std::string::npos ? l : l.substr(nl + 1);
  }
  std::string netmailPath() const { return site.file(netmail); }
};

WrittenMessage attachOf(const std::string& subject) { return fileAttach(sepPath(subject)); }

// Lines with '\n' for the paths given with '/'; the expectations take the
// host's line ends as a whole.
std::string sent(const std::string& path) { return "Send file " + sepPath(path) + " (5 bytes)\n"; }
std::string sentLog(const std::string& path) { return "= Send " + sepPath(path) + " [5 bytes]\n"; }

std::string repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

}  // namespace

// ---------------------------------------------------------------------------
// A full disk: a small tmpfs over the netmail directory.

class DiskFull : public ::testing::Test {
 protected:
  void SetUp() override {
    fs_ = std::make_unique<ScopedTmpfs>(s_.netmailPath(), 16 * pageSize());
    if (!fs_->skipReason().empty()) GTEST_SKIP() << fs_->skipReason();
  }
  void TearDown() override { fs_.reset(); }
  // The netmail directory's MSGID state, made before the disk is filled:
  // it takes one page once, and the figures below count messages.
  void makeMsgidState() const {
    std::uint32_t serial = 0;
    ASSERT_TRUE(reserveMsgidSerials(s_.netmailPath() + kSep, std::time(nullptr), true, 1, serial));
  }
  FaultSite s_;
  std::unique_ptr<ScopedTmpfs> fs_;
};

// Also the MSGID state cannot be made here: no message goes without it.
TEST_F(DiskFull, NoRoomLeavesNothingAndReportsEveryFile) {
  ASSERT_EQ(fillFileSystem(s_.netmailPath(), "filler", 0), 0);
  RunResult r = s_.send("A*");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(s_.answerText(), textLines(repeat(kInternalError, 4)));
  EXPECT_EQ(s_.logBody(), textLines("+ Node 2:463/68\n" + repeat(kNoAttach, 4)));
  EXPECT_EQ(allNames(s_.netmailPath()), std::vector<std::string>{"filler"});
}

TEST_F(DiskFull, FilesAreAttachedWhileThereIsRoom) {
  makeMsgidState();
  // One page holds one message: room for two of the four.
  ASSERT_EQ(fillFileSystem(s_.netmailPath(), "filler", 2 * pageSize()), 2 * pageSize());
  RunResult r = s_.send("A*");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(s_.answerText(), textLines(sent("f/A1") + sent("f/A2") + repeat(kInternalError, 2)));
  EXPECT_EQ(s_.logBody(),
            textLines("+ Node 2:463/68\n" + sentLog("f/A1") + sentLog("f/A2") + repeat(kNoAttach, 2)));
  EXPECT_EQ(allNames(s_.netmailPath()), (std::vector<std::string>{"1.msg", "2.msg", "filler"}));
  EXPECT_EQ(compareWritten(readFile(s_.netmailPath() + "/1.msg"), attachOf("f/A1")), "");
  EXPECT_EQ(compareWritten(readFile(s_.netmailPath() + "/2.msg"), attachOf("f/A2")), "");
}

TEST_F(DiskFull, RoomFreedAgainIsUsedByTheNextRun) {
  makeMsgidState();
  ASSERT_EQ(fillFileSystem(s_.netmailPath(), "filler", 0), 0);
  RunResult r = s_.send("A1");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(s_.answerText(), textLines(kInternalError));
  // Once there is room the same request succeeds, as number 1.
  ASSERT_EQ(fillFileSystem(s_.netmailPath(), "filler", pageSize()), pageSize());
  r = s_.send("A1");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(s_.answerText(), textLines(std::string(kInternalError) + sent("f/A1")));
  EXPECT_EQ(allNames(s_.netmailPath()), (std::vector<std::string>{"1.msg", "filler"}));
  EXPECT_EQ(compareWritten(readFile(s_.netmailPath() + "/1.msg"), attachOf("f/A1")), "");
}

// No inode left: the message file cannot be created, or (where a link takes
// an inode of its own, as on tmpfs) not linked to its number. Whichever
// happens, the files that got a message come first, the others are reported,
// and no temporary file remains.
TEST(DiskFullInodes, NoInodeForTheMessageFile) {
  for (int keep : {1, 2}) {
    SCOPED_TRACE("inodes left: " + std::to_string(keep));
    FaultSite s;
    ScopedTmpfs fs(s.netmailPath(), 64 * pageSize(), 32);
    if (!fs.skipReason().empty()) GTEST_SKIP() << fs.skipReason();
    ASSERT_EQ(fillInodes(s.netmailPath(), "i", keep), keep);
    RunResult r = s.send("A*");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> messages;
    for (const auto& n : allNames(s.netmailPath())) {
      EXPECT_NE(n[0], '.') << "temporary file left: " << n;
      if (n.find(".msg") != std::string::npos) messages.push_back(n);
    }
    const int made = static_cast<int>(messages.size());
    EXPECT_LT(made, 4);
    std::string answer, log = "+ Node 2:463/68\n";
    for (int i = 1; i <= 4; ++i) {
      const std::string path = "f/A" + std::to_string(i);
      answer += i <= made ? sent(path) : kInternalError;
      log += i <= made ? sentLog(path) : kNoAttach;
      if (i <= made) {
        EXPECT_EQ(messages[static_cast<std::size_t>(i - 1)], std::to_string(i) + ".msg");
        const std::string name = s.netmailPath() + "/" + std::to_string(i) + ".msg";
        EXPECT_EQ(compareWritten(readFile(name), attachOf(path)), "");
      }
    }
    EXPECT_EQ(s.answerText(), textLines(answer));
    EXPECT_EQ(s.logBody(), textLines(log));
    std::printf("[ figures  ] %d inode(s) left: %d message(s) created\n", keep, made);
  }
}

// ---------------------------------------------------------------------------
// A file size limit (SIGXFSZ ignored, so that each write fails with EFBIG):
// the limit falls in the header, at its end, in the kludge lines, at the last
// byte, or just fits. The answer and the log are short enough to be written.

struct SizeLimitCase {
  const char* where;
  long offset;  // limit relative to: >= 0 from the start, < 0 from the end of the message
};

class FileSizeLimit : public ::testing::TestWithParam<SizeLimitCase> {};

TEST_P(FileSizeLimit, AWriteThatFailsLeavesNothing) {
  if (std::string why = needFileSizeLimit(); !why.empty()) GTEST_SKIP() << why;
  FaultSite s;
  const std::string want = attachOf("f/A1").bytes();
  const long size = static_cast<long>(want.size());
  const long limit = GetParam().offset >= 0 ? GetParam().offset : size + 1 + GetParam().offset;
  ASSERT_GT(limit, 100) << "the answer and the log need room";
  ChildSetup setup;
  setup.fileSizeLimit = limit;
  RunResult r = s.send("A1", setup);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  if (limit >= size) {
    EXPECT_EQ(s.answerText(), textLines(sent("f/A1")));
    EXPECT_EQ(allNames(s.netmailPath()), std::vector<std::string>{"1.msg"});
    EXPECT_EQ(compareWritten(readFile(s.netmailPath() + "/1.msg"), attachOf("f/A1")), "");
  } else {
    EXPECT_EQ(s.answerText(), textLines(kInternalError)) << GetParam().where << ", limit " << limit;
    EXPECT_EQ(s.logBody(), textLines(std::string("+ Node 2:463/68\n") + kNoAttach));
    EXPECT_EQ(allNames(s.netmailPath()), std::vector<std::string>{}) << GetParam().where;
  }
}

INSTANTIATE_TEST_SUITE_P(Positions, FileSizeLimit,
                         ::testing::Values(SizeLimitCase{"InHeader", 120}, SizeLimitCase{"LastHeaderByte", 189},
                                           SizeLimitCase{"FirstKludgeByte", static_cast<long>(kHeaderSize)},
                                           SizeLimitCase{"InIntl", 200}, SizeLimitCase{"InMsgid", 230},
                                           SizeLimitCase{"InPid", -8}, SizeLimitCase{"FinalNul", -2},
                                           SizeLimitCase{"ExactFit", -1}),
                         [](const ::testing::TestParamInfo<SizeLimitCase>& info) {
                           return std::string(info.param.where);
                         });

// ---------------------------------------------------------------------------
// Permission denied, for the program run as nobody (uid and gid 65534, no
// supplementary groups). The site's own directory stays root's; out/ is
// nobody's and holds the answer and the log.

class AsNobody : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why = openSiteToNobody(s_.site);
    if (!why.empty()) GTEST_SKIP() << why;
    makeDir(s_.site.file("out"));
    giveToNobody(s_.site.file("out"));
    giveToNobody(s_.netmailPath());
    s_.answer = "out/answer.txt";
    s_.log = "out/quaymark.log";
    nobody_.uid = kNobody;
    nobody_.gid = kNobody;
  }
  RunResult run(const std::string& command, const std::string& request = "") {
    s_.configure();
    return runSite(s_.site, s_.args(command, request), nobody_);
  }
  FaultSite s_;
  ChildSetup nobody_;
};

TEST_F(AsNobody, ControlRunSucceeds) {
  RunResult r = run("s", "A1");
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(s_.answerText(), textLines(sent("f/A1")));
  EXPECT_EQ(s_.site.messages(), std::vector<std::string>{"1.msg"});
}

TEST_F(AsNobody, UnwritableNetmailDirectory) {
  giveToRoot(s_.netmailPath());
  std::error_code ec;
  std::filesystem::permissions(s_.netmailPath(), static_cast<std::filesystem::perms>(0755), ec);
  ASSERT_FALSE(ec) << ec.message();
  RunResult r = run("s", "A*");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(s_.answerText(), textLines(repeat(kInternalError, 4)));
  EXPECT_EQ(s_.logBody(), textLines("+ Node 2:463/68\n" + repeat(kNoAttach, 4)));
  EXPECT_EQ(allNames(s_.netmailPath()), std::vector<std::string>{});
}

TEST_F(AsNobody, UnreadableAreaIsPassedOver) {
  writeFile(s_.site.file("g/B1"), "12345");
  std::error_code ec;
  std::filesystem::permissions(s_.site.file("f"), std::filesystem::perms::owner_all, ec);
  ASSERT_FALSE(ec) << ec.message();
  s_.areas = {"Dir f", "Dir g"};
  RunResult r = run("s", "*1");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(s_.answerText(), textLines(sent("g/B1")));
  EXPECT_EQ(s_.site.messages(), std::vector<std::string>{"1.msg"});

  s_.areas = {"Dir f"};
  r = run("s", "A1");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(s_.answerText(), textLines(sent("g/B1") + "There are no matched files!\n"));

  // A full path into the unreadable area is not found.
  const std::string full = s_.site.file("f/A1");
  r = run("s", full);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(s_.answerText(), textLines(sent("g/B1") + "There are no matched files!\n" + full + " not found\n"));
  EXPECT_EQ(s_.site.messages(), std::vector<std::string>{"1.msg"});
}

TEST_F(AsNobody, UnwritableLog) {
  makeDir(s_.site.file("ro"));
  for (const std::string log : {"ro/quaymark.log", "out/root.log"}) {
    SCOPED_TRACE(log);
    if (log == "out/root.log") writeFile(s_.site.file(log), "");  // root's, mode 0644
    s_.log = log;
    RunResult r = run("s", "A1");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, textLines("Can not open log-file " + log + " (Err 13)\n"));
    EXPECT_FALSE(fileExists(s_.site.file(s_.answer)));
    EXPECT_EQ(s_.site.messages(), std::vector<std::string>{});
  }
}

TEST_F(AsNobody, UnwritableAnswerFile) {
  makeDir(s_.site.file("ro"));
  writeFile(s_.site.file("out/root.txt"), "earlier\n");  // root's, mode 0644
  for (const std::string answer : {"ro/answer.txt", "out/root.txt"}) {
    SCOPED_TRACE(answer);
    s_.answer = answer;
    std::remove(s_.site.file(s_.log).c_str());
    RunResult r = run("s", "A1");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, textLines("Can not open output file " + answer + "\n"));
    EXPECT_EQ(s_.logBody(), textLines("! Can not open output file " + answer + "\n"));
    EXPECT_EQ(s_.site.messages(), std::vector<std::string>{});
  }
  EXPECT_EQ(readFile(s_.site.file("out/root.txt")), "earlier\n");
}

// A message file that nobody may read but not write is passed over by the
// cancel and hold-list commands, which open messages for updating.
TEST_F(AsNobody, MessageWithoutWriteAccessIsPassedOver) {
  WrittenMessage parts = attachOf("f/A1");
  parts.flags = 0x0004;  // KFS: a cancel would delete the file
  const std::string msg = parts.bytes();
  writeFile(s_.netmailPath() + "/1.msg", msg);  // root's, mode 0644
  RunResult r = run("h");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(s_.answerText(), textLines("File attaches for You:\nNo attaches\n"));
  r = run("c", "*");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(s_.answerText(), textLines("File attaches for You:\nNo attaches\nNo files for wildcard \"*\"\n"));
  EXPECT_EQ(readFile(s_.netmailPath() + "/1.msg"), msg);
  EXPECT_TRUE(fileExists(s_.site.file("f/A1")));
}

// ---------------------------------------------------------------------------
// Immutable message files: not even root may open them for updating, so the
// cancel and hold-list commands pass them over and go on with the others.

TEST(Immutable, CancelAndHoldListPassOverAnImmutableMessage) {
  FaultSite s;
  writeFile(s.site.file("f/K1"), "12345");
  writeFile(s.site.file("f/K2"), "12345");
  WrittenMessage one = attachOf("f/K1"), two = attachOf("f/K2");
  one.flags = two.flags = 0x0004;  // KFS
  const std::string first = one.bytes(), second = two.bytes();
  writeFile(s.netmailPath() + "/1.msg", first);
  writeFile(s.netmailPath() + "/2.msg", second);
  ScopedImmutable lock(s.netmailPath() + "/1.msg");
  if (!lock.skipReason().empty()) GTEST_SKIP() << lock.skipReason();
  s.configure();

  RunResult r = s.site.run(s.args("h"));
  EXPECT_EQ(r.exitCode, 0);
  const std::string ruler = std::string(39, '\xC4') + "\n";
  const std::string list =
      "File attaches for You:\n        5 bytes in file K2\n" + ruler + "There are         5 bytes in 1 file(s)\n";
  EXPECT_EQ(s.answerText(), textLines(list));

  r = s.site.run(s.args("c", "K*"));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(s.answerText(), textLines(list + "File " + sepPath("f/K2") + " cancelled\n"));
  EXPECT_EQ(readFile(s.netmailPath() + "/1.msg"), first);
  EXPECT_TRUE(fileExists(s.site.file("f/K1")));
  EXPECT_FALSE(fileExists(s.site.file("f/K2")));
  std::string changed = second;
  changed[186] = static_cast<char>(changed[186] & ~0x10);  // FIL cleared, all else as it was
  EXPECT_EQ(readFile(s.netmailPath() + "/2.msg"), changed);
}

// ---------------------------------------------------------------------------
// Directories that do not exist.

TEST(MissingDirectory, NetmailDirectory) {
  FaultSite s;
  s.netmail = "nomail";
  RunResult r = s.send("A*");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(s.answerText(), textLines(repeat(kInternalError, 4)));
  EXPECT_EQ(s.logBody(), textLines("+ Node 2:463/68\n" + repeat(kNoAttach, 4)));
  EXPECT_FALSE(fileExists(s.site.file("nomail")));

  r = s.site.run(s.args("h"));
  EXPECT_EQ(r.exitCode, 0);
  r = s.site.run(s.args("c", "*"));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(s.answerText(), textLines(repeat(kInternalError, 4) + "File attaches for You:\nNo attaches\n" +
                                      "No files for wildcard \"*\"\n"));
  EXPECT_FALSE(fileExists(s.site.file("nomail")));
}

TEST(MissingDirectory, Area) {
  FaultSite s;
  s.areas = {"Dir nodir", "Dir f", "SDir nodir2"};
  RunResult r = s.send("A1");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(s.answerText(), textLines(sent("f/A1")));
  s.areas = {"Dir nodir"};
  r = s.send("A1");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(s.answerText(), textLines(sent("f/A1") + "There are no matched files!\n"));
  EXPECT_EQ(s.logBody().substr(s.logBody().rfind("+ Node")),
            textLines("+ Node 2:463/68\n! There are no matched files!\n"));
  // A full path into a directory that does not exist.
  const std::string full = s.site.file("nodir/A1");
  r = s.send(full);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(s.answerText(), textLines(sent("f/A1") + "There are no matched files!\n" + full + " not found\n"));
  EXPECT_EQ(s.site.messages(), std::vector<std::string>{"1.msg"});
}
