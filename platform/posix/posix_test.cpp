// The POSIX host's part of the platform tests: the search fixture with
// the entries only POSIX has (FIFOs, symbolic links), what the case-blind
// lookup finds among names that differ only in case, the canonical form
// through links, and what needs fork, pipes or user ids.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/test_support.h"
#include "tests/support/faults.h"
#include "tests/support/support.h"

namespace platform_test {

bool isInherited(std::FILE* stream) { return (fcntl(fileno(stream), F_GETFD) & FD_CLOEXEC) == 0; }

void setTimeZone(const char* zone) {
  if (zone) {
    setenv("TZ", zone, 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

std::tm utcTime(std::time_t t) {
  std::tm utc{};
  gmtime_r(&t, &utc);
  return utc;
}

namespace {

std::string realOf(const std::string& path) {
  char* r = realpath(path.c_str(), nullptr);
  std::string s = r ? r : "";
  std::free(r);
  return s;
}

void makeLink(const std::string& target, const std::string& link) {
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
}

}  // namespace

// Regular files and every kind of entry that must never be found: dot
// names, a subdirectory, a fifo, links to nothing and to a directory,
// besides a link to a regular file, which is found.
void SearchTest::SetUp() {
  dir = temp.file("Files");
  writeFile(dir + "/1.msg", "1");
  writeFile(dir + "/2.msg", "22");
  writeFile(dir + "/10.msg", "1234567890");
  writeFile(dir + "/abc.msg", "abc");
  writeFile(dir + "/README", "read me");
  writeFile(dir + "/Notes.TXT", "notes");
  writeFile(dir + "/.hidden.msg", "h");
  writeFile(dir + "/.qm.tmp", "t");
  makeDir(dir + "/sub.msg");
  ASSERT_EQ(mkfifo((dir + "/pipe.msg").c_str(), 0600), 0);
  makeLink("nowhere", dir + "/dead.msg");
  makeLink("10.msg", dir + "/link.msg");
  makeLink("sub.msg", dir + "/dirlink.msg");
  msgs = {"1.msg", "2.msg", "10.msg", "abc.msg", "link.msg"};
}

void SearchTest::TearDown() {}

namespace {

TEST_F(SearchTest, PatternsFindOnlyRegularFilesInNaturalOrder) {
  using V = std::vector<std::string>;
  const V all = {"1.msg", "2.msg", "10.msg", "Notes.TXT", "README", "abc.msg", "link.msg"};
  const struct {
    const char* pattern;
    V expected;
  } cases[] = {
      {"*.msg", {"1.msg", "2.msg", "10.msg", "abc.msg", "link.msg"}},
      {"*.MSG", {"1.msg", "2.msg", "10.msg", "abc.msg", "link.msg"}},
      {"*.*", all},  // a trailing ".*" also takes README
      {"*", all},
      {"readme.*", {"README"}},
      {"ReadMe", {"README"}},
      {"notes.txt", {"Notes.TXT"}},
      {"?.msg", {"1.msg", "2.msg"}},
      {"??.msg", {"10.msg"}},
      {"1*", {"1.msg", "10.msg"}},
      {"*.t?t", {"Notes.TXT"}},
      {"n?tes.*", {"Notes.TXT"}},
      {"*s.*", {"Notes.TXT"}},     // '*' runs across the dot and back
      {"????????", {"link.msg"}},  // '?' is exactly one: 8 characters, dead and pipe not files
      {"?????", {"1.msg", "2.msg"}},
      {"*.ms", {}},
      {"msg", {}},
      {"1", {}},  // ".*" is not implied without the pattern saying so
      {".hidden.msg", {}},
      {".*", {}},
      {"sub.msg", {}},
      {"pipe.msg", {}},
      {"dead.msg", {}},
      {"dirlink.msg", {}},
      {"", {}},
  };
  for (const auto& c : cases) expectFound(dir + "/" + c.pattern, c.expected);
}

TEST_F(SearchTest, SizesComeWithEachHitAndALinkHasItsTargetsSize) {
  for (bool ordered : {true, false}) {
    std::vector<std::pair<std::string, std::int64_t>> got;
    for (const Hit& h : hits(dir + "/*.msg", ordered)) got.emplace_back(h.name, h.size);
    std::sort(got.begin(), got.end());
    const std::vector<std::pair<std::string, std::int64_t>> expected = {
        {"1.msg", 1}, {"10.msg", 10}, {"2.msg", 2}, {"abc.msg", 3}, {"link.msg", 10}};
    EXPECT_EQ(got, expected) << (ordered ? "ordered" : "unordered");
  }
}

TEST_F(SearchTest, EntriesRemovedDuringTheSearch) {
  platform::DirSearch search;
  ASSERT_TRUE(search.findFirst((dir + "/*.msg").c_str()));
  EXPECT_STREQ(search.name(), "1.msg");
  ASSERT_EQ(unlink((dir + "/2.msg").c_str()), 0);
  ASSERT_EQ(unlink((dir + "/link.msg").c_str()), 0);
  // A regular file is taken at its directory entry's word; gone, it has no
  // size. A link is looked at when it comes, and passed over when gone.
  ASSERT_TRUE(search.findNext());
  EXPECT_STREQ(search.name(), "2.msg");
  EXPECT_EQ(search.size(), 0);
  ASSERT_TRUE(search.findNext());
  EXPECT_STREQ(search.name(), "10.msg");
  EXPECT_EQ(search.size(), 10);
  ASSERT_TRUE(search.findNext());
  EXPECT_STREQ(search.name(), "abc.msg");
  EXPECT_FALSE(search.findNext());
}

// A name without wildcards that exists as written is that one file; a
// spelling that exists in no case as written finds every twin in order.
TEST(Search, NameWithoutWildcardsIsTheFileOpenWouldOpen) {
  ScopedTempDir temp;
  writeFile(temp.file("files/readme.txt"), "lower");
  writeFile(temp.file("files/README.TXT"), "upper!");
  writeFile(temp.file("files/sub/x"), "");
  const struct {
    const char* pattern;
    std::vector<std::string> names;
  } cases[] = {
      {"files/readme.txt", {"readme.txt"}},
      {"files/README.TXT", {"README.TXT"}},
      {"files/Readme.Txt", {"README.TXT", "readme.txt"}},
      {"FILES/readme.txt", {"readme.txt"}},
      {"files/sub", {}},
      {"files/missing.txt", {}},
  };
  for (const auto& c : cases) {
    for (bool ordered : {true, false}) {
      std::vector<std::string> got = names(temp.file(c.pattern), ordered);
      if (!ordered) std::sort(got.begin(), got.end());
      EXPECT_EQ(got, c.names) << c.pattern;
    }
  }
  const std::vector<Hit> one = hits(temp.file("files/README.TXT"));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].size, 6);
}

TEST(Search, SizeOfAFileBeyondFourGibibytes) {
  ScopedTempDir temp;
  const std::int64_t big = (std::int64_t{5} << 30) + 3;
  const int fd = open(temp.file("big.zip").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  const bool sparse = ftruncate(fd, static_cast<off_t>(big)) == 0;
  close(fd);
  if (!sparse) GTEST_SKIP() << "no sparse file of 5 GiB here";
  makeLink("big.zip", temp.file("link.zip"));
  for (bool ordered : {true, false}) {
    const std::vector<Hit> got = hits(temp.file("*.zip"), ordered);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].size, big);
    EXPECT_EQ(got[1].size, big);
  }
}

TEST_F(OpenTest, FirstMatchInNaturalOrderWins) {
  writeFile(at("Netmail/1.msg"), "upper");
  std::FILE* f = platform::openFile(at("NETMAIL/1.msg").c_str(), Access::Read, Form::Text);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(readStream(f), "upper");
  std::fclose(f);
  f = platform::openFile(at("netmail/1.msg").c_str(), Access::Read,
                         Form::Text);  // as written wins over any other case
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(readStream(f), "m1");
  std::fclose(f);
  EXPECT_EQ(platform::hostPath(at("NETMAIL/1.MSG").c_str()), at("Netmail/1.msg"));

  // Short names are found by trying their spellings, long ones by reading
  // the directory: both give the first in natural order.
  for (const char* name : {"ab.m", "abcdefgh.txt"}) {
    std::string lower = name, mixed = name, upper = name;
    mixed[1] = static_cast<char>(mixed[1] - 'a' + 'A');  // aB...
    mixed[0] = 'a';
    upper[0] = 'A';  // Ab...
    writeFile(at(std::string("twins/") + mixed), "second");
    writeFile(at(std::string("twins/") + upper), "first");
    writeFile(at(std::string("twins/") + lower), "as written");
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    EXPECT_EQ(platform::hostPath(at(std::string("twins/") + upper).c_str()),
              at(std::string("twins/A") + (name + 1)))
        << name;
  }
}

TEST_F(OpenTest, HostPathShowsTheMapping) {
  EXPECT_EQ(platform::hostPath(at("NETMAIL\\1.MSG").c_str()), at("netmail/1.msg"));
  EXPECT_EQ(platform::hostPath(at("NETMAIL\\NEW.MSG").c_str()), at("netmail/NEW.MSG"));
  EXPECT_EQ(platform::hostPath(at("nope/SITE/x").c_str()), at("nope/SITE/x"));
  EXPECT_EQ(platform::hostPath(at("Site\\").c_str()), at("site/"));
  EXPECT_EQ(platform::hostPath(at("netmail/1.msg").c_str()), at("netmail/1.msg"));
  InDir in(temp.path());
  EXPECT_EQ(platform::hostPath("SITE\\outbound\\A.LOG"), "site/Outbound/a.log");
  EXPECT_EQ(platform::hostPath("C:\\FILES\\A.ZIP"), "C:/FILES/A.ZIP");
  EXPECT_EQ(platform::hostPath(""), "");
}

class FullPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = realOf(temp.path());
    ASSERT_FALSE(root.empty());
    writeFile(temp.file("priv/x.zip"), "x");
    makeDir(temp.file("a/b"));
    makeLink("priv", temp.file("pub"));
    makeLink("a/b", temp.file("deep"));
    makeLink(root + "/priv", temp.file("abs"));
    makeLink("priv/x.zip", temp.file("lnk"));
    makeLink("nowhere", temp.file("dead"));
    makeLink("loop2", temp.file("loop1"));
    makeLink("loop1", temp.file("loop2"));
  }
  ScopedTempDir temp;
  std::string root;
};

