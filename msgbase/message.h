// The stored-message (*.MSG) format: a 190-byte header, then kludge lines,
// body and a NUL. Every 16-bit word is stored low byte first; the header is
// encoded and decoded field by field, never as a struct in memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/profile.h"
#include "platform/platform.h"

constexpr std::size_t kHeaderSize = 190;

// Offsets and widths of the header fields.
namespace hdr {
constexpr std::size_t fromUserName = 0, fromUserNameSize = 36;
constexpr std::size_t toUserName = 36, toUserNameSize = 36;
constexpr std::size_t subject = 72, subjectSize = 72;
constexpr std::size_t dateTime = 144, dateTimeSize = 20;
constexpr std::size_t timesRead = 164;
constexpr std::size_t destNode = 166;
constexpr std::size_t origNode = 168;
constexpr std::size_t cost = 170;
constexpr std::size_t origNet = 172;
constexpr std::size_t destNet = 174;
constexpr std::size_t reserved = 176, reservedSize = 8;
constexpr std::size_t replyTo = 184;
constexpr std::size_t attribute = 186;
constexpr std::size_t nextReply = 188;
}  // namespace hdr

struct MessageHeader {
  char fromUserName[hdr::fromUserNameSize];
  char toUserName[hdr::toUserNameSize];
  char subject[hdr::subjectSize];
  char dateTime[hdr::dateTimeSize];
  std::uint16_t timesRead;
  std::uint16_t destNode;
  std::uint16_t origNode;
  std::uint16_t cost;
  std::uint16_t origNet;
  std::uint16_t destNet;
  std::uint8_t reserved[hdr::reservedSize];
  std::uint16_t replyTo;
  std::uint16_t attribute;
  std::uint16_t nextReply;
};

// Little-endian 16-bit words in a byte buffer.
std::uint16_t getWord(const unsigned char* p);
void putWord(unsigned char* p, std::uint16_t value);

void encodeHeader(const MessageHeader& header, unsigned char out[kHeaderSize]);
void decodeHeader(const unsigned char in[kHeaderSize], MessageHeader& header);

// Attribute word bits.
namespace attr {
constexpr std::uint16_t Private = 0x0001;
constexpr std::uint16_t Crash = 0x0002;
constexpr std::uint16_t Sent = 0x0008;
constexpr std::uint16_t FileAttached = 0x0010;
constexpr std::uint16_t InTransit = 0x0020;
constexpr std::uint16_t KillSent = 0x0080;
constexpr std::uint16_t Local = 0x0100;
constexpr std::uint16_t Hold = 0x0200;
constexpr std::uint16_t FileRequest = 0x0800;
constexpr std::uint16_t ReturnReceipt = 0x1000;
}  // namespace attr

// FLAGS word bits, by their names in the FLAGS line; the system acts on
// DIR, KFS and TFS.
namespace flag {
constexpr std::uint16_t Dir = 0x0001;             // DIR
constexpr std::uint16_t Immediate = 0x0002;       // IMM
constexpr std::uint16_t KillFileSent = 0x0004;    // KFS
constexpr std::uint16_t TruncFileSent = 0x0008;   // TFS
constexpr std::uint16_t Confirm = 0x0010;         // CFM
constexpr std::uint16_t FilePickUp = 0x0020;      // FPU
constexpr std::uint16_t ZoneGate = 0x0040;        // ZON
constexpr std::uint16_t ReceiptRequest = 0x0080;  // RCV
constexpr std::uint16_t Hub = 0x0100;             // HUB
constexpr std::uint16_t Archive = 0x0200;         // A/S
constexpr std::uint16_t Xmail = 0x0400;           // XMA
constexpr std::uint16_t Lock = 0x0800;            // LOK
constexpr std::uint16_t HighPriority = 0x1000;    // HIR
constexpr std::uint16_t Cover = 0x2000;           // COV
constexpr std::uint16_t Signature = 0x4000;       // SIG
constexpr std::uint16_t Letter = 0x8000;          // LET
}  // namespace flag

// One row of the FLAGS names table: rows 0 to 15 are bits of the FLAGS
// word, rows 16 to 24 bits of the attribute word.
struct FlagName {
  const char* name;
  bool attributeWord;
  std::uint16_t bit;
};
// 25 rows in the 32-bit profile, rows 0 to 8 (DIR to HUB) in the 16-bit one.
// A reference to the profile's array, so that one source holds both tables;
// it indexes, iterates and has the size of an array of kFlagNameCount rows.
constexpr int kFlagNameCount = kDosProfile ? 9 : 25;
extern const FlagName (&flagNames)[kFlagNameCount];

// "Jan" to "Dec", for months 1 to 12: the dateTime field's and the log's.
extern const char* const kMonthNames[12];

// "%02d %s %02d  %02d:%02d:%02d": 05 Mar 95  14:07:09, 19 characters + NUL.
// The year is written modulo 100.
void formatDateTime(const platform::LocalTime& t, char out[hdr::dateTimeSize]);
