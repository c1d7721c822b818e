/*
 * Moves message headers between the MessageHeader record and their 190 stored bytes, writes the
 * fixed-width date text and supplies the name tables for the FLAGS line and the months. The
 * offsets in hdr drive both directions, and the compile-time checks at the top tie them to the
 * record's array widths. Words pass through getWord and putWord, so the result depends on neither
 * the host's byte order nor the record's layout in memory. The tables are constants built at
 * compile time and nothing here keeps state, so the functions can be called in any order.
 */
#include "msgbase/message.h"

#include <cstdio>
#include <cstring>

// The offset table covers the 190 bytes without gap or overlap.
static_assert(hdr::toUserName == hdr::fromUserName + hdr::fromUserNameSize);
static_assert(hdr::subject == hdr::toUserName + hdr::toUserNameSize);
static_assert(hdr::dateTime == hdr::subject + hdr::subjectSize);
static_assert(hdr::timesRead == hdr::dateTime + hdr::dateTimeSize);
static_assert(hdr::destNode == hdr::timesRead + 2 && hdr::origNode == hdr::destNode + 2);
static_assert(hdr::cost == hdr::origNode + 2 && hdr::origNet == hdr::cost + 2);
static_assert(hdr::destNet == hdr::origNet + 2 && hdr::reserved == hdr::destNet + 2);
static_assert(hdr::replyTo == hdr::reserved + hdr::reservedSize);
static_assert(hdr::attribute == hdr::replyTo + 2 && hdr::nextReply == hdr::attribute + 2);
// The last word starts at 188 and ends at 190. Widening or inserting a field breaks one of these
// checks until the offsets after it are moved too.
static_assert(hdr::nextReply + 2 == kHeaderSize);
// The text fields of the record have the widths of the stored fields.
static_assert(sizeof(MessageHeader::fromUserName) == hdr::fromUserNameSize);
// encodeHeader and decodeHeader copy the hdr widths, not sizeof the member, so a narrower array
// would be read or written past its end.
static_assert(sizeof(MessageHeader::toUserName) == hdr::toUserNameSize);
static_assert(sizeof(MessageHeader::subject) == hdr::subjectSize);
static_assert(sizeof(MessageHeader::dateTime) == hdr::dateTimeSize);
static_assert(sizeof(MessageHeader::reserved) == hdr::reservedSize);

