// End-to-end runs of the send command: the built program in a temporary
// site, its answer, log and created *.MSG files checked byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/profile.h"
#include "manager/texts.h"
#include "tests/support/faults.h"
#include "tests/support/message_bytes.h"
#include "tests/support/support.h"

namespace fs = std::filesystem;
using testing_support::dosPath;
using testing_support::kWindowsHost;
using testing_support::readFile;
using testing_support::RunResult;
using testing_support::sepPath;
using testing_support::textLines;
using testing_support::writeFile;

namespace {

using testing_support::Site;

// The address and password go to the program as arguments, while zone, net and node are what the
// message header must carry. Nothing derives one from the other, so a change to the address needs
// the same change in the numbers.
struct Caller {
  std::string address;
  std::string password;
  int zone, net, node;
};
// Matches the Node line that configure() writes, address and password both; if either changes on
// one side only, this caller is no longer the listed one.
const Caller kListed{"2:463/68", "secret", 2, 463, 68};
// Has no Node line and an empty password, so each test that sends as this caller puts Public in
// its configuration.
const Caller kPublic{"2:5020/99", "", 2, 5020, 99};

// A file attach as this system writes it, from 2:463/10; expectMessage
// takes the date and the MSGID serial from the file.
testing_support::WrittenMessage expectedMessage(const std::string& subject, const Caller& to, unsigned attribute,
                                                std::uint16_t flags, const std::string& fromName = "Quaymark") {
  // Starts from the common defaults of fileAttach() and overrides what depends on the caller. A
  // new field that differs between listed and public callers belongs here as a parameter, as the
  // sender's name does.
  testing_support::WrittenMessage m = testing_support::fileAttach(subject);
  m.fromName = fromName;
  // The last part is the point number; both callers are plain nodes, so it is 0.
  m.dest = testing_support::addr(to.zone, to.net, to.node, 0);
  m.attribute = static_cast<std::uint16_t>(attribute);
  m.flags = flags;
  return m;
}

void expectMessage(const std::string& actual, const testing_support::WrittenMessage& expected) {
  // compareWritten() gives an empty string for a match. Comparing with "" rather than testing a
  // bool makes GoogleTest print the difference it found.
  EXPECT_EQ(testing_support::compareWritten(actual, expected), "");
}

class SendTest : public ::testing::Test {
 protected:
  // The extra lines come last and in the caller's order, which matters because areas are searched
  // in the order of their Dir lines. Tests may call this again between runs to work under another
  // configuration; files already put in the site stay.
  void configure(const std::string& extra, const std::string& netmail = "netmail") {
    site.config(
        "Address 2:463/10\n"
        "NetMail " +
        netmail +
        "\n"
        "Log quaymark.log\n"
        "Node 2:463/68 secret PK\n" +
        extra);
  }
  // The request is passed as one argument, so blanks, wildcards and control characters reach the
  // program unsplit. Nothing of an earlier run is removed here: a test that sends twice calls
  // clear() in between.
  RunResult send(const std::string& request, const Caller& caller = kListed) {
    return site.run({"s", "out.txt", caller.address, caller.password, request});
  }
  // The content is filler, since only the size shows in answers, logs and limits. Giving each file
  // of a test its own size therefore tells which one was sent. The whole content is built in
  // memory, so the file of over 4 GiB further down is made by makeLargeFile() instead.
  void put(const std::string& relative, std::uintmax_t size) {
    writeFile(site.file(relative), std::string(static_cast<std::size_t>(size), 'x'));
  }
  // A symbolic link, on POSIX hosts only.
  void link(const std::string& target, const std::string& relative) {
    // A failed ASSERT leaves only this helper, not the test that called it, so the test runs on
    // without the link and may report further failures. The first one is the cause.
    ASSERT_TRUE(testing_support::makeSymlink(target, site.file(relative))) << relative;
  }
  std::string answer() const { return readFile(site.file("out.txt")); }
  // The log after the admission's "+ Node" line.
  std::string logTail() const {
    const std::string log = readFile(site.file("quaymark.log"));
    // The first admission line counts, so a log that held two runs would give the tail of both.
    // Without such a line the marker text below is returned, which no expected log equals, so a
    // refused admission shows up as a mismatch instead of an empty tail.
    const std::size_t at = log.find("+ Node ");
    if (at == std::string::npos) return "<no + Node line>";
    return log.substr(log.find('\n', at) + 1);
  }
  // The answer and the log of one file attached, its path given with '/'.
  static std::string sentLine(const std::string& path, std::uintmax_t size) {
    // The result has already been through textLines(), so tests join it to other textLines()
    // results and do not wrap the sum again.
    return textLines("Send file " + sepPath(path) + " (" + std::to_string(size) + " bytes)\n");
  }
  static std::string sentLog(const std::string& path, std::uintmax_t size) {
    return textLines("= Send " + sepPath(path) + " [" + std::to_string(size) + " bytes]\n");
  }
  // Subjects given with '/', in the host's form.
  static std::vector<std::string> hostPaths(std::vector<std::string> paths) {
    for (auto& p : paths) p = sepPath(p);
    return paths;
  }
  // The messages in the order of their numbers.
  std::vector<std::string> messages() const {
    std::vector<std::string> names = site.messages();
    // atol() reads the digits before ".msg", so 2.msg comes before 10.msg; sorted as text, 10.msg
    // would come first and a test with ten messages would see them out of order.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
      return std::atol(a.c_str()) < std::atol(b.c_str());
    });
    std::vector<std::string> bodies;
    // The directory name is fixed, so this reads messages only under the default netmail argument
    // of configure(). clear() has the same limit.
    for (const auto& n : names) bodies.push_back(readFile(site.file("netmail/" + n)));
    return bodies;
  }
  // One entry for each message, in the order of the message numbers, so comparing the list checks
  // the number of messages, their paths and the order they were made in at once.
  std::vector<std::string> subjects() const {
    std::vector<std::string> out;
    for (const auto& m : messages()) out.push_back(testing_support::subjectField(m));
    return out;
  }
  // Forgets the previous run's answer, log and messages.
  void clear() {
    // The error code overloads keep a missing file from throwing, so this can run before the first
    // send as well. The areas and the configuration are left alone; a test that needs an empty
    // area removes it itself.
    std::error_code ec;
    fs::remove(site.file("out.txt"), ec);
    fs::remove(site.file("quaymark.log"), ec);
    for (const auto& n : site.messages()) fs::remove(site.file("netmail/" + n), ec);
  }

  // GoogleTest builds a new fixture object for each test, so no test sees the files or the message
  // numbers of another.
  Site site;
};

