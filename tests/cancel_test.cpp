// The cancel command end to end: the built program run on a site whose
// netmail directory holds message files made byte by byte here.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/profile.h"
#include "msgbase/message.h"
#include "tests/support/faults.h"
#include "tests/support/message_bytes.h"
#include "tests/support/support.h"

namespace {

using testing_support::dosPath;
using testing_support::fileExists;
using testing_support::fixed;
using testing_support::readFile;
using testing_support::RunResult;
using testing_support::Site;
using testing_support::textLines;
using testing_support::writeFile;

const char kConfig[] =
    "Address 2:463/10\n"
    "NetMail netmail\n"
    "Log quaymark.log\n"
    "Node 2:463/68 Secret -\n";

const char kIntl[] = "\x01INTL 2:463/68 2:463/10\r";

// A waiting file attach with a body, as another program of the site may
// have left it.
struct Message : testing_support::WaitingAttach {
  explicit Message(std::string s) {
    subject = std::move(s);
    body = "Files for you.\r";
  }
};

class CancelTest : public ::testing::Test {
 protected:
  void SetUp() override { site.config(kConfig); }

  std::string msgPath(const std::string& name) const { return site.file("netmail/" + name); }
  void put(const std::string& name, const Message& m) const { writeFile(msgPath(name), m.bytes()); }
  std::string stored(const std::string& name) const { return readFile(msgPath(name)); }

  RunResult cancel(const std::string& request) const {
    return site.run({"c", "answer.txt", "2:463/68", "secret", request});
  }
  std::string answer() const { return readFile(site.file("answer.txt")); }
  // The command's log lines: everything behind the admission's line.
  std::string commandLog() const {
    const std::string log = readFile(site.file("quaymark.log"));
    const std::string mark = textLines("+ Node 2:463/68\n");
    const std::size_t at = log.find(mark);
    return at == std::string::npos ? "<no admission in log>" : log.substr(at + mark.size());
  }
  // lines with '\n' as the host writes them.
  void expectLines(const RunResult& r, const std::string& lines) const {
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(answer(), textLines(lines));
    EXPECT_EQ(commandLog(), textLines(lines));
  }

