#include "msgbase/writer.h"

#include <gtest/gtest.h>
#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "msgbase/message.h"
#include "msgbase/msgid.h"
#include "msgbase/reader.h"
#include "platform/platform.h"
#include "tests/support/faults.h"
#include "tests/support/message_bytes.h"
#include "tests/support/support.h"

namespace {

using testing_support::addr;
using testing_support::bytes;
using testing_support::compareWritten;
using testing_support::fileExists;
using testing_support::fixed;
using testing_support::kSep;
using testing_support::listDir;
using testing_support::makeDir;
using testing_support::readFile;
using testing_support::ScopedTempDir;
using testing_support::writeFile;
using testing_support::WrittenMessage;

// The dateTime field as the C library formats the local time t.
std::string dateField(std::time_t t) {
  std::tm tm;
#if defined(_WIN32)
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%d %b %y  %H:%M:%S", &tm);
  return fixed(text, 20);
}

// The moments a message may have been written in, and what its directory
// had given out before: nothing (fresh), or last.
struct Window {
  std::time_t before;
  std::time_t after;
  bool fresh = true;
  std::uint32_t last = 0;
};

Window startWindow() { return Window{std::time(nullptr), 0}; }

// The profile's time-based serial of the moment t.
std::uint32_t timeSerial(std::time_t t) {
  const std::uint64_t now = static_cast<std::uint64_t>(t);
  return kDosProfile ? static_cast<std::uint32_t>(now) : static_cast<std::uint32_t>(now << 8);
}

// The serial that the writer may give a message written in w: in a fresh
// directory the time-based value of a moment of w; otherwise the one after
// the last, or, where the message may take it, a time-based value.
bool serialFits(std::uint32_t serial, const Window& w, bool mayTakeTime = true) {
  bool timeBased = false;
  for (std::time_t t = w.before; t <= w.after; ++t) timeBased = timeBased || serial == timeSerial(t);
  if (w.fresh) return timeBased;
  return serial == w.last + 1 || (mayTakeTime && timeBased);
}

// Compares a written message with what the format gives for its inputs,
// byte by byte; the date must be the local time of the call and the serial
// the one the profile gives.
void expectMessage(const std::string& actual, const WrittenMessage& expected, const Window& w) {
  std::string date, serial;
  ASSERT_EQ(compareWritten(actual, expected, &date, &serial), "");
  bool dateOk = false;
  for (std::time_t t = w.before; t <= w.after; ++t) {
    dateOk = dateOk || fixed(date, hdr::dateTimeSize) == dateField(t);
  }
  EXPECT_TRUE(dateOk) << "dateTime field: " << date;
  const std::uint32_t value = static_cast<std::uint32_t>(std::strtoul(serial.c_str(), nullptr, 16));
  EXPECT_TRUE(serialFits(value, w)) << "serial: " << serial;
  EXPECT_EQ(value, msgidSerial);
}

struct Golden {
  const char* name;
  const char* to;
  const char* from;
  FidoAddress dest;
  FidoAddress orig;
  const char* subject;
  const char* reply;
  std::uint16_t attribute;
  std::uint16_t flags;
  std::uint16_t cost;
  const char* pid;
  const char* body;