TEST_F(SendTest, ListedNameSearchWritesTheAttachByteForByte) {
  configure("Dir files\n");
  put("files/a.zip", 3);
  RunResult r = send("A.ZIP");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // The answer belongs in the file named on the command line; standard output has to stay empty.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(answer(), sentLine("files/a.zip", 3));
  EXPECT_EQ(logTail(), sentLog("files/a.zip", 3));
  // The netmail directory held no message before, so numbering starts at 1.
  ASSERT_EQ(site.messages(), std::vector<std::string>{"1.msg"});
  // PK: private and kill-sent, plus FIL; no FLAGS line.
  expectMessage(readFile(site.file("netmail/1.msg")), expectedMessage(sepPath("files/a.zip"), kListed, 0x0091, 0));
}

TEST_F(SendTest, PublicCallerGetsHoldLocalKillSentAndDir) {
  // Name sets the sender that the message must show in place of the default "Quaymark", which is
  // why this test passes a fromName of its own.
  configure("Public\nName Files Robot\nDir files\n");
  put("files/a.zip", 5);
  RunResult r = send("a.zip", kPublic);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(answer(), sentLine("files/a.zip", 5));
  ASSERT_EQ(site.messages(), std::vector<std::string>{"1.msg"});
  // 0x0390 is hold 0x0200, local 0x0100, kill-sent 0x0080 and file attach 0x0010. The private bit
  // 0x0001 of the listed caller's 0x0091 is absent, and the DIR flag appears only for this caller.
  expectMessage(readFile(site.file("netmail/1.msg")),
                expectedMessage(sepPath("files/a.zip"), kPublic, 0x0390, 0x0001 /* DIR */, "Files Robot"));
}

// Natural order compares runs of digits as numbers: 1, 2, 10, where plain text order gives 1, 10,
// 2. Files of area "one" come before those of "two" although a.zip would sort first by name. The
// answer, the log and the message numbers must all agree on that order.
TEST_F(SendTest, MessagesFollowAreaOrderAndNaturalNameOrder) {
  configure("Dir one\nDir two\n");
  put("one/10.zip", 10);
  put("one/2.zip", 2);
  put("one/1.zip", 1);
  put("two/b.zip", 4);
  put("two/a.zip", 3);
  put("two/readme.txt", 1);
  RunResult r = send("*.zip");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(answer(), sentLine("one/1.zip", 1) + sentLine("one/2.zip", 2) + sentLine("one/10.zip", 10) +
                          sentLine("two/a.zip", 3) + sentLine("two/b.zip", 4));
  EXPECT_EQ(logTail(), sentLog("one/1.zip", 1) + sentLog("one/2.zip", 2) + sentLog("one/10.zip", 10) +
                           sentLog("two/a.zip", 3) + sentLog("two/b.zip", 4));
  EXPECT_EQ(subjects(), hostPaths({"one/1.zip", "one/2.zip", "one/10.zip", "two/a.zip", "two/b.zip"}));
}

// Matches are not merged by path: each Dir line that finds the file gives a message of its own,
// with the same subject.
TEST_F(SendTest, OneDirectoryListedTwiceIsSentTwice) {
  configure("Dir one\nDir one\n");
  put("one/a.zip", 1);
  EXPECT_EQ(send("a.zip").exitCode, 0);
  EXPECT_EQ(subjects(), hostPaths({"one/a.zip", "one/a.zip"}));
}

// One row of the table below. An empty answer marks a request that is sent, and the loop then
// checks only the number and the start of the answer lines; a refusal has its answer and log
// compared in full.
struct LimitCase {
  const char* name;
  std::string limits;
  std::vector<std::pair<std::string, int>> files;  // in files/
  int exitCode;
  std::string answer;  // refusals only; empty for a request that is sent
  std::string log;
  std::size_t messages;
};