TEST_F(FullPathTest, ResolvesDotsLinksCaseAndKeepsTheTrailingSeparator) {
  const struct {
    const char* rel;
    const char* expected;  // below root
  } cases[] = {
      {"priv/x.zip", "/priv/x.zip"},
      {"a/./b/../c", "/a/c"},
      {"pub/x.zip", "/priv/x.zip"},  // a link around a directory
      {"abs/x.zip", "/priv/x.zip"},  // an absolute link
      {"lnk", "/priv/x.zip"},        // a link to a file
      {"deep/../x", "/a/x"},         // '..' after a link leaves its target
      {"pub/../y", "/y"},
      {"priv/", "/priv/"},
      {"pub/", "/priv/"},
      {"priv\\x.zip", "/priv/x.zip"},
      {"priv\\", "/priv/"},
      {"PRIV/X.ZIP", "/priv/x.zip"},  // the name openFile would open
      {"PUB\\x.zip", "/priv/x.zip"},
      {"priv/missing/../y.zip", "/priv/y.zip"},
      {"priv/missing/more/", "/priv/missing/more/"},
      {"priv/x.zip/../x.zip", "/priv/x.zip"},
      {"dead", "/dead"},
      {"loop1/x", "/loop1/x"},
      {"priv//x.zip", "/priv/x.zip"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::fullPath(temp.file(c.rel).c_str()), root + c.expected) << c.rel;
  }
  InDir in(temp.path());
  for (const auto& c : cases) EXPECT_EQ(platform::fullPath(c.rel), root + c.expected) << c.rel;
  EXPECT_EQ(platform::fullPath("."), root);
  EXPECT_EQ(platform::fullPath(".\\"), root + "/");
  EXPECT_EQ(platform::fullPath(""), root);
  EXPECT_EQ(platform::fullPath("C:\\FILES\\A.ZIP"), root + "/C:/FILES/A.ZIP");
}

