// The contract of platform.h, the same on every host: each test holds on
// POSIX and on Windows alike, with what differs by host (the files the
// search fixture holds, the error numbers a host gives) as data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/shared.h"
#include "platform/test_support.h"
#include "tests/support/faults.h"
#include "tests/support/support.h"

namespace platform_test {
namespace {

// ---------------------------------------------------------------------------
// Directory search

TEST_F(SearchTest, DirectoryPartTakesBackslashesAndAnyCase) {
  EXPECT_EQ(names(temp.path() + "/FILES/*.msg"), msgs);
  EXPECT_EQ(names(temp.path() + "\\files\\*.MSG"), msgs);
  EXPECT_EQ(names(temp.path() + "/./fIlEs/../Files/*.msg"), msgs);
  InDir in(temp.path());
  EXPECT_EQ(names("FILES\\*.msg"), msgs);
  EXPECT_EQ(names(".\\files/*.msg", true), msgs);
}

TEST_F(SearchTest, NoDirectoryPartSearchesTheCurrentDirectory) {
  InDir in(dir);
  EXPECT_EQ(names("*.msg"), msgs);
  EXPECT_EQ(names("readme"), std::vector<std::string>{"README"});
}

TEST_F(SearchTest, DirectoryThatDoesNotExistHasNoHit) {
  for (bool ordered : {true, false}) {
    platform::DirSearch search;
    EXPECT_FALSE(search.findFirst((temp.path() + "/nothere/*.*").c_str(), ordered));
    EXPECT_STREQ(search.name(), "");
    EXPECT_EQ(search.size(), 0);
    EXPECT_FALSE(search.findNext());
    // A file named as a directory is no directory either.
    EXPECT_FALSE(search.findFirst((dir + "/README/*.*").c_str(), ordered));
  }
}

TEST_F(SearchTest, EndOfSearchStaysAtTheEnd) {
  platform::DirSearch search;
  ASSERT_TRUE(search.findFirst((dir + "/readme").c_str()));
  EXPECT_STREQ(search.name(), "README");
  EXPECT_EQ(search.size(), 7);
  EXPECT_FALSE(search.findNext());
  EXPECT_STREQ(search.name(), "");
  EXPECT_FALSE(search.findNext());
}

TEST_F(SearchTest, NewFindFirstStartsOver) {
  platform::DirSearch search;
  ASSERT_TRUE(search.findFirst((dir + "/*.msg").c_str()));
  ASSERT_TRUE(search.findNext());
  ASSERT_TRUE(search.findFirst((dir + "/*.txt").c_str()));
  EXPECT_STREQ(search.name(), "Notes.TXT");
  EXPECT_FALSE(search.findNext());
}

TEST(Search, NaturalOrderIsTotalAndComparesDigitRunsByValue) {
  ScopedTempDir temp;
  std::vector<std::string> expected = {"+y",
                                       "001.msg",
                                       "01.msg",
                                       "1.msg",
                                       "0007",
                                       "007",
                                       "07",
                                       "7",
                                       "9.msg",
                                       "10.msg",
                                       "99999999999999999999.msg",
                                       "100000000000000000000001.msg",
                                       "A.msg",
                                       "_z",
                                       "a.msg",
                                       "a001b1",
                                       "a01b01",
                                       "a01b1",
                                       "a1b001",
                                       "a1b1",
                                       "a9b",
                                       "a10b2",
                                       "a10b10",
                                       "x"};
  // A case-blind file system holds only one of A.msg and a.msg.
  if (platform::kWindowsHost) expected.erase(std::find(expected.begin(), expected.end(), "A.msg"));
  std::vector<std::string> shuffled = expected;
  std::reverse(shuffled.begin(), shuffled.end());
  std::rotate(shuffled.begin(), shuffled.begin() + 5, shuffled.end());
  for (const auto& n : shuffled) writeFile(temp.file(n), n);
  expectFound(temp.file("*"), expected);
  EXPECT_EQ(names(temp.file("*.*")), expected);
}

// The keys that sort a directory's names settle a comparison only where
// naturalCompare agrees, and the sort gives what sorting by naturalCompare
// alone gives: the hand-picked edges (the key's saturation at 2^24 - 1,
// leading zeros, digits beside bytes below and above them) and random
// names of digits, letters and punctuation.
TEST(Search, NaturalSortKeysAgreeWithTheNaturalOrder) {
  std::vector<std::string> names = {"",      "0",        "00",       "000001",   "1",         "9",
                                    "10",    "16777214", "16777215", "16777216", "016777216", "99999999999",
                                    "1.msg", "1.MSG",    "1a",       "1/",       "+y",        "/",
                                    ":",     "@1",       "A1",       "a1",       "a01",       "\xff"};
  std::mt19937 random(20261223);
  const std::string alphabet = "0123456789aA.+:~";
  for (int i = 0; i < 3000; ++i) {
    std::string n(random() % 10, ' ');
    for (char& c : n) c = alphabet[random() % alphabet.size()];
    names.push_back(n);
  }
  for (const std::string& a : names) {
    for (const std::string& b : names) {
      const std::uint32_t ka = platform::shared::naturalKey(a.c_str());
      const std::uint32_t kb = platform::shared::naturalKey(b.c_str());
      if (ka != kb) {
        ASSERT_EQ(ka < kb, platform::shared::naturalCompare(a.c_str(), b.c_str()) < 0) << a << " " << b;
      }
    }
  }
  std::vector<char> buffer;
  std::vector<std::uint32_t> offsets;
  for (const std::string& n : names) {
    offsets.push_back(static_cast<std::uint32_t>(buffer.size()));
    buffer.insert(buffer.end(), n.c_str(), n.c_str() + n.size() + 1);
  }
  const char* base = buffer.data();
  std::vector<std::uint32_t> expected = offsets;
  std::sort(expected.begin(), expected.end(), [base](std::uint32_t a, std::uint32_t b) {
    return platform::shared::naturalCompare(base + a, base + b) < 0;
  });
  platform::shared::sortNatural(offsets, base, [](std::uint32_t o) { return o; });
  std::vector<std::string> got, want;
  for (std::uint32_t o : offsets) got.emplace_back(base + o);
  for (std::uint32_t o : expected) want.emplace_back(base + o);
  EXPECT_EQ(got, want);
}

TEST(Search, NestedSearchesKeepTheirOwnState) {
  ScopedTempDir temp;
  for (const char* n : {"1.msg", "2.msg", "3.msg"}) writeFile(temp.file(std::string("net/") + n), n);
  for (const char* n : {"a.zip", "b.zip"}) writeFile(temp.file(std::string("files/") + n), n);
  for (bool ordered : {true, false}) {
    std::vector<std::string> outer;
    platform::DirSearch scan;
    for (bool more = scan.findFirst(temp.file("net/*.msg").c_str(), ordered); more; more = scan.findNext()) {
      outer.push_back(scan.name());
      EXPECT_EQ(names(temp.file("files/*.zip")), (std::vector<std::string>{"a.zip", "b.zip"}));
      // The same directory searched inside its own scan.
      EXPECT_EQ(names(temp.file("net/*.msg")).size(), 3u);
      EXPECT_STREQ(scan.name(), outer.back().c_str());
    }
    if (!ordered) std::sort(outer.begin(), outer.end());
    EXPECT_EQ(outer, (std::vector<std::string>{"1.msg", "2.msg", "3.msg"}));
  }
}

TEST(Search, LargeDirectoryComesInNumberOrder) {
  ScopedTempDir temp;
  // Under Wine each new name costs a case-blind look through the whole
  // directory, so the Windows build makes fewer.
  constexpr int kFiles = platform::kWindowsHost ? 3000 : 30000;
  for (int i = kFiles; i >= 1; --i) {
    std::FILE* f = std::fopen(temp.file(std::to_string(i) + ".msg").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  const std::vector<std::string> got = names(temp.file("*.MSG"));
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kFiles));
  for (int i = 0; i < kFiles; ++i) ASSERT_EQ(got[static_cast<std::size_t>(i)], std::to_string(i + 1) + ".msg");
  EXPECT_EQ(names(temp.file("*.msg"), false).size(), static_cast<std::size_t>(kFiles));
}

// ---------------------------------------------------------------------------
// Opening files

TEST_F(OpenTest, ExistingNamesOpenInAnyCase) {
  const struct {
    const char* path;
    const char* content;
  } cases[] = {
      {"quaymark.cfg", "cfg\n"},        {"quaymark.CFG", "cfg\n"},
      {"QUAYMARK.CFG", "cfg\n"},        {"NETMAIL/1.MSG", "m1"},
      {"NetMail\\1.msg", "m1"},         {"netmail\\1.msg", "m1"},
      {"SITE/OUTBOUND/A.LOG", "log\n"}, {"site/../SITE/outbound/a.log", "log\n"},
  };
  for (const auto& c : cases) {
    for (const Mode& mode : {kReadText, kUpdateBinary}) {
      std::FILE* f = openAs(at(c.path), mode);
      ASSERT_NE(f, nullptr) << c.path << " " << mode.name;
      EXPECT_EQ(readStream(f), c.content) << c.path;
      std::fclose(f);
    }
  }
  InDir in(temp.path());
  std::FILE* f = platform::openFile("Quaymark.Cfg", Access::Read, Form::Text);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(readStream(f), "cfg\n");
  std::fclose(f);
}

TEST_F(OpenTest, NewNameIsCreatedAsWrittenInItsDirectory) {
  std::FILE* f = platform::openFile(at("NETMAIL\\New.Msg").c_str(), Access::Write, Form::Binary);
  ASSERT_NE(f, nullptr);
  ASSERT_GE(std::fputs("new", f), 0);
  std::fclose(f);
  EXPECT_EQ(listDir(temp.path()), (std::vector<std::string>{"netmail", "quaymark.cfg", "site"}));
  EXPECT_EQ(listDir(at("netmail")), (std::vector<std::string>{"1.msg", "New.Msg"}));
}

TEST_F(OpenTest, NameInAnotherCaseIsThatFileNotANewOne) {
  std::FILE* f = platform::openFile(at("QUAYMARK.CFG").c_str(), Access::Write, Form::Binary);
  ASSERT_NE(f, nullptr);
  std::fputs("replaced", f);
  std::fclose(f);
  EXPECT_EQ(readFile(at("quaymark.cfg")), "replaced");

  f = platform::openFile(at("Site/Outbound/A.LOG").c_str(), Access::Append, Form::Text);
  ASSERT_NE(f, nullptr);
  std::fputs("more\n", f);
  std::fclose(f);
  f = platform::openFile(at("SITE/outbound/a.Log").c_str(), Access::AppendRead, Form::Text);
  ASSERT_NE(f, nullptr);
  std::fputs("last\n", f);
  std::rewind(f);
  EXPECT_EQ(readStream(f), "log\nmore\nlast\n");  // a line feed stays a line feed
  std::fclose(f);

  f = platform::openFile(at("NetMail/1.MSG").c_str(), Access::Update, Form::Binary);
  ASSERT_NE(f, nullptr);
  std::fputc('M', f);
  std::fclose(f);
  EXPECT_EQ(readFile(at("netmail/1.msg")), "M1");

  EXPECT_EQ(listDir(temp.path()), (std::vector<std::string>{"netmail", "quaymark.cfg", "site"}));
  EXPECT_EQ(listDir(at("site/Outbound")), std::vector<std::string>{"a.log"});
  EXPECT_EQ(listDir(at("netmail")), std::vector<std::string>{"1.msg"});
}

TEST_F(OpenTest, ExclusiveCreateFailsWhenTheNameExistsInAnyCase) {
  EXPECT_EQ(platform::openFile(at("netmail/1.MSG").c_str(), Access::CreateNew, Form::Binary), nullptr);
  EXPECT_EQ(platform::lastOpenError(), EEXIST);
  EXPECT_EQ(readFile(at("netmail/1.msg")), "m1");
  std::FILE* f = platform::openFile(at("netmail/2.msg").c_str(), Access::CreateNew, Form::Binary);
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(fileExists(at("netmail/2.msg")));
}

// A failed open gives the error number of its cause; a directory is no
// file on either host, which Windows tells as EACCES.
TEST_F(OpenTest, FailuresGiveTheirErrorNumber) {
  const bool windows = platform::kWindowsHost;
  const struct {
    std::string path;
    Mode mode;
    int error;
  } cases[] = {
      {at("missing.cfg"), kReadText, ENOENT},
      {at("nodir/x.msg"), kWriteBinary, ENOENT},
      {at("nodir/x.log"), kAppendText, ENOENT},
      {at("quaymark.cfg/x"), kReadText, windows ? ENOENT : ENOTDIR},
      {at("netmail"), kReadText, windows ? EACCES : EISDIR},
      {at("NETMAIL"), kUpdateBinary, windows ? EACCES : EISDIR},
      {at("netmail"), kWriteBinary, windows ? EACCES : EISDIR},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(openAs(c.path, c.mode), nullptr) << c.path << " " << c.mode.name;
    EXPECT_EQ(platform::lastOpenError(), c.error) << c.path << " " << c.mode.name;
  }
  EXPECT_EQ(platform::openFile(nullptr, Access::Read, Form::Text), nullptr);
  EXPECT_EQ(platform::lastOpenError(), EINVAL);
  EXPECT_EQ(listDir(temp.path()), (std::vector<std::string>{"netmail", "quaymark.cfg", "site"}));
}

TEST_F(OpenTest, StreamIsNotInherited) {
  for (const Mode& mode : {kReadText, kAppendText, kAppendReadText, kWriteBinary, kUpdateBinary, kCreateBinary}) {
    std::FILE* f = openAs(at("netmail/x.msg"), kAppendReadText);
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    if (mode.access == Access::CreateNew) platform::removeFile(at("netmail/x.msg").c_str());
    f = openAs(at("netmail/x.msg"), mode);
    ASSERT_NE(f, nullptr) << mode.name;
    EXPECT_FALSE(isInherited(f)) << mode.name;
    std::fclose(f);
  }
}

// ---------------------------------------------------------------------------
// Regular files only, lines in one append, the one file read and written

TEST(RegularFile, OtherKindsDoNotOpenAndNothingWaits) {
  ScopedTempDir temp;
  writeFile(temp.file("1.msg"), "m1");
  for (const Mode& mode : {kReadBinary, kUpdateBinary}) {
    std::FILE* f = platform::openRegularFile(temp.file("1.msg").c_str(), mode.access, mode.form);
    ASSERT_NE(f, nullptr) << mode.name;
    EXPECT_EQ(readStream(f), "m1");
    std::fclose(f);
  }
  std::vector<std::string> others{platform::kWindowsHost ? "NUL" : "/dev/null"};
  // A FIFO without a writer would make a plain open for reading, or a read,
  // wait for ever.
  if (testing_support::makeFifo(temp.file("2.msg"))) others.push_back(temp.file("2.msg"));
  for (const std::string& path : others) {
    for (const Mode& mode : {kReadBinary, kUpdateBinary}) {
      EXPECT_EQ(platform::openRegularFile(path.c_str(), mode.access, mode.form), nullptr)
          << path << " " << mode.name;
      EXPECT_EQ(platform::lastOpenError(), EINVAL) << path;
    }
  }
  makeDir(temp.file("dir"));
  EXPECT_EQ(platform::openRegularFile(temp.file("dir").c_str(), Access::Read, Form::Binary), nullptr);
  EXPECT_EQ(platform::openRegularFile(temp.file("missing.msg").c_str(), Access::Read, Form::Binary), nullptr);
  EXPECT_EQ(platform::lastOpenError(), ENOENT);
}

TEST(AppendLine, WholeLinesAfterWhatTheStreamHeldInTheStreamsMode) {
  ScopedTempDir temp;
  const std::string path = temp.file("a.log");
  writeFile(path, "old\n");
  std::FILE* text = platform::openFile(path.c_str(), Access::Append, Form::Text);
  ASSERT_NE(text, nullptr);
  std::fputs("held\n", text);
  const std::string longLine = std::string(100000, 'x') + "\n";
  EXPECT_TRUE(platform::appendLine(text, longLine.data(), longLine.size()));
  EXPECT_TRUE(platform::appendLine(text, "two\nlines\n", 10));
  std::fclose(text);
  const std::string end = platform::kWindowsHost ? "\r\n" : "\n";
  EXPECT_EQ(readFile(path),
            "old\n"
            "held" +
                end + std::string(100000, 'x') + end + "two" + end + "lines" + end);

  std::FILE* binary = platform::openFile(temp.file("b.log").c_str(), Access::Append, Form::Binary);
  ASSERT_NE(binary, nullptr);
  EXPECT_TRUE(platform::appendLine(binary, "b\n", 2));
  std::fclose(binary);
  EXPECT_EQ(readFile(temp.file("b.log")), "b\n");
  EXPECT_FALSE(platform::appendLine(nullptr, "x\n", 2));
}

TEST(UpdateFile, ReadsAndWritesTheOneFileItOpened) {
  ScopedTempDir temp;
  const std::string path = temp.file("1.msg");
  writeFile(path, "old header");
  platform::UpdateFile f;
  EXPECT_FALSE(f.open(temp.file("missing.msg").c_str()));
  ASSERT_TRUE(f.open(temp.file(platform::kWindowsHost ? "1.MSG" : "1.msg").c_str()));
  EXPECT_TRUE(f.isRegular());
  char buf[32] = {};
  EXPECT_EQ(f.readAt(4, buf, sizeof buf), 6u);
  EXPECT_EQ(std::string(buf, 6), "header");
  EXPECT_TRUE(f.writeAndSync(0, "new", 3));
  EXPECT_TRUE(f.stillNamed(path.c_str()));
  EXPECT_FALSE(f.stillNamed(temp.file("2.msg").c_str()));
  EXPECT_TRUE(f.close());
  EXPECT_EQ(readFile(path), "new header");
  // Deleted or replaced meanwhile (Windows does not let another program
  // delete a file that is open here).
  ASSERT_TRUE(f.open(path.c_str()));
  if (std::remove(path.c_str()) == 0) {
    EXPECT_FALSE(f.stillNamed(path.c_str()));
    writeFile(path, "other");
    EXPECT_FALSE(f.stillNamed(path.c_str()));
  }
  EXPECT_TRUE(f.close());
  // A FIFO opens and reads at once, as nothing, and is no regular file.
  if (testing_support::makeFifo(temp.file("3.msg"))) {
    ASSERT_TRUE(f.open(temp.file("3.msg").c_str()));
    EXPECT_EQ(f.readAt(0, buf, sizeof buf), 0u);
    EXPECT_FALSE(f.isRegular());
    EXPECT_FALSE(f.isOpen());
  }
  // A device is no regular file either.
  ASSERT_TRUE(f.open(platform::kWindowsHost ? "NUL" : "/dev/null"));
  EXPECT_FALSE(f.isRegular());
}

// ---------------------------------------------------------------------------
// Removing files

TEST(RemoveFile, GoneCountsAsGone) {
  ScopedTempDir temp;
  writeFile(temp.file("a.msg"), "a");
  writeFile(temp.file("Net/B.MSG"), "b");
  makeDir(temp.file("dir"));
  EXPECT_TRUE(platform::removeFile(temp.file("a.msg").c_str()));
  EXPECT_FALSE(fileExists(temp.file("a.msg")));
  EXPECT_TRUE(platform::removeFile(temp.file("NET\\b.msg").c_str()));
  EXPECT_FALSE(fileExists(temp.file("Net/B.MSG")));
  EXPECT_TRUE(platform::removeFile(temp.file("a.msg").c_str()));  // already gone
  EXPECT_TRUE(platform::removeFile(temp.file("nodir/a.msg").c_str()));
  EXPECT_FALSE(platform::removeFile(temp.file("dir").c_str()));
  EXPECT_TRUE(fileExists(temp.file("dir")));
  EXPECT_FALSE(platform::removeFile(nullptr));
}

// ---------------------------------------------------------------------------
// Time

// Sets TZ for the scope and puts the old value back.
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setTimeZone(zone);
  }
  ~ZoneGuard() { setTimeZone(had_ ? old_.c_str() : nullptr); }
  ZoneGuard(const ZoneGuard&) = delete;
  ZoneGuard& operator=(const ZoneGuard&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

TEST(Time, LocalTimeFieldsAreInRange) {
  const platform::LocalTime t = platform::localTime();
  EXPECT_GE(t.year, 2020);
  EXPECT_GE(t.month, 1);
  EXPECT_LE(t.month, 12);
  EXPECT_GE(t.day, 1);
  EXPECT_LE(t.day, 31);
  EXPECT_GE(t.weekday, 0);
  EXPECT_LE(t.weekday, 6);
  EXPECT_GE(t.hour, 0);
  EXPECT_LE(t.hour, 23);
  EXPECT_GE(t.minute, 0);
  EXPECT_LE(t.minute, 59);
  EXPECT_GE(t.second, 0);
  EXPECT_LE(t.second, 60);
}

TEST(Time, LocalTimeFollowsTheHostsZone) {
  for (const auto& zone : {std::make_pair("UTC0", 0), std::make_pair("QMT-3", 3)}) {
    ZoneGuard guard(zone.first);
    // Read until no second boundary fell between the two clocks.
    for (int attempt = 0; attempt < 5; ++attempt) {
      const std::int64_t before = platform::calendarTime();
      const platform::LocalTime t = platform::localTime();
      if (platform::calendarTime() != before) continue;
      const std::time_t shifted = static_cast<std::time_t>(before + zone.second * 3600);
      const std::tm utc = utcTime(shifted);
      EXPECT_EQ(t.year, utc.tm_year + 1900) << zone.first;
      EXPECT_EQ(t.month, utc.tm_mon + 1) << zone.first;
      EXPECT_EQ(t.day, utc.tm_mday) << zone.first;
      EXPECT_EQ(t.weekday, utc.tm_wday) << zone.first;
      EXPECT_EQ(t.hour, utc.tm_hour) << zone.first;
      EXPECT_EQ(t.minute, utc.tm_min) << zone.first;
      EXPECT_EQ(t.second, utc.tm_sec) << zone.first;
      break;
    }
  }
}

TEST(Time, CalendarTimeIsTheClock) {
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  const std::int64_t got = platform::calendarTime();
  EXPECT_GE(got, now);
  EXPECT_LE(got, now + 2);
}

// ---------------------------------------------------------------------------
// Putting a new file in place

TEST(TempName, HiddenAndDistinct) {
  ScopedTempDir temp;
  const std::string prefix = temp.path() + "/";
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string name = platform::tempName(prefix);
    ASSERT_EQ(name.compare(0, prefix.size(), prefix), 0) << name;
    const std::string own = name.substr(prefix.size());
    EXPECT_EQ(own[0], '.') << name;
    EXPECT_EQ(own.find('/'), std::string::npos) << name;
    EXPECT_TRUE(seen.insert(name).second) << name;
  }
  EXPECT_EQ(platform::tempName("")[0], '.');
  // Once created it is found by no scan.
  const std::string name = platform::tempName(prefix);
  std::FILE* f = platform::openFile(name.c_str(), Access::CreateNew, Form::Binary);
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(names(prefix + "*.*").empty());
  EXPECT_TRUE(names(prefix + "*", false).empty());
}

TEST(SyncFile, FlushesToTheFile) {
  ScopedTempDir temp;
  std::FILE* f = platform::openFile(temp.file("a.msg").c_str(), Access::Write, Form::Binary);
  ASSERT_NE(f, nullptr);
  std::fputs("whole message", f);
  EXPECT_TRUE(platform::syncFile(f));
  EXPECT_EQ(readFile(temp.file("a.msg")), "whole message");
  std::fclose(f);
  EXPECT_FALSE(platform::syncFile(nullptr));
}

TEST(SyncFile, EarlierWriteErrorIsReported) {
  ScopedTempDir temp;
  writeFile(temp.file("a.msg"), "x");
  std::FILE* f = platform::openFile(temp.file("a.msg").c_str(), Access::Read, Form::Text);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fputc('y', f), EOF);
  EXPECT_FALSE(platform::syncFile(f));
  std::fclose(f);
}

