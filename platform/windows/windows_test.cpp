// The Windows host's part of the platform tests: the search fixture with
// hidden, system and read-only files and an 8.3 alias, text files with CR
// LF, the OS's full path with its long names, and the module's file name.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/test_support.h"
#include "tests/support/support.h"

namespace platform_test {

// A handle that cannot be queried counts as inherited, so a check that a stream stays private to
// this process cannot pass on a failed query.
bool isInherited(std::FILE* stream) {
  DWORD flags = 0;
  if (!GetHandleInformation(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), &flags)) return true;
  return (flags & HANDLE_FLAG_INHERIT) != 0;
}

// Null and "" both remove TZ, since _putenv_s with an empty value deletes the variable; the
// runtime then falls back to the system's own zone.
void setTimeZone(const char* zone) {
  _putenv_s("TZ", zone ? zone : "");
  // The runtime keeps the zone it has parsed; without this call a changed TZ might not show in the
  // next conversion.
  _tzset();
}

// Microsoft's gmtime_s takes the result first and the time second, the reverse of the C standard's
// function of that name.
std::tm utcTime(std::time_t t) {
  std::tm utc{};
  gmtime_s(&utc, &t);
  return utc;
}

// Regular files and every kind of entry that is never found: hidden and
// system files, a subdirectory, dot names. A read-only file is found, as
// DOS finds it. x.msgx has an 8.3 alias ending in ".MSG" that the OS's own
// match also looks at.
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
  writeFile(dir + "/x.msgx", "x");
  makeDir(dir + "/sub.msg");
  writeFile(dir + "/hidden.msg", "h");
  writeFile(dir + "/system.msg", "s");
  writeFile(dir + "/readonly.msg", "ro");
  // Attributes are set after the contents are written: a file that is already read-only cannot be
  // opened for writing.
  ASSERT_TRUE(SetFileAttributesA((dir + "/hidden.msg").c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(SetFileAttributesA((dir + "/system.msg").c_str(), FILE_ATTRIBUTE_SYSTEM));
  ASSERT_TRUE(SetFileAttributesA((dir + "/readonly.msg").c_str(), FILE_ATTRIBUTE_READONLY));
  // The names that *.msg finds, with numbers by value, so 10 comes after 2. The hidden and system
  // files, the subdirectory, the dot name and x.msgx are left out.
  msgs = {"1.msg", "2.msg", "10.msg", "abc.msg", "readonly.msg"};
}

void SearchTest::TearDown() {
  // A read-only file could not be removed with the directory.
  for (const char* n : {"/hidden.msg", "/system.msg", "/readonly.msg"})
    SetFileAttributesA((dir + n).c_str(), FILE_ATTRIBUTE_NORMAL);
}

namespace {

TEST_F(SearchTest, PatternsFindOnlyWhatDosWouldInNaturalOrder) {
  using V = std::vector<std::string>;
  // Natural order here: numbers by value, then capitals before small letters, so README stands
  // before abc.msg.
  const V all = {"1.msg", "2.msg", "10.msg", "Notes.TXT", "README", "abc.msg", "readonly.msg", "x.msgx"};
  const struct {
    const char* pattern;
    V found;
  } cases[] = {
      {"*.msg", {"1.msg", "2.msg", "10.msg", "abc.msg", "readonly.msg"}},
      {"*.MSG", {"1.msg", "2.msg", "10.msg", "abc.msg", "readonly.msg"}},
      {"*.*", all},
      {"*", all},
      {"readonly.msg", {"readonly.msg"}},
      {"readme.*", {"README"}},
      {"ReadMe", {"README"}},
      {"notes.txt", {"Notes.TXT"}},
      {"?.msg", {"1.msg", "2.msg"}},
      {"??.msg", {"10.msg"}},
      {"*.msgx", {"x.msgx"}},
      {"x*.msg", {}},  // only the alias of x.msgx would match
      {"X~*", {}},
      {"*.ms", {}},
      {"1", {}},
      {"hidden.msg", {}},
      {"system.msg", {}},
      {"sub.msg", {}},
      {".hidden.msg", {}},
      {".*", {}},
      {"", {}},
  };
  for (const auto& c : cases) expectFound(dir + "\\" + c.pattern, c.found);
}

TEST_F(SearchTest, SizesComeWithEachHit) {
  for (bool ordered : {true, false}) {
    std::vector<std::pair<std::string, std::int64_t>> got;
    for (const Hit& h : hits(dir + "\\*.msg", ordered)) got.emplace_back(h.name, h.size);
    // Sorted as plain strings, so that one expected list serves both the ordered and the unordered
    // search. "1.msg" comes before "10.msg" because '.' is below '0', and "10.msg" before "2.msg".
    std::sort(got.begin(), got.end());
    const std::vector<std::pair<std::string, std::int64_t>> expected = {
        {"1.msg", 1}, {"10.msg", 10}, {"2.msg", 2}, {"abc.msg", 3}, {"readonly.msg", 2}};
    EXPECT_EQ(got, expected) << (ordered ? "ordered" : "unordered");
  }
}

TEST_F(SearchTest, EntriesRemovedDuringTheSearch) {
  platform::DirSearch search;
  ASSERT_TRUE(search.findFirst((dir + "\\*.msg").c_str()));
  EXPECT_STREQ(search.name(), "1.msg");
  // The search is still open and stands at 1.msg; the file deleted is the very next hit.
  ASSERT_TRUE(DeleteFileA((dir + "\\2.msg").c_str()));
  // The hits were read with the first call; a name gone since is still
  // one, and the open that follows it finds nothing.
  ASSERT_TRUE(search.findNext());
  EXPECT_STREQ(search.name(), "2.msg");
  ASSERT_TRUE(search.findNext());
  EXPECT_STREQ(search.name(), "10.msg");
  // The size is still right after the deleted hit: 10.msg was written with ten bytes.
  EXPECT_EQ(search.size(), 10);
  ASSERT_TRUE(search.findNext());
  EXPECT_STREQ(search.name(), "abc.msg");
  ASSERT_TRUE(search.findNext());
  EXPECT_STREQ(search.name(), "readonly.msg");
  EXPECT_FALSE(search.findNext());
}

// A name without wildcards is the one file of that name in any case, with
// the name as stored.
TEST(Search, NameWithoutWildcardsIsTheFileOpenWouldOpen) {
  ScopedTempDir temp;
  writeFile(temp.file("files/readme.txt"), "lower");
  // Makes files/sub a directory, so that a pattern naming it exactly must still find nothing.
  writeFile(temp.file("files/sub/x"), "");
  const struct {
    const char* pattern;
    std::vector<std::string> names;
  } cases[] = {
      {"files/readme.txt", {"readme.txt"}},
      {"files/README.TXT", {"readme.txt"}},
      {"FILES/Readme.Txt", {"readme.txt"}},
      {"files/sub", {}},
      {"files/missing.txt", {}},
  };
  for (const auto& c : cases) {
    for (bool ordered : {true, false}) {
      EXPECT_EQ(names(temp.file(c.pattern), ordered), c.names) << c.pattern;
    }
  }
  const std::vector<Hit> one = hits(temp.file("files/README.TXT"));
  ASSERT_EQ(one.size(), 1u);
  // The length of "lower", found through a pattern whose case differs from the stored name.
  EXPECT_EQ(one[0].size, 5);
}

TEST(Search, SizeOfAFileBeyondFourGibibytes) {
  ScopedTempDir temp;
  // 5 GiB and 3 bytes, 5368709123. A size that lost its upper 32 bits would come back as
  // 1073741827, so the comparison below catches it.
  const std::int64_t big = (std::int64_t{5} << 30) + 3;
  const HANDLE h = CreateFileA(temp.file("big.zip").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Sparse where the file system can, so that no 5 GiB are written.
  DWORD returned = 0;
  // The result is ignored on purpose: where sparse files are not supported, the file is still
  // sized below, just without the saving.
  DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
  LARGE_INTEGER end;
  end.QuadPart = big;
  // SetEndOfFile cuts or extends at the current file pointer, so the move must come first. Either
  // call may fail, for instance on a file system with a smaller size limit or a full disk.
  const bool sized = SetFilePointerEx(h, end, nullptr, FILE_BEGIN) && SetEndOfFile(h);
  // Closed before the skip below, so that both ways out release the handle; it was opened without
  // sharing, and the file could not be deleted while it is held.
  CloseHandle(h);
  if (!sized) GTEST_SKIP() << "no file of 5 GiB here";
  for (bool ordered : {true, false}) {
    const std::vector<Hit> got = hits(temp.file("*.zip"), ordered);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].size, big);
  }
}

TEST_F(OpenTest, TextModeWritesCrLfAndBinaryModeBytes) {
  const std::string log = at("site/new.log");
  // Both modes append to the same file, so the second round must add its two lines after the first
  // one's; that is why the expected text holds them twice.
  for (const Mode& mode : {kAppendText, kAppendReadText}) {
    std::FILE* f = openAs(log, mode);
    ASSERT_NE(f, nullptr) << mode.name;
    ASSERT_GE(std::fputs("one\ntwo\n", f), 0);
    std::fclose(f);
  }
  EXPECT_EQ(readFile(log), "one\r\ntwo\r\none\r\ntwo\r\n");
  std::FILE* f = platform::openFile(log.c_str(), Access::Read, Form::Text);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(readStream(f), "one\ntwo\none\ntwo\n");
  std::fclose(f);

  // The length is given because the text holds a NUL, at which the constructor without a length
  // would stop after six bytes.
  const std::string bytes("\x01\n\r\n\x1a\xc4\x00z", 8);
  f = platform::openFile(at("netmail/2.msg").c_str(), Access::Write, Form::Binary);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
  EXPECT_EQ(readFile(at("netmail/2.msg")), bytes);
  // Opening for update must keep what is there: the read that follows expects the same eight
  // bytes.
  f = platform::openFile(at("netmail/2.msg").c_str(), Access::Update, Form::Binary);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(readStream(f), bytes);  // no CR LF mapping, and 0x1A is no end
  std::fclose(f);
}

TEST_F(OpenTest, HostPathIsThePathAsGiven) {
  for (const char* path : {"NETMAIL\\1.MSG", "site/Outbound/a.log", "C:\\FILES\\A.ZIP", ""})
    EXPECT_EQ(platform::hostPath(path), path);
  EXPECT_EQ(platform::hostPath(nullptr), "");
}

// Folds A to Z alone and leaves other bytes as they are, whatever the locale, so paths can be
// compared without regard to ASCII case.
std::string folded(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

// Gives "" on failure. GetLongPathNameA returns 0 for a path that does not exist, and the size it
// needs, which is not below the buffer's, when the result does not fit.
std::string longPathOf(const std::string& path) {
  char buf[4096];
  const DWORD n = GetLongPathNameA(path.c_str(), buf, sizeof buf);
  return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string();
}

class FullPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char buf[4096];
    const DWORD n = GetFullPathNameA(temp.path().c_str(), sizeof buf, buf, nullptr);
    ASSERT_GT(n, 0u);
    // The temporary directory may itself be spelled with 8.3 names; the long form is taken so that
    // expected paths built on root match what fullPath gives.
    root = longPathOf(std::string(buf, n));
    ASSERT_FALSE(root.empty());
    writeFile(temp.file("priv/x.zip"), "x");
    // The directory's name is longer than eight characters, so its 8.3 alias, where the file
    // system makes one, differs from it.
    writeFile(temp.file("privatefiles/secret.zip"), "s");
    makeDir(temp.file("a/b"));
  }
  ScopedTempDir temp;
  std::string root;
};