// The bytes are unsigned, so a high byte of 0x80 is not sign-extended: FF 80 gives 0x80FF.
std::uint16_t getWord(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

void putWord(unsigned char* p, std::uint16_t value) {
  p[0] = static_cast<unsigned char>(value & 0xFF);
  p[1] = static_cast<unsigned char>(value >> 8);
}

// Text fields are copied at full width, with whatever follows their NUL, and a field that fills
// its width is stored without one. A caller that needs a NUL must put it in the record.
void encodeHeader(const MessageHeader& header, unsigned char out[kHeaderSize]) {
  std::memset(out, 0, kHeaderSize);
  std::memcpy(out + hdr::fromUserName, header.fromUserName, hdr::fromUserNameSize);
  std::memcpy(out + hdr::toUserName, header.toUserName, hdr::toUserNameSize);
  std::memcpy(out + hdr::subject, header.subject, hdr::subjectSize);
  std::memcpy(out + hdr::dateTime, header.dateTime, hdr::dateTimeSize);
  putWord(out + hdr::timesRead, header.timesRead);
  putWord(out + hdr::destNode, header.destNode);
  putWord(out + hdr::origNode, header.origNode);
  putWord(out + hdr::cost, header.cost);
  putWord(out + hdr::origNet, header.origNet);
  putWord(out + hdr::destNet, header.destNet);
  std::memcpy(out + hdr::reserved, header.reserved, hdr::reservedSize);
  putWord(out + hdr::replyTo, header.replyTo);
  putWord(out + hdr::attribute, header.attribute);
  putWord(out + hdr::nextReply, header.nextReply);
}

// Assigns every member, so the record need not be cleared first. Nothing is checked and no NUL is
// added: a text field may fill its array, so read it with its width as the limit.
void decodeHeader(const unsigned char in[kHeaderSize], MessageHeader& header) {
  std::memcpy(header.fromUserName, in + hdr::fromUserName, hdr::fromUserNameSize);
  std::memcpy(header.toUserName, in + hdr::toUserName, hdr::toUserNameSize);
  std::memcpy(header.subject, in + hdr::subject, hdr::subjectSize);
  std::memcpy(header.dateTime, in + hdr::dateTime, hdr::dateTimeSize);
  header.timesRead = getWord(in + hdr::timesRead);
  header.destNode = getWord(in + hdr::destNode);
  header.origNode = getWord(in + hdr::origNode);
  header.cost = getWord(in + hdr::cost);
  header.origNet = getWord(in + hdr::origNet);
  header.destNet = getWord(in + hdr::destNet);
  std::memcpy(header.reserved, in + hdr::reserved, hdr::reservedSize);
  header.replyTo = getWord(in + hdr::replyTo);
  header.attribute = getWord(in + hdr::attribute);
  header.nextReply = getWord(in + hdr::nextReply);
}

namespace {

// All 25 rows; a profile's table is the first kFlagNameCount of them.
constexpr FlagName kAllFlagNames[25] = {
    {"DIR", false, flag::Dir},           {"IMM", false, flag::Immediate},      {"KFS", false, flag::KillFileSent},
    {"TFS", false, flag::TruncFileSent}, {"CFM", false, flag::Confirm},        {"FPU", false, flag::FilePickUp},
    {"ZON", false, flag::ZoneGate},      {"RCV", false, flag::ReceiptRequest}, {"HUB", false, flag::Hub},
    {"A/S", false, flag::Archive},       {"XMA", false, flag::Xmail},          {"LOK", false, flag::Lock},
    {"HIR", false, flag::HighPriority},  {"COV", false, flag::Cover},          {"SIG", false, flag::Signature},
    {"LET", false, flag::Letter},        {"PVT", true, attr::Private},         {"HLD", true, attr::Hold},
    {"CRA", true, attr::Crash},          {"K/S", true, attr::KillSent},        {"SNT", true, attr::Sent},
    {"FIL", true, attr::FileAttached},   {"FRQ", true, attr::FileRequest},     {"RRQ", true, attr::ReturnReceipt},
    {"TRS", true, attr::InTransit},
};

// Row i of the FLAGS names is bit i of the FLAGS word: the writer names
// the bits by their rows.
constexpr bool flagRowsInBitOrder() {
  for (int i = 0; i < 16; ++i) {
    // Row 9, for example, must be a FLAGS row with bit 1 << 9, which is 0x0200. Rows 16 to 24 are
    // outside this check.
    if (kAllFlagNames[i].attributeWord || kAllFlagNames[i].bit != (1u << i)) return false;
  }
  return true;
}
static_assert(flagRowsInBitOrder(), "FLAGS rows 0 to 15 are bits 0 to 15");

// An array cannot be returned by value, so the struct carries it out of profileFlagNames.
struct ProfileFlagNames {
  FlagName rows[kFlagNameCount];
};

constexpr ProfileFlagNames profileFlagNames() {
  ProfileFlagNames table{};
  for (int i = 0; i < kFlagNameCount; ++i) table.rows[i] = kAllFlagNames[i];
  return table;
}

constexpr ProfileFlagNames kProfileFlagNames = profileFlagNames();

// Two decimal digits of 0 to 99.
void putTwoDigits(char* p, int value) {
  p[0] = static_cast<char>('0' + value / 10);
  p[1] = static_cast<char>('0' + value % 10);
}

// value reduced into 0 to 99 (a negative year still gives two digits).
int twoDigitRange(int value) {
  // The remainder takes the sign of the dividend: -5 % 100 is -5, which becomes 95.
  int r = value % 100;
  return r < 0 ? r + 100 : r;
}

}  // namespace

const FlagName (&flagNames)[kFlagNameCount] = kProfileFlagNames.rows;

// The extern declaration in the header gives this const array external linkage; without it the
// array would be local to this source file.
const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void formatDateTime(const platform::LocalTime& t, char out[hdr::dateTimeSize]) {
  // Fixed positions: "DD Mon YY  HH:MM:SS". Each value is reduced to two
  // digits so that the text is always 19 characters, whatever the clock says.
  std::memcpy(out, "00 ??? 00  00:00:00", hdr::dateTimeSize);
  putTwoDigits(out, twoDigitRange(t.day));
  if (t.month >= 1 && t.month <= 12) std::memcpy(out + 3, kMonthNames[t.month - 1], 3);
  putTwoDigits(out + 7, twoDigitRange(t.year));
  putTwoDigits(out + 11, twoDigitRange(t.hour));
  putTwoDigits(out + 14, twoDigitRange(t.minute));
  putTwoDigits(out + 17, twoDigitRange(t.second));
}
