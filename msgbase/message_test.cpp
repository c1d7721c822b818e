/*
 * Checks the stored message format from both sides: the tests' own builders are first compared
 * with bytes written out by hand, and then serve as the expected values for the header codec and
 * the message writer. Further tests send single FLAGS bits through a written file and back, and
 * decode attribute names from a FLAGS line built in memory. The date text is compared with its
 * NUL. Expectations that differ between the 16-bit and the 32-bit profile are chosen by
 * kDosProfile, so the same tests run in both.
 */
#include "msgbase/message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "msgbase/reader.h"
#include "msgbase/writer.h"
#include "tests/support/message_bytes.h"
#include "tests/support/support.h"

namespace {

using testing_support::addr;
using testing_support::bytes;
using testing_support::compareWritten;
using testing_support::fixed;
using testing_support::HeaderBytes;
using testing_support::readFile;
using testing_support::ScopedTempDir;
using testing_support::WaitingAttach;
using testing_support::WrittenMessage;

TEST(MessageWord, LowByteFirst) {
  unsigned char b[2] = {0, 0};
  putWord(b, 0x1234);
  EXPECT_EQ(b[0], 0x34);
  EXPECT_EQ(b[1], 0x12);
  EXPECT_EQ(getWord(b), 0x1234);
  // Both bytes have their top bit set, so a getWord that sign-extended either of them would not
  // give 0x80FF.
  const unsigned char high[2] = {0xFF, 0x80};
  EXPECT_EQ(getWord(high), 0x80FF);
  putWord(b, 0xFFFF);
  EXPECT_EQ(b[0], 0xFF);
  EXPECT_EQ(b[1], 0xFF);
}

// A header with a distinct value in every field.
MessageHeader distinctHeader() {
  MessageHeader h;
  // Clears the bytes behind the short texts as well. The copies below leave out the NUL, and the
  // comparisons cover the full field widths.
  std::memset(&h, 0, sizeof h);
  std::memcpy(h.fromUserName, "From Name", 9);
  std::memset(h.toUserName, 'T', 36);  // a full field without its NUL
  std::memcpy(h.subject, "C:\\FILES\\NODELIST.ZIP", 21);
  std::memcpy(h.dateTime, "05 Mar 95  14:07:09", 19);
  // The two bytes of each word differ and no two words are alike, so swapped bytes or two
  // exchanged fields change the result.
  h.timesRead = 0x0102;
  h.destNode = 0x0304;
  h.origNode = 0x0506;
  h.cost = 0x0708;
  h.origNet = 0x090A;
  h.destNet = 0x0B0C;
  for (int i = 0; i < 8; ++i) h.reserved[i] = static_cast<std::uint8_t>(0x11 + i);
  h.replyTo = 0x1D1E;
  h.attribute = 0x1F20;
  h.nextReply = 0x2122;
  return h;
}

// The same header laid out by the tests' own knowledge of the format.
std::string distinctHeaderBytes() {
  // Must hold the same values as distinctHeader: the codec tests compare the two, so a change to
  // one needs the same change in the other and in the bytes written by hand below.
  HeaderBytes h;
  h.fromUserName = "From Name";
  h.toUserName = std::string(36, 'T');
  h.subject = "C:\\FILES\\NODELIST.ZIP";
  h.dateTime = "05 Mar 95  14:07:09";
  h.timesRead = 0x0102;
  h.destNode = 0x0304;
  h.origNode = 0x0506;
  h.cost = 0x0708;
  h.origNet = 0x090A;
  h.destNet = 0x0B0C;
  h.reserved = "\x11\x12\x13\x14\x15\x16\x17\x18";
  h.replyTo = 0x1D1E;
  h.attribute = 0x1F20;
  h.nextReply = 0x2122;
  return h.bytes();
}

// The tests' layout of the format against bytes written out by hand: every
// header field at its offset, low byte first, and a written message's
// kludge lines in their order.
TEST(StoredFormatOracle, HeaderFieldsAtTheirOffsets) {
  std::string b(190, '\0');
  std::memcpy(&b[0], "From Name", 9);
  std::memset(&b[36], 'T', 36);
  std::memcpy(&b[72], "C:\\FILES\\NODELIST.ZIP", 21);
  std::memcpy(&b[144], "05 Mar 95  14:07:09", 19);
  const char words[] =
      "\x02\x01"                          // 164 timesRead
      "\x04\x03"                          // 166 destNode
      "\x06\x05"                          // 168 origNode
      "\x08\x07"                          // 170 cost
      "\x0A\x09"                          // 172 origNet
      "\x0C\x0B"                          // 174 destNet
      "\x11\x12\x13\x14\x15\x16\x17\x18"  // 176 reserved
      "\x1E\x1D"                          // 184 replyTo
      "\x20\x1F"                          // 186 attribute
      "\x22\x21";                         // 188 nextReply
  // Six words, 8 reserved bytes and three more words make 26 bytes, which fill the header from 164
  // to 190. The count leaves out the NUL that ends the literal.
  std::memcpy(&b[164], words, 26);
  EXPECT_EQ(distinctHeaderBytes(), b);
}

TEST(StoredFormatOracle, WrittenMessages) {
  WrittenMessage attach;
  attach.toName = "SysOp";
  attach.fromName = "Quaymark";
  // The point number 3 has no place in the header and appears only in the TOPT line. Net 463 is
  // 0x01CF, stored as CF 01, and node 68 is 0x44.
  attach.dest = addr(2, 463, 68, 3);
  // Point 0 gives no FMPT line and no point suffix in the MSGID address.
  attach.orig = addr(2, 463, 10, 0);
  attach.subject = "/files/nodelist.zip";
  // 0x0190 is Local 0x0100, KillSent 0x0080 and FileAttached 0x0010.
  attach.attribute = 0x0190;
  attach.productId = "Quaymark 1.1";
  attach.body = "";
  attach.dateTime = "";
  attach.serial = "0badf00d";
  EXPECT_EQ(attach.bytes(), fixed("Quaymark", 36) + fixed("SysOp", 36) + fixed("/files/nodelist.zip", 72) +
                                std::string(20, '\0') +
                                bytes("\x00\x00"                          // timesRead
                                      "\x44\x00"                          // destNode 68
                                      "\x0A\x00"                          // origNode 10
                                      "\x00\x00"                          // cost
                                      "\xCF\x01"                          // origNet 463
                                      "\xCF\x01"                          // destNet 463
                                      "\x00\x00\x00\x00\x00\x00\x00\x00"  // reserved
                                      "\x00\x00"                          // replyTo
                                      "\x90\x01"                          // attribute FIL, K/S, Local
                                      "\x00\x00"                          // nextReply
                                      "\x01"
                                      "TOPT 3\r"
                                      "\x01"
                                      "INTL 2:463/68 2:463/10\r"
                                      "\x01"
                                      "MSGID: 2:463/10 0badf00d\r"
                                      "\x01"
                                      "PID: Quaymark 1.1\r"
                                      "\0"));

  WrittenMessage point;
  point.toName = "Sysop";
  point.fromName = "Point Five";
  point.dest = addr(1, 234, 5, 0);
  // Point 5 of the sender shows twice, in the FMPT line and as .5 in MSGID, while INTL gives both
  // addresses without points, the destination first.
  point.orig = addr(2, 463, 10, 5);
  point.subject = "hello";
  point.reply = "1:234/5 0badcafe";
  point.attribute = 0x0101;
  // 0x0005 is bits 0 and 2, which the FLAGS line names DIR and KFS.
  point.flags = 0x0005;
  point.cost = 0x1234;
  point.productId = "";
  point.body = "Line one\rLine two\r";
  point.dateTime = "01 Jan 01  00:00:00";
  point.serial = "12345678";
  // The \x01 stands in a literal of its own because a hex escape takes every hex digit that
  // follows: joined to FMPT or FLAGS it would swallow the F and become 0x1F.
  EXPECT_EQ(point.bytes(), fixed("Point Five", 36) + fixed("Sysop", 36) + fixed("hello", 72) +
                               bytes("01 Jan 01  00:00:00\0") +
                               bytes("\x00\x00"  // timesRead
                                     "\x05\x00"  // destNode 5
                                     "\x0A\x00"  // origNode 10
                                     "\x34\x12"  // cost 0x1234
                                     "\xCF\x01"  // origNet 463
                                     "\xEA\x00"  // destNet 234
                                     "\x00\x00\x00\x00\x00\x00\x00\x00"
                                     "\x00\x00"
                                     "\x01\x01"  // attribute PVT, Local
                                     "\x00\x00"
                                     "\x01"
                                     "FMPT 5\r"
                                     "\x01"
                                     "INTL 1:234/5 2:463/10\r"
                                     "\x01"
                                     "FLAGS DIR KFS\r"
                                     "\x01"
                                     "MSGID: 2:463/10.5 12345678\r"
                                     "\x01"
                                     "REPLY: 1:234/5 0badcafe\r"
                                     "\x01"
                                     "PID: \r"
                                     "Line one\rLine two\r\0"));

  // Names and subject cut to leave their NUL; no PID and no body.
  WrittenMessage cut;
  cut.toName = std::string(40, 't');
  // Exactly the field width is the edge case: 36 characters still lose one, because the last byte
  // belongs to the NUL.
  cut.fromName = std::string(36, 'f');
  cut.subject = std::string(100, 's');
  // The first 144 bytes are the three text fields, 36 + 36 + 72.
  EXPECT_EQ(cut.header().substr(0, 144),
            fixed(std::string(35, 'f'), 36) + fixed(std::string(35, 't'), 36) + fixed(std::string(71, 's'), 72));
  EXPECT_EQ(cut.text(), bytes("\x01"
                              "INTL 2:463/68 2:463/10\r\x01"
                              "MSGID: 2:463/10 00000000\r"));

  // The FLAGS names of the profile: bits 9 to 15 have none in the 16-bit one.
  WrittenMessage high;
  // 0x8301 is LET 0x8000, A/S 0x0200, HUB 0x0100 and DIR 0x0001. HUB is bit 8, the last one that
  // the 16-bit profile names.
  high.flags = 0x8301;
  const std::string line = kDosProfile ? bytes(
                                             "\x01"
                                             "FLAGS DIR HUB\r")
                                       : bytes(
                                             "\x01"
                                             "FLAGS DIR HUB A/S LET\r");
  // The searched text ends in \r directly after the last name, so an extra name behind it would
  // make the search fail.
  EXPECT_NE(high.text().find(line), std::string::npos);
}

TEST(MessageHeaderCodec, EncodesEveryFieldAtItsOffset) {
  unsigned char out[kHeaderSize];
  // The filler makes a byte that encodeHeader leaves unwritten differ from the expected header,
  // where a zeroed buffer could hide it.
  std::memset(out, 0xEE, sizeof out);
  encodeHeader(distinctHeader(), out);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), sizeof out), distinctHeaderBytes());
}

