/*
 * Checks that a stored message reads back correctly, whether its bytes were laid out by hand or
 * came from writeMessage. The hand-made cases sit in a table: the text of a row goes behind a
 * fixed header into a scratch file, is read through Outputs and is compared field by field.
 * Outputs holds recognisable leftovers before a read, so the failure tests can see that nothing
 * was written, and the success tests that an absent kludge really gives an empty or zero result.
 * Expected attribute and flags words are chosen by kDosProfile, so the same tests serve both
 * profiles. The last test goes the full circle from a NewMessage through the writer and back.
 */
#include "msgbase/reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "msgbase/message.h"
#include "msgbase/writer.h"
#include "tests/support/message_bytes.h"
#include "tests/support/support.h"

namespace {

using testing_support::addr;
using testing_support::bytes;
using testing_support::HeaderBytes;
using testing_support::makeDir;
using testing_support::readFile;
using testing_support::ScopedTempDir;
using testing_support::writeFile;

// Prints the point even when it is 0, so "2:463/10.0" here is the address that a MSGID line
// carries as "2:463/10". Comparing texts rather than fields makes a failed expectation show the
// whole address.
std::string show(const FidoAddress& a) {
  return std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node) + "." +
         std::to_string(a.point);
}

// The header of a message from another program: a cost and reserved bytes
// that the reader must not look at.
HeaderBytes foreignHeader() {
  // Net and node are not set here: the 463/68 and 463/10 that the tests expect are what
  // HeaderBytes starts with. FieldsAndHeaderCopy overrides them.
  HeaderBytes h;
  h.fromUserName = "Sender";
  h.toUserName = "Receiver";
  h.subject = "/files/a.zip";
  h.cost = 0x4242;
  h.reserved = std::string(hdr::reservedSize, '\x55');
  h.attribute = 0x0190;
  return h;
}

// The buffers have exactly the sizes that the reader promises to respect, 50 for MSGID and 100 for
// PID among them, so the longest value kept is 49 or 99 characters and its NUL.
struct Outputs {
  unsigned char header[kHeaderSize];
  char to[hdr::toUserNameSize + 1];
  char from[hdr::fromUserNameSize + 1];
  char subject[hdr::subjectSize + 1];
  char msgid[50];
  char pid[100];
  FidoAddress dest = addr(9, 9, 9, 9);
  FidoAddress orig = addr(9, 9, 9, 9);
  std::uint16_t attribute = 0xAAAA;
  std::uint16_t flags = 0xAAAA;

  // The sentinels differ from what a successful read gives: an absent MSGID must turn "untouched"
  // into "", and an absent FLAGS line must turn 0xAAAA into 0.
  Outputs() {
    std::memset(header, 0xEE, sizeof header);
    std::strcpy(to, "untouched");
    std::strcpy(from, "untouched");
    std::strcpy(subject, "untouched");
    std::strcpy(msgid, "untouched");
    std::strcpy(pid, "untouched");
  }
  // Runs readMessage on this object's buffers. The text outputs are written in place through
  // pointers, while addresses and words live by value in MessageReadout and have to be carried in
  // and out by hand.
  int read(const std::string& path, std::int16_t defaultZone = 2, MessageOpenFn open = openMessageFile) {
    MessageReadout out;
    out.header = header;
    out.toName = to;
    out.fromName = from;
    out.subject = subject;
    out.msgid = msgid;
    out.pid = pid;
    // The sentinels go in as well: with the defaults of MessageReadout left here, a failed read
    // would bring back those instead of 9:9/9.9 and 0xAAAA, and expectUntouched would fail.
    out.dest = dest;
    out.orig = orig;
    out.attribute = attribute;
    out.flags = flags;
    const int result = readMessage(path.c_str(), out, open, defaultZone);
    // Copied back whatever the result, so that a value written during a failed read is noticed
    // too.
    dest = out.dest;
    orig = out.orig;
    attribute = out.attribute;
    flags = out.flags;
    return result;
  }
  // Holds only for an object whose reads have all failed, since one success replaces the
  // sentinels. Of the header copy, the first byte stands for the rest.
  void expectUntouched() const {
    EXPECT_EQ(show(dest), "9:9/9.9");
    EXPECT_EQ(show(orig), "9:9/9.9");
    EXPECT_EQ(attribute, 0xAAAA);
    EXPECT_EQ(flags, 0xAAAA);
    EXPECT_STREQ(to, "untouched");
    EXPECT_STREQ(from, "untouched");
    EXPECT_STREQ(subject, "untouched");
    EXPECT_STREQ(msgid, "untouched");
    EXPECT_STREQ(pid, "untouched");
    EXPECT_EQ(header[0], 0xEE);
  }
};

