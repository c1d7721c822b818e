/*
 * Checks the packet encoder, the body conversion and the writing of packet files. For the encoder,
 * each PacketCase is turned into bytes twice, by packetBytes through messageOf and by layOut from
 * literal numbers, and firstDifference compares the two, so a wrong offset constant cannot hide by
 * being used on both sides. The netmailBody test is a table of inputs and expected bodies. The
 * WritePacket tests use real temporary directories and follow the global msgidSerial from one
 * write to the next.
 */
#include "msgbase/packet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "msgbase/message.h"
#include "msgbase/writer.h"
#include "platform/platform.h"
#include "tests/support/message_bytes.h"
#include "tests/support/packet_bytes.h"
#include "tests/support/support.h"

namespace {

using testing_support::addr;
using testing_support::bytes;
using testing_support::fixed;
using testing_support::kludge;
using testing_support::listDir;
using testing_support::makeDir;
using testing_support::printableBytes;
using testing_support::readFile;
using testing_support::ScopedTempDir;
using testing_support::word;
using testing_support::wordAt;

// 23 Dec 2026, 14:07:09 local time (a Wednesday).
const platform::LocalTime kWhen{2026, 12, 23, 3, 14, 7, 9};

// One case: the message's addresses, names and text, the packet's
// password; layOut gives the bytes that must come out, laid field by field
// from the formats' tables rather than by the encoder.
struct PacketCase {
  // Shown by SCOPED_TRACE when the case fails.
  const char* what = "";
  FidoAddress orig;
  FidoAddress dest;
  std::string password;
  // The defaults below serve the cases that vary only addresses or password.
  std::string toName = "Jo Caller";
  std::string fromName = "Quaymark";
  std::string subject = "File request report";
  std::string body = "Quaymark 1.1 file request report\r";
  // Fixed, and given to both packetBytes and layOut, so that the MSGID line can be foretold.
  std::uint32_t serial = 0x6f3a2100;
};

// Sets what differs in most cases; a case that needs other names or text changes the result
// afterwards.
PacketCase packetCase(const char* what, FidoAddress orig, FidoAddress dest, std::string password) {
  PacketCase c;
  c.what = what;
  c.orig = orig;
  c.dest = dest;
  c.password = std::move(password);
  return c;
}

// An address without its point, as the INTL line has it; the points travel in FMPT and TOPT.
std::string netNode(const FidoAddress& a) {
  return std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
}

// The packet as the formats lay it out.
std::string layOut(const PacketCase& c) {
  const bool fromPoint = c.orig.point != 0;
  std::string h;
  h += word(static_cast<std::uint16_t>(c.orig.node));                      // origNode
  h += word(static_cast<std::uint16_t>(c.dest.node));                      // destNode
  // These are kWhen's values written out, with December as 11, so the header given to packetBytes
  // must carry kWhen. The packed date further down depends on it as well.
  h += word(2026) + word(11) + word(23);                                   // year, month 0-11, day
  h += word(14) + word(7) + word(9);                                       // hour, minute, second
  h += word(0);                                                            // baud
  h += word(2);                                                            // packet type
  h += word(fromPoint ? 0xFFFF : static_cast<std::uint16_t>(c.orig.net));  // origNet, -1 for a point
  h += word(static_cast<std::uint16_t>(c.dest.net));                       // destNet
  h += bytes("\xFE\x01");                                                  // product code (low), revision major
  h += fixed(c.password, 8);  // password, NUL-padded, never NUL-ended when full
  h += word(static_cast<std::uint16_t>(c.orig.zone)) +
       word(static_cast<std::uint16_t>(c.dest.zone));                 // QMail zones
  h += word(fromPoint ? static_cast<std::uint16_t>(c.orig.net) : 0);  // auxNet
  // The literal starts with a NUL that has to be kept; if it were lost, the size check below would
  // fail.
  h += bytes("\x00\x01");                                             // capability word, bytes swapped
  h += bytes("\x00\x01");                                             // product code (high), revision minor
  h += bytes("\x01\x00");                                             // capability word: 2+
  h += word(static_cast<std::uint16_t>(c.orig.zone)) + word(static_cast<std::uint16_t>(c.dest.zone));
  h += word(static_cast<std::uint16_t>(c.orig.point)) + word(static_cast<std::uint16_t>(c.dest.point));
  h += std::string(4, '\0');  // product data
  // Checks the expectation itself, so that a slip in this layout is reported as such and not only
  // as a difference from the encoder.
  EXPECT_EQ(h.size(), 58u);

  std::string m;
  m += word(2);  // packed message type
  m += word(static_cast<std::uint16_t>(c.orig.node)) + word(static_cast<std::uint16_t>(c.dest.node));
  // The origin's real net, also for a point, unlike origNet in the header.
  m += word(static_cast<std::uint16_t>(c.orig.net)) + word(static_cast<std::uint16_t>(c.dest.net));
  m += word(0x0001);  // attribute: private
  m += word(0);       // cost
  // Two blanks part the date from the time: 9 + 2 + 8 = 19 characters, and fixed fills up the
  // twentieth byte.
  m += fixed("23 Dec 26  14:07:09", 20);
  // The limits are written as numbers here, not taken from kNameLimit and kSubjectLimit, so a
  // change of those constants shows up as a failure.
  m += c.toName.substr(0, 35) + std::string(1, '\0');
  m += c.fromName.substr(0, 35) + std::string(1, '\0');
  m += c.subject.substr(0, 71) + std::string(1, '\0');
  // The comparison is byte for byte, so the order of the kludge lines counts. From 2:463/10.5 to
  // 2:5020/2.7 they begin with TOPT 7, FMPT 5 and INTL 2:5020/2 2:463/10, the destination standing
  // first. A point of 0 gets no line.
  if (c.dest.point) m += kludge("TOPT " + std::to_string(c.dest.point));
  if (c.orig.point) m += kludge("FMPT " + std::to_string(c.orig.point));
  m += kludge("INTL " + netNode(c.dest) + " " + netNode(c.orig));
  char serial[16];
  std::snprintf(serial, sizeof serial, "%08lx", static_cast<unsigned long>(c.serial));
  m += kludge("MSGID: " + testing_support::addressText(c.orig) + " " + serial);
  m += kludge("PID: Quaymark 1.1 (c) the Quaymark developers");
  m += kludge("CHRS: CP437 2");
  // This NUL ends the text; the two added on return end the packet.
  m += c.body + std::string(1, '\0');
  return h + m + std::string(2, '\0');
}

// The message only points into the strings of c, so c must outlive it and stay unchanged; a
// temporary case would leave the pointers dangling. The cost is left at its default, which layOut
// expects to be 0.
NewMessage messageOf(const PacketCase& c) {
  NewMessage m;
  m.toName = c.toName.c_str();
  m.fromName = c.fromName.c_str();
  m.orig = c.orig;
  m.dest = c.dest;
  m.subject = c.subject.c_str();
  m.attribute = attr::Private;
  m.productId = "Quaymark 1.1 (c) the Quaymark developers";
  m.charset = "CP437 2";
  m.body = c.body.c_str();
  return m;
}

// Where two byte strings first differ, for a failing case.
std::string firstDifference(const std::string& got, const std::string& want) {
  // Stops at the first unequal byte or at the end of the shorter string. Equal strings give an
  // empty result; "ab" against "abc" gives "at byte 2 of 2/3".
  std::size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  if (i == got.size() && i == want.size()) return std::string();
  return "at byte " + std::to_string(i) + " of " + std::to_string(got.size()) + "/" + std::to_string(want.size()) +
         ": got " + printableBytes(got, i, 24) + ", want " + printableBytes(want, i, 24);
}

std::vector<PacketCase> packetCases() {
  // About 155,000 bytes in all, more than a 16-bit length could count.
  std::string longBody;
  for (int i = 0; i < 3000; ++i)
    longBody += "Send file /srv/fido/files/file" + std::to_string(i) + ".zip (1000 bytes)\r";
  // The addresses are chosen for the encoder's branches: a point at the origin switches origNet
  // and auxNet, a point on either side adds its kludge line, and unequal zones show whether the
  // two are mixed up. 32767 is the largest value that a part can hold.
  std::vector<PacketCase> cases = {
      packetCase("a listed caller: its node's password", addr(2, 5020, 1, 0), addr(2, 5020, 2, 0), "secret"),
      packetCase("a public caller: no password", addr(2, 5020, 1, 0), addr(2, 5020, 9, 0), ""),
      packetCase("the caller is a point", addr(2, 5020, 1, 0), addr(2, 5020, 2, 3), "pw"),
      packetCase("the site is a point: net -1, the net in auxNet", addr(2, 463, 10, 5), addr(2, 5020, 2, 0), ""),
      packetCase("points on either side", addr(2, 463, 10, 5), addr(2, 5020, 2, 7), "pw"),
      packetCase("zones differ", addr(1, 100, 1, 0), addr(3, 633, 250, 0), ""),
      packetCase("a password of 8 characters fills its field", addr(2, 5020, 1, 0), addr(2, 5020, 2, 0),
                 "password"),
      packetCase("the highest numbers", addr(32767, 32767, 32767, 0), addr(4095, 32767, 0, 32767), ""),
  };
  PacketCase longNames =
      packetCase("names and subject cut as a stored message's", addr(2, 5020, 1, 0), addr(2, 5020, 2, 0), "x");
  // 40 characters are cut to 35, 36 are cut by just one, and the subject's 100 become 71.
  longNames.toName = std::string(40, 't');
  longNames.fromName = std::string(36, 'f');
  longNames.subject = std::string(100, 's');
  cases.push_back(longNames);
  PacketCase longReport = packetCase("a long report", addr(2, 5020, 1, 0), addr(2, 5020, 2, 0), "");
  longReport.body = longBody;
  cases.push_back(longReport);
  PacketCase odd =
      packetCase("odd bytes in the text pass as they are", addr(2, 5020, 1, 0), addr(2, 5020, 2, 0), "");
  // Bytes from 0x80 up, 0x8D among them, must not be replaced or dropped: packetBytes takes the
  // body as given, and only netmailBody changes characters.
  odd.body =
      "\xC4\xC4\xC4 ruler\r"
      "caf\xC3\xA9.zip \x8D\xFF\r";
  odd.toName = "J\xF6rg";
  cases.push_back(odd);
  PacketCase empty =
      packetCase("no body: an empty text, still ended", addr(2, 5020, 1, 0), addr(2, 5020, 2, 0), "");
  // Also marks the case for which the test tries a null body.
  empty.body = "";
  cases.push_back(empty);
  return cases;
}

TEST(PacketBytes, AsTheFormatsLayThemOut) {
  for (const PacketCase& c : packetCases()) {
    SCOPED_TRACE(c.what);
    PacketHeader header;
    header.orig = c.orig;
    header.dest = c.dest;
    header.time = kWhen;
    header.password = c.password;
    const std::string got = packetBytes(header, messageOf(c), c.serial);
    const std::string want = layOut(c);
    // Comparing the description with "" keeps a failure to a few bytes; comparing the packets
    // themselves would print the long report whole.
    EXPECT_EQ(firstDifference(got, want), "");
    if (c.body.empty()) {
      // No body at all: the text still ends with its NUL.
      NewMessage bodiless = messageOf(c);
      // Null and "" must give the same packet, though packedMessageBytes adds the final NUL itself
      // only for null.
      bodiless.body = nullptr;
      EXPECT_EQ(firstDifference(packetBytes(header, bodiless, c.serial), want), "");
    }
  }
}

TEST(PacketBytes, APasswordLongerThanTheFieldIsCutToItsEightBytes) {
  PacketHeader header;
  header.orig = addr(2, 5020, 1, 0);
  header.dest = addr(2, 5020, 2, 0);
  header.time = kWhen;
  header.password = "secretpassword";
  const std::string got = packetHeaderBytes(header);
  // An assertion that stops the test, since substr throws when its start lies beyond the end.
  ASSERT_EQ(got.size(), kPacketHeaderSize);
  EXPECT_EQ(got.substr(26, 8), "secretpa");
  // The zone right behind the password is still 2, so the six characters cut off did not run into
  // it.
  EXPECT_EQ(got.substr(34, 2), word(2));
}

// The report's lines become the message's body: CR line ends, and no byte
// that could end the text or begin a kludge line.
TEST(NetmailBody, LinesEndInCrAndControlCharactersAreShown) {
  // CR LF counts as one line end, but a CR in mid-line is a control character and becomes '?', as
  // do a tab and 0x7F. Blank lines are kept as bare CRs. The input with a NUL is built with its
  // length of 4, or it would end after the "a".
  const struct {
    std::string lines;
    std::string body;
  } cases[] = {
      {"a\nb\n", "a\rb\r"},
      {"a\r\nb", "a\rb\r"},
      {"\nRequest x\n\n", "\rRequest x\r\r"},
      {"\x01INTL 1:1/1 1:1/1\n", "?INTL 1:1/1 1:1/1\r"},
      {std::string("a\0b\n", 4), "a?b\r"},
      {"tab\there\x7f\n", "tab?here?\r"},
      {"mid\rline\n", "mid?line\r"},
      {"\xC4\xC4 caf\xC3\xA9\n", "\xC4\xC4 caf\xC3\xA9\r"},
      {"", ""},
  };
  for (const auto& c : cases) {
    // The input is printed in readable form, since it may hold control characters.
    EXPECT_EQ(netmailBody(c.lines), c.body) << printableBytes(c.lines, 0, c.lines.size());
  }
}

// Written into a directory: named by the serial it carries, which comes
// from the netmail directory's state as the stored messages' serials do,
// so that a packet and the messages around it never share one.
TEST(WritePacket, TakesItsSerialFromTheNetmailDirectoryAndIsNamedByIt) {
  // Removes the directories when the test ends, so it must outlive the work done in them.
  ScopedTempDir dir;
  const std::string netmail = dir.file("netmail");
  const std::string out = dir.file("out");
  makeDir(netmail);
  makeDir(out);
  std::string body = "report\r";
  NewMessage message;
  message.dir = netmail.c_str();
  message.orig = addr(2, 5020, 1, 0);
  message.dest = addr(2, 5020, 2, 0);
  message.toName = "Sysop";
  message.fromName = "Quaymark";
  message.subject = "File request report";
  message.attribute = attr::Private;
  message.body = body.c_str();

  // The same message is stored before and after the packet, so that the packet's serial can be
  // compared with a neighbour on either side.
  NewMessage stored = message;
  const char* first = writeMessage(stored, openMessageFile);
  ASSERT_NE(first, nullptr);
  // Each write leaves its serial in the global, so it has to be copied before the next write
  // replaces it.
  const std::uint32_t before = msgidSerial;
  std::string path;
  ASSERT_EQ(writePacket(out + testing_support::kSep, message, "secret", path), PacketResult::Written);
  const std::uint32_t serial = msgidSerial;
  ASSERT_NE(writeMessage(stored, openMessageFile), nullptr);
  const std::uint32_t after = msgidSerial;
  // Three comparisons cover the three pairs: being unequal to the middle one does not make the
  // outer two differ.
  EXPECT_NE(serial, before);
  EXPECT_NE(serial, after);
  EXPECT_NE(after, before);
  // The 32-bit profile's serials after a run's first follow each other;
  // the 16-bit profile's are the time where that is free.
  if (!kDosProfile) {
    EXPECT_EQ(serial, before + 1);
    EXPECT_EQ(after, serial + 1);
  }

  char name[16];
  std::snprintf(name, sizeof name, "%08lx.pkt", static_cast<unsigned long>(serial));
  // The whole listing is compared, so a temporary file left behind would fail the test too.
  EXPECT_EQ(listDir(out), std::vector<std::string>{name});
  EXPECT_EQ(path, out + testing_support::kSep + name);
  const std::string bytesRead = readFile(path);
  ASSERT_GT(bytesRead.size(), kPacketHeaderSize);
  // The header's date is the packed message's: the rest is as packetBytes
  // lays it for that moment.
  const std::string packedDate = bytesRead.substr(kPacketHeaderSize + kPackedFixedSize - 20, 19);
  // The moment that writePacket read from the clock is not handed back, so the header is rebuilt
  // from the file's own words and encoded again for the comparison.
  PacketHeader header;
  header.orig = message.orig;
  header.dest = message.dest;
  header.password = "secret";
  header.time.year = wordAt(bytesRead, 4);
  // Undoes the encoder's month - 1: a stored 11 is December, 12.
  header.time.month = wordAt(bytesRead, 6) + 1;
  header.time.day = wordAt(bytesRead, 8);
  header.time.hour = wordAt(bytesRead, 10);
  header.time.minute = wordAt(bytesRead, 12);
  header.time.second = wordAt(bytesRead, 14);
  EXPECT_EQ(firstDifference(bytesRead, packetBytes(header, message, serial)), "");
  char formatted[20];
  formatDateTime(header.time, formatted);
  // packedDate starts at byte 58 + 34 - 20 = 72 and leaves out the NUL. Matching it against the
  // header's time shows that both dates are of one moment.
  EXPECT_EQ(packedDate, std::string(formatted));
}

TEST(WritePacket, NothingIsWrittenWithoutASerialOrWhereTheFileCannotBePut) {
  ScopedTempDir dir;
  makeDir(dir.file("out"));
  const std::string missing = dir.file("no-netmail");
  NewMessage message;
  message.dir = missing.c_str();
  message.orig = addr(2, 5020, 1, 0);
  message.dest = addr(2, 5020, 2, 0);
  std::string path;
  // The netmail directory does not exist, so no serial can be taken; the empty listing shows that
  // the file was not even begun.
  EXPECT_EQ(writePacket(dir.file("out") + testing_support::kSep, message, "", path), PacketResult::NoSerial);
  EXPECT_TRUE(listDir(dir.file("out")).empty());

  // With this directory made, a serial can be taken, and the next call gets as far as placing the
  // file.
  makeDir(dir.file("netmail"));
  const std::string netmail = dir.file("netmail");
  message.dir = netmail.c_str();
  EXPECT_EQ(writePacket(dir.file("gone") + testing_support::kSep, message, "", path), PacketResult::NotWritten);
  // The missing target directory must not be created on the way.
  EXPECT_FALSE(testing_support::fileExists(dir.file("gone")));
}

}  // namespace
