// quaymark-tool init end to end: the site it makes is checked without a
// warning and serves a send, a hold list and a cancel; it changes nothing
// that exists, and leaves nothing behind when it cannot finish.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/faults.h"
#include "tests/support/support.h"

namespace fs = std::filesystem;

namespace {

using testing_support::ChildSetup;
using testing_support::kNobody;
using testing_support::kSep;
using testing_support::kWindowsHost;
using testing_support::listDir;
using testing_support::readFile;
using testing_support::runProcess;
using testing_support::runProcessWith;
using testing_support::RunResult;
using testing_support::ScopedTempDir;
using testing_support::textLines;
using testing_support::writeFile;

const std::string kTool = QUAYMARK_TOOL_BIN;

RunResult tool(const std::vector<std::string>& args, const std::string& cwd) {
  return runProcess(kTool, kTool, args, cwd);
}

std::string programName() { return kWindowsHost ? "quaymark.exe" : "quaymark"; }

// A name as a test's trace shows it: control characters as \xNN.
std::string readableName(const std::string& name) {
  std::string out;
  for (char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      static const char kHex[] = "0123456789abcdef";
      out += std::string("\\x") + kHex[u >> 4] + kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// The lines of the output that are warnings.
std::vector<std::string> warningLines(const std::string& out) {
  std::vector<std::string> found;
  std::size_t pos = 0;
  while ((pos = out.find("warning:", pos)) != std::string::npos) {
    const std::size_t end = out.find('\n', pos);
    found.push_back(out.substr(pos, end - pos));
    pos = end;
  }
  return found;
}

// A scratch root and the site directory below it that init is to make.
struct Scratch {
  ScopedTempDir root;
  std::string site = root.file("srv/fido");
  std::string file(const std::string& name) const { return site + kSep + testing_support::sepPath(name); }
};

TEST(Init, MakesASiteThatIsCheckedCleanAndServesRequests) {
  Scratch s;
  RunResult made = tool({"init", "--address", "2:463/1", s.site}, s.root.path());
  ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
  // As root without --user the site is root's, and init says so.
  EXPECT_EQ(made.err, testing_support::needRoot().empty() && !kWindowsHost
                          ? "quaymark-tool init: warning: the site belongs to root: give it to the user the mail "
                            "system runs it as (--user NAME); a site run as root can send every file of the "
                            "system\n"
                          : "");
  EXPECT_EQ(made.out.rfind(textLines("Site made in " + s.site + " for 2:463/1.\n\nNext steps:\n1. "), 0), 0u)
      << made.out;
  // The mail system's command lines, by the site's path.
  for (const char* line : {" s @f @a @j @s\n", " c @f @a @j @s\n", " h @f @a @j\n"})
    EXPECT_NE(made.out.find(textLines(s.file(programName()) + line)), std::string::npos) << line << made.out;
  // binkd's line for the request processor beside it.
  EXPECT_NE(made.out.find("exec \"" + s.file("quaymark-srif") + " *S\" *.req"), std::string::npos) << made.out;

  std::vector<std::string> names{"files", "log", "netmail", programName(), "quaymark.cfg"};
  std::sort(names.begin(), names.end());
  EXPECT_EQ(listDir(s.site), names);
  EXPECT_EQ(listDir(s.file("netmail")), std::vector<std::string>{"1.msg"});
  EXPECT_EQ(readFile(s.file("netmail/1.msg")), std::string(191, '\0'));
  EXPECT_TRUE(listDir(s.file("log")).empty());
  EXPECT_TRUE(listDir(s.file("files")).empty());
  if (!kWindowsHost) {
    EXPECT_TRUE(fs::is_symlink(s.file("quaymark")));
    EXPECT_EQ(fs::read_symlink(s.file("quaymark")), fs::path(kTool).parent_path() / "quaymark");
    EXPECT_EQ(fs::status(s.file("quaymark.cfg")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
        << "the configuration holds the nodes' passwords";
  }

  RunResult check = tool({"check", s.file("quaymark.cfg")}, s.root.path());
  EXPECT_EQ(check.exitCode, 0) << check.out;
  EXPECT_EQ(warningLines(check.out), std::vector<std::string>{}) << check.out;

  // Any caller may ask for the files area's files; the first attach is 2.msg.
  writeFile(s.file("files/hello.txt"), "hello\n");
  const std::string program = s.file(programName());
  const std::string answer = s.root.file("answer.txt");
  RunResult send = runProcess(program, program, {"s", answer, "2:5020/1", "any", "HELLO.TXT"}, s.root.path());
  EXPECT_EQ(send.exitCode, 0) << readFile(answer);
  EXPECT_EQ(readFile(answer), textLines("Send file " + s.file("files/hello.txt") + " (6 bytes)\n"));
  EXPECT_EQ(listDir(s.file("netmail")), (std::vector<std::string>{"1.msg", "2.msg"}));
  fs::remove(answer);
  RunResult hold = runProcess(program, program, {"h", answer, "2:5020/1", "any"}, s.root.path());
  EXPECT_EQ(hold.exitCode, 0);
  EXPECT_NE(readFile(answer).find("6 bytes in file hello.txt"), std::string::npos) << readFile(answer);
  fs::remove(answer);
  RunResult cancel = runProcess(program, program, {"c", answer, "2:5020/1", "any", "hello.txt"}, s.root.path());
  EXPECT_EQ(cancel.exitCode, 0);
  EXPECT_NE(readFile(answer).find("cancelled"), std::string::npos) << readFile(answer);
  EXPECT_NE(readFile(s.file("log/quaymark.log")).find("-------- Quaymark 1.1 "), std::string::npos);
}

// Every full path is locked, the system's own files included, and the
// configuration is never sent.
TEST(Init, TheSiteLocksFullPaths) {
  Scratch s;
  ASSERT_EQ(tool({"init", "--address", "2:463/1", s.site}, s.root.path()).exitCode, 0);
  // A listed node, which may ask for full paths where nothing is locked.
  std::string config = readFile(s.file("quaymark.cfg"));
  config += textLines("Node 2:463/68 Secret -\n");
  fs::remove(s.file("quaymark.cfg"));
  writeFile(s.file("quaymark.cfg"), config);
  writeFile(s.file("files/hello.txt"), "hello\n");
  writeFile(s.root.file("outside.txt"), "outside the site\n");
  const std::string program = s.file(programName());
  std::vector<std::string> paths{s.file("files/hello.txt"), s.file("quaymark.cfg"), s.file("netmail/1.msg"),
                                 s.root.file("outside.txt")};
  if (!kWindowsHost) paths.push_back("/etc/passwd");
  for (const std::string& path : paths) {
    const std::string answer = s.root.file("answer.txt");
    fs::remove(answer);
    RunResult r = runProcess(program, program, {"s", answer, "2:463/68", "Secret", path}, s.root.path());
    EXPECT_EQ(r.exitCode, 1) << path;
    EXPECT_EQ(readFile(answer).rfind("Path ", 0), 0u) << path << ": " << readFile(answer);
    EXPECT_NE(readFile(answer).find(" is locked!"), std::string::npos) << path << ": " << readFile(answer);
  }
  EXPECT_EQ(listDir(s.file("netmail")), std::vector<std::string>{"1.msg"});
}

// init writes the same configuration as the sample of the documentation,
// but for its directory and address.
TEST(Init, ConfigurationIsTheDocumentedSample) {
  if (kWindowsHost) GTEST_SKIP() << "the sample is written for a POSIX site in /srv/fido";
  Scratch s;
  ASSERT_EQ(tool({"init", "--address=2:463/1", s.site}, s.root.path()).exitCode, 0);
  std::string made = readFile(s.file("quaymark.cfg"));
  const std::string scratch = s.root.path();
  for (std::size_t at = made.find(scratch); at != std::string::npos; at = made.find(scratch, at))
    made.erase(at, scratch.size());
  EXPECT_EQ(made, readFile(std::string(QUAYMARK_SOURCE_DIR) + "/doc/quaymark.cfg"));

  // A point address is this system's as given.
  Scratch point;
  ASSERT_EQ(tool({"init", "--address", "2:463/1.5", point.site}, point.root.path()).exitCode, 0);
  EXPECT_NE(readFile(point.file("quaymark.cfg")).find(textLines("\nAddress  2:463/1.5\n")), std::string::npos);
}

// Whatever already has one of init's names stays as it is, in any case.
TEST(Init, ChangesNothingThatExists) {
  struct Case {
    const char* name;
    bool directory;
  };
  for (const Case& c : {Case{"quaymark.cfg", false}, Case{"QUAYMARK.CFG", false}, Case{"netmail", true},
                        Case{"log", false}, Case{"files", true}, Case{"quaymark", false}}) {
    SCOPED_TRACE(c.name);
    Scratch s;
    const std::string taken = s.file(c.name);
    if (c.directory) {
      testing_support::makeDir(taken);
    } else {
      writeFile(taken, "the sysop's own\n");
    }
    RunResult r = tool({"init", "--address", "2:463/1", s.site}, s.root.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(" exists: init changes nothing that exists"), std::string::npos) << r.err;
    EXPECT_EQ(listDir(s.site), std::vector<std::string>{c.name});
    if (!c.directory) {
      EXPECT_EQ(readFile(taken), "the sysop's own\n");
    }
  }
  // The site's path names a file.
  Scratch s;
  writeFile(s.site, "not a directory\n");
  RunResult r = tool({"init", "--address", "2:463/1", s.site}, s.root.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("exists and is not a directory"), std::string::npos) << r.err;
  EXPECT_EQ(readFile(s.site), "not a directory\n");
}

// A site that cannot be finished is not left half made: a file system
// with room for only a few entries stops it on the way.
TEST(Init, LeavesNothingWhenAStepFails) {
  ScopedTempDir dir;
  const std::string mount = dir.file("small");
  testing_support::makeDir(mount);
  // The root of the file system and four entries: DIR, netmail, 1.msg, log.
  testing_support::ScopedTmpfs fs(mount, 1 << 20, 5);
  if (!fs.skipReason().empty()) GTEST_SKIP() << fs.skipReason();
  const std::string site = mount + "/fido";
  RunResult r = tool({"init", "--address", "2:463/1", site}, dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("quaymark-tool init: cannot make the directory " + site + "/files"), std::string::npos)
      << r.err;
  EXPECT_TRUE(listDir(mount).empty());
}

// --user: the site is that user's, who can run it; the configuration is
// kept from every other user.
TEST(Init, SiteOfAUserServesThatUser) {
  if (kWindowsHost) GTEST_SKIP() << "a site has no owner of its own on Windows";
  if (std::string why = testing_support::needRoot(); !why.empty()) GTEST_SKIP() << why;
  Scratch s;
  const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                         fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(s.root.path(), open);
  // Copies of the tool and the program where the user can reach them,
  // whatever the build directory's rights: the site links the copy.
  const std::string bin = s.root.file("bin");
  testing_support::makeDir(bin);
  fs::permissions(bin, open);
  for (const auto& [from, name] : {std::pair<std::string, const char*>{kTool, "quaymark-tool"},
                                   {testing_support::programUnderTest(), "quaymark"}}) {
    std::error_code ec;
    fs::copy_file(from, bin + "/" + name, ec);
    ASSERT_FALSE(ec) << ec.message();
    fs::permissions(bin + "/" + name, open);
  }
  const std::string copy = bin + "/quaymark-tool";
  RunResult made =
      runProcess(copy, copy, {"init", "--address", "2:463/1", "--user", "nobody", s.site}, s.root.path());
  ASSERT_EQ(made.exitCode, 0) << made.err;
  EXPECT_NE(made.out.find(textLines("as the user that the site belongs to (nobody), never as root:\n")),
            std::string::npos)
      << made.out;
  for (const char* name : {"", "quaymark", "quaymark.cfg", "netmail", "netmail/1.msg", "log", "files"}) {
    const std::string path = *name ? s.file(name) : s.site;
    EXPECT_EQ(testing_support::ownerOf(path), kNobody) << path;
  }
  // Above the site nothing is given away.
  EXPECT_EQ(testing_support::ownerOf(s.root.file("srv")), 0);

  EXPECT_EQ(fs::read_symlink(s.file("quaymark")), fs::path(bin + "/quaymark"));
  writeFile(s.file("files/hello.txt"), "hello\n");
  const std::string out = s.root.file("out");
  testing_support::makeDir(out);
  testing_support::giveToNobody(out);
  ChildSetup nobody;
  nobody.uid = kNobody;
  nobody.gid = kNobody;
  const std::string program = s.file("quaymark");
  const std::string answer = out + "/answer.txt";
  RunResult send = runProcessWith(program, program, {"s", answer, "2:5020/1", "any", "hello.txt"}, out, nobody);
  EXPECT_EQ(send.exitCode, 0) << send.out << readFile(answer);
  EXPECT_EQ(readFile(answer), "Send file " + s.file("files/hello.txt") + " (6 bytes)\n");
  EXPECT_NE(readFile(s.file("log/quaymark.log")).find("= Send "), std::string::npos);

  // An unknown user: refused before anything is made.
  Scratch other;
  RunResult unknown = tool({"init", "--address", "2:463/1", "--user", "no-such-user-here", other.site}, "");
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_EQ(unknown.err, "quaymark-tool init: no user no-such-user-here\n");
  EXPECT_TRUE(listDir(other.root.path()).empty());
}

TEST(Init, UsageErrors) {
  ScopedTempDir dir;
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"init"},
           {"init", "site"},
           {"init", "--address", "2:463/1"},
           {"init", "--address"},
           {"init", "--address", "2:463/*", "site"},
           {"init", "--address", "463/1", "site"},
           {"init", "--address", "2:463/1", "--user"},
           {"init", "--address", "2:463/1", "--force", "site"},
           {"init", "--address", "2:463/1", "site", "other"},
       }) {
    std::string shown;
    for (const std::string& a : args) shown += a + " ";
    RunResult r = tool(args, dir.path());
    EXPECT_EQ(r.exitCode, 2) << shown;
    EXPECT_EQ(r.out, "") << shown;
    EXPECT_NE(r.err.find("quaymark-tool init --address ADDRESS [--user NAME] DIR"), std::string::npos) << shown;
  }
  EXPECT_TRUE(listDir(dir.path()).empty());
}

// The modes init gives what it makes, whatever the umask it runs under.
TEST(Init, EveryFileGetsItsModeUnderAnyUmask) {
  if (kWindowsHost) GTEST_SKIP() << "POSIX modes";
  for (const char* mask : {"000", "022", "077", "777"}) {
    SCOPED_TRACE(std::string("umask ") + mask);
    Scratch s;
    RunResult r = runProcess("/bin/sh", "sh",
                             {"-c", std::string("umask ") + mask + " && exec \"$0\" \"$@\"", kTool, "init",
                              "--address", "2:463/1", s.site},
                             s.root.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const fs::perms dir = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec;
    const fs::perms config = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    const fs::perms placeholder = config | fs::perms::others_read;
    for (const auto& [name, mode] :
         std::vector<std::pair<std::string, fs::perms>>{{s.root.file("srv"), dir},
                                                        {s.site, dir},
                                                        {s.file("netmail"), dir},
                                                        {s.file("log"), dir},
                                                        {s.file("files"), dir},
                                                        {s.file("quaymark.cfg"), config},
                                                        {s.file("netmail/1.msg"), placeholder}}) {
      EXPECT_EQ(fs::status(name).permissions() & fs::perms::all, mode) << name;
    }
  }
}

// The configuration never has a mode that lets another user open it, not
// for a moment: every system call that makes or changes it is seen (by
// strace), under umask 000.
TEST(Init, TheConfigurationIsNeverOpenToOthers) {
  if (kWindowsHost) GTEST_SKIP() << "POSIX modes";
  if (std::string why = testing_support::needHeldRuns(); !why.empty()) GTEST_SKIP() << why;
  Scratch s;
  const std::string trace = s.root.file("trace.txt");
  RunResult r = runProcess("/bin/sh", "sh",
                           {"-c",
                            "umask 000 && exec strace -f -y -qq -o \"$0\" -E ASAN_OPTIONS=detect_leaks=0 "
                            "-e trace=open,openat,creat,chmod,fchmod,fchmodat \"$@\"",
                            trace, kTool, "init", "--address", "2:463/1", s.site},
                           s.root.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  int seen = 0;
  for (const std::string& line : testing_support::splitLines(readFile(trace))) {
    if (line.find("quaymark.cfg") == std::string::npos) continue;
    const bool creates = line.find("O_CREAT") != std::string::npos;
    const bool changes = line.find("chmod") != std::string::npos;
    if (!creates && !changes) continue;
    ++seen;
    // The mode is the call's last argument: "..., 0600) = 3".
    const std::size_t close = line.rfind(')');
    const std::size_t comma = line.rfind(',', close);
    ASSERT_NE(comma, std::string::npos) << line;
    const unsigned long mode = std::stoul(line.substr(comma + 1, close - comma - 1), nullptr, 8);
    EXPECT_EQ(mode & 07, 0u) << "others may open the configuration: " << line;
  }
  EXPECT_GE(seen, 2) << readFile(trace);
}

// A name that the configuration cannot hold, or that leaves a site that
// cannot send, is refused before anything is made; any other name comes
// back from the configuration as it was written.
TEST(Init, SiteNamesThatTheConfigurationCannotHoldAreRefused) {
  const std::string longName(60, 'n');
  struct Case {
    std::string name;
    const char* why;  // empty: the site is made
  };
  std::vector<Case> cases = {
      {"line\nend", "holds a control character"},
      {"carriage\rreturn", "holds a control character"},
      {"tab\there", "holds a control character"},
      {std::string("ctrl\x01"
                   "a"),
       "holds a control character"},
      {"del\x7f", "holds a control character"},
      {"two words", "holds a blank"},
      {longName + kSep + longName + kSep + longName + kSep + longName, "is too long"},
      {"semi;colon", ""},
      {"hash#mark", ""},
      {"per%scent", ""},
      {"quote'd", ""},
  };
  if (!kWindowsHost) {
    cases.push_back(
        {"\xc3\xbc"
         "ber",
         ""});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(readableName(c.name));
    Scratch s;
    const std::string site = s.root.file("srv") + kSep + c.name;
    RunResult r = tool({"init", "--address", "2:463/1", site}, s.root.path());
    if (*c.why) {
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err.rfind("quaymark-tool init: the site's path ", 0), 0u) << r.err;
      EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
      EXPECT_TRUE(listDir(s.root.path()).empty());
      continue;
    }
    ASSERT_EQ(r.exitCode, 0) << r.err;
    RunResult check = tool({"check", site + kSep + "quaymark.cfg"}, s.root.path());
    EXPECT_EQ(check.exitCode, 0) << check.out;
    EXPECT_NE(check.out.find(textLines("  NetMail         " + site + kSep + "netmail\n")), std::string::npos)
        << check.out;
    EXPECT_NE(check.out.find(textLines("  Dir   " + site + kSep + "files" + kSep + "\n")), std::string::npos)
        << check.out;
  }
}

}  // namespace