// Kludge lines from other programs, read with foreignHeader().
struct ForeignCase {
  const char* name;
  std::string text;
  // Expected as the zone of both addresses when the text has no usable INTL line; a row with a
  // good INTL mostly gives another zone here, so that the two sources can be told apart.
  std::int16_t defaultZone;
  const char* dest;
  const char* orig;
  // The header's word with the bits of attribute names on the FLAGS line added: 0x0190 and PVT
  // (0x0001) give 0x0191. The 16-bit profile adds nothing, so its column stays at 0x0190.
  std::uint16_t attribute;  // 32-bit profile
  std::uint16_t flags;
  // In these two columns the attribute is the header's own word, and flags keeps bits 0 to 8 only:
  // "HUB LOK" gives 0x0900 in the 32-bit profile but 0x0100 here.
  std::uint16_t dosAttribute;  // 16-bit profile
  std::uint16_t dosFlags;
  std::string msgid;
  std::string pid;
  // Last and with a default, so that a row may leave it out. The row of attribute names sets it to
  // 0, which makes the expected word consist of the named bits alone.
  std::uint16_t headerAttribute = 0x0190;
};

// Several literals are split right after "\x01" because a hex escape takes every hex digit that
// follows: "\x01FMPT" would start with the single character 0x1F and lose its F. Words that begin
// with I, T, M or P need no split. Keep this in mind when adding rows with FLAGS or FMPT.
std::vector<ForeignCase> foreignCases() {
  // SOH, "TOPT", a blank and one digit make 7 bytes, so behind 3993 bytes of filler the digit is
  // byte 4000, the last one read, and the point is 5. One more "x" pushes the digit to byte 4001,
  // and the point stays 0.
  const std::string filler3993(3993, 'x');
  // The MSGID rows can be counted out: 45 letters and the first 4 of 10 blanks fill the 49
  // characters kept. In "2:1/1 abc", the eight characters behind the blank are "abc", CR, SOH and
  // "PID", yet the PID line among them is still found by its own search.
  return {
      {"no kludges", "Hello\r", 2, "2:463/68.0", "2:463/10.0", 0x0190, 0, 0x0190, 0, "", ""},
      {"any order",
       bytes("\x01PID: Other 1.0\r\x01MSGID: 1:2/3.4 abcdef01\r\x01"
             "FLAGS KFS\r\x01TOPT 7\r"
             "\x01INTL 1:2/3 4:5/6\r\x01"
             "FMPT 9\rBody\r"),
       2, "1:463/68.7", "4:463/10.9", 0x0190, 0x0004, 0x0190, 0x0004, "1:2/3.4 abcdef01", "Other 1.0"},
      {"inside other lines", bytes("Text \x01INTL 3:1/1 5:1/1 and more\rsee \x01TOPT 12\r"), 2, "3:463/68.12",
       "5:463/10.0", 0x0190, 0, 0x0190, 0, "", ""},
      {"INTL with five numbers", bytes("\x01INTL 1:2/3 4:5\r"), 7, "7:463/68.0", "7:463/10.0", 0x0190, 0, 0x0190,
       0, "", ""},
      {"INTL zone beyond 16 bits", bytes("\x01INTL 32768:2/3 4:5/6\r"), 2, "2:463/68.0", "2:463/10.0", 0x0190, 0,
       0x0190, 0, "", ""},
      {"INTL unused number beyond 16 bits", bytes("\x01INTL 1:2/3 4:5/99999999999999\r"), 2, "2:463/68.0",
       "2:463/10.0", 0x0190, 0, 0x0190, 0, "", ""},
      {"INTL at the 16-bit limits", bytes("\x01INTL 32767:2/3 -32768:5/6\r"), 2, "32767:463/68.0",
       "-32768:463/10.0", 0x0190, 0, 0x0190, 0, "", ""},
      {"INTL with blanks before numbers", bytes("\x01INTL   1: 2/ 3   4:5/6\r"), 2, "1:463/68.0", "4:463/10.0",
       0x0190, 0, 0x0190, 0, "", ""},
      {"INTL with a blank before its colon", bytes("\x01INTL 1 :2/3 4:5/6\r"), 2, "2:463/68.0", "2:463/10.0",
       0x0190, 0, 0x0190, 0, "", ""},
      {"INTL without its blank", bytes("\x01INTL1:2/3 4:5/6\r"), 2, "2:463/68.0", "2:463/10.0", 0x0190, 0, 0x0190,
       0, "", ""},
      // Other writers put a colon behind the word, as MSGID has one.
      {"INTL, FMPT and TOPT with a colon",
       bytes("\x01INTL: 1:2/3 4:5/6\r\x01"
             "FMPT: 9\r\x01TOPT: 7\r"),
       2, "1:463/68.7", "4:463/10.9", 0x0190, 0, 0x0190, 0, "", ""},
      {"a colon and no blank", bytes("\x01INTL:1:2/3 4:5/6\r\x01TOPT:5\r"), 2, "1:463/68.5", "4:463/10.0", 0x0190,
       0, 0x0190, 0, "", ""},
      {"a colon and blanks",
       bytes("\x01INTL:   1:2/3 4:5/6\r\x01"
             "FMPT:   3\r"),
       2, "1:463/68.0", "4:463/10.3", 0x0190, 0, 0x0190, 0, "", ""},
      {"the colon form read in another zone", bytes("\x01INTL: 2:463/68 2:463/1\r\x01TOPT: 5\r"), 1, "2:463/68.5",
       "2:463/10.0", 0x0190, 0, 0x0190, 0, "", ""},
      {"first occurrence of either form wins",
       bytes("\x01INTL: 3:1/1 3:1/1\r\x01INTL 4:1/1 4:1/1\r\x01TOPT 1\r\x01TOPT: 2\r"), 2, "3:463/68.1",
       "3:463/10.0", 0x0190, 0, 0x0190, 0, "", ""},
      {"a longer word is no such line",
       bytes("\x01INTLX 1:2/3 4:5/6\r\x01TOPTS: 4\r\x01"
             "FMPTX 6\r\x01INTL 5:1/1 6:1/1\r"),
       2, "5:463/68.0", "6:463/10.0", 0x0190, 0, 0x0190, 0, "", ""},
      {"two colons", bytes("\x01INTL:: 1:2/3 4:5/6\r\x01TOPT:: 4\r"), 2, "2:463/68.0", "2:463/10.0", 0x0190, 0,
       0x0190, 0, "", ""},
      {"a colon form beyond 16 bits", bytes("\x01INTL: 70000:2/3 4:5/6\r\x01TOPT: 70000\r"), 2, "2:463/68.0",
       "2:463/10.0", 0x0190, 0, 0x0190, 0, "", ""},
      {"keys without SOH", bytes("INTL 1:2/3 4:5/6\rTOPT 5\rPID: x\r"), 2, "2:463/68.0", "2:463/10.0", 0x0190, 0,
       0x0190, 0, "", ""},
      {"first occurrence wins",
       bytes("\x01TOPT 1\r\x01TOPT 2\r\x01INTL 1:1/1 1:1/1\r\x01INTL 3:1/1 3:1/1\r\x01PID: a\r"
             "\x01PID: b\r"),
       2, "1:463/68.1", "1:463/10.0", 0x0190, 0, 0x0190, 0, "", "a"},
      {"points beyond 16 bits",
       bytes("\x01"
             "FMPT 70000\r\x01TOPT 32767\r"),
       2, "2:463/68.32767", "2:463/10.0", 0x0190, 0, 0x0190, 0, "", ""},
      {"points without a number",
       bytes("\x01"
             "FMPT abc\r\x01TOPT -\r"),
       2, "2:463/68.0", "2:463/10.0", 0x0190, 0, 0x0190, 0, "", ""},
      {"point after blanks", bytes("\x01TOPT    4\r"), 2, "2:463/68.4", "2:463/10.0", 0x0190, 0, 0x0190, 0, "",
       ""},
      {"FLAGS PVT KFS HUB",
       bytes("\x01"
             "FLAGS PVT KFS HUB\r"),
       2, "2:463/68.0", "2:463/10.0", 0x0191, 0x0104, 0x0190, 0x0104, "", ""},
      {"name inside a word",
       bytes("\x01"
             "FLAGS XKFSX\r"),
       2, "2:463/68.0", "2:463/10.0", 0x0190, 0x0004, 0x0190, 0x0004, "", ""},
      {"FLAGS at the end without CR",
       bytes("Body\r\x01"
             "FLAGS HUB LOK"),
       2, "2:463/68.0", "2:463/10.0", 0x0190, 0x0900, 0x0190, 0x0100, "", ""},
      {"name behind the CR",
       bytes("\x01"
             "FLAGS DIR\rKFS HLD\r"),
       2, "2:463/68.0", "2:463/10.0", 0x0190, 0x0001, 0x0190, 0x0001, "", ""},
      {"FLAGS key needs its blank",
       bytes("\x01"
             "FLAGS\r\x01"
             "FLAGS TFS\r"),
       2, "2:463/68.0", "2:463/10.0", 0x0190, 0x0008, 0x0190, 0x0008, "", ""},
      {"high FLAGS names",
       bytes("\x01"
             "FLAGS A/S XMA LOK HIR COV SIG LET IMM\r"),
       2, "2:463/68.0", "2:463/10.0", 0x0190, 0xFE02, 0x0190, 0x0002, "", ""},
      // The 16-bit profile maps no name into the attribute word: FIL on the
      // FLAGS line alone makes no file attach there.
      {"attribute names",
       bytes("\x01"
             "FLAGS FIL CRA HLD K/S SNT FRQ RRQ TRS\r"),
       2, "2:463/68.0", "2:463/10.0", 0x1ABA, 0, 0x0000, 0, "", "", 0x0000},
      {"NUL before the kludges", bytes("Body\0\x01TOPT 5\r\x01INTL 1:1/1 1:1/1\r\x01PID: x\r"), 2, "2:463/68.0",
       "2:463/10.0", 0x0190, 0, 0x0190, 0, "", ""},
      {"4000 bytes before the kludges", std::string(4000, 'x') + bytes("\x01TOPT 5\r"), 2, "2:463/68.0",
       "2:463/10.0", 0x0190, 0, 0x0190, 0, "", ""},
      {"a kludge ending at byte 4000", filler3993 + bytes("\x01TOPT 5"), 2, "2:463/68.5", "2:463/10.0", 0x0190, 0,
       0x0190, 0, "", ""},
      {"a number cut at byte 4000", filler3993 + bytes("x\x01TOPT 5"), 2, "2:463/68.0", "2:463/10.0", 0x0190, 0,
       0x0190, 0, "", ""},
      {"MSGID longer than 49", bytes("\x01MSGID: ") + std::string(60, 'm') + "\r", 2, "2:463/68.0", "2:463/10.0",
       0x0190, 0, 0x0190, 0, std::string(49, 'm'), ""},
      {"MSGID with blanks", bytes("\x01MSGID:    2:463/10   12345678tail\r"), 2, "2:463/68.0", "2:463/10.0",
       0x0190, 0, 0x0190, 0, "2:463/10   12345678", ""},
      {"MSGID cut among its blanks", bytes("\x01MSGID: ") + std::string(45, 'a') + "          12345678\r", 2,
       "2:463/68.0", "2:463/10.0", 0x0190, 0, 0x0190, 0, std::string(45, 'a') + "    ", ""},
      // Eight characters of any kind follow the address and its blanks.
      {"MSGID serial runs on", bytes("\x01MSGID: 2:1/1 abc\r\x01PID: Z\r"), 2, "2:463/68.0", "2:463/10.0", 0x0190,
       0, 0x0190, 0, bytes("2:1/1 abc\r\x01PID"), "Z"},
      {"MSGID at the end", bytes("\x01MSGID: 2:1/1"), 2, "2:463/68.0", "2:463/10.0", 0x0190, 0, 0x0190, 0, "2:1/1",
       ""},
      {"PID without its blank", bytes("\x01PID:Tool 2\r"), 2, "2:463/68.0", "2:463/10.0", 0x0190, 0, 0x0190, 0, "",
       "Tool 2"},
      {"PID with its blank", bytes("\x01PID: Tool 2\r"), 2, "2:463/68.0", "2:463/10.0", 0x0190, 0, 0x0190, 0, "",
       "Tool 2"},
      {"PID longer than 99", bytes("\x01PID: ") + std::string(150, 'p') + "\r", 2, "2:463/68.0", "2:463/10.0",
       0x0190, 0, 0x0190, 0, "", std::string(99, 'p')},
      {"PID ends at SOH", bytes("\x01PID: Tool\x01MSGID: 1:1/1 1\r"), 2, "2:463/68.0", "2:463/10.0", 0x0190, 0,
       0x0190, 0, bytes("1:1/1 1\r"), "Tool"},
      {"PID empty", bytes("\x01PID:\r"), 2, "2:463/68.0", "2:463/10.0", 0x0190, 0, 0x0190, 0, "", ""},
  };
}

