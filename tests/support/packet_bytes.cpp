/*
 * Decodes netmail bytes at fixed offsets so that a test can check them field by field, either a
 * packet with one message or a stored message. Both readers compare the size with the fixed part
 * before they index into it, then cut the strings at their NULs. They set whole as their last
 * step, so a result with whole false may still hold some filled fields. The kludge helpers take a
 * message's text apart afterwards.
 */
#include "tests/support/packet_bytes.h"

#include <cstddef>
#include <cstdint>

#include "core/text.h"

namespace testing_support {

// at + 1 must lie inside b; the readers check the size before they call this. The casts keep bytes
// above 127 from being sign-extended: 0x34 0x12 gives 0x1234.
int wordAt(const std::string& b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}

namespace {

// A stored message's fixed header, before its text.
constexpr std::size_t kStoredHeader = 190;

// Reads the word as signed 16 bits, so 0xFFFF becomes -1.
std::int16_t part(int word) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(word)); }

// The text from at up to its NUL; at moves behind the NUL. False when no
// NUL follows.
bool cString(const std::string& b, std::size_t& at, std::string& out) {
  const std::size_t nul = b.find('\0', at);
  // Without a NUL neither at nor out is changed.
  if (nul == std::string::npos) return false;
  out = b.substr(at, nul - at);
  at = nul + 1;
  return true;
}

}  // namespace

PacketRead readPacketBytes(const std::string& b) {
  PacketRead p;
  // The header's 58 bytes and the message's fixed 34 (seven words and 20 bytes of date), so each
  // offset up to the strings is below 92.
  if (b.size() < 58 + 34) return p;
  p.origNetField = wordAt(b, 20);
  p.auxNet = wordAt(b, 38);
  p.orig.node = part(wordAt(b, 0));
  p.dest.node = part(wordAt(b, 2));
  p.year = wordAt(b, 4);
  p.month = wordAt(b, 6);
  p.packetType = wordAt(b, 18);
  // The test must see the unsigned word, since part() would already have turned 0xFFFF into -1.
  p.orig.net = part(p.origNetField == 0xFFFF ? p.auxNet : p.origNetField);
  p.dest.net = part(wordAt(b, 22));
  p.productLow = static_cast<unsigned char>(b[24]);
  p.password = b.substr(26, 8);
  // A password that fills its 8 bytes has no NUL; find then gives npos and substr keeps it whole.
  p.password = p.password.substr(0, p.password.find('\0'));
  p.capabilityCopy = wordAt(b, 40);
  p.capability = wordAt(b, 44);
  p.orig.zone = part(wordAt(b, 46));
  p.dest.zone = part(wordAt(b, 48));
  p.orig.point = part(wordAt(b, 50));
  p.dest.point = part(wordAt(b, 52));
  const std::size_t m = 58;
  p.messageType = wordAt(b, m);
  p.origNode = wordAt(b, m + 2);
  p.destNode = wordAt(b, m + 4);
  p.origNet = wordAt(b, m + 6);
  p.destNet = wordAt(b, m + 8);
  p.attribute = wordAt(b, m + 10);
  p.cost = wordAt(b, m + 12);
  p.dateTime = b.substr(m + 14, 20);
  std::size_t at = m + 34;
  // Each call starts where the last one left at, so the order is the packet's own; the first
  // missing NUL ends the chain and leaves the later strings empty.
  if (!cString(b, at, p.toName) || !cString(b, at, p.fromName) || !cString(b, at, p.subject) ||
      !cString(b, at, p.text)) {
    return p;
  }
  p.rest = b.substr(at);
  p.whole = true;
  return p;
}

StoredRead readStoredBytes(const std::string& b) {
  StoredRead m;
  if (b.size() < kStoredHeader) return m;
  const auto field = [&b](std::size_t at, std::size_t width) {
    const std::string f = b.substr(at, width);
    return f.substr(0, f.find('\0'));
  };
  m.fromName = field(0, 36);
  m.toName = field(36, 36);
  m.subject = field(72, 72);
  m.destNode = wordAt(b, 166);
  m.origNode = wordAt(b, 168);
  m.origNet = wordAt(b, 172);
  m.destNet = wordAt(b, 174);
  const std::size_t nul = b.find('\0', kStoredHeader);
  // Unlike in a packet, a missing NUL is no failure here: the text then runs to the end of the
  // bytes.
  m.text = b.substr(kStoredHeader, nul == std::string::npos ? std::string::npos : nul - kStoredHeader);
  m.whole = true;
  return m;
}

std::vector<std::string> kludgeValues(const std::string& text, const std::string& key) {
  std::vector<std::string> values;
  for (std::size_t at = text.find("\x01" + key); at != std::string::npos; at = text.find("\x01" + key, at + 1)) {
    const std::size_t start = at + 1 + key.size();
    // If no CR follows, the count is still larger than what remains, and substr stops at the end
    // of the text.
    values.push_back(text.substr(start, text.find('\r', start) - start));
  }
  return values;
}

std::string bodyAfterKludges(const std::string& text) {
  std::size_t at = 0;
  // Stops at the first line without a leading SOH, so kludge lines further down stay in the body:
  // "\x01A: 1\rHi\r" gives "Hi\r". A leading kludge without its CR leaves no body.
  while (at < text.size() && text[at] == '\x01') {
    const std::size_t cr = text.find('\r', at);
    if (cr == std::string::npos) return std::string();
    at = cr + 1;
  }
  return text.substr(at);
}

std::string crLines(const std::string& text) {
  std::string out;
  for (const std::string& line : lineTexts(text)) out += line + "\r";
  return out;
}

}  // namespace testing_support
