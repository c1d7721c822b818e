#include "msgbase/reader.h"

#include <cstdio>
#include <cstring>

#include "core/number.h"
#include "msgbase/message.h"
#include "platform/platform.h"

namespace {

constexpr char kSoh = '\x01';
constexpr char kCr = '\r';
constexpr std::size_t kMsgidLimit = kMsgidBufferSize - 1;
constexpr std::size_t kPidLimit = kPidBufferSize - 1;

// A header word as the signed 16-bit part of an address.
std::int16_t toInt16(std::uint16_t v) {
  return static_cast<std::int16_t>(v >= 0x8000 ? static_cast<int>(v) - 0x10000 : v);
}

// Reads one number at p as "%d" does: white space, a sign, digits; p moves
// behind it. False when no number stands there. fits is cleared when the
// number does not fit a 16-bit part.
bool scanNumber(const char*& p, std::int16_t& value, bool& fits) {
  std::int64_t v = 0;
  if (!scanDecimal(p, v)) return false;
  if (v < -32768 || v > 32767) {
    fits = false;
    v = 0;
  }
  value = static_cast<std::int16_t>(v);
  return true;
}

// The text behind the first SOH + key, or null.
const char* findKludge(const char* text, const char* key) {
  std::size_t keyLength = std::strlen(key);
  for (const char* p = std::strchr(text, kSoh); p; p = std::strchr(p + 1, kSoh)) {
    if (std::strncmp(p + 1, key, keyLength) == 0) return p + 1 + keyLength;
  }
  return nullptr;
}

// "%d:%d/%d %d:%d/%d" at p; the zones are the first and the fourth number.
// Fewer than six numbers, or one beyond 16 bits, count as not read.
bool readIntl(const char* p, std::int16_t& destZone, std::int16_t& origZone) {
  static const char kSeparators[5] = {':', '/', ' ', ':', '/'};
  std::int16_t numbers[6];
  bool fits = true;
  for (int i = 0; i < 6; ++i) {
    if (!scanNumber(p, numbers[i], fits)) return false;
    if (i == 5) break;
    if (kSeparators[i] == ' ') {
      while (isScanSpace(*p)) ++p;
    } else if (*p++ != kSeparators[i]) {
      return false;
    }
  }
  if (!fits) return false;
  destZone = numbers[0];
  origZone = numbers[3];
  return true;
}

// The text behind the first SOH + word that a blank or a colon ends: the
// address and point lines are read in both forms that writers use,
// "\x01INTL 2:463/68 2:463/1" and "\x01INTL: 2:463/68 2:463/1"; "\x01INTL2:..."
// is no INTL line.
const char* findAddressKludge(const char* text, const char* word) {
  for (const char* p = findKludge(text, word); p; p = findKludge(p, word)) {
    if (*p == ' ' || *p == ':') return p + 1;
  }
  return nullptr;
}

// The point of a FMPT or TOPT line: 0 when the line is missing, holds no
// number, or one beyond 16 bits.
std::int16_t readPoint(const char* text, const char* word) {
  const char* p = findAddressKludge(text, word);
  std::int16_t point = 0;
  bool fits = true;
  if (!p || !scanNumber(p, point, fits) || !fits) return 0;
  return point;
}

bool contains(const char* begin, const char* end, const char* name) {
  std::size_t length = std::strlen(name);
  for (const char* p = begin; static_cast<std::size_t>(end - p) >= length; ++p) {
    if (std::memcmp(p, name, length) == 0) return true;
  }
  return false;
}

// Each name of the table that occurs on the FLAGS line sets its bit.
void readFlags(const char* text, std::uint16_t& attribute, std::uint16_t& flags) {
  const char* begin = findKludge(text, "FLAGS ");
  if (!begin) return;
  const char* end = std::strchr(begin, kCr);
  if (!end) end = begin + std::strlen(begin);
  for (const FlagName& row : flagNames) {
    if (!contains(begin, end, row.name)) continue;
    if (row.attributeWord) {
      attribute = static_cast<std::uint16_t>(attribute | row.bit);
    } else {
      flags = static_cast<std::uint16_t>(flags | row.bit);
    }
  }
}

// The MSGID value: the address up to a blank, the blanks, then up to eight
// characters of the serial, at most 49 characters in all.
void readMsgid(const char* text, char* out) {
  std::size_t n = 0;
  const char* p = findKludge(text, "MSGID: ");
  if (p) {
    while (*p == ' ') ++p;
    while (n < kMsgidLimit && *p && *p != ' ' && *p != kSoh) out[n++] = *p++;
    while (n < kMsgidLimit && *p == ' ') out[n++] = *p++;
    for (int i = 0; i < 8 && n < kMsgidLimit && *p; ++i) out[n++] = *p++;
  }
  out[n] = '\0';
}

// The PID value: behind the colon and its blanks, up to the end of the line.
void readPid(const char* text, char* out) {
  std::size_t n = 0;
  const char* p = findKludge(text, "PID:");
  if (p) {
    while (*p == ' ') ++p;
    while (n < kPidLimit && *p && *p != kCr && *p != kSoh) out[n++] = *p++;
  }
  out[n] = '\0';
}

// A header text field up to its NUL, never beyond its width.
void copyField(char* out, const char* field, std::size_t width) {
  std::size_t n = 0;
  while (n < width && field[n]) {
    out[n] = field[n];
    ++n;
  }
  out[n] = '\0';
}

}  // namespace

