/*
 * Builds a FidoNet packet that carries one netmail message and puts it on disk as a new file.
 * writePacket takes a serial first, because the message's MSGID and the file's name both come from
 * it, then fills a PacketHeader from the message's addresses, the clock and the password.
 * packetBytes joins the pieces in memory: the 58-byte header, the packed message and the two zero
 * bytes that end the packet. netmailBody is not part of that path; it prepares a report's lines as
 * a body before a message is handed over.
 */
#include "msgbase/packet.h"

#include <cstdio>
#include <cstring>

#include "core/text.h"

// The offset table covers the 58 bytes without gap or overlap.
static_assert(pkt::destNode == pkt::origNode + 2 && pkt::year == pkt::destNode + 2);
static_assert(pkt::month == pkt::year + 2 && pkt::day == pkt::month + 2 && pkt::hour == pkt::day + 2);
static_assert(pkt::minute == pkt::hour + 2 && pkt::second == pkt::minute + 2 && pkt::baud == pkt::second + 2);
static_assert(pkt::packetType == pkt::baud + 2 && pkt::origNet == pkt::packetType + 2);
static_assert(pkt::destNet == pkt::origNet + 2 && pkt::productLow == pkt::destNet + 2);
static_assert(pkt::revisionMajor == pkt::productLow + 1 && pkt::password == pkt::revisionMajor + 1);
static_assert(pkt::qOrigZone == pkt::password + pkt::passwordSize && pkt::qDestZone == pkt::qOrigZone + 2);
static_assert(pkt::auxNet == pkt::qDestZone + 2 && pkt::capabilityCopy == pkt::auxNet + 2);
static_assert(pkt::productHigh == pkt::capabilityCopy + 2 && pkt::revisionMinor == pkt::productHigh + 1);
static_assert(pkt::capability == pkt::revisionMinor + 1 && pkt::origZone == pkt::capability + 2);
static_assert(pkt::destZone == pkt::origZone + 2 && pkt::origPoint == pkt::destZone + 2);
static_assert(pkt::destPoint == pkt::origPoint + 2 && pkt::productData == pkt::destPoint + 2);
static_assert(pkt::productData + pkt::productDataSize == kPacketHeaderSize);
// The same check for the fixed part of a packed message: its date ends at 14 + 20 = 34, where the
// to-name begins.
static_assert(packed::origNode == packed::messageType + 2 && packed::destNode == packed::origNode + 2);
static_assert(packed::origNet == packed::destNode + 2 && packed::destNet == packed::origNet + 2);
static_assert(packed::attribute == packed::destNet + 2 && packed::cost == packed::attribute + 2);
static_assert(packed::dateTime == packed::cost + 2 && packed::dateTime + hdr::dateTimeSize == kPackedFixedSize);

namespace {

constexpr std::uint16_t kPacketType = 2;
constexpr std::uint16_t kPackedMessageType = 2;
// The net of a packet's origin when that is a point, so that a reader of
// plain type 2 sees no node's address; its boss's net goes in auxNet.
constexpr std::uint16_t kPointNet = 0xFFFF;

// An address part as the word with the same bits: 463 stays 463, -1 becomes 0xFFFF.
std::uint16_t part(std::int16_t value) { return static_cast<std::uint16_t>(value); }

// The characters of text before its NUL, at most max; 0 for null.
std::size_t lengthWithin(const char* text, std::size_t max) {
  std::size_t n = 0;
  while (text && n < max && text[n]) ++n;
  return n;
}

// text cut to at most max characters, then its NUL.
void appendCut(std::string& out, const char* text, std::size_t max) {
  // A null text still yields its NUL, so the strings behind it keep their places.
  out.append(text ? text : "", lengthWithin(text, max));
  out += '\0';
}

}  // namespace