TEST(MessageHeaderCodec, DecodesEveryField) {
  // This local string hides the helper function of the same name for the rest of the test.
  const std::string bytes = distinctHeaderBytes();
  MessageHeader h;
  std::memset(&h, 0xEE, sizeof h);
  decodeHeader(reinterpret_cast<const unsigned char*>(bytes.data()), h);
  const MessageHeader want = distinctHeader();
  // Compared over the whole width, so the zeros behind the text count too, and toUserName must
  // come back as 36 letters without a NUL.
  EXPECT_EQ(std::memcmp(h.fromUserName, want.fromUserName, 36), 0);
  EXPECT_EQ(std::memcmp(h.toUserName, want.toUserName, 36), 0);
  EXPECT_EQ(std::memcmp(h.subject, want.subject, 72), 0);
  EXPECT_EQ(std::memcmp(h.dateTime, want.dateTime, 20), 0);
  EXPECT_EQ(h.timesRead, 0x0102);
  EXPECT_EQ(h.destNode, 0x0304);
  EXPECT_EQ(h.origNode, 0x0506);
  EXPECT_EQ(h.cost, 0x0708);
  EXPECT_EQ(h.origNet, 0x090A);
  EXPECT_EQ(h.destNet, 0x0B0C);
  EXPECT_EQ(std::memcmp(h.reserved, want.reserved, 8), 0);
  EXPECT_EQ(h.replyTo, 0x1D1E);
  EXPECT_EQ(h.attribute, 0x1F20);
  EXPECT_EQ(h.nextReply, 0x2122);
}