TEST(ReadMessage, ForeignMessages) {
  ScopedTempDir d;
  for (const ForeignCase& c : foreignCases()) {
    SCOPED_TRACE(c.name);
    HeaderBytes h = foreignHeader();
    h.attribute = c.headerAttribute;
    const std::string path = d.file("1.msg");
    writeFile(path, h.bytes() + c.text);
    // A fresh object for each row, so that a value left by the row before cannot pass for a result
    // of this one.
    Outputs out;
    // A failed ASSERT leaves the whole test, not just this row, so the rows behind it do not run;
    // the trace above tells which row it was.
    ASSERT_EQ(out.read(path, c.defaultZone), kReadOk);
    EXPECT_EQ(show(out.dest), c.dest);
    EXPECT_EQ(show(out.orig), c.orig);
    EXPECT_EQ(out.attribute, kDosProfile ? c.dosAttribute : c.attribute);
    EXPECT_EQ(out.flags, kDosProfile ? c.dosFlags : c.flags);
    // Wrapped in std::string because EXPECT_EQ on a char array and a string literal would compare
    // addresses, not text.
    EXPECT_EQ(std::string(out.msgid), c.msgid);
    EXPECT_EQ(std::string(out.pid), c.pid);
    // The same for every row: no kludge may alter the names or the subject, which come from the
    // header alone.
    EXPECT_STREQ(out.to, "Receiver");
    EXPECT_STREQ(out.from, "Sender");
    EXPECT_STREQ(out.subject, "/files/a.zip");
  }
}