  // What the writer must make of these arguments.
  WrittenMessage expected() const {
    WrittenMessage m;
    m.toName = to ? to : "";
    m.fromName = from ? from : "";
    m.dest = dest;
    m.orig = orig;
    m.subject = subject ? subject : "";
    m.reply = reply ? reply : "";
    m.attribute = attribute;
    m.flags = flags;
    m.cost = cost;
    if (pid) m.productId = pid;
    if (body) m.body = body;
    return m;
  }
};

const Golden kGoldens[] = {
    // A file attach to a point, as the send command writes it.
    {"attach to a point", "SysOp", "Quaymark", addr(2, 463, 68, 3), addr(2, 463, 10, 0), "/files/nodelist.zip",
     nullptr, 0x0190, 0, 0, "Quaymark 1.1", ""},
    // From a point, with FLAGS, REPLY, an empty PID, a cost and a body.
    {"from a point", "Sysop", "Point Five", addr(1, 234, 5, 0), addr(2, 463, 10, 5), "hello", "1:234/5 0badcafe",
     0x0101, 0x0005, 0x1234, "", "Line one\rLine two\r"},
    // FLAGS 0x8000: the 16-bit profile has no name for bit 15.
    {"FLAGS 0x8000", "SysOp", "Quaymark", addr(2, 5020, 1, 0), addr(2, 5020, 2, 0), "x", nullptr, 0, 0x8000, 0,
     "Quaymark", ""},
    {"FLAGS 0x0301", "SysOp", "Quaymark", addr(2, 5020, 1, 0), addr(2, 5020, 2, 0), "x", nullptr, 0, 0x0301, 0,
     "Quaymark", ""},
    // Names cut to 35 characters and the subject to 71; an empty reply, no
    // PID and a null body: the text ends with the CR of the MSGID line.
    {"cut fields", "1234567890123456789012345678901234567890", "abcdefghijabcdefghijabcdefghijabcde",
     addr(2, 463, 68, 0), addr(2, 463, 10, 0),
     "0123456789012345678901234567890123456789012345678901234567890123456789"
     "012345678901234567890123456789",
     "", 0, 0, 0, nullptr, nullptr},
    {"fields at their limits", nullptr, "abcdefghijabcdefghijabcdefghijabcdef", addr(2, 463, 68, 0),
     addr(2, 463, 10, 0), "01234567890123456789012345678901234567890123456789012345678901234567890", nullptr, 0, 0,
     0, "Q", nullptr},
};

NewMessage messageOf(const Golden& c, const std::string& dir) {
  NewMessage m;
  m.dir = dir.c_str();
  m.toName = c.to;
  m.fromName = c.from;
  m.dest = c.dest;
  m.orig = c.orig;
  m.subject = c.subject;
  m.reply = c.reply;
  m.attribute = c.attribute;
  m.flags = c.flags;
  m.cost = c.cost;
  m.productId = c.pid;
  m.body = c.body;
  return m;
}

TEST(WriteMessage, GoldenMessages) {
  for (const Golden& c : kGoldens) {
    SCOPED_TRACE(c.name);
    ScopedTempDir d;
    msgidSerial = 0;
    Window w = startWindow();
    const char* path = writeMessage(messageOf(c, d.path()), openMessageFile);
    w.after = std::time(nullptr);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path), d.file("1.msg"));
    expectMessage(readFile(d.file("1.msg")), c.expected(), w);
    EXPECT_EQ(listDir(d.path()), std::vector<std::string>{"1.msg"});
  }
}

// A file attach from 2:463/10 to 2:463/68; numbering as a request passes it.
NewMessage simpleMessage(const std::string& dir, const char* subject = "file.zip") {
  NewMessage m;
  m.dir = dir.c_str();
  m.toName = "SysOp";
  m.fromName = "Quaymark";
  m.dest = addr(2, 463, 68, 0);
  m.orig = addr(2, 463, 10, 0);
  m.subject = subject;
  m.attribute = 0x0190;
  m.productId = "Quaymark";
  m.body = "";
  return m;
}

const char* writeSimple(const std::string& dir, MessageOpenFn open = openMessageFile,
                        const char* subject = "file.zip", MessageNumbering* numbering = nullptr) {
  return writeMessage(simpleMessage(dir, subject), open, numbering);
}

// The eight hex digits behind the MSGID address of a written message.
std::uint32_t writtenSerial(const std::string& message) {
  std::size_t at = message.find("\x01MSGID: 2:463/10 ");
  if (at == std::string::npos) return 0;
  return static_cast<std::uint32_t>(std::strtoul(message.substr(at + 17, 8).c_str(), nullptr, 16));
}

struct NumberingCase {
  std::vector<std::string> files;
  const char* created;  // null: no message can be numbered
};