  Site site;
};

TEST_F(CancelTest, StarCancelsEveryFileOfTheCallerAndNothingElse) {
  const std::string fullPath = site.file("files/A.ZIP");
  writeFile(fullPath, "a");
  for (const char* f : {"C:/FILES/B.ZIP", "C:/FILES/C.TXT", "C:/FILES/D.ZIP"})
    writeFile(site.file(dosPath(f)), "x");

  Message one{fullPath};
  Message two{dosPath("C:\\FILES\\B.ZIP C:\\FILES\\C.TXT")};
  Message ten{dosPath("C:\\FILES\\D.ZIP")};
  Message point{dosPath("C:\\FILES\\B.ZIP")};
  point.kludges = std::string(kIntl) + "\x01TOPT 1\r";
  Message otherNode{dosPath("C:\\FILES\\B.ZIP")};
  otherNode.destNode = 69;
  otherNode.kludges = "\x01INTL 2:463/69 2:463/10\r";
  Message otherZone{dosPath("C:\\FILES\\B.ZIP")};
  otherZone.kludges = "\x01INTL 1:463/68 2:463/10\r";
  Message noFil{dosPath("C:\\FILES\\B.ZIP")};
  noFil.attribute = 0x0181;
  put("1.msg", one);
  put("2.msg", two);
  put("10.msg", ten);
  put("3.msg", point);
  put("4.msg", otherNode);
  put("5.msg", otherZone);
  put("6.msg", noFil);

  const RunResult r = cancel("*");
  // Numbered names come in the order of their numbers: 10.msg last.
  expectLines(r, "File " + fullPath + " cancelled\n" +
                     dosPath("File C:\\FILES\\B.ZIP cancelled\n"
                             "File C:\\FILES\\C.TXT cancelled\n"
                             "File C:\\FILES\\D.ZIP cancelled\n"));
  for (Message* m : {&one, &two, &ten}) m->attribute = 0x0181;
  EXPECT_EQ(stored("1.msg"), one.bytes());
  EXPECT_EQ(stored("2.msg"), two.bytes());
  EXPECT_EQ(stored("10.msg"), ten.bytes());
  EXPECT_EQ(stored("3.msg"), point.bytes());
  EXPECT_EQ(stored("4.msg"), otherNode.bytes());
  EXPECT_EQ(stored("5.msg"), otherZone.bytes());
  EXPECT_EQ(stored("6.msg"), noFil.bytes());
  // No KFS or TFS: the files stay on disk.
  EXPECT_TRUE(fileExists(fullPath));
  for (const char* f : {"C:/FILES/B.ZIP", "C:/FILES/C.TXT", "C:/FILES/D.ZIP"})
    EXPECT_TRUE(fileExists(site.file(dosPath(f)))) << f;
}

std::string field(const std::string& bytes) { return fixed(bytes, hdr::subjectSize); }

TEST_F(CancelTest, OneMessageCases) {
  const std::string noWildcard = "No files for wildcard \"";
  struct Case {
    const char* what;
    std::string subject;    // the old subject field
    std::string flagsLine;  // kludge line behind INTL, or empty
    std::string request;
    std::string lines;     // answer, and the log behind the admission
    std::string newField;  // all 72 bytes of the rewritten subject
    std::uint16_t newAttribute;
    std::vector<std::string> deleted, kept;  // files below the site
  } cases[] = {
      {"one of two, DOS paths",
       "C:\\FILES\\A.ZIP C:\\FILES\\B.ZIP",
       "",
       "A.ZIP",
       "File C:\\FILES\\A.ZIP cancelled\n",
       field(std::string("C:\\FILES\\B.ZIP\0C:\\FILES\\B.ZIP", 29)),
       0x0191,
       {},
       {"C:/FILES/A.ZIP", "C:/FILES/B.ZIP"}},
      {"one of two, POSIX paths, KFS",
       "files/a.zip files/b.zip",
       "\x01"
       "FLAGS KFS\r",
       "b.ZIP",
       "File files/b.zip cancelled\n",
       field(std::string("files/a.zip\0files/b.zip", 23)),
       0x0191,
       {"files/b.zip"},
       {"files/a.zip"}},
      {"KFS deletes the file",
       "C:\\FILES\\A.ZIP",
       "\x01"
       "FLAGS KFS\r",
       "*.zip",
       "File C:\\FILES\\A.ZIP cancelled\n",
       field("C:\\FILES\\A.ZIP"),
       0x0181,
       {"C:/FILES/A.ZIP"},
       {}},
      {"TFS deletes the file",
       "C:\\FILES\\A.ZIP",
       "\x01"
       "FLAGS DIR TFS\r",
       "*",
       "File C:\\FILES\\A.ZIP cancelled\n",
       field("C:\\FILES\\A.ZIP"),
       0x0181,
       {"C:/FILES/A.ZIP"},
       {}},
      {"KFS with the file already gone",
       "C:\\FILES\\GONE.ZIP",
       "\x01"
       "FLAGS KFS\r",
       "*",
       "File C:\\FILES\\GONE.ZIP cancelled\n",
       field("C:\\FILES\\GONE.ZIP"),
       0x0181,
       {},
       {}},
      {"other flags keep the file",
       "C:\\FILES\\A.ZIP",
       "\x01"
       "FLAGS DIR IMM\r",
       "*",
       "File C:\\FILES\\A.ZIP cancelled\n",
       field("C:\\FILES\\A.ZIP"),
       0x0181,
       {},
       {"C:/FILES/A.ZIP"}},
      {"KFS deletes only the matched one",
       "C:\\FILES\\A.ZIP C:\\FILES\\B.TXT",
       "\x01"
       "FLAGS KFS\r",
       "*.ZIP",
       "File C:\\FILES\\A.ZIP cancelled\n",
       field(std::string("C:\\FILES\\B.TXT\0C:\\FILES\\B.TXT", 29)),
       0x0191,
       {"C:/FILES/A.ZIP"},
       {"C:/FILES/B.TXT"}},
      {"a pattern with a directory cancels by name",
       "C:\\FILES\\A.ZIP",
       "",
       "D:\\OTHER\\*.ZIP",
       "File C:\\FILES\\A.ZIP cancelled\n",
       field("C:\\FILES\\A.ZIP"),
       0x0181,
       {},
       {"C:/FILES/A.ZIP"}},
      {"matching ignores case",
       "C:\\FILES\\README.TXT",
       "",
       "readme.txt",
       "File C:\\FILES\\README.TXT cancelled\n",
       field("C:\\FILES\\README.TXT"),
       0x0181,
       {},
       {}},
      {"no word: FIL goes without a line",
       " \t ",
       "\x01"
       "FLAGS KFS\r",
       "*",
       noWildcard + "*\"\n",
       field(" \t "),
       0x0181,
       {},
       {}},
      {"no match: single blanks on rewrite",
       "C:\\FILES\\A.ZIP \t  C:\\FILES\\B.ZIP",
       "",
       "X.ZIP",
       noWildcard + "X.ZIP\"\n",
       field(std::string("C:\\FILES\\A.ZIP C:\\FILES\\B.ZIP\0IP", 32)),
       0x0191,
       {},
       {"C:/FILES/A.ZIP", "C:/FILES/B.ZIP"}},
      {"bytes behind the NUL keep their values",
       std::string("C:\\F\\A C:\\F\\B\0\x01\x02XYZ", 19),
       "",
       "a",
       "File C:\\F\\A cancelled\n",
       field(std::string("C:\\F\\B\0C:\\F\\B\0\x01\x02XYZ", 19)),
       0x0191,
       {},
       {}},
      {"four names, star: the fourth stays attached",
       "C:\\F\\1 C:\\F\\2 C:\\F\\3 C:\\F\\4",
       "\x01"
       "FLAGS KFS\r",
       "*",
       "File C:\\F\\1 cancelled\nFile C:\\F\\2 cancelled\nFile C:\\F\\3 cancelled\n",
       field(std::string("C:\\F\\4\0C:\\F\\2 C:\\F\\3 C:\\F\\4", 27)),
       0x0191,
       {"C:/F/1", "C:/F/2", "C:/F/3"},
       {"C:/F/4"}},
      {"four names, the fourth is not read",
       "C:\\F\\1  C:\\F\\2 C:\\F\\3   C:\\F\\4",
       "",
       "4",
       noWildcard + "4\"\n",
       field(std::string("C:\\F\\1 C:\\F\\2 C:\\F\\3 C:\\F\\4\0\\4", 30)),
       0x0191,
       {},
       {"C:/F/4"}},
      {"four names, the second cancelled",
       "C:\\F\\1 C:\\F\\2 C:\\F\\3 C:\\F\\4",
       "",
       "2",
       "File C:\\F\\2 cancelled\n",
       field(std::string("C:\\F\\1 C:\\F\\3 C:\\F\\4\0C:\\F\\4", 27)),
       0x0191,
       {},
       {}},
      {"a full field without NUL",
       std::string(30, 'A') + " " + std::string(30, 'B') + " " + std::string(10, 'C'),
       "",
       "X",
       noWildcard + "X\"\n",
       std::string(30, 'A') + " " + std::string(30, 'B') + " " + std::string(10, 'C'),
       0x0191,
       {},
       {}},
  };
  // The DOS paths name places in the site on every host.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& f : c.deleted) writeFile(site.file(dosPath(f)), "data");
    for (const auto& f : c.kept) writeFile(site.file(dosPath(f)), "data");
    std::remove(site.file("answer.txt").c_str());
    std::remove(site.file("quaymark.log").c_str());
    Message m{dosPath(c.subject)};
    m.kludges = kIntl + c.flagsLine;
    put("1.msg", m);

    expectLines(cancel(c.request), dosPath(c.lines));
    Message expected = m;
    expected.subject = dosPath(c.newField);
    expected.attribute = c.newAttribute;
    EXPECT_EQ(stored("1.msg"), expected.bytes());
    for (const auto& f : c.deleted) EXPECT_FALSE(fileExists(site.file(dosPath(f)))) << f;
    for (const auto& f : c.kept) EXPECT_TRUE(fileExists(site.file(dosPath(f)))) << f;
  }
}