int readMessage(const char* path, MessageReadout& out, MessageOpenFn open, std::int16_t defaultZone) {
  if (!path || !open) return kReadUnreadable;
  // Opened for update: a message that cannot be rewritten counts as unreadable.
  std::FILE* stream = open(path, "r+b");
  if (!stream) return kReadUnreadable;
  // Header and text in one read, straight into this buffer: a scan reads
  // every message of the netmail directory. Kludge lines are looked for in
  // the first 4000 bytes of text only, up to its first NUL.
  unsigned char buffer[kMessageReadSize + 1];
  const std::size_t got = platform::readBlock(stream, buffer, kMessageReadSize);
  std::fclose(stream);
  return decodeMessage(buffer, got, out, defaultZone);
}

bool headerNetNodeIs(const unsigned char* header, std::int16_t net, std::int16_t node) {
  return toInt16(getWord(header + hdr::destNet)) == net && toInt16(getWord(header + hdr::destNode)) == node;
}

int decodeMessage(unsigned char* buffer, std::size_t got, MessageReadout& out, std::int16_t defaultZone) {
  if (got < kHeaderSize || got > kMessageReadSize) return kReadUnreadable;
  const unsigned char* raw = buffer;
  char* text = reinterpret_cast<char*>(buffer + kHeaderSize);
  text[got - kHeaderSize] = '\0';

  MessageHeader header;
  decodeHeader(raw, header);
  if (out.header) std::memcpy(out.header, raw, kHeaderSize);
  if (out.toName) copyField(out.toName, header.toUserName, hdr::toUserNameSize);
  if (out.fromName) copyField(out.fromName, header.fromUserName, hdr::fromUserNameSize);
  if (out.subject) copyField(out.subject, header.subject, hdr::subjectSize);

  FidoAddress& dest = out.dest;
  FidoAddress& orig = out.orig;

  dest.net = toInt16(header.destNet);
  dest.node = toInt16(header.destNode);
  orig.net = toInt16(header.origNet);
  orig.node = toInt16(header.origNode);

  const char* intl = findAddressKludge(text, "INTL");
  if (!intl || !readIntl(intl, dest.zone, orig.zone)) {
    dest.zone = defaultZone;
    orig.zone = defaultZone;
  }
  orig.point = readPoint(text, "FMPT");
  dest.point = readPoint(text, "TOPT");

  out.attribute = header.attribute;
  out.flags = 0;
  readFlags(text, out.attribute, out.flags);

  if (out.msgid) readMsgid(text, out.msgid);
  if (out.pid) readPid(text, out.pid);
  return kReadOk;
}