TEST(WriteMessage, NumbersAboveTheHighest) {
  const NumberingCase cases[] = {
      {{}, "1.msg"},
      {{"1.msg", "7.MSG"}, "8.msg"},
      {{"12abc.msg", "3.msg"}, "13.msg"},
      {{"readme.msg"}, "1.msg"},
      {{"-5.msg"}, "1.msg"},
      {{"+4.msg", " 9.msg"}, "10.msg"},
      {{"5.Msg", "2.msg"}, "6.msg"},
      // Hidden names, other extensions and directories do not count.
      {{"2.msg", "40.txt", ".50.msg", "60.msg/x"}, "3.msg"},
      // A number beyond 32 bits is no number; the highest possible one
      // leaves none to take.
      {{"99999999999.msg", "5.msg"}, "6.msg"},
      {{"2147483647.msg"}, nullptr},
  };
  for (const NumberingCase& c : cases) {
    SCOPED_TRACE(c.files.empty() ? std::string("empty") : c.files[0]);
    ScopedTempDir d;
    for (const std::string& f : c.files) writeFile(d.file(f), "old " + f);
    const char* path = writeSimple(d.path());
    if (!c.created) {
      EXPECT_EQ(path, nullptr);
    } else {
      ASSERT_NE(path, nullptr);
      EXPECT_EQ(std::string(path), d.file(c.created));
      EXPECT_TRUE(fileExists(d.file(c.created)));
    }
    for (const std::string& f : c.files) EXPECT_EQ(readFile(d.file(f)), "old " + f);
  }
}

// The scan for the highest number also removes what killed runs left: the
// temporaries of the writer's form unchanged for an hour, and nothing else.
TEST(WriteMessage, ScanRemovesStaleTemporariesOnly) {
  ScopedTempDir d;
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(2);
  for (const char* name : {".4711-1-000000001", ".4711-2-000000002", ".lock", "3.msg", ".9-9-9.msg"}) {
    writeFile(d.file(name), "x");
    std::filesystem::last_write_time(d.file(name), old);
  }
  writeFile(d.file(".4712-1-000000003"), "a writer at work");
  const char* path = writeSimple(d.path());
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::string(path), d.file("4.msg"));
  EXPECT_EQ(listDir(d.path()),
            (std::vector<std::string>{".4712-1-000000003", ".9-9-9.msg", ".lock", "3.msg", "4.msg"}));
}

TEST(WriteMessage, DirectoryWithOrWithoutItsSeparator) {
  ScopedTempDir d;
  makeDir(d.file("net"));
  const char* path = writeSimple(d.file("net"));
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::string(path), d.file("net/1.msg"));
  path = writeSimple(d.file("net") + "/");
  ASSERT_NE(path, nullptr);
  // On Windows a '/' still gets a '\\' behind it.
  EXPECT_EQ(std::string(path), d.file("net") + (platform::kWindowsHost ? "/\\" : "/") + "2.msg");
  // A DOS-style separator stays in the returned path and names the same
  // directory on this host.
  path = writeSimple(d.file("net") + "\\");
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::string(path), d.file("net") + "\\3.msg");
  EXPECT_EQ(listDir(d.file("net")), (std::vector<std::string>{"1.msg", "2.msg", "3.msg"}));
}

TEST(WriteMessage, NoDirectoryNoMessage) {
  NewMessage noDir;
  noDir.toName = "a";
  noDir.fromName = "b";
  noDir.dest = addr(1, 2, 3, 0);
  noDir.orig = addr(1, 2, 4, 0);
  noDir.subject = "s";
  noDir.productId = "p";
  noDir.body = "";
  EXPECT_EQ(writeMessage(noDir, openMessageFile), nullptr);
  ScopedTempDir d;
  EXPECT_EQ(writeSimple(d.file("missing")), nullptr);
  EXPECT_TRUE(listDir(d.path()).empty());
}

TEST(WriteMessage, OneRunNumbersAndSerialsConsecutively) {
  ScopedTempDir d;
  writeFile(d.file("41.msg"), "old");
  msgidSerial = 0;
  Window w = startWindow();
  const char* first = writeSimple(d.path());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(std::string(first), d.file("42.msg"));
  const char* second = writeSimple(d.path());
  w.after = std::time(nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(std::string(second), d.file("43.msg"));
  std::uint32_t s1 = writtenSerial(readFile(d.file("42.msg")));
  std::uint32_t s2 = writtenSerial(readFile(d.file("43.msg")));
  EXPECT_TRUE(serialFits(s1, w)) << std::hex << s1;
  // The next serial, or in the 16-bit profile the time where it is ahead.
  w.fresh = false;
  w.last = s1;
  EXPECT_TRUE(serialFits(s2, w, kDosProfile)) << std::hex << s2;
  EXPECT_NE(s2, s1);
  EXPECT_EQ(msgidSerial, s2);
}

// A run scans the directory once: its later messages follow the one it
// linked last, and still never take a number that exists, in any case.
TEST(WriteMessage, LaterMessagesOfARunFollowTheLastOne) {
  ScopedTempDir d;
  writeFile(d.file("5.msg"), "old");
  MessageNumbering numbering;
  ASSERT_NE(writeSimple(d.path(), openMessageFile, "file.zip", &numbering), nullptr);  // 6.msg
  writeFile(d.file("7.MSG"), "foreign");                                               // taken since the scan
  writeFile(d.file("90.msg"), "foreign");                                              // above: no gap is filled
  const char* path = writeSimple(d.path(), openMessageFile, "file.zip", &numbering);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::string(path), d.file("8.msg"));
  EXPECT_EQ(readFile(d.file("7.MSG")), "foreign");
  EXPECT_EQ(listDir(d.path()), (std::vector<std::string>{"5.msg", "6.msg", "7.MSG", "8.msg", "90.msg"}));
}

