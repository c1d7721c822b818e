// Netmail packets (*.pkt) as a tosser takes them from a mailer's inbound:
// the 58-byte type 2+ header (FSC-0048, the capability word saying 2+),
// packed messages (FTS-0001), and two zero bytes that end the packet.
// Every word is stored low byte first and every field is laid byte by
// byte, never a struct as it lies in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/address.h"
#include "msgbase/message.h"
#include "msgbase/writer.h"
#include "platform/platform.h"

constexpr std::size_t kPacketHeaderSize = 58;

// Offsets of the packet header's fields.
namespace pkt {
constexpr std::size_t origNode = 0;
constexpr std::size_t destNode = 2;
constexpr std::size_t year = 4;   // all digits
constexpr std::size_t month = 6;  // 0 to 11
constexpr std::size_t day = 8;    // 1 to 31
constexpr std::size_t hour = 10;
constexpr std::size_t minute = 12;
constexpr std::size_t second = 14;
constexpr std::size_t baud = 16;
constexpr std::size_t packetType = 18;  // 2
constexpr std::size_t origNet = 20;     // -1 when the origin is a point (its net in auxNet)
constexpr std::size_t destNet = 22;
constexpr std::size_t productLow = 24;     // one byte
constexpr std::size_t revisionMajor = 25;  // one byte
constexpr std::size_t password = 26, passwordSize = 8;
constexpr std::size_t qOrigZone = 34;
constexpr std::size_t qDestZone = 36;
constexpr std::size_t auxNet = 38;
constexpr std::size_t capabilityCopy = 40;  // the capability word with its bytes swapped
constexpr std::size_t productHigh = 42;     // one byte
constexpr std::size_t revisionMinor = 43;   // one byte
constexpr std::size_t capability = 44;
constexpr std::size_t origZone = 46;
constexpr std::size_t destZone = 48;
constexpr std::size_t origPoint = 50;
constexpr std::size_t destPoint = 52;
constexpr std::size_t productData = 54, productDataSize = 4;
}  // namespace pkt

// The capability word of a type 2+ packet: bit 0, "2+ understood".
constexpr std::uint16_t kPacketCapability = 0x0001;
// The product code of a program that has none assigned, and this one's
// revision, 1.1.
constexpr std::uint8_t kPacketProductLow = 0xFE;
constexpr std::uint8_t kPacketProductHigh = 0x00;
constexpr std::uint8_t kPacketRevisionMajor = 1;
constexpr std::uint8_t kPacketRevisionMinor = 1;

// The fixed part of a packed message: its type word (2), origin and
// destination node and net, attribute, cost, then the date and time as a
// stored message's (20 bytes); the to-name, from-name, subject and text
// follow, each ended by its NUL.
constexpr std::size_t kPackedFixedSize = 34;
namespace packed {
constexpr std::size_t messageType = 0;
constexpr std::size_t origNode = 2;
constexpr std::size_t destNode = 4;
constexpr std::size_t origNet = 6;
constexpr std::size_t destNet = 8;
constexpr std::size_t attribute = 10;
constexpr std::size_t cost = 12;
constexpr std::size_t dateTime = 14;  // hdr::dateTimeSize bytes
}  // namespace packed

// What a packet's header says: who sends it to whom, when, and the
// password that the receiving tosser checks (cut to its 8 bytes; empty for
// none).
struct PacketHeader {
  FidoAddress orig;
  FidoAddress dest;
  platform::LocalTime time{};
  std::string password;
};

// The 58 header bytes.
std::string packetHeaderBytes(const PacketHeader& header);

// One packed message: the fixed part with the date and time given (19
// characters and a NUL, as formatDateTime makes them), the names cut to
// kNameLimit and the subject to kSubjectLimit as in a stored message, then
// appendMessageText's kludge lines, body and NUL. message.dir plays no part.
std::string packedMessageBytes(const NewMessage& message, const char* dateTime, std::uint32_t msgid);

// A whole packet of one message: the header, the packed message, the end.
std::string packetBytes(const PacketHeader& header, const NewMessage& message, std::uint32_t msgid);

// A report's lines ("a\nb\n", or CR LF) as a message body: each line ended
// by a CR, as FidoNet's text has it, and every control character in a line
// shown as '?', so that no byte of it can end the text (a NUL) or start a
// kludge line (a SOH) of its own. "a\r\n\x01x\n" => "a\r?x\r".
std::string netmailBody(const std::string& lines);

// Writes a packet of the one message from message.orig to message.dest,
// dated now, with the password given, as the new file "%08lx.pkt" in the
// directory dirPrefix (which ends in a separator): its name is its MSGID
// serial, taken from the state of the netmail directory message.dir as a
// stored message's is, so that no two packets of the site share a name
// and no two messages a MSGID. Whole or not at all, never over a file that
// exists, flushed and its directory synced; path gets where it lies.
enum class PacketResult {
  Written,
  NoSerial,    // no MSGID serial could be taken: nothing was written
  NotWritten,  // the file could not be put in place whole (or its name is taken)
};
PacketResult writePacket(const std::string& dirPrefix, const NewMessage& message, const std::string& password,
                         std::string& path);