TEST_F(SendTest, CountAndSizeLimitsAtAndOverTheLimit) {
  // Files of one byte each keep the total far below the default size limit, so these rows can fail
  // on the count alone.
  auto many = [](int n) {
    std::vector<std::pair<std::string, int>> files;
    for (int i = 1; i <= n; ++i) files.emplace_back("f" + std::to_string(i) + ".zip", 1);
    return files;
  };
  // Both limits are inclusive: 4 + 6 = 10 bytes pass under Size 10, while 4 + 7 = 11 are refused.
  // A refusal covers the whole request, so no message is made even for the files that would have
  // fitted. The first two rows give no Count line and rely on the default of 10. In "count before
  // size" both limits are broken, 2 files over 1 and 25 bytes over 10, and the count is the one
  // reported.
  const std::vector<LimitCase> cases = {
      {"ten files of Count 10", "", many(10), 0, "", "", 10},
      {"eleven files of Count 10", "", many(11), 1, "You exceeded COUNT limit - 10 files\n",
       "! COUNT limit exceeded!\n", 0},
      {"three of Count 3", "Count 3\n", many(3), 0, "", "", 3},
      {"four of Count 3", "Count 3\n", many(4), 1, "You exceeded COUNT limit - 3 files\n",
       "! COUNT limit exceeded!\n", 0},
      {"Count 0", "Count 0\n", many(1), 1, "You exceeded COUNT limit - 0 files\n", "! COUNT limit exceeded!\n", 0},
      {"sizes add up to the limit", "Size 10\n", {{"a.zip", 4}, {"b.zip", 6}}, 0, "", "", 2},
      {"one byte over",
       "Size 10\n",
       {{"a.zip", 4}, {"b.zip", 7}},
       1,
       "You exceeded SIZE limit - 10 bytes\n",
       "! SIZE limit exceeded!\n",
       0},
      {"one file over",
       "Size 10\n",
       {{"a.zip", 11}},
       1,
       "You exceeded SIZE limit - 10 bytes\n",
       "! SIZE limit exceeded!\n",
       0},
      {"count before size",
       "Count 1\nSize 10\n",
       {{"a.zip", 5}, {"b.zip", 20}},
       1,
       "You exceeded COUNT limit - 1 files\n",
       "! COUNT limit exceeded!\n",
       0},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    clear();
    // clear() leaves the areas alone. Without this the eleven files of one row would still be
    // there to be counted in the next.
    fs::remove_all(site.file("files"));
    configure("Dir files\n" + c.limits);
    for (const auto& f : c.files) put("files/" + f.first, static_cast<std::uintmax_t>(f.second));
    RunResult r = send("*.zip");
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(site.messages().size(), c.messages);
    if (c.answer.empty()) {
      const std::string a = answer();
      // One answer line for each message; counting the line feeds gives the same number whether or
      // not the host puts a carriage return before them.
      EXPECT_EQ(std::count(a.begin(), a.end(), '\n'), static_cast<long>(c.messages));
      // rfind() with position 0 can match only at the start, so this tests for a prefix.
      EXPECT_EQ(a.rfind("Send file ", 0), 0u) << a;
    } else {
      EXPECT_EQ(answer(), textLines(c.answer));
      EXPECT_EQ(logTail(), textLines(c.log));
    }
  }
}

// Count limits what a name search may find. The same Count 0 that refuses a single file in the
// table above does not stop a file that a listed caller names by its full path; Size still applies
// there, as later tests show.
TEST_F(SendTest, CountZeroStillSendsAFullPathToAListedCaller) {
  configure("Count 0\nDir files\n");
  put("files/a.zip", 3);
  const std::string path = site.file("files/a.zip");
  RunResult r = send(path);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(answer(), sentLine(path, 3));
  EXPECT_EQ(logTail(), sentLog(path, 3));
  ASSERT_EQ(site.messages().size(), 1u);
  expectMessage(messages()[0], expectedMessage(path, kListed, 0x0091, 0));
}

TEST_F(SendTest, FilesOfFourGigabytesDoNotSlipUnderTheSizeLimit) {
  configure("Dir files\n");
  const std::string big = site.file("files/big.zip");
  // 4 GiB + 10 bytes: cut to 32 bits it would be 10.
  ASSERT_TRUE(testing_support::makeLargeFile(big, (std::int64_t{1} << 32) + 10));
  // No Size line is given, so the default of 500000 bytes applies. The count of one file is within
  // its limit, which leaves the size as the only ground for refusal.
  RunResult r = send("big.zip");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(answer(), textLines("You exceeded SIZE limit - 500000 bytes\n"));
  EXPECT_EQ(logTail(), textLines("! SIZE limit exceeded!\n"));
  clear();
  // A full path takes another route than a name search, so its size check is tested separately.
  // clear() has removed the answer and the log but not the big file.
  r = send(big);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(answer(), textLines("You exceeded SIZE limit - 500000 bytes\n"));
  EXPECT_TRUE(site.messages().empty());
}

TEST_F(SendTest, PublicCallerIsHeldToThePublicLimits) {
  // The general limits are set far above the public ones, so a refusal proves which pair was used.
  // Three .txt files exceed PubCount 2. The two .bin files are within that count, but 60 + 60 =
  // 120 bytes exceed PubSize 100. All five files, 123 bytes, fit the listed caller's Count and
  // Size.
  configure("Public\nCount 100\nSize 100000\nPubCount 2\nPubSize 100\nDir files\n");
  put("files/a.txt", 1);
  put("files/b.txt", 1);
  put("files/c.txt", 1);
  put("files/x.bin", 60);
  put("files/y.bin", 60);

  RunResult r = send("*.txt", kPublic);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(answer(), textLines("You exceeded COUNT limit - 2 files\n"));
  EXPECT_TRUE(site.messages().empty());
  clear();
  r = send("*.bin", kPublic);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(answer(), textLines("You exceeded SIZE limit - 100 bytes\n"));
  EXPECT_TRUE(site.messages().empty());
  clear();
  // A listed caller keeps Count and Size.
  r = send("*", kListed);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(site.messages().size(), 5u);
}

// An SDir is left out of a public caller's search without any remark, while an LDir is still
// searched by name for both callers: its lock concerns full paths.
TEST_F(SendTest, PublicCallerSkipsSecureDirectories) {
  configure("Public\nDir pub\nSDir sec\nLDir lock\n");
  put("pub/x.zip", 1);
  put("sec/x.zip", 1);
  put("lock/x.zip", 1);
  EXPECT_EQ(send("x.zip", kPublic).exitCode, 0);
  EXPECT_EQ(subjects(), hostPaths({"pub/x.zip", "lock/x.zip"}));
  clear();
  EXPECT_EQ(send("x.zip", kListed).exitCode, 0);
  EXPECT_EQ(subjects(), hostPaths({"pub/x.zip", "sec/x.zip", "lock/x.zip"}));
}