// The numbering belongs to whoever passes it: a fresh one (or none) scans
// the directory again, so a number freed meanwhile is taken again; the same
// one goes on after the message it linked last.
TEST(WriteMessage, NumberingBelongsToItsRequest) {
  ScopedTempDir d;
  MessageNumbering first;
  const char* path = writeSimple(d.path(), openMessageFile, "file.zip", &first);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::string(path), d.file("1.msg"));
  ASSERT_TRUE(platform::removeFile(d.file("1.msg").c_str()));

  MessageNumbering fresh;
  path = writeSimple(d.path(), openMessageFile, "file.zip", &fresh);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::string(path), d.file("1.msg"));
  ASSERT_TRUE(platform::removeFile(d.file("1.msg").c_str()));

  path = writeSimple(d.path(), openMessageFile, "file.zip", nullptr);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::string(path), d.file("1.msg"));
  ASSERT_TRUE(platform::removeFile(d.file("1.msg").c_str()));

  path = writeSimple(d.path(), openMessageFile, "file.zip", &first);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::string(path), d.file("2.msg"));
  EXPECT_EQ(listDir(d.path()), std::vector<std::string>{"2.msg"});
}

// A numbering kept for one directory does not carry over to another.
TEST(WriteMessage, NumberingFollowsItsDirectory) {
  ScopedTempDir d;
  makeDir(d.file("a"));
  makeDir(d.file("b"));
  writeFile(d.file("b/30.msg"), "old");
  MessageNumbering numbering;
  ASSERT_NE(writeSimple(d.file("a"), openMessageFile, "file.zip", &numbering), nullptr);
  const char* path = writeSimple(d.file("b"), openMessageFile, "file.zip", &numbering);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::string(path), d.file("b") + platform::kDirSeparator + "31.msg");
  path = writeSimple(d.file("a"), openMessageFile, "file.zip", &numbering);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::string(path), d.file("a") + platform::kDirSeparator + "2.msg");
}

// The directory's state goes on from where other runs left it: a last
// serial ahead of the time (after a burst of messages) is followed, the
// time-based value behind it being taken already.
TEST(WriteMessage, SerialsFollowTheDirectorysState) {
  ScopedTempDir d;
  MsgidState state;
  state.fresh = false;
  state.last = timeSerial(std::time(nullptr)) + 1000;
  state.checkpoints = {MsgidCheckpoint{static_cast<std::uint32_t>(std::time(nullptr) / 86400), state.last - 10}};
  writeFile(d.file(kMsgidStateName), encodeMsgidSlot(state, 7));
  msgidSerial = 0;
  ASSERT_NE(writeSimple(d.path()), nullptr);
  ASSERT_NE(writeSimple(d.path()), nullptr);
  EXPECT_EQ(writtenSerial(readFile(d.file("1.msg"))), state.last + 1);
  EXPECT_EQ(writtenSerial(readFile(d.file("2.msg"))), state.last + 2);
  // The state holds the last one given, in the slot after the one read.
  MsgidState after;
  std::uint32_t sequence = 0;
  int slot = -1;
  ASSERT_EQ(decodeMsgidFile(readFile(d.file(kMsgidStateName)), after, sequence, slot), MsgidFile::Read);
  EXPECT_EQ(after.last, state.last + 2);
  EXPECT_EQ(sequence, 9u);
  EXPECT_EQ(slot, 0);
}