TEST(FullPath, RootStaysRoot) {
  EXPECT_EQ(platform::fullPath("/"), "/");
  EXPECT_EQ(platform::fullPath("//"), "/");
  EXPECT_EQ(platform::fullPath("/.."), "/");
  EXPECT_EQ(platform::fullPath("/../.."), "/");
  EXPECT_EQ(platform::fullPath("\\"), "/");
  EXPECT_EQ(platform::fullPath(nullptr), "");
}

// ---------------------------------------------------------------------------
// The program's own path

TEST(ProgramPath, ArgumentWithASlashIsTakenAsItStands) {
  EXPECT_EQ(platform::programPath("/srv/fido/quaymark"), "/srv/fido/quaymark");
  EXPECT_EQ(platform::programPath("./bin/../quaymark"), "./bin/../quaymark");
  EXPECT_EQ(platform::programPath("bin/quaymark"), "bin/quaymark");
}

TEST(ProgramPath, BareNameGivesTheRunningExecutable) {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) GTEST_SKIP() << "no /proc here";
  const std::string exe(buf, static_cast<std::size_t>(n));
  EXPECT_EQ(platform::programPath("quaymark"), exe);
  EXPECT_EQ(platform::programPath(""), exe);
  EXPECT_EQ(platform::programPath(nullptr), exe);
}