TEST(ReadMessage, ShortFilesAreUnreadable) {
  ScopedTempDir d;
  const std::string header = foreignHeader().bytes();
  // An empty file, one cut in the middle of the header, and one that lacks just its last byte;
  // HeaderWithoutText covers the next size up, which is readable.
  for (std::size_t size : {0u, 100u, 189u}) {
    SCOPED_TRACE(size);
    writeFile(d.file("1.msg"), header.substr(0, size));
    Outputs out;
    EXPECT_EQ(out.read(d.file("1.msg")), kReadUnreadable);
    out.expectUntouched();
  }
}

TEST(ReadMessage, HeaderWithoutText) {
  ScopedTempDir d;
  writeFile(d.file("1.msg"), foreignHeader().bytes());
  Outputs out;
  // Zone 3 differs from the default of Outputs::read, so the addresses below prove that the
  // argument is used when there is no text to search.
  ASSERT_EQ(out.read(d.file("1.msg"), 3), kReadOk);
  EXPECT_EQ(show(out.dest), "3:463/68.0");
  EXPECT_EQ(show(out.orig), "3:463/10.0");
  EXPECT_EQ(out.flags, 0);
  EXPECT_STREQ(out.msgid, "");
  EXPECT_STREQ(out.pid, "");
}

// The mode that openReadOnly was asked for last. It is a global because the opener is a plain
// function with no other way to report to the test.
std::string gOpenMode;