// A damaged state, or one that cannot be written, makes no message: a
// serial that might come again is never written.
TEST(WriteMessage, NoMessageWithoutTheState) {
  ScopedTempDir d;
  writeFile(d.file(kMsgidStateName), std::string(2 * kMsgidSlotSize, 'x'));
  EXPECT_EQ(writeSimple(d.path()), nullptr);
  EXPECT_EQ(listDir(d.path()), std::vector<std::string>{});
  EXPECT_EQ(readFile(d.file(kMsgidStateName)), std::string(2 * kMsgidSlotSize, 'x'));
  // A directory in place of the state file.
  ASSERT_TRUE(platform::removeFile(d.file(kMsgidStateName).c_str()));
  makeDir(d.file(kMsgidStateName));
  EXPECT_EQ(writeSimple(d.path()), nullptr);
  EXPECT_EQ(listDir(d.path()), std::vector<std::string>{});
}

// Open functions for the fault and race cases. They see the writer's
// temporary path; their settings live here because an open function is a
// plain function pointer.
std::string gLastPath;
std::string gLastMode;
std::string gTakeDir;
int gTakeCount = 0;

std::FILE* openRefusing(const char* path, const char* mode) {
  gLastPath = path;
  gLastMode = mode;
  return nullptr;
}

// Another program takes numbers 1..gTakeCount between the scan and the link.
std::FILE* openAfterTaking(const char* path, const char* mode) {
  for (int i = 1; i <= gTakeCount; ++i) {
    writeFile(gTakeDir + "/" + std::to_string(i) + ".msg", "foreign " + std::to_string(i));
  }
  return openMessageFile(path, mode);
}

// The temporary file vanishes while it is written: the link cannot work.
std::FILE* openThenUnlink(const char* path, const char* mode) {
#if defined(_WIN32)
  // An open file is deleted only when it was opened to allow it, and its
  // name then stays until the last handle is closed, taken by a pending
  // deletion that no move can carry.
  const HANDLE h = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(h), 0);
  std::FILE* f = fd < 0 ? nullptr : _fdopen(fd, mode);
  if (!f) {
    CloseHandle(h);
    return nullptr;
  }
  DeleteFileA(path);
  return f;
#else
  std::FILE* f = openMessageFile(path, mode);
  if (f) unlink(path);
  return f;
#endif
}

TEST(WriteMessage, OpenFailureLeavesNothing) {
  ScopedTempDir d;
  EXPECT_EQ(writeSimple(d.path(), openRefusing), nullptr);
  EXPECT_EQ(gLastMode, "wb");
  // The message is opened under a hidden name in the netmail directory.
  ASSERT_GT(gLastPath.size(), d.path().size() + 2);
  EXPECT_EQ(gLastPath.substr(0, d.path().size() + 1), d.path() + platform::kDirSeparator);
  EXPECT_EQ(gLastPath[d.path().size() + 1], '.');
  EXPECT_TRUE(listDir(d.path()).empty());
}

TEST(WriteMessage, NumberTakenSinceTheScanIsSkipped) {
  for (int take : {1, 3}) {
    SCOPED_TRACE(take);
    ScopedTempDir d;
    gTakeDir = d.path();
    gTakeCount = take;
    const char* path = writeSimple(d.path(), openAfterTaking);
    ASSERT_NE(path, nullptr);
    const std::string name = std::to_string(take + 1) + ".msg";
    EXPECT_EQ(std::string(path), d.file(name));
    EXPECT_NE(readFile(d.file(name)).find("\x01PID: Quaymark\r"), std::string::npos);
    for (int i = 1; i <= take; ++i) {
      EXPECT_EQ(readFile(d.file(std::to_string(i) + ".msg")), "foreign " + std::to_string(i));
    }
    EXPECT_EQ(listDir(d.path()).size(), static_cast<std::size_t>(take + 1));
  }
}

TEST(WriteMessage, GivesUpAfterBoundedTries) {
  ScopedTempDir d;
  gTakeDir = d.path();
  gTakeCount = kNumberTries;
  EXPECT_EQ(writeSimple(d.path(), openAfterTaking), nullptr);
  EXPECT_EQ(listDir(d.path()).size(), static_cast<std::size_t>(kNumberTries));
  EXPECT_EQ(readFile(d.file("1.msg")), "foreign 1");
  EXPECT_EQ(readFile(d.file(std::to_string(kNumberTries) + ".msg")), "foreign " + std::to_string(kNumberTries));
}