TEST_F(LinkNewTest, LinksANewName) {
  EXPECT_EQ(platform::linkNew(tmp.c_str(), (net + "7.msg").c_str()), platform::LinkResult::Linked);
  EXPECT_EQ(readFile(net + "7.msg"), "new message");
  EXPECT_TRUE(platform::removeFile(tmp.c_str()));
  EXPECT_EQ(names(net + "*.msg"), (std::vector<std::string>{"5.msg", "6.MSG", "7.msg"}));
}

TEST_F(LinkNewTest, NeverReplacesAFileThatExists) {
  EXPECT_EQ(platform::linkNew(tmp.c_str(), (net + "5.msg").c_str()), platform::LinkResult::Exists);
  EXPECT_EQ(readFile(net + "5.msg"), "old five");
  // A name taken in another case is taken.
  EXPECT_EQ(platform::linkNew(tmp.c_str(), (net + "6.msg").c_str()), platform::LinkResult::Exists);
  EXPECT_EQ(readFile(net + "6.MSG"), "old six");
  EXPECT_EQ(readFile(tmp), "new message");
  EXPECT_EQ(listDir(temp.file("netmail")).size(), 3u);
}

TEST_F(LinkNewTest, DirectoryPartInAnotherCase) {
  const std::string from = temp.file("NETMAIL\\") + tmp.substr(net.size());
  EXPECT_EQ(platform::linkNew(from.c_str(), temp.file("NetMail/8.msg").c_str()), platform::LinkResult::Linked);
  EXPECT_EQ(readFile(net + "8.msg"), "new message");
}