// Each bit of the FLAGS word goes into the FLAGS line by its name, as the
// format says (the 16-bit profile names DIR to HUB only, so a higher bit
// gives a FLAGS line without names there), and reads back as that bit.
TEST(FlagNames, EachFlagsWordBitWrittenAndReadByItsName) {
  const int namedBits = kDosProfile ? 9 : 16;
  for (int bit = 0; bit < 16; ++bit) {
    SCOPED_TRACE(bit);
    ScopedTempDir d;
    WrittenMessage want = testing_support::fileAttach("/files/a.zip");
    want.flags = static_cast<std::uint16_t>(1u << bit);
    const char* written = writeMessage(testing_support::newMessage(want, d.path()), openMessageFile);
    // Stops the test before a null pointer could reach the std::string constructor, which must not
    // be given one.
    ASSERT_NE(written, nullptr);
    const std::string path = written;
    EXPECT_EQ(compareWritten(readFile(path), want), "");

    MessageReadout out;
    ASSERT_EQ(readMessage(path.c_str(), out, openMessageFile, 2), kReadOk);
    // Bit 8 (HUB) reads back in both profiles. Bit 9 (A/S) reads back as 0x0200 in the 32-bit
    // profile and as 0 in the 16-bit one.
    EXPECT_EQ(out.flags, bit < namedBits ? want.flags : 0);
    // The two words share bit values, such as 0x0001 for both DIR and PVT, so a flag put into the
    // wrong word would show here.
    EXPECT_EQ(out.attribute, want.attribute);
  }
}