TEST_F(FullPathTest, ResolvesDotsAndKeepsTheTrailingSeparator) {
  const struct {
    const char* rel;
    const char* expected;  // below root
  } cases[] = {
      {"priv/x.zip", "\\priv\\x.zip"},
      {"priv\\x.zip", "\\priv\\x.zip"},
      {"a/./b/../c", "\\a\\c"},
      {"priv/", "\\priv\\"},
      {"priv\\", "\\priv\\"},
      {"PRIV/X.ZIP", "\\priv\\x.zip"},  // compared without regard to case
      {"priv/missing/../y.zip", "\\priv\\y.zip"},
      {"priv/missing/more/", "\\priv\\missing\\more\\"},
      {"priv//x.zip", "\\priv\\x.zip"},
      {"a/b/../../priv/x.zip", "\\priv\\x.zip"},
  };
  // First with absolute paths below the temporary directory, then below with the same cases
  // relative to the current directory. For example, a/./b/../c drops the dot and b together with
  // its "..", leaving \a\c, although no c exists.
  for (const auto& c : cases) {
    EXPECT_EQ(folded(platform::fullPath(temp.file(c.rel).c_str())), folded(root + c.expected)) << c.rel;
  }
  InDir in(temp.path());
  for (const auto& c : cases) EXPECT_EQ(folded(platform::fullPath(c.rel)), folded(root + c.expected)) << c.rel;
  // The current directory comes back without a separator for "." and "", and with one for ".\":
  // the ending follows the argument.
  EXPECT_EQ(folded(platform::fullPath(".")), folded(root));
  EXPECT_EQ(folded(platform::fullPath(".\\")), folded(root + "\\"));
  EXPECT_EQ(folded(platform::fullPath("")), folded(root));
  EXPECT_EQ(platform::fullPath(nullptr), "");
}