TEST_F(LinkNewTest, OtherErrorsFail) {
  EXPECT_EQ(platform::linkNew((net + ".gone").c_str(), (net + "9.msg").c_str()), platform::LinkResult::Failed);
  EXPECT_EQ(platform::linkNew(tmp.c_str(), temp.file("nodir/9.msg").c_str()), platform::LinkResult::Failed);
  EXPECT_EQ(platform::linkNew(nullptr, (net + "9.msg").c_str()), platform::LinkResult::Failed);
  EXPECT_FALSE(fileExists(net + "9.msg"));
}

// A list that a mailer reads right after the run is put in place in one
// step: replaced when it exists, created when not; on failure the new file
// stays where it was.
TEST_F(LinkNewTest, ReplaceFileReplacesOrCreates) {
  EXPECT_TRUE(platform::replaceFile(tmp.c_str(), (net + "5.msg").c_str()));
  EXPECT_EQ(readFile(net + "5.msg"), "new message");
  EXPECT_FALSE(fileExists(tmp));
  writeFile(tmp, "second");
  EXPECT_TRUE(platform::replaceFile(tmp.c_str(), (net + "list.rsp").c_str()));
  EXPECT_EQ(readFile(net + "list.rsp"), "second");
  writeFile(tmp, "third");
  EXPECT_FALSE(platform::replaceFile(tmp.c_str(), temp.file("nodir/list.rsp").c_str()));
  EXPECT_FALSE(platform::replaceFile(nullptr, (net + "list.rsp").c_str()));
  EXPECT_EQ(readFile(tmp), "third");
  EXPECT_EQ(readFile(net + "list.rsp"), "second");
}