// Opens for reading only: a message that cannot be updated.
std::FILE* openReadOnly(const char* path, const char* mode) {
  // Recorded before the refusal, so that the refused call is seen too.
  gOpenMode = mode;
  if (std::strcmp(mode, "r+b") == 0) return nullptr;
  return openMessageFile(path, mode);
}

TEST(ReadMessage, FilesThatDoNotOpenForUpdate) {
  ScopedTempDir d;
  // A complete, readable message, so that the refused open is the only possible reason for the
  // failure.
  writeFile(d.file("1.msg"), foreignHeader().bytes() + bytes("\x01PID: x\r"));
  Outputs out;
  EXPECT_EQ(out.read(d.file("1.msg"), 2, openReadOnly), kReadUnreadable);
  // Shows that the reader did not try another mode after the refusal. The result alone would not
  // tell, since openMessageFile knows only "wb" and "r+b" and would fail for "rb" as well.
  EXPECT_EQ(gOpenMode, "r+b");
  out.expectUntouched();

  makeDir(d.file("2.msg"));  // a directory does not open, not even for root
  // The same Outputs serves all three reads, which works because each of them must leave it as it
  // was.
  EXPECT_EQ(out.read(d.file("2.msg")), kReadUnreadable);
  EXPECT_EQ(out.read(d.file("3.msg")), kReadUnreadable);  // missing
  out.expectUntouched();
}