TEST_F(CancelTest, OnlyTheHeaderIsWritten) {
  // A long text behind the header, kludges after the reader's 4000 bytes
  // and bytes after the terminating NUL: all stay as they were.
  Message m{dosPath("C:\\FILES\\A.ZIP C:\\FILES\\B.ZIP")};
  m.body = std::string(5000, 'x') +
           "\x01"
           "FLAGS KFS\r";
  std::string bytes = m.bytes() + std::string("after the end\0\xFF", 15);
  writeFile(msgPath("7.msg"), bytes);

  expectLines(cancel("b.zip"), dosPath("File C:\\FILES\\B.ZIP cancelled\n"));
  const std::string after = stored("7.msg");
  ASSERT_EQ(after.size(), bytes.size());
  std::string header = bytes.substr(0, kHeaderSize);
  header.replace(hdr::subject + 14, 1, 1, '\0');  // "C:\FILES\A.ZIP" ends where the blank stood
  EXPECT_EQ(after.substr(0, kHeaderSize), header);
  EXPECT_EQ(after.substr(kHeaderSize), bytes.substr(kHeaderSize));
}

// A selected message whose header comes out as it was is left alone, so a
// change that another program made meanwhile is not overwritten; one whose
// subject had double blanks is written back with single ones.
TEST_F(CancelTest, HeaderThatComesOutUnchangedIsNotRewritten) {
  put("1.msg", Message{"C:\\FILES\\A.ZIP C:\\FILES\\B.ZIP"});
  put("2.msg", Message{"C:\\FILES\\A.ZIP  C:\\FILES\\B.ZIP"});
  namespace fs = std::filesystem;
  // A time of whole seconds, which every file system stores as it is.
  const fs::file_time_type old(std::chrono::duration_cast<std::chrono::seconds>(
      (fs::file_time_type::clock::now() - std::chrono::hours(24 * 400)).time_since_epoch()));
  fs::last_write_time(msgPath("1.msg"), old);
  fs::last_write_time(msgPath("2.msg"), old);

  expectLines(cancel("*.ARJ"), "No files for wildcard \"*.ARJ\"\n");
  EXPECT_EQ(fs::last_write_time(msgPath("1.msg")), old);
  EXPECT_NE(fs::last_write_time(msgPath("2.msg")), old);
  EXPECT_EQ(stored("2.msg").substr(hdr::subject, 30), std::string("C:\\FILES\\A.ZIP C:\\FILES\\B.ZIP\0B", 30));
}