TEST(ModifiedTime, SecondsSince1970OrMinusOne) {
  ScopedTempDir temp;
  writeFile(temp.file("old.zip"), "x");
  // 2001-09-09 01:46:40 UTC, a second count that no time zone changes.
  const std::int64_t when = 1000000000;
  const auto now = std::filesystem::file_time_type::clock::now();
  const auto sys = std::chrono::system_clock::now();
  const auto target = now + (std::chrono::system_clock::from_time_t(static_cast<std::time_t>(when)) - sys);
  std::filesystem::last_write_time(temp.file("old.zip"), target);
  EXPECT_NEAR(static_cast<double>(platform::modifiedTime(temp.file("old.zip").c_str())), static_cast<double>(when),
              2.0);
  EXPECT_NEAR(static_cast<double>(platform::modifiedTime(temp.file("OLD.ZIP").c_str())), static_cast<double>(when),
              2.0);
  EXPECT_EQ(platform::modifiedTime(temp.file("missing.zip").c_str()), -1);
  EXPECT_EQ(platform::modifiedTime(nullptr), -1);
}

TEST_F(LinkNewTest, DirectorySyncTakesThePrefixAsTheOtherCallsDo) {
  ASSERT_EQ(platform::linkNew(tmp.c_str(), (net + "7.msg").c_str()), platform::LinkResult::Linked);
  EXPECT_TRUE(platform::syncDirectory(net));
  EXPECT_TRUE(platform::syncDirectory(temp.file("NETMAIL\\")));
  if (!platform::kWindowsHost) {
    // Windows writes each move through and has nothing to fail here.
    EXPECT_FALSE(platform::syncDirectory(temp.file("nodir") + "/"));
    EXPECT_FALSE(platform::syncDirectory(net + "5.msg/"));
  }
}

TEST(TempName, OnlyTheWritersFormIsATemporary) {
  const struct {
    const char* name;
    bool temp;
  } cases[] = {
      {".4711-1-083920174", true},
      {".1-2-3", true},
      {"4711-1-083920174", false},
      {".4711-1", false},
      {".4711-1-", false},
      {".4711-1-0839x", false},
      {".-1-2", false},
      {".lock", false},
      {".4711-1-2-3", false},
      {"..4711-1-2", false},
      {"", false},
      {".4711--2", false},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::isTempName(c.name), c.temp) << c.name;
  EXPECT_FALSE(platform::isTempName(nullptr));
  ScopedTempDir temp;
  EXPECT_TRUE(platform::isTempName(platform::tempName("").c_str()));
  const std::string made = platform::tempName(temp.path() + "/");
  EXPECT_TRUE(platform::isTempName(made.substr(temp.path().size() + 1).c_str())) << made;
}

TEST(TempName, StaleOnesAreThoseOfTheWritersFormUnchangedForTheGivenAge) {
  ScopedTempDir temp;
  const std::string net = temp.file("netmail") + testing_support::kSep;
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(2);
  auto put = [&](const std::string& name, bool aged) {
    writeFile(net + name, "x");
    if (aged) std::filesystem::last_write_time(net + name, old);
  };
  put(".100-1-000000001", true);
  put(".100-2-000000002", false);  // a writer at work
  put(".lock", true);
  put("1.msg", true);
  put(".100-3-000000003.msg", true);
  makeDir(net + ".100-4-000000004");
  std::vector<std::string> stale = platform::staleTemporaries(net, 3600);
  EXPECT_EQ(stale, std::vector<std::string>{".100-1-000000001"});
  stale = platform::staleTemporaries(net, 0);
  std::sort(stale.begin(), stale.end());
  EXPECT_EQ(stale, (std::vector<std::string>{".100-1-000000001", ".100-2-000000002"}));
  EXPECT_TRUE(platform::staleTemporaries(temp.file("nodir") + testing_support::kSep, 0).empty());
}

// The search of the writer's one pass finds what an unordered DirSearch
// finds, and the stale temporaries besides.
TEST(TempName, SearchAndSweepInOnePassFindWhatEachFindsAlone) {
  ScopedTempDir temp;
  const std::string net = temp.file("netmail") + testing_support::kSep;
  for (const char* name : {"1.msg", "2.MSG", "3.Msg", "4.txt", ".5.msg", ".100-1-000000001", "readme"}) {
    writeFile(net + name, "x");
  }
  makeDir(net + "6.msg");
  std::set<std::string> hits;
  std::vector<std::string> stale;
  platform::searchAndFindStale(
      net, "*.MSG", 0, [&hits](const char* name) { hits.insert(name); }, stale);
  std::set<std::string> alone;
  platform::DirSearch search;
  for (bool found = search.findFirst((net + "*.MSG").c_str(), false); found; found = search.findNext()) {
    alone.insert(search.name());
  }
  EXPECT_EQ(hits, alone);
  EXPECT_EQ(hits, (std::set<std::string>{"1.msg", "2.MSG", "3.Msg"}));
  EXPECT_EQ(stale, std::vector<std::string>{".100-1-000000001"});
}

