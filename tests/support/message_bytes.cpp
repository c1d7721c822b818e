/*
 * Builds the expected bytes of a stored message and compares them with what a writer produced.
 * HeaderBytes lays out the fixed header; WaitingAttach and WrittenMessage fill one in and append
 * the kludge lines and the body. A test describes a message once as a WrittenMessage, passes it to
 * the writer through newMessage() and checks the stored result with compareWritten(). That check
 * takes the date and the serial from the actual bytes, since the writer chooses them, and then
 * demands equality everywhere else.
 */
#include "tests/support/message_bytes.h"

#include <cctype>
#include <cstdio>

#include "core/profile.h"
#include "manager/texts.h"
#include "msgbase/message.h"

namespace testing_support {

namespace {

// The names of the FLAGS word's bits 0 to 15; the 16-bit profile writes
// those of bits 0 to 8 only.
const char* const kFlagsWordNames[16] = {"DIR", "IMM", "KFS", "TFS", "CFM", "FPU", "ZON", "RCV",
                                         "HUB", "A/S", "XMA", "LOK", "HIR", "COV", "SIG", "LET"};
constexpr int kNamedFlagBits = kDosProfile ? 9 : 16;

// A text field as the writer fills it: at most width - 1 characters and NULs.
std::string textField(const std::string& text, std::size_t width) {
  // Cutting to width - 1 before padding guarantees a closing NUL: a 40-character name in a 36-byte
  // field keeps 35 characters. fixed() alone would fill the field to its end.
  return fixed(text.substr(0, width - 1), width);
}

// Checks the shape only, so day 99 or hour 77 passes. The size test comes first because the later
// checks index up to byte 18.
bool isDateTime(const std::string& f) {
  // "05 Mar 95  14:07:09" and its NUL.
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (f.size() != 20 || f[19] != '\0') return false;
  auto digits = [&](std::size_t at) {
    return std::isdigit(static_cast<unsigned char>(f[at])) && std::isdigit(static_cast<unsigned char>(f[at + 1]));
  };
  bool month = false;
  for (const char* mo : months) month = month || f.compare(3, 3, mo) == 0;
  return digits(0) && f[2] == ' ' && month && f[6] == ' ' && digits(7) && f.compare(9, 2, "  ") == 0 &&
         digits(11) && f[13] == ':' && digits(14) && f[16] == ':' && digits(17);
}

// The closing space ends the address, so the key for 2:463/10 does not match a line for
// 2:463/10.5.
std::string msgidKey(const FidoAddress& orig) { return "\x01MSGID: " + addressText(orig) + " "; }

}  // namespace

std::string printableBytes(const std::string& s, std::size_t from, std::size_t count) {
  std::string out;
  for (std::size_t k = from; k < s.size() && k < from + count; ++k) {
    // Without the unsigned type a high byte could turn negative and print as more than two
    // hexadecimal digits.
    const unsigned char c = static_cast<unsigned char>(s[k]);
    if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out;
}

// 463 is 0x01CF and is stored as CF 01.
std::string word(std::uint16_t value) {
  return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

std::string fixed(const std::string& text, std::size_t width) {
  std::string f = text.substr(0, width);
  f.resize(width, '\0');
  return f;
}

FidoAddress addr(int zone, int net, int node, int point) {
  FidoAddress a;
  a.zone = static_cast<std::int16_t>(zone);
  a.net = static_cast<std::int16_t>(net);
  a.node = static_cast<std::int16_t>(node);
  a.point = static_cast<std::int16_t>(point);
  return a;
}

// The order is part of the format: the destination comes before the origin for the nodes, but
// after it for the nets. The text fields take 164 bytes, the nine words 18 and the reserved bytes
// 8, together 190.
std::string HeaderBytes::bytes() const {
  std::string b;
  b += fixed(fromUserName, hdr::fromUserNameSize);
  b += fixed(toUserName, hdr::toUserNameSize);
  b += fixed(subject, hdr::subjectSize);
  b += fixed(dateTime, hdr::dateTimeSize);
  b += word(timesRead);
  b += word(destNode);
  b += word(origNode);
  b += word(cost);
  b += word(origNet);
  b += word(destNet);
  b += fixed(reserved, hdr::reservedSize);
  b += word(replyTo);
  b += word(attribute);
  b += word(nextReply);
  return b;
}

std::string WaitingAttach::bytes() const {
  HeaderBytes h;
  h.subject = subject;
  h.destNet = destNet;
  h.destNode = destNode;
  h.attribute = attribute;
  return h.bytes() + kludges + body + '\0';
}

std::string kludge(const std::string& text) { return '\x01' + text + '\r'; }

std::string addressText(const FidoAddress& a) {
  std::string s = std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
  if (a.point != 0) s += "." + std::to_string(a.point);
  return s;
}

// The header has room for net and node only; zones and points travel in the kludge lines of
// text(). Fields not set here keep their zero or empty defaults.
std::string WrittenMessage::header() const {
  HeaderBytes h;
  h.fromUserName = textField(fromName, hdr::fromUserNameSize);
  h.toUserName = textField(toName, hdr::toUserNameSize);
  h.subject = textField(subject, hdr::subjectSize);
  h.dateTime = textField(dateTime, hdr::dateTimeSize);
  h.destNode = static_cast<std::uint16_t>(dest.node);
  h.origNode = static_cast<std::uint16_t>(orig.node);
  h.cost = cost;
  h.origNet = static_cast<std::uint16_t>(orig.net);
  h.destNet = static_cast<std::uint16_t>(dest.net);
  h.attribute = attribute;
  return h.bytes();
}

std::string WrittenMessage::text() const {
  std::string t;
  if (dest.point != 0) t += kludge("TOPT " + std::to_string(dest.point));
  if (orig.point != 0) t += kludge("FMPT " + std::to_string(orig.point));
  // INTL carries both addresses without their points, destination first: 2:463/68.3 appears as
  // 2:463/68, and the 3 stands in the TOPT line.
  t += kludge("INTL " + addressText(addr(dest.zone, dest.net, dest.node, 0)) + " " +
              addressText(addr(orig.zone, orig.net, orig.node, 0)));
  // 0x0005 gives "FLAGS DIR KFS". The condition looks at the whole word, so a value with only
  // unnamed bits still gives a line, with no names on it.
  if (flags != 0) {
    std::string line = "FLAGS";
    for (int bit = 0; bit < kNamedFlagBits; ++bit)
      if (flags & (1u << bit)) line += std::string(" ") + kFlagsWordNames[bit];
    t += kludge(line);
  }
  t += kludge("MSGID: " + addressText(orig) + " " + serial);
  if (!reply.empty()) t += kludge("REPLY: " + reply);
  if (productId) t += kludge("PID: " + *productId);
  // An empty body still adds its NUL; an absent one adds nothing.
  if (body) t += *body + '\0';
  return t;
}

NewMessage newMessage(const WrittenMessage& m, const std::string& dir) {
  NewMessage n;
  n.dir = dir.c_str();
  n.toName = m.toName.c_str();
  n.fromName = m.fromName.c_str();
  n.dest = m.dest;
  n.orig = m.orig;
  n.subject = m.subject.c_str();
  n.reply = m.reply.c_str();
  n.attribute = m.attribute;
  n.flags = m.flags;
  n.cost = m.cost;
  // A null pointer stands for an absent text, which differs from an empty one.
  n.productId = m.productId ? m.productId->c_str() : nullptr;
  n.body = m.body ? m.body->c_str() : nullptr;
  return n;
}

WrittenMessage fileAttach(const std::string& subject) {
  WrittenMessage m;
  m.toName = "SysOp";
  m.fromName = "Quaymark";
  m.subject = subject;
  m.attribute = 0x0010;
  m.productId = productIdText;
  m.body = "";
  return m;
}

std::string compareWritten(const std::string& actual, const WrittenMessage& expected, std::string* dateTime,
                           std::string* serial) {
  if (actual.size() < kHeaderSize) return "shorter than a header (" + std::to_string(actual.size()) + " bytes)";
  WrittenMessage stamped = expected;
  const std::string field = actual.substr(hdr::dateTime, hdr::dateTimeSize);
  if (!isDateTime(field))
    return "date and time field of the wrong shape: \"" + printableBytes(field, 0, 24) + "\"";
  stamped.dateTime = field.substr(0, hdr::dateTimeSize - 1);
  const std::string key = msgidKey(expected.orig);
  // The search starts behind the header, so no header field can match. The size test then makes
  // sure that eight serial characters follow the key.
  const std::size_t at = actual.find(key, kHeaderSize);
  if (at == std::string::npos || at + key.size() + 8 > actual.size()) return "no MSGID line of the origin";
  stamped.serial = actual.substr(at + key.size(), 8);
  for (char c : stamped.serial)
    if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'a' || c > 'f'))
      return "MSGID serial is not eight lower-case hexadecimal digits: " + printableBytes(stamped.serial, 0, 24);
  if (dateTime) *dateTime = stamped.dateTime;
  if (serial) *serial = stamped.serial;
  const std::string want = stamped.bytes();
  if (actual == want) return "";
  // When one string is the beginning of the other, i ends at the shorter length and that side is
  // quoted as empty.
  std::size_t i = 0;
  while (i < actual.size() && i < want.size() && actual[i] == want[i]) ++i;
  return "differs at byte " + std::to_string(i) + " (size " + std::to_string(actual.size()) + ", expected " +
         std::to_string(want.size()) + "): got \"" + printableBytes(actual, i, 24) + "\", want \"" +
         printableBytes(want, i, 24) + "\"";
}

std::string subjectField(const std::string& message) {
  if (message.size() < kHeaderSize) return "";
  const std::string field = message.substr(hdr::subject, hdr::subjectSize);
  return field.substr(0, field.find('\0'));
}

std::uint16_t attributeWord(const std::string& message) {
  if (message.size() < kHeaderSize) return 0;
  // The casts keep a byte such as 0x91 from being sign-extended over the high byte: 91 01 reads as
  // 0x0191.
  return static_cast<std::uint16_t>(static_cast<unsigned char>(message[hdr::attribute]) |
                                    (static_cast<unsigned char>(message[hdr::attribute + 1]) << 8));
}

}  // namespace testing_support