TEST_F(CancelTest, FilOnlyOnTheFlagsLine) {
  // The 32-bit reader takes FIL from the FLAGS line; the 16-bit one knows
  // only DIR to HUB there, so such a message is never selected.
  Message m{dosPath("C:\\FILES\\A.ZIP")};
  m.attribute = 0x0181;
  m.kludges = std::string(kIntl) +
              "\x01"
              "FLAGS FIL KFS\r";
  put("1.msg", m);
  const std::string file = site.file(dosPath("C:/FILES/A.ZIP"));
  writeFile(file, "data");

  const RunResult r = cancel("*");
  if (kDosProfile) {
    expectLines(r, "No files for wildcard \"*\"\n");
    EXPECT_TRUE(fileExists(file));
  } else {
    expectLines(r, dosPath("File C:\\FILES\\A.ZIP cancelled\n"));
    EXPECT_FALSE(fileExists(file));
  }
  // The header had no FIL bit to clear: it is written back unchanged.
  EXPECT_EQ(stored("1.msg"), m.bytes());
}

TEST_F(CancelTest, NoMatchQuotesTheRequestAsSent) {
  put("1.msg", Message{"C:\\FILES\\A.ZIP"});
  expectLines(cancel("C:\\FILES\\*.ARJ"), "No files for wildcard \"C:\\FILES\\*.ARJ\"\n");
  EXPECT_EQ(stored("1.msg"), Message{"C:\\FILES\\A.ZIP"}.bytes());
}