// Answer and log are written with plain line feeds and converted by runCases(), but the subjects
// are compared as they stand, so a row has to give them with the host's separator. The caller is a
// pointer to one of the two constants above, which outlive every table.
struct RequestCase {
  std::string request;
  const Caller* caller;
  int exitCode;
  std::string answer;
  std::string log;
  std::vector<std::string> subjects;
};

class SendCases : public SendTest {
 protected:
  void runCases(const std::vector<RequestCase>& cases) {
    for (const RequestCase& c : cases) {
      SCOPED_TRACE("request " + c.request + " from " + c.caller->address);
      // Each row starts without the answer, log or messages of the one before, so rows can be
      // added or reordered freely. The areas persist through the whole table.
      clear();
      RunResult r = send(c.request, *c.caller);
      EXPECT_EQ(r.exitCode, c.exitCode);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(answer(), textLines(c.answer));
      EXPECT_EQ(logTail(), textLines(c.log));
      EXPECT_EQ(subjects(), c.subjects);
    }
  }
};

TEST_F(SendCases, Aliases) {
  const std::string full = site.file("files/a.zip");
  // The four aliases lead to different routes. GETIT has a directory but no drive and so becomes a
  // search for a.zip; SECRET becomes a full path; ALL is a full path with a wildcard; LOOP names
  // another alias.
  configure(
      "Public\nDir files\n"
      "Alias GETIT files\\a.zip\n"
      "Alias SECRET " +
      full +
      "\n"
      "Alias ALL C:\\FILES\\*.ZIP\n"
      "Alias LOOP GETIT\n");
  put("files/a.zip", 3);
  const std::string inFiles = sepPath("files/a.zip");
  const std::string sent = "Send file " + inFiles + " (3 bytes)\n";
  const std::string logged = "= Send " + inFiles + " [3 bytes]\n";
  const std::string none = "There are no matched files!\n";
  // The rules for full paths apply to the text after replacement, so an alias does not open a full
  // path to a public caller. That refusal exits with 0, unlike the other refusals in this table,
  // which exit with 1. Alias names match in any case.
  runCases({
      {"getit", &kListed, 0, sent, logged, {inFiles}},
      {"GetIt", &kPublic, 0, sent, logged, {inFiles}},
      {"secret",
       &kPublic,
       0,
       "Full pathname not allowed for public user\n",
       "Full pathname not allowed for public user\n",
       {}},
      {"SECRET", &kListed, 0, "Send file " + full + " (3 bytes)\n", "= Send " + full + " [3 bytes]\n", {full}},
      {"all", &kListed, 1, "Wildcards not allowed with full pathname\n", "Wildcards with full pathname!\n", {}},
      // One replacement only: LOOP gives GETIT, which is searched as a name.
      {"loop", &kListed, 1, none, "! " + none, {}},
      {"getitx", &kListed, 1, none, "! " + none, {}},
  });
}

TEST_F(SendCases, FullPaths) {
  configure("Public\nDir files\n");
  put("files/a.zip", 3);
  // A DOS full path in upper case: on POSIX C:\FILES\A.ZIP is the relative
  // path C:/FILES/A.ZIP; on Windows the drive-letter path of the site holds
  // C\FILES\A.ZIP.
  const std::string dosRoot = kWindowsHost ? site.dir() + "\\C" : "C:";
  // Four bytes, against three for files/a.zip, so the answer shows which of the two files of that
  // name was sent. On POSIX the directory is really called "C:".
  put(kWindowsHost ? "C/files/a.zip" : "C:/files/a.zip", 4);
  const std::string dosFile = dosRoot + "\\FILES\\A.ZIP";
  // Stored as the file system spells it: each name in its case and '/' on
  // POSIX; on Windows, which opens any case, the directory as given.
  const std::string dosStored = kWindowsHost ? dosRoot + "\\FILES\\a.zip" : "C:/files/a.zip";
  const std::string full = site.file("files/a.zip");
  const std::string missing = site.file("files/none.zip");
  const std::string none = "There are no matched files!\n";
  // A request of a lone '/' is a full path on POSIX, a name search on Windows.
  const RequestCase slash = kWindowsHost ? RequestCase{"/", &kListed, 1, none, "! " + none, {}}
                                         : RequestCase{"/", &kListed, 1, "/ not found\n", "/ not found\n", {}};
  // A wildcard in a full path is refused before anything is looked up: files/?.zip would match
  // a.zip, yet nothing is sent. A missing file is answered with the path as requested.
  runCases({
      {dosFile,
       &kListed,
       0,
       "Send file " + dosStored + " (4 bytes)\n",
       "= Send " + dosStored + " [4 bytes]\n",
       {dosStored}},
      {full, &kListed, 0, "Send file " + full + " (3 bytes)\n", "= Send " + full + " [3 bytes]\n", {full}},
      {dosRoot + "\\FILES\\*.ZIP",
       &kListed,
       1,
       "Wildcards not allowed with full pathname\n",
       "Wildcards with full pathname!\n",
       {}},
      {site.file("files/?.zip"),
       &kListed,
       1,
       "Wildcards not allowed with full pathname\n",
       "Wildcards with full pathname!\n",
       {}},
      {missing, &kListed, 1, missing + " not found\n", missing + " not found\n", {}},
      slash,
      {full,
       &kPublic,
       0,
       "Full pathname not allowed for public user\n",
       "Full pathname not allowed for public user\n",
       {}},
      {dosFile,
       &kPublic,
       0,
       "Full pathname not allowed for public user\n",
       "Full pathname not allowed for public user\n",
       {}},
  });
  // runCases() compares only the subject of a message. One full path is sent again here so that
  // the other fields can be checked too.
  clear();
  send(dosFile);
  ASSERT_EQ(site.messages().size(), 1u);
  expectMessage(messages()[0], expectedMessage(dosStored, kListed, 0x0091, 0));
}