TEST(ReadBlock, TakesWhatTheFileHoldsUpToTheSize) {
  ScopedTempDir temp;
  const std::string big(5000, 'b');
  writeFile(temp.file("big"), big);
  writeFile(temp.file("small"), "small");
  char buffer[4190];
  for (const auto& [name, expected] :
       {std::pair<std::string, std::string>{"big", big.substr(0, sizeof buffer)}, {"small", "small"}}) {
    std::FILE* f = platform::openFile(temp.file(name).c_str(), Access::Update, Form::Binary);
    ASSERT_NE(f, nullptr);
    const std::size_t got = platform::readBlock(f, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, got), expected) << name;
    std::fclose(f);
  }
}

// ---------------------------------------------------------------------------
// What a path names, and whether a directory can be listed

TEST_F(PathKindTest, FilesDirectoriesAndMissingNames) {
  using platform::PathKind;
  const char sep = testing_support::kSep;
  const struct {
    std::string path;
    PathKind kind;
  } cases[] = {
      {at("Files"), PathKind::Directory},
      {at("Files") + sep, PathKind::Directory},
      {at("Files") + "/", PathKind::Directory},
      {at("FILES") + sep, PathKind::Directory},  // in another case, as openFile finds it
      {at("Empty"), PathKind::Directory},
      {at("Files/a.txt"), PathKind::File},
      {at("files/A.TXT"), PathKind::File},
      {at("Files/a.txt") + sep, PathKind::File},  // the separator is not part of the name
      {at("Files/b.txt"), PathKind::Missing},
      {at("Nothing") + sep, PathKind::Missing},
      {at("Nothing/a.txt"), PathKind::Missing},
      {at("Files/a.txt/b"), PathKind::Missing},  // through a file
      {temp.path(), PathKind::Directory},
      {"", PathKind::Missing},
  };
  for (const auto& c : cases) {
    int error = -1;
    EXPECT_EQ(platform::pathKind(c.path.c_str(), &error), c.kind) << c.path;
    EXPECT_EQ(error, 0) << c.path;
    EXPECT_EQ(platform::pathKind(c.path.c_str()), c.kind) << c.path;
  }
  EXPECT_EQ(platform::pathKind(nullptr), PathKind::Missing);
  EXPECT_EQ(listDir(temp.path()), (std::vector<std::string>{"Empty", "Files"}));
}

TEST_F(PathKindTest, RootAndCurrentDirectory) {
  using platform::PathKind;
  const std::string root = testing_support::kWindowsHost ? temp.path().substr(0, 3) : "/";
  EXPECT_EQ(platform::pathKind(root.c_str()), PathKind::Directory) << root;
  EXPECT_TRUE(platform::canListDirectory(root.c_str())) << root;
  InDir in(temp.path());
  EXPECT_EQ(platform::pathKind("."), PathKind::Directory);
  EXPECT_EQ(platform::pathKind(testing_support::kWindowsHost ? ".\\" : "./"), PathKind::Directory);
  EXPECT_EQ(platform::pathKind("files\\a.txt"), PathKind::File);  // '\' read as '/' on POSIX
  EXPECT_TRUE(platform::canListDirectory("."));
  EXPECT_TRUE(platform::canListDirectory("empty\\"));
}

TEST_F(PathKindTest, ListingTellsAnEmptyDirectoryFromNone) {
  const char sep = testing_support::kSep;
  // An empty directory and one with files are both listed, in any case.
  for (const std::string& dir : {at("Empty"), at("EMPTY") + sep, at("Files"), at("files") + "/"}) {
    int error = -1;
    EXPECT_TRUE(platform::canListDirectory(dir.c_str(), &error)) << dir;
    EXPECT_EQ(error, 0) << dir;
  }
  // A search finds nothing in the empty one, as in one that is not there.
  platform::DirSearch search;
  EXPECT_FALSE(search.findFirst((at("Empty") + sep + "*").c_str()));

  const struct {
    std::string path;
    std::vector<int> errors;
  } missing[] = {
      {at("Nothing"), {ENOENT}},
      {at("Nothing") + sep, {ENOENT}},
      {at("Nothing/sub"), {ENOENT}},
      // The OS may say either for a file: it is no directory, or none is there.
      {at("Files/a.txt"), {ENOTDIR, ENOENT}},
      {at("Files/a.txt") + sep, {ENOTDIR, ENOENT}},
      {"", {ENOENT}},
  };
  for (const auto& c : missing) {
    int error = 0;
    EXPECT_FALSE(platform::canListDirectory(c.path.c_str(), &error)) << c.path;
    EXPECT_NE(std::find(c.errors.begin(), c.errors.end(), error), c.errors.end()) << c.path << ": " << error;
    EXPECT_FALSE(platform::canListDirectory(c.path.c_str())) << c.path;
  }
  EXPECT_FALSE(platform::canListDirectory(nullptr));
}

// runAsUser: the body runs in a child with the user's rights and no
// others, its result comes back as the exit code, and the caller keeps its
// own rights. Only root can become another user; Windows has no such users.
TEST(RunAsUser, TheChildHasTheUsersRightsOnly) {
  platform::UserIds nobody;
  nobody.uid = nobody.gid = testing_support::kNobody;
  int error = 0;
  platform::UserIds self;
  if (!platform::currentUser(self)) {
    EXPECT_EQ(platform::runAsUser(
                  nobody, nullptr, [] { return 0; }, &error),
              -1);
    EXPECT_EQ(error, ENOSYS);
    return;
  }
  if (self.uid != 0) {
    EXPECT_EQ(platform::runAsUser(
                  nobody, nullptr, [] { return 0; }, &error),
              -1);
    EXPECT_EQ(error, EPERM);
    return;
  }
  testing_support::ScopedTempDir temp;
  const std::string secret = temp.file("secret.txt");
  testing_support::writeFile(secret, "root's\n");
  std::filesystem::permissions(temp.path(), std::filesystem::perms(0755));
  std::filesystem::permissions(secret, std::filesystem::perms(0600));
  // The child's findings as bits of its result.
  const int result = platform::runAsUser(
      nobody, nullptr,
      [&] {
        int bits = 0;
        platform::UserIds now;
        int refused = 0;
        if (platform::currentUser(now) && now.uid == nobody.uid && now.gid == nobody.gid) bits |= 1;
        if (!platform::mayOpen(secret.c_str(), false, &refused) && refused == EACCES) bits |= 2;
        return bits | 64;
      },
      &error);
  EXPECT_EQ(result, 64 | 3) << "1: the user's ids, 2: root's file refused (EACCES)";
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(platform::currentUser(self));
  EXPECT_EQ(self.uid, 0u);
  EXPECT_TRUE(platform::mayOpen(secret.c_str(), true));
  platform::Ownership found;
  ASSERT_TRUE(platform::ownership(secret.c_str(), found));
  EXPECT_EQ(found.owner.uid, 0u);
  EXPECT_EQ(found.mode, 0600u);
  std::string name;
  EXPECT_TRUE(platform::userName(0, name));
  EXPECT_EQ(name, "root");
}