TEST(ReadMessage, FieldsAndHeaderCopy) {
  ScopedTempDir d;
  HeaderBytes h = foreignHeader();
  // With 36 characters the field has no room for a NUL, so the reader must stop at the field's
  // width and add the NUL itself, in the buffer's 37th byte.
  h.toUserName = std::string(36, 'T');  // full fields, no NUL
  h.fromUserName = std::string(36, 'F');
  h.subject = std::string(72, 'S');
  // As signed 16-bit values, 0xFFFF is -1, 0x8000 is -32768 and 0x7FFF is 32767, which covers both
  // ends of the range.
  h.destNet = 0xFFFF;  // the words are signed parts
  h.destNode = 0x8000;
  h.origNet = 0x7FFF;
  h.origNode = 0;
  const std::string raw = h.bytes();
  // The nets and nodes on this line differ from the header's on purpose: only zones 1 and 4 may be
  // taken from it.
  const std::string file = raw + bytes("\x01INTL 1:2/3 4:5/6\r");
  writeFile(d.file("1.msg"), file);
  Outputs out;
  ASSERT_EQ(out.read(d.file("1.msg")), kReadOk);
  EXPECT_EQ(std::string(out.to), std::string(36, 'T'));
  EXPECT_EQ(std::string(out.from), std::string(36, 'F'));
  EXPECT_EQ(std::string(out.subject), std::string(72, 'S'));
  EXPECT_EQ(show(out.dest), "1:-1/-32768.0");  // nets and nodes from the header
  EXPECT_EQ(show(out.orig), "4:32767/0.0");
  // Compared with an explicit length, since the header contains NUL bytes. The copy is the raw
  // header, with the cost and reserved bytes that decoding ignores.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.header), kHeaderSize), raw);
  // Reading does not change the file, though it opens it for update.
  EXPECT_EQ(readFile(d.file("1.msg")), file);

  // Outputs given as null are skipped.
  MessageReadout bare;
  // Only the pointers can be left null; the addresses and the two words are plain members and are
  // filled all the same.
  EXPECT_EQ(readMessage(d.file("1.msg").c_str(), bare, openMessageFile, 2), kReadOk);
  EXPECT_EQ(show(bare.dest), "1:-1/-32768.0");
  EXPECT_EQ(bare.attribute, 0x0190);
}