// The FLAGS line may also name bits of the attribute word: the 32-bit
// profile reads each into its bit, the 16-bit profile reads none of them.
TEST(FlagNames, AttributeNamesOnTheFlagsLine) {
  struct Case {
    const char* name;
    std::uint16_t bit;
  };
  // The bits are given as numbers, so a changed constant in attr makes a case fail. These are the
  // nine names of table rows 16 to 24, in order of their bits; Local, 0x0100, has no name in that
  // table.
  const Case cases[] = {
      {"PVT", 0x0001}, {"CRA", 0x0002}, {"SNT", 0x0008}, {"FIL", 0x0010}, {"TRS", 0x0020},
      {"K/S", 0x0080}, {"HLD", 0x0200}, {"FRQ", 0x0800}, {"RRQ", 0x1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WaitingAttach stored;
    stored.subject = "/files/a.zip";
    // With no bit set in the stored header, a bit in out.attribute can only come from the FLAGS
    // line.
    stored.attribute = 0;
    stored.kludges += testing_support::kludge(std::string("FLAGS ") + c.name);
    std::string block = stored.bytes();
    block.push_back('\0');  // the room for one more byte that decodeMessage takes
    MessageReadout out;
    // The length passed leaves out the byte added above. The block is passed as a writable buffer,
    // so each case builds its own.
    ASSERT_EQ(decodeMessage(reinterpret_cast<unsigned char*>(&block[0]), block.size() - 1, out, 2), kReadOk);
    EXPECT_EQ(out.attribute, kDosProfile ? 0 : c.bit);
    EXPECT_EQ(out.flags, 0);
  }
}

struct DateCase {
  platform::LocalTime time;
  const char* text;
};

TEST(FormatDateTime, DayMonthYearAndTime) {
  // The values run year, month, day, then one that formatDateTime does not use, then hour, minute
  // and second. Each month occurs once, so every entry of kMonthNames is compared. The years 2000
  // and 2124 must give 00 and 24.
  const DateCase cases[] = {
      {{1995, 3, 5, 0, 14, 7, 9}, "05 Mar 95  14:07:09"},     {{2001, 1, 1, 1, 0, 0, 0}, "01 Jan 01  00:00:00"},
      {{2000, 12, 31, 0, 23, 59, 59}, "31 Dec 00  23:59:59"}, {{1999, 2, 28, 0, 9, 5, 1}, "28 Feb 99  09:05:01"},
      {{2024, 4, 10, 3, 10, 10, 10}, "10 Apr 24  10:10:10"},  {{2024, 5, 1, 3, 1, 2, 3}, "01 May 24  01:02:03"},
      {{2024, 6, 1, 3, 1, 2, 3}, "01 Jun 24  01:02:03"},      {{2024, 7, 1, 3, 1, 2, 3}, "01 Jul 24  01:02:03"},
      {{2024, 8, 1, 3, 1, 2, 3}, "01 Aug 24  01:02:03"},      {{2024, 9, 1, 3, 1, 2, 3}, "01 Sep 24  01:02:03"},
      {{2124, 10, 1, 3, 1, 2, 3}, "01 Oct 24  01:02:03"},     {{2024, 11, 1, 3, 1, 2, 3}, "01 Nov 24  01:02:03"},
  };
  for (const DateCase& c : cases) {
    char out[20];
    // Filled with x so that a missing NUL at position 19 fails the comparison of all 20 bytes.
    std::memset(out, 'x', sizeof out);
    formatDateTime(c.time, out);
    EXPECT_EQ(std::string(out, 20), std::string(c.text, 20));  // with its NUL
  }
}

}  // namespace