// The system log: one line as syslog(3) sends it, to wherever the log
// daemon listens (here a socket of the test's), and never a wait: while the
// daemon takes nothing, lines are dropped, and the call returns at once.
TEST(SystemLog, SendsOneLineAndNeverWaits) {
  ScopedTempDir temp;
  testing_support::SystemLogListener listener(temp.file("log"));
  if (!listener.skipReason().empty()) {
    EXPECT_FALSE(platform::systemLog("quaymark-srif", "text", temp.file("log").c_str()));
    GTEST_SKIP() << listener.skipReason();
  }
  ASSERT_TRUE(platform::systemLog("quaymark-srif", "Can not open config /srv/fido/quaymark.cfg: Permission denied",
                                  listener.path().c_str()));
  const std::vector<std::string> lines = listener.received(2000);
  ASSERT_EQ(lines.size(), 1u);
  const std::string pid = std::to_string(platform::processId());
  EXPECT_TRUE(
      std::regex_match(lines[0], std::regex("<19>[A-Z][a-z][a-z] [ 1-3][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9] "
                                            "quaymark-srif\\[" +
                                            pid +
                                            "\\]: Can not open config /srv/fido/quaymark.cfg: "
                                            "Permission denied")))
      << lines[0];

  // Nobody reads: the socket's queue fills, and then each line is dropped
  // at once rather than waited for.
  const auto start = std::chrono::steady_clock::now();
  int sent = 0;
  while (sent < 100000 && platform::systemLog("quaymark", "filling", listener.path().c_str())) ++sent;
  EXPECT_LT(sent, 100000) << "the queue never filled";
  EXPECT_FALSE(platform::systemLog("quaymark", "dropped", listener.path().c_str()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

  // No daemon at all.
  EXPECT_FALSE(platform::systemLog("quaymark", "lost", temp.file("none").c_str()));
}

// Run as root, what the program creates in a directory of another user is
// that user's, and the name appears only once it is: a file by openFile in
// every mode that creates and by createFile, a directory by makeDirectory and
// createDirectory.
// A file that exists keeps its owner, and an exclusive create still fails
// on it.
TEST(RootCreates, NewFilesBelongToTheDirectorysOwner) {
  if (std::string why = testing_support::needRoot(); !why.empty()) GTEST_SKIP() << why;
  ScopedTempDir temp;
  const std::string dir = temp.file("site");
  makeDir(dir);
  testing_support::giveToNobody(dir);
  for (const Mode& mode : {kAppendText, kAppendReadText, kWriteBinary, kCreateBinary, kCreateText}) {
    const std::string path = dir + "/new-" + std::string(mode.name) + ".txt";
    std::FILE* f = openAs(path, mode);
    ASSERT_NE(f, nullptr) << mode.name;
    EXPECT_TRUE(platform::appendLine(f, "line\n", 5)) << mode.name;
    std::fclose(f);
    EXPECT_EQ(testing_support::ownerOf(path), testing_support::kNobody) << mode.name;
    EXPECT_EQ(readFile(path), "line\n") << mode.name;
  }
  // No temporary is left beside them.
  for (const std::string& name : testing_support::allNames(dir)) EXPECT_NE(name[0], '.') << name;

  writeFile(dir + "/roots.txt", "root's\n");
  testing_support::giveToRoot(dir + "/roots.txt");
  std::FILE* f = platform::openFile((dir + "/roots.txt").c_str(), Access::Append, Form::Text);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(platform::appendLine(f, "more\n", 5));
  std::fclose(f);
  EXPECT_EQ(testing_support::ownerOf(dir + "/roots.txt"), 0);
  EXPECT_EQ(readFile(dir + "/roots.txt"), "root's\nmore\n");
  EXPECT_EQ(platform::openFile((dir + "/roots.txt").c_str(), Access::CreateNew, Form::Binary), nullptr);
  EXPECT_EQ(platform::lastOpenError(), EEXIST);
  // In another case it is the same name.
  EXPECT_EQ(platform::openFile((dir + "/ROOTS.TXT").c_str(), Access::CreateNew, Form::Binary), nullptr);

  ASSERT_TRUE(platform::makeDirectory((dir + "/0000fffe.pnt").c_str()));
  EXPECT_EQ(testing_support::ownerOf(dir + "/0000fffe.pnt"), testing_support::kNobody);
  ASSERT_TRUE(platform::createDirectory((dir + "/made").c_str(), 0755));
  EXPECT_EQ(testing_support::ownerOf(dir + "/made"), testing_support::kNobody);
  std::FILE* made = platform::createFile((dir + "/made.cfg").c_str(), Form::Text, 0640);
  ASSERT_NE(made, nullptr);
  std::fclose(made);
  EXPECT_EQ(testing_support::ownerOf(dir + "/made.cfg"), testing_support::kNobody);

  // In root's own directory nothing changes.
  std::FILE* own = platform::openFile(temp.file("own.txt").c_str(), Access::Write, Form::Binary);
  ASSERT_NE(own, nullptr);
  std::fclose(own);
  EXPECT_EQ(testing_support::ownerOf(temp.file("own.txt")), 0);
}

// A directory's lock is held by one taker at a time, without waiting, and
// is free again once given back.
TEST(DirectoryLock, OneTakerAtATime) {
  ScopedTempDir temp;
  const std::string prefix = temp.path() + std::string(1, platform::kDirSeparator);
  {
    platform::DirectoryLock first;
    ASSERT_TRUE(first.tryLock(prefix));
    platform::DirectoryLock second;
    EXPECT_FALSE(second.tryLock(prefix));
  }
  platform::DirectoryLock again;
  EXPECT_TRUE(again.tryLock(prefix));
  platform::DirectoryLock missing;
  EXPECT_FALSE(missing.tryLock(temp.file("none") + std::string(1, platform::kDirSeparator)));
}

// Every name of a directory, dot names too.
TEST(DirectoryNames, EveryNameButDotAndDotDot) {
  ScopedTempDir temp;
  writeFile(temp.file("a.txt"), "a");
  writeFile(temp.file(".hidden"), "h");
  makeDir(temp.file("sub"));
  std::vector<std::string> names = platform::directoryNames(temp.path() + std::string(1, platform::kDirSeparator));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "a.txt", "sub"}));
  EXPECT_TRUE(platform::directoryNames(temp.file("none") + std::string(1, platform::kDirSeparator)).empty());
}

// An append that fails tells why.
TEST(AppendLine, AFailedAppendTellsWhy) {
  if (!fileExists("/dev/full")) GTEST_SKIP() << "no /dev/full on this host";
  std::FILE* full = platform::openFile("/dev/full", Access::Append, Form::Text);
  ASSERT_NE(full, nullptr);
  int error = 0;
  EXPECT_FALSE(platform::appendLine(full, "line\n", 5, &error));
  EXPECT_EQ(error, ENOSPC);
  std::fclose(full);
}

// The lock of a small shared state: made when missing, held by one open at
// a time (another waits for its bound and gives up), given back on close,
// and by a process that dies.
TEST(UpdateFile, OpenLockedHoldsOutEveryOtherOpen) {
  ScopedTempDir temp;
  const std::string path = temp.file(".state");
  platform::UpdateFile first;
  ASSERT_TRUE(first.openLocked(path.c_str(), 0));
  EXPECT_EQ(readFile(path), "");
  EXPECT_TRUE(first.writeAndSync(0, "abc", 3));
  platform::UpdateFile second;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(second.openLocked(path.c_str(), 200));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_FALSE(second.isOpen());
  EXPECT_TRUE(first.close());
  ASSERT_TRUE(second.openLocked(path.c_str(), 0));
  char buf[8] = {};
  EXPECT_EQ(second.readAt(0, buf, sizeof buf), 3u);
  EXPECT_EQ(std::string(buf, 3), "abc");
  EXPECT_TRUE(second.close());
  // Only a regular file.
  makeDir(temp.file("dir"));
  EXPECT_FALSE(first.openLocked(temp.file("dir").c_str(), 0));
  EXPECT_FALSE(first.openLocked(temp.file("missing/x").c_str(), 0));
}

// ---------------------------------------------------------------------------
// Putting a file in place whole

// Every name in dir, dot names (the temporaries) included, sorted.
std::vector<std::string> everyName(const std::string& dir) {
  std::vector<std::string> names = platform::directoryNames(dir + testing_support::kSep);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PutWholeFile, ReplacesOrCreatesAndLeavesNoTemporary) {
  ScopedTempDir temp;
  std::string path = temp.file("list.rsp");
  EXPECT_EQ(platform::putWholeFile(path, "first\n"), platform::PutResult::Placed);
  EXPECT_EQ(readFile(temp.file("list.rsp")), "first\n");
  EXPECT_EQ(platform::putWholeFile(path, "second\n"), platform::PutResult::Placed);
  EXPECT_EQ(readFile(temp.file("list.rsp")), "second\n");
  EXPECT_EQ(path, temp.file("list.rsp"));
  // Text lines end as the host's text files end them.
  platform::PutOptions text;
  text.form = Form::Text;
  EXPECT_EQ(platform::putWholeFile(path, "a\nb\n", text), platform::PutResult::Placed);
  EXPECT_EQ(readFile(temp.file("list.rsp")), testing_support::textLines("a\nb\n"));
  // An empty file is a file too.
  EXPECT_EQ(platform::putWholeFile(path, ""), platform::PutResult::Placed);
  EXPECT_EQ(readFile(temp.file("list.rsp")), "");
  EXPECT_EQ(everyName(temp.path()), std::vector<std::string>{"list.rsp"});
}