struct RoundTrip {
  FidoAddress dest;
  FidoAddress orig;
  std::uint16_t attribute;
  std::uint16_t flags;
  std::uint16_t dosFlags;  // what the 16-bit profile's FLAGS line carries
  // The address as orig.format() writes it, where a point of 0 is left out but -1 is not.
  const char* msgidAddress;
};

TEST(ReadMessage, ReadsBackWhatTheWriterWrites) {
  // Between them the rows cover a message with no FLAGS line (flags 0), points that are absent,
  // small and at the 16-bit limit, all bits set, and an address of -1 throughout. In the 16-bit
  // profile the writer names bits 0 to 8 only, so 0x8005 comes back as 0x0005 and 0xFFFF as
  // 0x01FF.
  const RoundTrip cases[] = {
      {addr(2, 463, 68, 3), addr(2, 463, 10, 0), 0x0190, 0x0000, 0x0000, "2:463/10"},
      {addr(1, 234, 5, 0), addr(2, 463, 10, 5), 0x0001, 0x8005, 0x0005, "2:463/10.5"},
      {addr(3, 100, 200, 7), addr(4, 300, 400, 9), 0xFFFF, 0xFFFF, 0x01FF, "4:300/400.9"},
      {addr(21, 5020, 1, 32767), addr(-1, -1, -1, -1), 0x0210, 0x0104, 0x0104, "-1:-1/-1.-1"},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(show(c.dest));
    // A new directory for each row, so that message numbers and the MSGID state start afresh.
    ScopedTempDir d;
    NewMessage m;
    m.dir = d.path().c_str();
    m.toName = "SysOp";
    m.fromName = "Quaymark";
    m.dest = c.dest;
    m.orig = c.orig;
    m.subject = "/files/nodelist.zip";
    m.attribute = c.attribute;
    m.flags = c.flags;
    m.productId = "Quaymark 1.1";
    // An empty body still adds its NUL behind the kludges; a null one would add nothing.
    m.body = "";
    // The path lies in a buffer that the writer reuses, so it is good only until the next
    // writeMessage.
    const char* path = writeMessage(m, openMessageFile);
    ASSERT_NE(path, nullptr);
    Outputs out;
    // No row uses zone 9, so a correct zone can only have come from the INTL line that the writer
    // put there.
    ASSERT_EQ(out.read(path, 9), kReadOk);
    EXPECT_EQ(show(out.dest), show(c.dest));
    EXPECT_EQ(show(out.orig), show(c.orig));
    // The attribute travels in the header. The names on the FLAGS line must not leak into it: with
    // flags 0x0104, 0x0210 has to come back as 0x0210.
    EXPECT_EQ(out.attribute, c.attribute);
    EXPECT_EQ(out.flags, kDosProfile ? c.dosFlags : c.flags);
    EXPECT_STREQ(out.to, "SysOp");
    EXPECT_STREQ(out.from, "Quaymark");
    EXPECT_STREQ(out.subject, "/files/nodelist.zip");
    EXPECT_STREQ(out.pid, "Quaymark 1.1");
    const std::string msgid(out.msgid);
    const std::string prefix = std::string(c.msgidAddress) + " ";
    EXPECT_EQ(msgid.substr(0, prefix.size()), prefix);
    // The serial differs from run to run, so only its width is checked: "%08lx" gives eight digits
    // for a 32-bit value. For "2:463/10" that is 8 characters, a blank and 8 digits, 17 in all.
    EXPECT_EQ(msgid.size(), prefix.size() + 8);
  }
}

}  // namespace