TEST(SyncFile, StreamWithoutADiskFileNeedsOnlyTheFlush) {
  char buf[64] = {};
  std::FILE* mem = fmemopen(buf, sizeof buf, "w");
  ASSERT_NE(mem, nullptr);
  std::fputs("in memory", mem);
  EXPECT_TRUE(platform::syncFile(mem));
  EXPECT_STREQ(buf, "in memory");
  std::fclose(mem);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::FILE* out = fdopen(fds[1], "w");
  ASSERT_NE(out, nullptr);
  std::fputs("piped", out);
  EXPECT_TRUE(platform::syncFile(out));
  char got[8] = {};
  EXPECT_EQ(read(fds[0], got, 5), 5);
  EXPECT_STREQ(got, "piped");
  std::fclose(out);
  close(fds[0]);
}

// A stream without a file behind it reads as fread does.
TEST(ReadBlock, StreamWithoutAFileReadsAsFreadDoes) {
  char buffer[4190];
  char text[] = "in memory";
  std::FILE* m = fmemopen(text, sizeof text - 1, "r");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(platform::readBlock(m, buffer, sizeof buffer), sizeof text - 1);
  std::fclose(m);
}

TEST_F(PathKindTest, LinksCountAsWhatTheyPointToAndOtherEntries) {
  using platform::PathKind;
  makeLink("Files", at("dirlink"));
  makeLink("Files/a.txt", at("filelink"));
  makeLink("nowhere", at("dead"));
  ASSERT_EQ(mkfifo(at("pipe").c_str(), 0600), 0);
  EXPECT_EQ(platform::pathKind(at("dirlink/").c_str()), PathKind::Directory);
  EXPECT_EQ(platform::pathKind(at("DirLink").c_str()), PathKind::Directory);
  EXPECT_EQ(platform::pathKind(at("filelink").c_str()), PathKind::File);
  EXPECT_EQ(platform::pathKind(at("dead").c_str()), PathKind::Missing);
  // A pipe is only looked at: opening it for reading would wait for a writer.
  EXPECT_EQ(platform::pathKind(at("pipe").c_str()), PathKind::Other);
  EXPECT_EQ(platform::pathKind("/dev/null"), PathKind::Other);
  EXPECT_TRUE(platform::canListDirectory(at("dirlink").c_str()));
  int error = 0;
  EXPECT_FALSE(platform::canListDirectory(at("dead").c_str(), &error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(platform::canListDirectory(at("pipe").c_str(), &error));
  EXPECT_EQ(error, ENOTDIR);
}

// As an unprivileged user, in a child: a directory that may not be read
// exists, is not listed, and the names below it cannot be looked up.
TEST_F(PathKindTest, DirectoryThatMayNotBeRead) {
  if (std::string why = testing_support::needRoot(); !why.empty()) GTEST_SKIP() << why;
  using platform::PathKind;
  makeDir(at("Closed"));
  writeFile(at("Closed/inside.txt"), "x");
  ASSERT_EQ(chmod(temp.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(at("Closed").c_str(), 0700), 0);
  const std::string closed = at("closed") + "/";
  const std::string inside = at("Closed/inside.txt");
  // The child's answers as bits of its exit code; 77 when it cannot get there.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(testing_support::kNobody) != 0 ||
        setuid(testing_support::kNobody) != 0 || platform::pathKind(temp.path().c_str()) != PathKind::Directory)
      _exit(77);
    int bits = 0;
    int error = 0;
    if (platform::pathKind(closed.c_str(), &error) == PathKind::Directory && error == 0) bits |= 1;
    if (!platform::canListDirectory(closed.c_str(), &error) && error == EACCES) bits |= 2;
    if (platform::pathKind(inside.c_str(), &error) == PathKind::Unreachable && error == EACCES) bits |= 4;
    _exit(bits);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77)
    GTEST_SKIP() << "the user " << testing_support::kNobody << " cannot reach " << temp.path();
  EXPECT_EQ(WEXITSTATUS(status), 7) << "1: exists, 2: not listed (EACCES), 4: inside unreachable (EACCES)";
  // Root may list it.
  EXPECT_TRUE(platform::canListDirectory(closed.c_str()));
}

// A holder of the lock of a small shared state that is killed gives the
// lock back.
TEST(UpdateFile, AHolderKilledWithTheLockGivesItBack) {
  ScopedTempDir temp;
  const std::string path = temp.file(".state");
  platform::UpdateFile second;
  // A holder killed with the lock held.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    platform::UpdateFile held;
    const char ok = held.openLocked(path.c_str(), 0) ? 'y' : 'n';
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    for (;;) pause();
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  EXPECT_EQ(ok, 'y');
  EXPECT_FALSE(second.openLocked(path.c_str(), 50));
  kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(second.openLocked(path.c_str(), 0));
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
}  // namespace platform_test