// A name's 8.3 alias is another spelling of the same directory: the full
// form gives the name as stored, so that a locked directory cannot be
// reached through its alias.
TEST_F(FullPathTest, ShortNamesBecomeLongNames) {
  char buf[4096];
  const std::string longDir = temp.file("privatefiles");
  const DWORD n = GetShortPathNameA(longDir.c_str(), buf, sizeof buf);
  ASSERT_GT(n, 0u);
  const std::string shortDir(buf, n);
  // Where no alias exists, GetShortPathNameA gives the long name back, and the checks below would
  // prove nothing.
  if (folded(shortDir) == folded(longDir)) GTEST_SKIP() << "no 8.3 names on this file system";
  EXPECT_EQ(folded(platform::fullPath((shortDir + "\\secret.zip").c_str())),
            folded(root + "\\privatefiles\\secret.zip"));
  EXPECT_EQ(folded(platform::fullPath((shortDir + "\\").c_str())), folded(root + "\\privatefiles\\"));
  // The end of this path does not exist, so GetLongPathNameA fails on it as a whole; the alias in
  // the part that does exist must be expanded all the same.
  EXPECT_EQ(folded(platform::fullPath((shortDir + "\\missing\\x.zip").c_str())),
            folded(root + "\\privatefiles\\missing\\x.zip"));
}