TEST_F(SendCases, FullPathLargerThanTheSizeLimit) {
  configure("Size 2\nDir files\n");
  put("files/a.zip", 3);
  put("files/b.zip", 2);
  const std::string a = site.file("files/a.zip");
  const std::string b = site.file("files/b.zip");
  // The limit is inclusive for full paths as well: 3 bytes exceed Size 2, and a file of exactly 2
  // bytes is sent.
  runCases({
      {a, &kListed, 1, "You exceeded SIZE limit - 2 bytes\n", "! SIZE limit exceeded!\n", {}},
      {b, &kListed, 0, "Send file " + b + " (2 bytes)\n", "= Send " + b + " [2 bytes]\n", {b}},
  });
}

TEST_F(SendCases, RequestsWithADirectoryButNoDriveAreNameSearches) {
  configure("Dir files\n");
  put("files/a.zip", 3);
  put("sub/a.zip", 9);  // never reached: only the name counts
  const std::string inFiles = sepPath("files/a.zip");
  const std::string sent = "Send file " + inFiles + " (3 bytes)\n";
  const std::string logged = "= Send " + inFiles + " [3 bytes]\n";
  const std::string none = "There are no matched files!\n";
  // The 3 bytes in the answers prove that files/a.zip was taken and not the 9 bytes of sub/a.zip.
  // A lone backslash leaves no name once the directory is dropped, and like the empty request it
  // matches nothing.
  runCases({
      {"\\FILES\\A.ZIP", &kListed, 0, sent, logged, {inFiles}},
      {"SUB\\A.ZIP", &kListed, 0, sent, logged, {inFiles}},
      {"sub/a.zip", &kListed, 0, sent, logged, {inFiles}},
      {"\\", &kListed, 1, none, "! " + none, {}},
      {"b.zip", &kListed, 1, none, "! " + none, {}},
      {"", &kListed, 1, none, "! " + none, {}},
  });
}

TEST_F(SendCases, LockedDirectories) {
  const std::string priv = site.file("priv");
  // A DOS LDir in upper case: on POSIX C:\PRIV is the relative path C:/PRIV;
  // on Windows the same below the site's drive-letter path.
  const std::string dosRoot = kWindowsHost ? site.dir() + "\\C" : "C:";
  const std::string dosDir = kWindowsHost ? "C" : "C:";
  // The three locks are an absolute path, a drive path and a relative path, the last two in upper
  // case while the directories on disk are in lower case. Each has to hold for every spelling of a
  // path that leads into it.
  configure("LDir " + priv + "\nLDir " + dosRoot + "\\PRIV\nLDir SRV\\PRIV\nDir pub\n");
  put("priv/a.zip", 1);
  fs::create_directories(site.file("priv/inner"));
  // "private" begins with "priv" but is another directory. It shows that a lock is matched as
  // whole path names and not as a bare run of characters.
  put("private/a.zip", 2);
  put("pub/a.zip", 3);
  put(dosDir + "/priv/a.zip", 4);
  put(dosDir + "/private/a.zip", 5);
  put(dosDir + "/pub/a.zip", 6);
  if constexpr (kWindowsHost) {
    put("srv/priv/a.zip", 7);
  } else {
    // These lead from the open area into the locked one: a linked directory, a linked file, and a
    // link to a subdirectory whose parent is the locked directory.
    link("../priv", "pub/link");
    link("../priv/a.zip", "pub/alias.zip");
    link("../priv/inner", "pub/deep");
    put("data/priv/a.zip", 7);
    // Here the configured SRV\PRIV is reached through a link and its files really lie in
    // data/priv. Requests that name data/priv directly must be refused as well, so the lock has to
    // be compared after links are resolved.
    link("data", "srv");
    // Twins in case: b.zip is that file, while B.ZIP, and B.zip, whose first
    // match in natural order is B.ZIP, lead into the lock.
    put("pub/b.zip", 8);
    link("../priv/a.zip", "pub/B.ZIP");
  }

  // Changes ASCII letters only, whatever the locale: 'a' is 97 and 97 - 32 is 65, 'A'. Used on a
  // whole path it also changes the directories above the site, which the program then has to find
  // without regard to case.
  auto upper = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; });
    return text;
  };
  auto lower = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
    return text;
  };
  // The answer and the log name the lock and not the requested path, so the second argument is the
  // LDir as configured. The exclamation mark stands in the answer only.
  auto locked = [](const std::string& request, const std::string& ldir) {
    return RequestCase{request, &kListed, 1, "Path " + ldir + " is locked!\n", "Path " + ldir + " is locked\n",
                       {}};
  };
  // stored: the path as the file system spells it, when the request spells
  // it otherwise.
  auto sent = [](const std::string& request, int size, std::string stored = std::string()) {
    if (stored.empty()) stored = request;
    const std::string n = std::to_string(size);
    return RequestCase{request,
                       &kListed,
                       0,
                       "Send file " + stored + " (" + n + " bytes)\n",
                       "= Send " + stored + " [" + n + " bytes]\n",
                       {stored}};
  };
  // Each LDir as configured, with the separator that makes it a prefix.
  const std::string abs = priv + testing_support::kSep;
  // The configured spelling is kept and just the separator is added, so on POSIX the text reads
  // C:\PRIV/ with both kinds of slash.
  const std::string drive = dosRoot + "\\PRIV" + testing_support::kSep;
  const std::string other = std::string("SRV\\PRIV") + testing_support::kSep;
  // priv/sub is never created, yet a request below it is answered as locked and not as missing, so
  // the answer does not tell what exists in a locked tree. The two private and pub rows per root
  // show that neighbours of a lock are still sent.
  std::vector<RequestCase> cases = {
      locked(site.file("priv/a.zip"), abs),
      locked(upper(site.file("priv/a.zip")), abs),
      locked(site.file("priv/sub/a.zip"), abs),
      locked(site.file("pub/../priv/a.zip"), abs),
      sent(site.file("private/a.zip"), 2),
      sent(site.file("pub/a.zip"), 3),
      locked(dosRoot + "\\PRIV\\A.ZIP", drive),
      locked(lower(dosRoot + "\\priv\\a.zip"), drive),
      locked(dosRoot + "\\PRIV\\SUB\\A.ZIP", drive),
      locked(dosRoot + "\\PUB\\..\\PRIV\\A.ZIP", drive),
      sent(dosRoot + "\\PRIVATE\\A.ZIP", 5, kWindowsHost ? dosRoot + "\\PRIVATE\\a.zip" : "C:/private/a.zip"),
      sent(dosRoot + "\\PUB\\A.ZIP", 6, kWindowsHost ? dosRoot + "\\PUB\\a.zip" : "C:/pub/a.zip"),
      // An LDir written in other case.
      locked(site.file("srv/priv/a.zip"), other),
      locked(upper(site.file("srv/priv/a.zip")), other),
  };
  if constexpr (kWindowsHost) {
    // '/' is a separator to Windows too.
    cases.push_back(locked(site.dir() + "/priv/a.zip", abs));
    // Combines a '..', another case and a doubled separator, so the path matches the lock only
    // after all three are resolved.
    cases.push_back(locked(site.dir() + "/pub/../PRIV//a.zip", abs));
  } else {
    // Symbolic links and names that differ only in case, on POSIX.
    const std::vector<RequestCase> posix = {
        locked(site.file("pub/link/a.zip"), abs),
        locked(site.file("pub/alias.zip"), abs),
        // The kernel resolves the link before the '..': this is priv/a.zip.
        locked(site.file("pub/deep/../a.zip"), abs),
        locked(site.file("pub/LINK/A.ZIP"), abs),
        sent(site.file("pub/b.zip"), 8),
        locked(site.file("pub/B.ZIP"), abs),
        locked(site.file("pub/B.zip"), abs),
        // Below a symbolic link.
        locked(site.file("data/priv/a.zip"), other),
        locked(site.file("DATA/PRIV/A.ZIP"), other),
    };
    cases.insert(cases.end(), posix.begin(), posix.end());
  }
  runCases(cases);
}

