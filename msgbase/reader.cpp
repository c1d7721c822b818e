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

// Where the kludge lines that the reader takes begin: for each, the text
// behind its first SOH + key, null when there is none. The address and
// point lines are read in both forms that writers use, "\x01INTL
// 2:463/68 2:463/1" and "\x01INTL: 2:463/68 2:463/1" (behind the blank or
// the colon); "\x01INTL2:..." is no INTL line. One pass over the text finds
// them all.
struct Kludges {
  const char* intl = nullptr;
  const char* fmpt = nullptr;
  const char* topt = nullptr;
  const char* flags = nullptr;
  const char* msgid = nullptr;
  const char* pid = nullptr;
};

// The text behind key at p, when it stands there and no earlier line took
// the slot.
void take(const char*& slot, const char* p, const char* key, std::size_t keyLength) {
  if (!slot && std::strncmp(p, key, keyLength) == 0) slot = p + keyLength;
}

// The same for an address or point line: behind its blank or colon.
void takeAddress(const char*& slot, const char* p, const char* word) {
  if (!slot && std::strncmp(p, word, 4) == 0 && (p[4] == ' ' || p[4] == ':')) slot = p + 5;
}

Kludges findKludges(const char* text) {
  Kludges k;
  for (const char* p = std::strchr(text, kSoh); p; p = std::strchr(p + 1, kSoh)) {
    const char* line = p + 1;
    switch (*line) {
      case 'I':
        takeAddress(k.intl, line, "INTL");
        break;
      case 'F':
        takeAddress(k.fmpt, line, "FMPT");
        take(k.flags, line, "FLAGS ", 6);
        break;
      case 'T':
        takeAddress(k.topt, line, "TOPT");
        break;
      case 'M':
        take(k.msgid, line, "MSGID: ", 7);
        break;
      case 'P':
        take(k.pid, line, "PID:", 4);
        break;
      default:
        break;
    }
  }
  return k;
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

// The point of a FMPT or TOPT line that begins at p: 0 when the line is
// missing, holds no number, or one beyond 16 bits.
std::int16_t readPoint(const char* p) {
  std::int16_t point = 0;
  bool fits = true;
  if (!p || !scanNumber(p, point, fits) || !fits) return 0;
  return point;
}

// Whether name stands anywhere from begin to end; each candidate is found
// by its first byte.
bool contains(const char* begin, const char* end, const char* name) {
  const std::size_t length = std::strlen(name);
  if (length == 0) return true;
  for (const char* p = begin; static_cast<std::size_t>(end - p) >= length; ++p) {
    p = static_cast<const char*>(std::memchr(p, name[0], static_cast<std::size_t>(end - p) - length + 1));
    if (!p) return false;
    if (std::memcmp(p + 1, name + 1, length - 1) == 0) return true;
  }
  return false;
}

// Each name of the table that occurs on the FLAGS line beginning at begin
// sets its bit.
void readFlags(const char* begin, std::uint16_t& attribute, std::uint16_t& flags) {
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
void readMsgid(const char* p, char* out) {
  std::size_t n = 0;
  if (p) {
    while (*p == ' ') ++p;
    while (n < kMsgidLimit && *p && *p != ' ' && *p != kSoh) out[n++] = *p++;
    while (n < kMsgidLimit && *p == ' ') out[n++] = *p++;
    for (int i = 0; i < 8 && n < kMsgidLimit && *p; ++i) out[n++] = *p++;
  }
  out[n] = '\0';
}

// The PID value: behind the colon and its blanks, up to the end of the line.
void readPid(const char* p, char* out) {
  std::size_t n = 0;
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

  const Kludges kludges = findKludges(text);
  if (!kludges.intl || !readIntl(kludges.intl, dest.zone, orig.zone)) {
    dest.zone = defaultZone;
    orig.zone = defaultZone;
  }
  orig.point = readPoint(kludges.fmpt);
  dest.point = readPoint(kludges.topt);

  out.attribute = header.attribute;
  out.flags = 0;
  readFlags(kludges.flags, out.attribute, out.flags);

  if (out.msgid) readMsgid(kludges.msgid, out.msgid);
  if (out.pid) readPid(kludges.pid, out.pid);
  return kReadOk;
}