TEST(FullPath, DrivePathsAndRoots) {
  EXPECT_EQ(folded(platform::fullPath("C:\\FILES\\..\\A.ZIP")), "c:\\a.zip");
  EXPECT_EQ(folded(platform::fullPath("C:/FILES/")), "c:\\files\\");
  EXPECT_EQ(platform::fullPath("C:\\"), "C:\\");
  // A ".." at the root has nowhere to go and stays there.
  EXPECT_EQ(platform::fullPath("C:\\.."), "C:\\");
  // A path from the root of the current drive.
  const std::string root = platform::fullPath("\\");
  // The drive letter depends on where the test runs, so the shape is checked: a letter, a colon
  // and a backslash.
  ASSERT_EQ(root.size(), 3u);
  EXPECT_EQ(root[1], ':');
  EXPECT_EQ(root[2], '\\');
  EXPECT_EQ(platform::fullPath("/"), root);
}

TEST(ProgramPath, IsTheModulesFileNameWhateverTheArgument) {
  char buf[4096];
  // A null module means the executable of this process.
  const DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
  ASSERT_GT(n, 0u);
  const std::string exe(buf, n);
  for (const char* argv0 : {"quaymark", "C:\\FIDO\\QUAYMARK.EXE", "/srv/fido/quaymark", ""})
    EXPECT_EQ(platform::programPath(argv0), exe) << argv0;
  EXPECT_EQ(platform::programPath(nullptr), exe);
  EXPECT_EQ(folded(exe.substr(exe.size() - 4)), ".exe");
}

TEST(SyncFile, StreamWithoutADiskFileNeedsOnlyTheFlush) {
  int fds[2];
  ASSERT_EQ(_pipe(fds, 64, _O_BINARY), 0);
  std::FILE* out = _fdopen(fds[1], "wb");
  ASSERT_NE(out, nullptr);
  std::fputs("piped", out);
  // The five bytes are still in the stream's buffer. They fit the pipe's 64, so flushing them does
  // not wait for a reader, which matters as the read comes later on this same thread.
  EXPECT_TRUE(platform::syncFile(out));
  // Zeroed, so that the five bytes read are followed by a NUL for the string comparison.
  char got[8] = {};
  // The stream is still open here, so the bytes can have reached the pipe through syncFile's flush
  // and not through fclose.
  EXPECT_EQ(_read(fds[0], got, 5), 5);
  EXPECT_STREQ(got, "piped");
  // Closes fds[1] as well, which the stream took over with _fdopen; the read end alone is left to
  // close by hand.
  std::fclose(out);
  _close(fds[0]);
}

}  // namespace
}  // namespace platform_test