TEST(WriteMessage, FailedLinkGivesNull) {
  ScopedTempDir d;
  EXPECT_EQ(writeSimple(d.path(), openThenUnlink), nullptr);
  EXPECT_TRUE(listDir(d.path()).empty());
}

// A stream onto the real temporary file that fails after gBudget bytes, or
// when it is closed, as a full disk would.
std::size_t gBudget = 0;
bool gFailClose = false;
bool gBuffered = false;

std::FILE* openFaulty(const char* path, const char* mode) {
  std::FILE* real = openMessageFile(path, mode);
  if (!real) return nullptr;
  std::FILE* stream = testing_support::failingStream(real, mode, gBudget, gFailClose);
  if (stream && !gBuffered) setvbuf(stream, nullptr, _IONBF, 0);
  return stream;
}

const char* writeWithBody(const std::string& dir, MessageOpenFn open) {
  NewMessage m = simpleMessage(dir, "/files/nodelist.zip");
  m.dest = addr(2, 463, 68, 3);
  m.orig = addr(2, 463, 10, 5);
  m.reply = "1:1/1 12345678";
  m.flags = 0x0005;
  m.body = "A body of some length, so that a write can fail inside it.\r";
  return writeMessage(m, open);
}

TEST(WriteMessage, EveryFailedWriteLeavesNothing) {
  if (std::string why = testing_support::needFailingStreams(); !why.empty()) GTEST_SKIP() << why;
  ScopedTempDir whole;
  ASSERT_NE(writeWithBody(whole.path(), openMessageFile), nullptr);
  const std::string message = readFile(whole.file("1.msg"));
  ASSERT_GT(message.size(), kHeaderSize + 100u);

  // Fails in the header, in each kludge line and in the body: unbuffered,
  // each write meets the failure; buffered, the flush does.
  gFailClose = false;
  for (bool buffered : {false, true}) {
    gBuffered = buffered;
    for (std::size_t budget = 0; budget < message.size(); ++budget) {
      SCOPED_TRACE(std::to_string(budget) + (buffered ? " buffered" : " unbuffered"));
      ScopedTempDir d;
      gBudget = budget;
      EXPECT_EQ(writeWithBody(d.path(), openFaulty), nullptr);
      EXPECT_TRUE(listDir(d.path()).empty());
    }
  }
}

TEST(WriteMessage, FailedCloseLeavesNothing) {
  if (std::string why = testing_support::needFailingStreams(); !why.empty()) GTEST_SKIP() << why;
  ScopedTempDir d;
  gBuffered = false;
  gBudget = 1 << 20;
  gFailClose = true;
  EXPECT_EQ(writeWithBody(d.path(), openFaulty), nullptr);
  EXPECT_TRUE(listDir(d.path()).empty());
  gFailClose = false;
}

TEST(WriteMessage, SoundStreamThroughTheSeamWorks) {
  if (std::string why = testing_support::needFailingStreams(); !why.empty()) GTEST_SKIP() << why;
  // The same stream without a fault gives the whole message: the fault
  // cases above fail for their fault, not for the stream.
  ScopedTempDir d, plain;
  gBuffered = false;
  gBudget = 1 << 20;
  gFailClose = false;
  const char* path = writeWithBody(d.path(), openFaulty);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(listDir(d.path()), std::vector<std::string>{"1.msg"});
  ASSERT_NE(writeWithBody(plain.path(), openMessageFile), nullptr);
  EXPECT_EQ(readFile(d.file("1.msg")).size(), readFile(plain.file("1.msg")).size());
}