TEST_F(CancelTest, EmptyOrMissingNetmailDirectory) {
  expectLines(cancel("*"), "No files for wildcard \"*\"\n");
  std::remove(site.file("answer.txt").c_str());
  std::remove(site.file("quaymark.log").c_str());
  site.config("Address 2:463/10\nNetMail nowhere\nLog quaymark.log\nNode 2:463/68 Secret -\n");
  expectLines(cancel("*"), "No files for wildcard \"*\"\n");
}

TEST_F(CancelTest, MessageThatCannotBeUpdatedIsPassedOver) {
  const Message locked{"C:\\FILES\\A.ZIP"};
  const Message open{"C:\\FILES\\B.ZIP"};
  put("1.msg", locked);
  put("2.msg", open);
  // Immutable stops even root from opening it for writing; on Windows the
  // read-only attribute does.
  testing_support::ScopedImmutable guard(msgPath("1.msg"));
  if (!guard.skipReason().empty()) GTEST_SKIP() << guard.skipReason();

  expectLines(cancel("*"), "File C:\\FILES\\B.ZIP cancelled\n");
  EXPECT_EQ(stored("1.msg"), locked.bytes());
  Message expected = open;
  expected.attribute = 0x0181;
  EXPECT_EQ(stored("2.msg"), expected.bytes());
}

}  // namespace

namespace {

// More messages than the cancel makes durable in one batch: each is written
// back and told in scan order, across the batches, and a file killed after
// sending goes once its message no longer names it.
TEST_F(CancelTest, ManyMessagesAreWrittenBackAndToldInOrder) {
  constexpr int kMessages = 150;
  std::string lines;
  std::vector<Message> expected;
  for (int i = 1; i <= kMessages; ++i) {
    const std::string file = "f/" + std::to_string(i) + ".ZIP";
    writeFile(site.file(file), "x");
    // Every third keeps a second name, every fifth is killed after sending.
    Message m{file + (i % 3 == 0 ? " f/KEEP.TXT" : "")};
    if (i % 5 == 0)
      m.kludges = std::string(kIntl) +
                  "\x01"
                  "FLAGS KFS\r";
    put(std::to_string(i) + ".msg", m);
    lines += "File " + file + " cancelled\n";
    if (i % 3 == 0) {
      m.subject = "f/KEEP.TXT";
    } else {
      m.attribute = 0x0181;
    }
    expected.push_back(m);
  }
  expectLines(cancel("*.ZIP"), lines);
  for (int i = 1; i <= kMessages; ++i) {
    Message want = expected[static_cast<std::size_t>(i - 1)];
    const std::string got = stored(std::to_string(i) + ".msg");
    if (i % 3 == 0) {
      // The rebuilt subject ends in a NUL; the old bytes behind it stay.
      EXPECT_EQ(got.substr(hdr::subject, 11), std::string("f/KEEP.TXT\0", 11)) << i;
      EXPECT_EQ(got.substr(hdr::attribute, 2), want.bytes().substr(hdr::attribute, 2)) << i;
    } else {
      EXPECT_EQ(got, want.bytes()) << i;
    }
    EXPECT_EQ(fileExists(site.file("f/" + std::to_string(i) + ".ZIP")), i % 5 != 0) << i;
  }
}

}  // namespace