TEST(PutWholeFile, WithoutReplacingTakesTheNextFreeNameOrNone) {
  ScopedTempDir temp;
  writeFile(temp.file("1.msg"), "one");
  writeFile(temp.file("2.MSG"), "two");
  platform::PutOptions put;
  put.placing = platform::Placing::NoReplace;
  std::string path = temp.file("1.msg");
  EXPECT_EQ(platform::putWholeFile(path, "new", put), platform::PutResult::Taken);
  int number = 1;
  put.nextName = [&](std::string& next) {
    next = temp.file(std::to_string(++number) + ".msg");
    return number < 5;
  };
  // 2.msg is taken in another case.
  EXPECT_EQ(platform::putWholeFile(path, "new", put), platform::PutResult::Placed);
  EXPECT_EQ(path, temp.file("3.msg"));
  EXPECT_EQ(readFile(temp.file("3.msg")), "new");
  EXPECT_EQ(readFile(temp.file("1.msg")), "one");
  EXPECT_EQ(readFile(temp.file("2.MSG")), "two");
  number = 1;
  put.nextName = [&](std::string& next) {
    next = temp.file(std::to_string(++number) + ".msg");
    return number < 3;
  };
  path = temp.file("1.msg");
  EXPECT_EQ(platform::putWholeFile(path, "more", put), platform::PutResult::Taken);
  EXPECT_EQ(everyName(temp.path()), (std::vector<std::string>{"1.msg", "2.MSG", "3.msg"}));
}

// The check just before the file is put in place sees it whole on disk,
// and a no leaves everything as it was.
TEST(PutWholeFile, AWithdrawnFileLeavesEverythingAsItWas) {
  ScopedTempDir temp;
  writeFile(temp.file("node.flo"), "old\n");
  platform::PutOptions put;
  bool asked = false;
  put.stillWanted = [&] {
    asked = true;
    std::vector<std::string> names = everyName(temp.path());
    EXPECT_EQ(names.size(), 2u);  // the old file and the whole new one
    for (const std::string& name : names) {
      if (name != "node.flo") {
        EXPECT_EQ(readFile(temp.file(name)), "new\n");
      }
    }
    return false;
  };
  std::string path = temp.file("node.flo");
  EXPECT_EQ(platform::putWholeFile(path, "new\n", put), platform::PutResult::Withdrawn);
  EXPECT_TRUE(asked);
  EXPECT_EQ(readFile(temp.file("node.flo")), "old\n");
  EXPECT_EQ(everyName(temp.path()), std::vector<std::string>{"node.flo"});
}

// The open of the temporary may be the caller's (the message writer's seam):
// it is asked for a hidden name in the file's directory; when it fails,
// nothing is left.
TEST(PutWholeFile, TheCallersOpenAndItsFailure) {
  ScopedTempDir temp;
  static std::string opened;
  platform::PutOptions put;
  put.open = [](const char* tempPath) {
    opened = tempPath;
    return static_cast<std::FILE*>(nullptr);
  };
  std::string path = temp.file("1.msg");
  EXPECT_EQ(platform::putWholeFile(path, "x", put), platform::PutResult::Failed);
  ASSERT_GT(opened.size(), temp.path().size() + 1);
  EXPECT_EQ(opened.substr(0, temp.path().size() + 1), temp.path() + testing_support::kSep);
  EXPECT_TRUE(platform::isTempName(opened.substr(temp.path().size() + 1).c_str())) << opened;
  EXPECT_TRUE(everyName(temp.path()).empty());
  // A directory that is not there takes nothing.
  std::string missing = temp.file("nodir/1.msg");
  EXPECT_EQ(platform::putWholeFile(missing, "x"), platform::PutResult::Failed);
  EXPECT_TRUE(everyName(temp.path()).empty());
}

// Files put in place together: each whole under its name, in their order,
// and never one of them under its name before every one is whole on disk;
// a name that the files before it took moves the next one on.
TEST(PutWholeFiles, EveryFileIsWholeOnDiskBeforeTheFirstIsPlaced) {
  ScopedTempDir temp;
  writeFile(temp.file("2.msg"), "taken");
  writeFile(temp.file("list.rsp"), "old\n");
  int number = 0;
  std::vector<platform::WholeFile> files(4);
  for (int i = 0; i < 3; ++i) {
    files[i].path = temp.file("0.msg");
    files[i].contents = "message " + std::to_string(i);
    files[i].nameWhenPlaced = true;
    files[i].options.placing = platform::Placing::NoReplace;
    files[i].options.nextName = [&](std::string& next) {
      next = temp.file(std::to_string(++number) + ".msg");
      return true;
    };
    // Asked of each just before it is placed: by then every file is whole
    // under its temporary, and those before it are in place.
    files[i].options.stillWanted = [&temp, i] {
      int whole = 0;
      for (const std::string& name : everyName(temp.path())) {
        if (name[0] == '.' && readFile(temp.file(name)).find("message ") == 0) ++whole;
      }
      EXPECT_EQ(whole, 3 - i) << "file " << i;
      return true;
    };
  }
  files[3].path = temp.file("list.rsp");
  files[3].contents = "new\n";
  bool firstAsked = false;
  platform::putWholeFiles(files, [&] {
    // The files are written, none synced or placed yet.
    firstAsked = true;
    EXPECT_EQ(everyName(temp.path()).size(), 6u);
    EXPECT_EQ(readFile(temp.file("list.rsp")), "old\n");
    return true;
  });
  EXPECT_TRUE(firstAsked);
  for (const platform::WholeFile& f : files) EXPECT_EQ(f.result, platform::PutResult::Placed) << f.path;
  EXPECT_EQ(files[0].path, temp.file("1.msg"));
  EXPECT_EQ(files[1].path, temp.file("3.msg"));
  EXPECT_EQ(files[2].path, temp.file("4.msg"));
  EXPECT_EQ(readFile(temp.file("1.msg")), "message 0");
  EXPECT_EQ(readFile(temp.file("2.msg")), "taken");
  EXPECT_EQ(readFile(temp.file("4.msg")), "message 2");
  EXPECT_EQ(readFile(temp.file("list.rsp")), "new\n");
  EXPECT_EQ(everyName(temp.path()), (std::vector<std::string>{"1.msg", "2.msg", "3.msg", "4.msg", "list.rsp"}));
}

// What must be durable first fails: none of the files is placed, and no
// temporary stays; more files than are open at once go in groups, in order.
TEST(PutWholeFiles, NothingIsPlacedWhenWhatGoesFirstFailsAndGroupsKeepTheOrder) {
  ScopedTempDir temp;
  std::vector<platform::WholeFile> files(3);
  for (std::size_t i = 0; i < files.size(); ++i) files[i].path = temp.file("f" + std::to_string(i));
  platform::putWholeFiles(files, [] { return false; });
  for (const platform::WholeFile& f : files) EXPECT_EQ(f.result, platform::PutResult::Failed);
  EXPECT_TRUE(everyName(temp.path()).empty());

  files.assign(platform::kWholeFilesAtOnce * 2 + 1, platform::WholeFile());
  int number = 0;
  int asked = 0;
  for (platform::WholeFile& f : files) {
    f.path = temp.file("0.msg");
    f.contents = std::to_string(&f - files.data());
    f.nameWhenPlaced = true;
    f.options.placing = platform::Placing::NoReplace;
    f.options.syncDirectory = false;
    f.options.nextName = [&](std::string& next) {
      next = temp.file(std::to_string(++number) + ".msg");
      return true;
    };
  }
  platform::putWholeFiles(files, [&] { return ++asked > 0; });
  EXPECT_EQ(asked, 1);
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(files[i].result, platform::PutResult::Placed);
    EXPECT_EQ(readFile(temp.file(std::to_string(i + 1) + ".msg")), std::to_string(i));
  }
  EXPECT_EQ(everyName(temp.path()).size(), files.size());
}