TEST(WriteMessage, PathLengthOfTheProfile) {
  ScopedTempDir d;
  if (kDosProfile) {
    // The 16-bit path buffer holds 79 characters and the NUL.
    const std::size_t base = d.path().size() + 1;  // with its '/'
    if (base + 1 + 6 + 1 > 79) GTEST_SKIP() << "temporary directory too long";
    const std::string fits = d.file(std::string(79 - base - 6, 'a'));  // + "/1.msg"
    makeDir(fits);
    const char* path = writeSimple(fits);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path).size(), 79u);
    const std::string tooLong = d.file(std::string(80 - base - 6, 'b'));
    makeDir(tooLong);
    EXPECT_EQ(writeSimple(tooLong), nullptr);
    EXPECT_TRUE(listDir(tooLong).empty());
    // 9.msg fits, the next number's name would not.
    const std::string nearFull = d.file(std::string(79 - base - 6, 'c'));
    writeFile(nearFull + "/8.msg", "old");
    ASSERT_NE(writeSimple(nearFull), nullptr);
    EXPECT_EQ(writeSimple(nearFull), nullptr);
    EXPECT_EQ(listDir(nearFull), (std::vector<std::string>{"8.msg", "9.msg"}));
  } else {
    // No fixed buffer: a path of more than 260 characters works, where the
    // host allows one; the ANSI functions of Windows stop at 259, and the
    // temporary name needs room too.
    const std::size_t parts = platform::kWindowsHost ? (230 - d.path().size() - 2) / 2 : 150;
    ASSERT_GT(parts, 40u) << "temporary directory too long";
    const std::string deep = d.file(std::string(parts, 'a')) + kSep + std::string(parts, 'b');
    makeDir(deep);
    const char* path = writeSimple(deep);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path), deep + kSep + "1.msg");
    EXPECT_TRUE(fileExists(deep + kSep + "1.msg"));
  }
}

constexpr int kEachWriter = 25;

// One writer of ConcurrentWritersLoseNothing: kEachWriter messages into dir.
int writeMessages(const std::string& dir, int writer) {
  int failures = 0;
  MessageNumbering numbering;
  for (int m = 0; m < kEachWriter; ++m) {
    std::string subject = "writer " + std::to_string(writer) + " message " + std::to_string(m);
    if (!writeSimple(dir, openMessageFile, subject.c_str(), &numbering)) ++failures;
  }
  return failures == 0 ? 0 : 1;
}

#if defined(_WIN32)
// Windows has no fork: each writer is this test binary again, running only
// the test below, told its directory and number in the environment.
using Writer = HANDLE;

TEST(WriteMessage, ConcurrentWriterChild) {
  const char* dir = std::getenv("QM_WRITER_DIR");
  const char* writer = std::getenv("QM_WRITER_NO");
  if (!dir || !writer) GTEST_SKIP() << "runs only as a writer of ConcurrentWritersLoseNothing";
  EXPECT_EQ(writeMessages(dir, std::atoi(writer)), 0);
}