TEST_F(SendCases, TheConfigurationIsNeverSent) {
  // "Dir ." makes the site's root an area, which puts the configuration file itself within reach
  // of a name search.
  configure("Public\nDir files\nDir .\n");
  put("files/a.zip", 3);
  // An ordinary name inside an area that leads to the configuration: the file has to be recognised
  // by what it is, not by what it is called.
  if constexpr (!kWindowsHost) link("../quaymark.cfg", "files/notes.txt");
  // The answer shows this one spelling for every refused request, including the one made through
  // the link.
  const std::string cfg = site.file("quaymark.CFG");
  auto locked = [&](const std::string& request) {
    return RequestCase{request, &kListed, 1, "Path " + cfg + " is locked!\n", "Path " + cfg + " is locked\n", {}};
  };
  const std::string none = "There are no matched files!\n";
  // A full path to the configuration is answered as locked, but a name search behaves as if the
  // file were not there, for listed and public callers alike.
  std::vector<RequestCase> cases = {
      locked(site.file("quaymark.cfg")),
      locked(site.file("QUAYMARK.CFG")),
      locked(site.file("files/../quaymark.cfg")),
      {"quaymark.cfg", &kListed, 1, none, "! " + none, {}},
      {"*.cfg", &kPublic, 1, none, "! " + none, {}},
      {"notes.txt", &kPublic, 1, none, "! " + none, {}},
  };
  // Through a symbolic link, on POSIX.
  if constexpr (!kWindowsHost) cases.push_back(locked(site.file("files/notes.txt")));
  runCases(cases);
  // A name search that also hits the configuration sends the rest.
  configure("Dir files\n");
  const std::string inFiles = sepPath("files/a.zip");
  // On POSIX the '*' also finds notes.txt, the link to the configuration. It is dropped without a
  // remark and the exit code stays 0.
  runCases({
      {"*", &kListed, 0, "Send file " + inFiles + " (3 bytes)\n", "= Send " + inFiles + " [3 bytes]\n", {inFiles}},
  });
}

TEST_F(SendTest, PathsTooLongForTheSubjectGetNoMessage) {
  // 65 + "/x.zip" is 71 characters, the most the subject holds; 66 is one more.
  const std::string fits(65, 'd');
  // The subject field has 72 bytes, the last of them for the closing zero. 65 + 6 = 71 characters
  // fit exactly; 66 + 6 = 72 do not.
  const std::string over(66, 'e');
  configure("Dir " + fits + "\nDir " + over + "\n");
  put(fits + "/x.zip", 1);
  put(over + "/x.zip", 2);
  RunResult r = send("x.zip");
  EXPECT_EQ(r.exitCode, 0);
  // A path that does not fit costs only its own message: the rest is sent and the exit code is
  // still 0. The caller gets a general answer, and the path itself appears only in the log.
  EXPECT_EQ(answer(), sentLine(fits + "/x.zip", 1) + textLines("Internal error - contact SysOp, please\n"));
  EXPECT_EQ(logTail(), sentLog(fits + "/x.zip", 1) +
                           textLines("! Path too long for FileAttach: " + sepPath(over + "/x.zip") + "\n"));
  ASSERT_EQ(site.messages(), std::vector<std::string>{"1.msg"});
  expectMessage(messages()[0], expectedMessage(sepPath(fits + "/x.zip"), kListed, 0x0091, 0));

  // A full path alike; its exit code stays 0.
  clear();
  const std::string full = site.file(over + "/x.zip");
  // The part below the site already has 72 characters, so this holds wherever the site's directory
  // lies.
  ASSERT_GT(full.size(), 71u);
  r = send(full);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(answer(), textLines("Internal error - contact SysOp, please\n"));
  EXPECT_EQ(logTail(), textLines("! Path too long for FileAttach: " + full + "\n"));
  EXPECT_TRUE(site.messages().empty());
}