std::string packetHeaderBytes(const PacketHeader& h) {
  // Zeroed first, because baud, the product data and the unused end of a short password are not
  // set below and must go out as zeros.
  unsigned char b[kPacketHeaderSize] = {};
  putWord(b + pkt::origNode, part(h.orig.node));
  putWord(b + pkt::destNode, part(h.dest.node));
  putWord(b + pkt::year, static_cast<std::uint16_t>(h.time.year));
  // The packet counts months from 0, LocalTime from 1: December is 12 - 1 = 11.
  putWord(b + pkt::month, static_cast<std::uint16_t>(h.time.month - 1));
  putWord(b + pkt::day, static_cast<std::uint16_t>(h.time.day));
  putWord(b + pkt::hour, static_cast<std::uint16_t>(h.time.hour));
  putWord(b + pkt::minute, static_cast<std::uint16_t>(h.time.minute));
  putWord(b + pkt::second, static_cast<std::uint16_t>(h.time.second));
  putWord(b + pkt::packetType, kPacketType);
  // For the origin 2:463/10.5, origNet becomes 0xFFFF and auxNet 463; for 2:5020/1 without a
  // point, origNet is 5020 and auxNet 0.
  const bool fromPoint = h.orig.point != 0;
  putWord(b + pkt::origNet, fromPoint ? kPointNet : part(h.orig.net));
  putWord(b + pkt::destNet, part(h.dest.net));
  b[pkt::productLow] = kPacketProductLow;
  b[pkt::revisionMajor] = kPacketRevisionMajor;
  // A password of eight characters or more fills the field and leaves no NUL, so the field has to
  // be read by its width.
  for (std::size_t i = 0; i < pkt::passwordSize && i < h.password.size(); ++i) {
    b[pkt::password + i] = static_cast<unsigned char>(h.password[i]);
  }
  putWord(b + pkt::qOrigZone, part(h.orig.zone));
  putWord(b + pkt::qDestZone, part(h.dest.zone));
  putWord(b + pkt::auxNet, fromPoint ? part(h.orig.net) : 0);
  // The copy is the word with its two bytes swapped: a reader that finds
  // them differ takes the packet for a plain type 2.
  putWord(b + pkt::capabilityCopy,
          static_cast<std::uint16_t>((kPacketCapability << 8) | (kPacketCapability >> 8)));
  b[pkt::productHigh] = kPacketProductHigh;
  b[pkt::revisionMinor] = kPacketRevisionMinor;
  // Stored low byte first, 0x0001 gives the bytes 01 00, and its swapped copy 0x0100 gives 00 01.
  putWord(b + pkt::capability, kPacketCapability);
  putWord(b + pkt::origZone, part(h.orig.zone));
  putWord(b + pkt::destZone, part(h.dest.zone));
  putWord(b + pkt::origPoint, part(h.orig.point));
  putWord(b + pkt::destPoint, part(h.dest.point));
  // The length is given because the header holds zero bytes, at which a plain C string would end.
  return std::string(reinterpret_cast<const char*>(b), kPacketHeaderSize);
}

std::string packedMessageBytes(const NewMessage& m, const char* dateTime, std::uint32_t msgid) {
  unsigned char b[kPackedFixedSize] = {};
  putWord(b + packed::messageType, kPackedMessageType);
  putWord(b + packed::origNode, part(m.orig.node));
  putWord(b + packed::destNode, part(m.dest.node));
  // The real net even when the origin is a point; 0xFFFF stands only in the packet's header.
  putWord(b + packed::origNet, part(m.orig.net));
  putWord(b + packed::destNet, part(m.dest.net));
  putWord(b + packed::attribute, m.attribute);
  putWord(b + packed::cost, m.cost);
  // At most 19 characters are copied, so the last of the field's 20 bytes remains a NUL; a null
  // date leaves the whole field zero.
  if (dateTime) std::memcpy(b + packed::dateTime, dateTime, lengthWithin(dateTime, hdr::dateTimeSize - 1));
  std::string out(reinterpret_cast<const char*>(b), kPackedFixedSize);
  appendCut(out, m.toName, kNameLimit);
  appendCut(out, m.fromName, kNameLimit);
  appendCut(out, m.subject, kSubjectLimit);
  appendMessageText(out, m, msgid);
  // A message without a body still ends its text with a NUL.
  if (!m.body) out += '\0';
  return out;
}

std::string packetBytes(const PacketHeader& header, const NewMessage& message, std::uint32_t msgid) {
  char dateTime[hdr::dateTimeSize];
  formatDateTime(header.time, dateTime);
  // The zero word stands where the type word of a further message would, which is how a reader
  // knows the end.
  return packetHeaderBytes(header) + packedMessageBytes(message, dateTime, msgid) + std::string(2, '\0');
}

std::string netmailBody(const std::string& lines) {
  std::string body;
  body.reserve(lines.size());
  // The last line gets its CR even without a line end of its own: "a\nb" gives "a\rb\r", while
  // empty input gives an empty body.
  for (const std::string& line : lineTexts(lines)) {
    body += shownText(line);
    body += '\r';
  }
  return body;
}

PacketResult writePacket(const std::string& dirPrefix, const NewMessage& message, const std::string& password,
                         std::string& path) {
  std::uint32_t msgid = 0;
  // Comes before all else: on failure path is left as the caller had it.
  if (!takeMsgidSerial(message.dir, msgid)) return PacketResult::NoSerial;
  PacketHeader header;
  header.orig = message.orig;
  header.dest = message.dest;
  // Read once; packetBytes uses this moment for both the header and the message's date.
  header.time = platform::localTime();
  header.password = password;
  char name[16];
  // Eight hex digits, ".pkt" and the NUL take 13 of the 16 bytes; serial 0x1f gives
  // "0000001f.pkt".
  std::snprintf(name, sizeof name, "%08lx.pkt", static_cast<unsigned long>(msgid));
  // Set before the file is placed, so path names the intended file on NotWritten too.
  path = dirPrefix + name;
  platform::PutOptions put;
  put.placing = platform::Placing::NoReplace;
  const bool placed =
      platform::putWholeFile(path, packetBytes(header, message, msgid), put) == platform::PutResult::Placed;
  return placed ? PacketResult::Written : PacketResult::NotWritten;
}