// A lock given back while the file stays open: another takes it at once,
// and the first can still sync what it wrote.
TEST(UpdateFile, UnlockLetsAnotherInWhileTheFileStaysOpen) {
  ScopedTempDir temp;
  const std::string path = temp.file(".state");
  platform::UpdateFile first;
  ASSERT_TRUE(first.openLocked(path.c_str(), 0));
  EXPECT_TRUE(first.write(0, "abc", 3));
  EXPECT_TRUE(first.unlock());
  first.startWriteBack();
  platform::UpdateFile second;
  ASSERT_TRUE(second.openLocked(path.c_str(), 0));
  char buf[8] = {};
  EXPECT_EQ(second.readAt(0, buf, sizeof buf), 3u);
  EXPECT_EQ(std::string(buf, 3), "abc");
  EXPECT_TRUE(first.sync());
  EXPECT_TRUE(first.close());
  EXPECT_TRUE(second.close());
  EXPECT_FALSE(first.unlock());
  EXPECT_FALSE(first.sync());
}

// A pattern of '*' and a tail without wildcards is matched as a tail; it
// must find exactly what the general matcher finds.
TEST(Search, TailPatternsMatchAsTheGeneralMatcherDoes) {
  const char* patterns[] = {"*.msg", "*.MSG", "*", "*a", "*.m", "*msg", "*.msg.msg", "*1.msg"};
  const char* names[] = {"1.msg", "1.MSG", "7.Msg", "msg", ".msg",   "1.msg.msg", "a.msgx",
                         "1.ms",  "a",     "A",     "",    "11.msg", "x1.msg",    "1.mSg "};
  for (const char* pattern : patterns) {
    platform::shared::NamePattern p;
    p.assign(pattern);
    EXPECT_TRUE(p.tailOnly) << pattern;
    for (const char* name : names) {
      EXPECT_EQ(p.matches(name), platform::shared::wildMatch(pattern, name)) << pattern << " " << name;
    }
  }
  for (const char* general : {"*.*", "*?", "a*", "*.m?g", "?*"}) {
    platform::shared::NamePattern p;
    p.assign(general);
    EXPECT_FALSE(p.tailOnly) << general;
  }
}

// A search's hit opens as its path would: the file the search found, for
// update or for reading, and nothing once it is gone or without a hit; a
// path with backslashes opens as the same file.
TEST(UpdateFile, OpensTheHitOfASearch) {
  ScopedTempDir temp;
  writeFile(temp.file("net/1.msg"), "first");
  writeFile(temp.file("net/2.msg"), "second");
  platform::DirSearch search;
  ASSERT_TRUE(search.findFirst((temp.file("net") + "/*.msg").c_str()));
  platform::UpdateFile f;
  char buf[16] = {};
  const std::string prefix = temp.file("net") + "/";
  ASSERT_TRUE(f.openHit(search, prefix));
  EXPECT_EQ(std::string(buf, f.readAt(0, buf, sizeof buf)), "first");
  ASSERT_TRUE(search.findNext());
  ASSERT_TRUE(f.openHit(search, prefix, false));
  EXPECT_EQ(std::string(buf, f.readAt(0, buf, sizeof buf)), "second");
  f.close();
  ASSERT_EQ(std::remove(temp.file("net/2.msg").c_str()), 0);
  EXPECT_FALSE(f.openHit(search, prefix));
  // Without a hit there is nothing to open.
  platform::DirSearch none;
  EXPECT_FALSE(none.findFirst((temp.file("net") + "/*.zip").c_str()));
  EXPECT_FALSE(f.openHit(none, prefix));
  std::string backslashed = temp.file("net/1.msg");
  if (!platform::kWindowsHost) std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  ASSERT_TRUE(f.open(backslashed.c_str()));
  EXPECT_EQ(std::string(buf, f.readAt(0, buf, sizeof buf)), "first");
  EXPECT_TRUE(f.close());
}

// Each pattern of a batch finds what a search for it finds first (the
// contract of the hold list's lookups), whether found as written at once
// or looked for in other cases at the end, in the order added; a twin in
// case, a link, a directory under the name and a directory in another case
// take part. A directory with many names missing as written is read,
// one with a few probed: both give the same.
TEST(FileLookups, EachFindsWhatASearchFindsFirst) {
  ScopedTempDir temp;
  writeFile(temp.file("area/README.TXT"), "upper!");
  writeFile(temp.file("area/nodelist.zip"), std::string(85, 'z'));
  writeFile(temp.file("area/Mixed.Arj"), "mm");
  writeFile(temp.file("area/sub/x"), "");
  writeFile(temp.file("area/A1"), "a");
  if (!platform::kWindowsHost) {
    writeFile(temp.file("area/readme.txt"), "lower");
    testing_support::makeSymlink(temp.file("area/nodelist.zip"), temp.file("area/LINKED.ZIP"));
  }
  for (int i = 0; i < 40; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "big/longname%02d.zip", i);
    writeFile(temp.file(name), std::string(static_cast<std::size_t>(i), 'b'));
  }
  std::vector<std::string> patterns = {
      "area/README.TXT", "area/Readme.Txt",  "area/NODELIST.ZIP", "AREA/nodelist.zip",
      "area/mixed.arj",  "area/MISSING.ZIP", "area/sub",          "area/SUB",
      "area/*.zip",      "area/a1",          "area/linked.zip",   "area\\README.TXT",
      "area/.hidden",    "nowhere/A.ZIP",    "area/NODELIST.ZIP", "big/LONGNAME07.ZIP"};
  for (int i = 0; i < 40; i += 3) {
    char name[32];
    std::snprintf(name, sizeof name, "big/LongName%02d.ZIP", i);
    patterns.push_back(name);
  }
  // The batch first, so that no search has read a directory before it.
  platform::FileLookups lookups;
  for (const std::string& pattern : patterns) lookups.add(temp.file(pattern).c_str());
  lookups.finish();
  std::vector<Hit> expected;
  for (const std::string& pattern : patterns) {
    const std::vector<Hit> found = hits(temp.file(pattern));
    expected.push_back(found.empty() ? Hit{"", 0} : found.front());
  }
  ASSERT_EQ(lookups.count(), patterns.size());
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    EXPECT_EQ(lookups.found(i), !expected[i].name.empty()) << patterns[i];
    EXPECT_EQ(lookups.name(i), expected[i].name) << patterns[i];
    EXPECT_EQ(lookups.size(i), expected[i].size) << patterns[i];
  }
  EXPECT_EQ(std::string(lookups.name(2)), "nodelist.zip");
  EXPECT_EQ(lookups.size(2), 85);
  EXPECT_FALSE(lookups.found(5));
}

// The durable write in steps, and a handle that moves: several files
// written, their write-back started, then each synced, hold what was
// written; a moved handle is the same open file, and the old one is closed.
TEST(UpdateFile, WritesInStepsAndMovesItsHandle) {
  ScopedTempDir temp;
  std::vector<platform::UpdateFile> files;
  for (int i = 0; i < 3; ++i) {
    const std::string path = temp.file(std::to_string(i) + ".msg");
    writeFile(path, "old header " + std::to_string(i));
    platform::UpdateFile f;
    ASSERT_TRUE(f.open(path.c_str()));
    EXPECT_TRUE(f.write(0, "NEW", 3));
    files.push_back(std::move(f));
    EXPECT_FALSE(f.isOpen());
  }
  for (platform::UpdateFile& f : files) f.startWriteBack();
  for (platform::UpdateFile& f : files) EXPECT_TRUE(f.sync());
  for (int i = 0; i < 3; ++i) {
    char buf[32] = {};
    EXPECT_EQ(std::string(buf, files[static_cast<std::size_t>(i)].readAt(0, buf, sizeof buf)),
              "NEW header " + std::to_string(i));
  }
  platform::UpdateFile moved;
  moved = std::move(files[0]);
  EXPECT_TRUE(moved.isOpen());
  EXPECT_FALSE(files[0].isOpen());
  EXPECT_FALSE(files[0].sync());
  EXPECT_TRUE(moved.stillNamed(temp.file("0.msg").c_str()));
  for (platform::UpdateFile& f : files) EXPECT_TRUE(f.close());
  EXPECT_TRUE(moved.close());
  EXPECT_EQ(readFile(temp.file("2.msg")), "NEW header 2");
}

}  // namespace
}  // namespace platform_test