TEST_F(SendTest, NetmailDirectoryThatCannotTakeAMessage) {
  // Tests run as root: a regular file, or nothing at all, stands in for a
  // directory without rights.
  writeFile(site.file("plainfile"), "not a directory");
  // The first name exists but is no directory, the second does not exist. Both make every attempt
  // to create a message fail, whatever rights the user of the test has.
  for (const std::string netmail : {"plainfile", "missing"}) {
    SCOPED_TRACE(netmail);
    clear();
    configure("Dir files\n", netmail);
    put("files/a.zip", 1);
    put("files/b.zip", 1);
    RunResult r = send("*.zip");
    EXPECT_EQ(r.exitCode, 0);
    // Two lines, since the run goes on to the second file after the first has failed.
    EXPECT_EQ(answer(), textLines("Internal error - contact SysOp, please\n"
                                  "Internal error - contact SysOp, please\n"));
    EXPECT_EQ(logTail(), textLines("! Can not create FileAttach!\n! Can not create FileAttach!\n"));
    clear();
    r = send(site.file("files/a.zip"));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(answer(), textLines("Internal error - contact SysOp, please\n"));
    EXPECT_EQ(logTail(), textLines("! Can not create FileAttach!\n"));
    // The failure must leave the disk as it was: no directory is made for the missing name, and
    // the plain file is not overwritten.
    EXPECT_FALSE(fs::exists(site.file("missing")));
    EXPECT_EQ(readFile(site.file("plainfile")), "not a directory");
  }
}

TEST_F(SendTest, HostilePublicRequestsNeverLeaveTheAreas) {
  // PubCount is raised so that a pattern matching many files is not refused for its count, which
  // would hide what it had found.
  configure("Public\nPubCount 100\nDir files\nSDir secure\n");
  put("files/a.zip", 1);
  put("files/b.zip", 1);
  // Files that no request may reach lie on all sides of the area: below it, hidden in it, in a
  // secure directory, beside it and under the "C:" path.
  put("files/sub/hidden.zip", 1);
  put("files/.dot.zip", 1);
  testing_support::makeHidden(site.file("files/.dot.zip"));
  put("secure/a.zip", 1);
  put("secret.txt", 1);
  put(dosPath("C:/secret.txt"), 1);
  std::string control, high;
  // Starts at 1 because a zero byte would end the command line argument.
  for (int c = 1; c < 32; ++c) control += static_cast<char>(c);
  for (int c = 128; c < 256; ++c) high += static_cast<char>(c);
  // The rows cover paths that climb out of the area, absolute and drive paths, printf conversions,
  // control and high characters, and requests of up to thousands of characters.
  const std::vector<std::string> requests = {
      "../secret.txt",
      "..\\secret.txt",
      "\\..\\secret.txt",
      "../../etc/passwd",
      "..",
      "...",
      ".",
      "*/*",
      "*\\*",
      "sub/hidden.zip",
      "sub\\*",
      "files/sub/*",
      "*/../*",
      ".*",
      ".dot.zip",
      "../secure/a.zip",
      "..\\secure\\*",
      "C:..\\secret.txt",
      "C:\\secret.txt",
      "/etc/passwd",
      "//etc/passwd",
      site.file("secret.txt"),
      "%s%s%s%n",
      control,
      high,
      "*" + control + "*",
      std::string(10000, 'A'),
      std::string(10000, 'A') + "/../secret.txt",
      std::string(300, '.') + "/secret.txt",
      std::string(5000, '*'),
      std::string(5000, '/'),
      "a" + std::string(9000, '?'),
      "*" + high,
  };
  for (const std::string& request : requests) {
    SCOPED_TRACE("request of " + std::to_string(request.size()) + " bytes: " + request.substr(0, 40));
    clear();
    RunResult r = send(request, kPublic);
    // Some of these match the two files and some match nothing, so both codes are right; a run
    // that ended by a signal or a failed check would give another.
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.exitCode;
    EXPECT_EQ(r.err, "");
    for (const std::string& subject : subjects()) {
      // The full relative path is compared, so secure/a.zip would be caught although it has the
      // same file name as one that may be sent.
      EXPECT_TRUE(subject == sepPath("files/a.zip") || subject == sepPath("files/b.zip")) << subject;
    }
    // Several requests contain "secret" themselves, so this also shows that a refusal does not
    // repeat the requested path to a public caller.
    EXPECT_EQ(answer().find("secret"), std::string::npos);
    EXPECT_EQ(answer().find("hidden"), std::string::npos);
  }
}

TEST_F(SendTest, HostileListedRequestsEndCleanly) {
  configure("Dir files\n");
  put("files/a.zip", 1);
  // Full paths begin with '/' on POSIX; on Windows they need a drive.
  const std::string root = kWindowsHost ? "C:\\" : "/";
  const std::vector<std::string> requests = {
      root + std::string(10000, 'A'),
      std::string(10000, 'A'),
      "C:" + std::string(10000, '\\'),
      root + std::string(5000, '.'),
      root + "%s%n",
      root + std::string(3000, testing_support::kSep) + "a.zip",
  };
  for (const std::string& request : requests) {
    SCOPED_TRACE(request.substr(0, 40));
    clear();
    RunResult r = send(request);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(site.messages().empty());
    const std::string a = answer();
    // Both answers are accepted, since a row may be taken as a full path or as a name search.
    // Where the request is repeated it has to come back whole, even at 10000 characters.
    EXPECT_TRUE(a == textLines(request + " not found\n") || a == textLines("There are no matched files!\n"))
        << a.substr(0, 80);
  }
}