Writer startWriter(const std::string& dir, int writer) {
  char exe[4096];
  const DWORD n = GetModuleFileNameA(nullptr, exe, sizeof exe);
  if (n == 0 || n >= sizeof exe) return nullptr;
  std::string command = std::string("\"") + exe + "\" --gtest_filter=WriteMessage.ConcurrentWriterChild";
  SetEnvironmentVariableA("QM_WRITER_DIR", dir.c_str());
  SetEnvironmentVariableA("QM_WRITER_NO", std::to_string(writer).c_str());
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  const BOOL started =
      CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  SetEnvironmentVariableA("QM_WRITER_DIR", nullptr);
  SetEnvironmentVariableA("QM_WRITER_NO", nullptr);
  if (!started) return nullptr;
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

// True, with its exit status, once the writer has ended.
bool writerEnded(Writer w, int& status) {
  if (WaitForSingleObject(w, 0) != WAIT_OBJECT_0) return false;
  DWORD code = 128;
  GetExitCodeProcess(w, &code);
  CloseHandle(w);
  status = static_cast<int>(code);
  return true;
}
#else
using Writer = pid_t;

Writer startWriter(const std::string& dir, int writer) {
  const pid_t pid = fork();
  if (pid == 0) _exit(writeMessages(dir, writer));
  return pid < 0 ? 0 : pid;
}

bool writerEnded(Writer w, int& status) {
  int st = 0;
  if (waitpid(w, &st, WNOHANG) != w) return false;
  status = WIFEXITED(st) ? WEXITSTATUS(st) : 128;
  return true;
}
#endif

// Several processes write into one directory at once while this one scans
// it: every message arrives whole under its own number, none is lost, and
// the scan never sees a partial one.
TEST(WriteMessage, ConcurrentWritersLoseNothing) {
  ScopedTempDir d;
  constexpr int kWriters = 6;
  constexpr int kEach = kEachWriter;
  std::vector<Writer> children;
  for (int w = 0; w < kWriters; ++w) {
    const Writer child = startWriter(d.path(), w);
    ASSERT_TRUE(child) << "writer " << w;
    children.push_back(child);
  }

  const std::string tail = bytes("\x01PID: Quaymark\r\0");
  int scans = 0;
  int partial = 0;
  std::size_t running = children.size();
  std::vector<int> status(children.size(), -1);
  while (running > 0) {
    ++scans;
    platform::DirSearch search;
    std::string pattern = d.path() + "/*.msg";
    for (bool hit = search.findFirst(pattern.c_str()); hit; hit = search.findNext()) {
      std::string m = readFile(d.file(search.name()));
      // Every message seen is whole: its PID line and the final NUL.
      if (m.size() < kHeaderSize + tail.size() || m.compare(m.size() - tail.size(), tail.size(), tail) != 0) {
        ++partial;
      }
    }
    for (std::size_t i = 0; i < children.size(); ++i) {
      if (status[i] != -1) continue;
      if (writerEnded(children[i], status[i])) --running;
    }
  }
  for (int st : status) EXPECT_EQ(st, 0);
  EXPECT_GT(scans, 0);
  EXPECT_EQ(partial, 0);

  // Numbers 1..N, each message intact, each subject exactly once, and no
  // MSGID serial twice.
  std::vector<std::string> names = listDir(d.path());
  ASSERT_EQ(names.size(), static_cast<std::size_t>(kWriters * kEach));
  std::set<std::string> subjects;
  std::set<std::uint32_t> serials;
  for (int n = 1; n <= kWriters * kEach; ++n) {
    const std::string path = d.file(std::to_string(n) + ".msg");
    ASSERT_TRUE(fileExists(path)) << path;
    char subject[kSubjectBufferSize];
    MessageReadout read;
    read.subject = subject;
    ASSERT_EQ(readMessage(path.c_str(), read, openMessageFile, 2), kReadOk);
    subjects.insert(subject);
    EXPECT_NE(readFile(path).find("\x01PID: Quaymark\r"), std::string::npos);
    EXPECT_TRUE(serials.insert(writtenSerial(readFile(path))).second) << path;
  }
  EXPECT_EQ(subjects.size(), static_cast<std::size_t>(kWriters * kEach));
  EXPECT_EQ(serials.size(), static_cast<std::size_t>(kWriters * kEach));
}

// The messages of a request written together: numbered in their order
// after the highest, their serials taken at once; one whose open fails
// takes no number and leaves nothing, and the ones after it close up.
int gOpens = 0;
std::FILE* openRefusingSecond(const char* path, const char* mode) {
  return ++gOpens == 2 ? nullptr : openMessageFile(path, mode);
}

TEST(WriteMessages, NumberedInOrderAndAFailedOneTakesNoNumber) {
  ScopedTempDir d;
  writeFile(d.file("4.msg"), "old");
  std::vector<NewMessage> messages;
  for (const char* subject : {"a.zip", "b.zip", "c.zip", "d.zip"})
    messages.push_back(simpleMessage(d.path(), subject));
  gOpens = 0;
  MessageNumbering numbering;
  std::vector<std::string> paths;
  writeMessages(messages, openRefusingSecond, &numbering, paths);
  EXPECT_EQ(paths, (std::vector<std::string>{d.file("5.msg"), "", d.file("6.msg"), d.file("7.msg")}));
  EXPECT_EQ(listDir(d.path()), (std::vector<std::string>{"4.msg", "5.msg", "6.msg", "7.msg"}));
  const char* subjects[] = {"a.zip", "c.zip", "d.zip"};
  std::uint32_t serials[3];
  for (int i = 0; i < 3; ++i) {
    const std::string m = readFile(d.file(std::to_string(5 + i) + ".msg"));
    EXPECT_EQ(std::string(m.c_str() + 72), subjects[i]);
    serials[i] = writtenSerial(m);
  }
  // The refused one's serial is not given again.
  EXPECT_EQ(serials[1], serials[0] + 2);
  EXPECT_EQ(serials[2], serials[0] + 3);
  // A later message of the request follows the last one, and its serial.
  EXPECT_STREQ(writeSimple(d.path(), openMessageFile, "e.zip", &numbering), d.file("8.msg").c_str());
  EXPECT_EQ(writtenSerial(readFile(d.file("8.msg"))), serials[0] + 4);
}

}  // namespace