// A Lock refuses full paths into its tree as an LDir does, canonical and
// without regard to case, but is no area: no name is looked up in it, so
// "Lock /" offers no file of the root by name. LDir keeps its meaning.
TEST_F(SendCases, LocksThatAreNoAreas) {
  const std::string priv = site.file("priv");
  configure("Public\nDir pub\nLock " + priv + "\nLDir ldir\n");
  put("priv/a.zip", 1);
  // only.zip exists nowhere but in the locked tree, so finding it by name would mean that the lock
  // had been searched as an area. a.zip lies in both trees, and the size of 3 shows that the one
  // in pub was taken.
  put("priv/only.zip", 2);
  put("pub/a.zip", 3);
  put("ldir/in-ldir.zip", 4);
  if constexpr (!kWindowsHost) link("../priv/only.zip", "pub/link.zip");
  const std::string lock = priv + testing_support::kSep;
  auto locked = [&](const std::string& request) {
    return RequestCase{request, &kListed, 1, "Path " + lock + " is locked!\n", "Path " + lock + " is locked\n",
                       {}};
  };
  const std::string none = "There are no matched files!\n";
  const std::string inPub = sepPath("pub/a.zip");
  const std::string inLdir = sepPath("ldir/in-ldir.zip");
  // The same lock text answers another case, a '..' and, on POSIX, a link from pub, as it does for
  // an LDir.
  std::vector<RequestCase> cases = {
      locked(site.file("priv/a.zip")),
      locked(site.file("PRIV/only.zip")),
      locked(site.file("pub/../priv/a.zip")),
      {"only.zip", &kListed, 1, none, "! " + none, {}},
      {"only.zip", &kPublic, 1, none, "! " + none, {}},
      {"a.zip", &kListed, 0, "Send file " + inPub + " (3 bytes)\n", "= Send " + inPub + " [3 bytes]\n", {inPub}},
      // An LDir is still searched by name.
      {"in-ldir.zip",
       &kPublic,
       0,
       "Send file " + inLdir + " (4 bytes)\n",
       "= Send " + inLdir + " [4 bytes]\n",
       {inLdir}},
  };
  if constexpr (!kWindowsHost) cases.push_back(locked(site.file("pub/link.zip")));
  runCases(cases);

  // A lock of the site's root: nothing directly in it is found by name.
  put("top.zip", 5);
  // The lock now covers the site's root and with it the area pub, so a full path to pub/a.zip is
  // refused although pub is a Dir. This configuration has no Public line, so both rows use the
  // listed caller.
  configure("Dir pub\nLock " + site.dir() + "\n");
  const std::string root = site.dir() + testing_support::kSep;
  runCases({
      {"top.zip", &kListed, 1, none, "! " + none, {}},
      {site.file("pub/a.zip"), &kListed, 1, "Path " + root + " is locked!\n", "Path " + root + " is locked\n", {}},
  });

  // Locks alone are no areas.
  configure("Public\nLock " + priv + "\n");
  // With no Dir, SDir or LDir the request is not searched at all, and the answer differs from that
  // of a search without matches.
  runCases({{"a.zip",
             &kPublic,
             1,
             "There are no defined areas - contact SysOp, please!\n",
             "! There are no defined areas!\n",
             {}}});
}

}  // namespace

namespace {

// The command line serves a newest alias as the request processor does:
// one message, for the newest of the matches it may have (ties to the
// later name), counted as one file; a name search for the same pattern
// without the alias sends every match, as it always has.
TEST_F(SendTest, ANewestAliasAttachesTheNewestMatchOnly) {
  // The '>' marks NODELIST as a newest alias; ALL has the same pattern without it. Count 2 is
  // below the number of matches, so the alias can succeed only if it counts as one file.
  configure("Count 2\nPublic\nDir one\nDir two\nSDir members\nAlias NODELIST >nodelist.*\nAlias ALL nodelist.*\n");
  const auto at = [&](const std::string& relative, std::int64_t seconds) {
    put(relative, 5);
    const auto when = std::chrono::system_clock::from_time_t(static_cast<std::time_t>(seconds));
    // C++17 does not fix the epoch of the file clock, so the wanted time is carried over as its
    // distance from now and not as a count of seconds.
    fs::last_write_time(site.file(relative),
                        fs::file_time_type::clock::now() + (when - std::chrono::system_clock::now()));
  };
  // Files 9 and 10 share one time, and the tie goes to the later name in natural order, 10; plain
  // text order would choose 9. two/nodelist.1 is 1000 seconds older. members/nodelist.2 is 9000
  // seconds newer than the tied pair but lies in an SDir, so the public caller gets
  // one/nodelist.10 and the listed caller gets the file in members.
  at("one/nodelist.9", 1000000000);
  at("one/nodelist.10", 1000000000);
  at("two/nodelist.1", 999999000);
  at("members/nodelist.2", 1000009000);
  EXPECT_EQ(send("nodelist", kPublic).exitCode, 0);
  EXPECT_EQ(answer(), sentLine("one/nodelist.10", 5));
  clear();
  EXPECT_EQ(send("NODELIST").exitCode, 0);
  EXPECT_EQ(subjects(), hostPaths({"members/nodelist.2"}));
  clear();
  // Without the '>' all four matches count for the listed caller, and 4 exceeds Count 2.
  EXPECT_EQ(send("all").exitCode, 1);
  EXPECT_EQ(answer(), textLines("You exceeded COUNT limit - 2 files\n"));
}

}  // namespace
