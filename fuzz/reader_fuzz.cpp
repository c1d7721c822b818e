// Fuzz target: readMessage on a whole message file's bytes, every output
// requested. Each output is checked against the stored-message layout and
// the rules for finding kludge lines; the output buffers are of exactly the
// documented sizes, so that a write past one is caught by the sanitizers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/profile.h"
#include "msgbase/message.h"
#include "msgbase/reader.h"
#include "msgbase/writer.h"

namespace {

// Set once at start-up and reused for each input, so runs in one process must follow one another.
std::string messagePath;

// Runs at exit. The error_code overload keeps a failed removal from throwing there.
void removeMessage() {
  std::error_code ec;
  std::filesystem::remove(messagePath, ec);
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "readMessage: %s\n", what);
  std::abort();
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A number as "%d" reads it: white space skipped, a sign, digits. Sets
// inRange when the value fits 16 bits.
bool scanNumber(const std::string& t, std::size_t& i, long long& value, bool& inRange) {
  while (i < t.size() && isSpace(t[i])) ++i;
  // The scan goes on with j so that on failure i has moved past white space only; a lone sign is
  // not consumed.
  std::size_t j = i;
  bool negative = false;
  if (j < t.size() && (t[j] == '+' || t[j] == '-')) negative = t[j++] == '-';
  if (j >= t.size() || t[j] < '0' || t[j] > '9') return false;
  long long v = 0;
  inRange = true;
  for (; j < t.size() && t[j] >= '0' && t[j] <= '9'; ++j) {
    // Growth stops once v reaches 1000000, so a long run of digits cannot overflow, yet all its
    // digits are still consumed. "12345678" stops at 1234567, which is beyond 16 bits just as the
    // full number is.
    if (v < 1000000) v = v * 10 + (t[j] - '0');
  }
  if (negative) v = -v;
  if (v < -32768 || v > 32767) inRange = false;
  value = v;
  i = j;
  return true;
}

// Unlike scanNumber this skips no white space first: "2: 5" passes as number, colon, number, but
// "2 :5" fails at the colon.
bool scanLiteral(const std::string& t, std::size_t& i, char c) {
  if (i < t.size() && t[i] == c) {
    ++i;
    return true;
  }
  return false;
}

// What readMessage should deliver for one text. The defaults stand for a missing line: points 0,
// no flag bits, empty strings. The two INTL booleans are never both true; with both false, the
// caller expects the default zone.
struct Expected {
  bool intlRead = false;    // six numbers read, all within 16 bits
  bool intlUnsure = false;  // six numbers read, some beyond 16 bits
  long long destZone = 0, origZone = 0;
  long long destPoint = 0, origPoint = 0;
  std::uint16_t flagsWord = 0;
  std::uint16_t attrFromFlags = 0;
  std::string msgid, pid;
};

// Where the value of the first SOH + word that a blank or a colon ends
// begins ("\x01TOPT 5", "\x01TOPT: 5"), as writers put the address lines;
// npos when there is none.
std::size_t addressKludge(const std::string& text, const char* word) {
  const std::string key = std::string("\x01") + word;
  // A match that runs on into a longer word is passed over and the search resumes one character
  // later, so "\x01TOPTX 1" does not hide a later "\x01TOPT 5".
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    const std::size_t behind = at + key.size();
    if (behind < text.size() && (text[behind] == ' ' || text[behind] == ':')) return behind + 1;
  }
  return std::string::npos;
}

// A missing line, text that is no number and a value beyond 16 bits all give 0: "TOPT 40000"
// counts as point 0, not as a wrapped number.
long long readPoint(const std::string& text, const char* word) {
  std::size_t i = addressKludge(text, word);
  if (i == std::string::npos) return 0;
  long long v = 0;
  bool inRange = false;
  if (!scanNumber(text, i, v, inRange)) return 0;
  return inRange ? v : 0;
}

// Expects text already cut at its first NUL and at the read limit, because a kludge line beyond
// either must not count. Each kind of line is searched for on its own, so their order in the text
// does not matter.
Expected expectFromText(const std::string& text) {
  Expected e;
  std::size_t i = addressKludge(text, "INTL");
  if (i != std::string::npos) {
    // The line gives the destination first, then the origin: "2:5020/1 1:234/5" fills n with 2,
    // 5020, 1, 1, 234, 5, so the zones are n[0] and n[3].
    long long n[6];
    bool range[6];
    bool ok = scanNumber(text, i, n[0], range[0]) && scanLiteral(text, i, ':') &&
              scanNumber(text, i, n[1], range[1]) && scanLiteral(text, i, '/') &&
              scanNumber(text, i, n[2], range[2]);
    if (ok) {
      while (i < text.size() && isSpace(text[i])) ++i;
      ok = scanNumber(text, i, n[3], range[3]) && scanLiteral(text, i, ':') &&
           scanNumber(text, i, n[4], range[4]) && scanLiteral(text, i, '/') && scanNumber(text, i, n[5], range[5]);
    }
    if (ok) {
      // All six numbers must fit, although only the zones are kept: an oversized net alone makes
      // the line unsure.
      bool all = true;
      for (bool r : range) all = all && r;
      e.intlRead = all;
      e.intlUnsure = !all;
      e.destZone = n[0];
      e.origZone = n[3];
    }
  }
  e.origPoint = readPoint(text, "FMPT");
  e.destPoint = readPoint(text, "TOPT");

  // The literal is split because a hex escape takes every hex digit that follows: in one piece,
  // the F of FLAGS would become part of the character's code.
  std::size_t at = text.find(
      "\x01"
      "FLAGS ");
  if (at != std::string::npos) {
    std::size_t end = text.find('\r', at);
    std::string flagsText = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    for (int row = 0; row < kFlagNameCount; ++row) {
      // Names are found as substrings anywhere up to the carriage return, so neither their order
      // nor what separates them matters.
      if (flagsText.find(flagNames[row].name) == std::string::npos) continue;
      if (flagNames[row].attributeWord)
        e.attrFromFlags |= flagNames[row].bit;
      else
        e.flagsWord |= static_cast<std::uint16_t>(1u << row);
    }
  }

  at = text.find(
      "\x01"
      "MSGID: ");
  if (at != std::string::npos) {
    // The offset 8 skips SOH and "MSGID: ". The value is then one word, the blanks after it and up
    // to eight more characters: "2:5020/1 1a2b3c4dXY" gives "2:5020/1 1a2b3c4d". The whole stays
    // within 49 characters, which leaves room for a NUL in 50 bytes.
    std::size_t i = at + 8;
    std::string& m = e.msgid;
    while (i < text.size() && text[i] == ' ') ++i;
    while (m.size() < 49 && i < text.size() && text[i] != ' ' && text[i] != '\x01') m += text[i++];
    while (m.size() < 49 && i < text.size() && text[i] == ' ') m += text[i++];
    // These eight are taken whatever they are, so a short serial brings along the carriage return
    // and the start of the next line.
    for (int k = 0; k < 8 && m.size() < 49 && i < text.size(); ++k) m += text[i++];
  }

  at = text.find(
      "\x01"
      "PID:");
  if (at != std::string::npos) {
    std::size_t i = at + 5;
    while (i < text.size() && text[i] == ' ') ++i;
    while (e.pid.size() < 99 && i < text.size() && text[i] != '\r' && text[i] != '\x01') e.pid += text[i++];
  }
  return e;
}

// A header field may fill its whole width without a NUL, so the width has to bound the scan.
std::string field(const std::uint8_t* p, std::size_t width) {
  std::size_t n = 0;
  while (n < width && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

template <std::size_t N>
struct Buffer {
  // Heap storage of exactly N bytes, filled with a mark to see untouched ones.
  std::unique_ptr<char[]> p{new char[N]};
  Buffer() { std::memset(p.get(), 0x5a, N); }
  bool untouched() const {
    for (std::size_t i = 0; i < N; ++i)
      if (p[i] != 0x5a) return false;
    return true;
  }
  std::string text() const {
    // The terminator is looked for within N bytes first, since building the string from an
    // unterminated buffer would read past its end.
    if (std::memchr(p.get(), 0, N) == nullptr) fail("an output is not NUL-terminated in its buffer");
    return p.get();
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::random_device rd;
  char name[64];
  std::snprintf(name, sizeof name, "quaymark-reader-fuzz-%08x%08x.msg", rd(), rd());
  messagePath = (std::filesystem::temp_directory_path() / name).string();
  // Registered after messagePath was constructed, so the handler runs before that string is
  // destroyed.
  std::atexit(removeMessage);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    // Opening with "wb" truncates, so nothing of a longer earlier input remains. The file is
    // closed before readMessage opens it, which also flushes the bytes.
    std::FILE* f = std::fopen(messagePath.c_str(), "wb");
    if (!f) fail("cannot write the scratch file");
    if (size && std::fwrite(data, 1, size, f) != size) fail("cannot write the scratch file");
    std::fclose(f);
  }

  Buffer<kHeaderSize> header;
  Buffer<kNameBufferSize> toName, fromName;
  Buffer<kSubjectBufferSize> subject;
  Buffer<kMsgidBufferSize> msgid;
  Buffer<kPidBufferSize> pid;
  MessageReadout out;
  out.header = reinterpret_cast<unsigned char*>(header.p.get());
  out.toName = toName.p.get();
  out.fromName = fromName.p.get();
  out.subject = subject.p.get();
  out.msgid = msgid.p.get();
  out.pid = pid.p.get();
  // Marks that show whether a result was written. They differ from the default zone 7, so a zone
  // left alone is not mistaken for one that fell back to the default.
  out.dest.zone = out.dest.net = out.dest.node = out.dest.point = 1234;
  out.orig = out.dest;
  out.attribute = 0xBEEF;
  out.flags = 0xBEEF;
  const std::int16_t defaultZone = 7;

  int result = readMessage(messagePath.c_str(), out, openMessageFile, defaultZone);
  const FidoAddress& dest = out.dest;
  const FidoAddress& orig = out.orig;
  const std::uint16_t attribute = out.attribute;
  const std::uint16_t flags = out.flags;

  // Too short a file must be refused with every output still holding its mark; a partly filled
  // result counts as a failure.
  if (size < kHeaderSize) {
    if (result != kReadUnreadable) fail("a file shorter than a header was read");
    FidoAddress mark;
    mark.zone = mark.net = mark.node = mark.point = 1234;
    if (!header.untouched() || !toName.untouched() || !fromName.untouched() || !subject.untouched() ||
        !msgid.untouched() || !pid.untouched() || dest != mark || orig != mark || attribute != 0xBEEF ||
        flags != 0xBEEF)
      fail("an output was written for an unreadable file");
    return 0;
  }
  if (result != kReadOk) fail("a file with a whole header was not read");

  if (std::memcmp(header.p.get(), data, kHeaderSize) != 0) fail("header copy differs");
  if (toName.text() != field(data + hdr::toUserName, 36)) fail("to-name differs");
  if (fromName.text() != field(data + hdr::fromUserName, 36)) fail("from-name differs");
  if (subject.text() != field(data + hdr::subject, 72)) fail("subject differs");

  // Header words are stored low byte first and read as signed: the bytes FF FF give -1.
  auto word = [&](std::size_t at) { return static_cast<std::int16_t>(data[at] | (data[at + 1] << 8)); };
  if (dest.net != word(hdr::destNet) || dest.node != word(hdr::destNode) || orig.net != word(hdr::origNet) ||
      orig.node != word(hdr::origNode))
    fail("net or node differs from the header");

  // Only the first 4000 bytes after the header count. The subtraction cannot wrap, since shorter
  // files have returned above.
  std::size_t textSize = size - kHeaderSize < 4000 ? size - kHeaderSize : 4000;
  std::string text(reinterpret_cast<const char*>(data + kHeaderSize), textSize);
  text = text.c_str();
  Expected e = expectFromText(text);

  if (e.intlRead) {
    if (dest.zone != e.destZone || orig.zone != e.origZone) fail("zones differ from INTL");
  } else if (e.intlUnsure) {
    // Either reading is accepted, but both zones must follow the same one. For "1:99999/1 2:3/4"
    // that means 7 and 7, or 1 and 2, but not 1 and 7.
    bool asDefault = dest.zone == defaultZone && orig.zone == defaultZone;
    bool asRead = dest.zone == e.destZone && orig.zone == e.origZone;
    if (!asDefault && !asRead) fail("zones of an INTL line beyond 16 bits");
  } else if (dest.zone != defaultZone || orig.zone != defaultZone) {
    fail("zones without a usable INTL line are not the default zone");
  }
  if (dest.point != e.destPoint) fail("destination point differs from TOPT");
  if (orig.point != e.origPoint) fail("origin point differs from FMPT");

  std::uint16_t headerAttr = static_cast<std::uint16_t>(data[hdr::attribute] | (data[hdr::attribute + 1] << 8));
  // Under the DOS profile, names on the FLAGS line must not alter the attribute word; otherwise
  // their bits are added to the header's. The separate flags word is checked the same way in both.
  if (kDosProfile) {
    if (attribute != headerAttr) fail("attribute word is not the header's alone");
  } else if (attribute != (headerAttr | e.attrFromFlags)) {
    fail("attribute word differs");
  }
  if (flags != e.flagsWord) fail("FLAGS word differs");
  // Without a MSGID line the expected value is empty, so the reader must still have written a
  // terminator: an untouched buffer fails inside text().
  if (msgid.text() != e.msgid) fail("MSGID differs");
  if (pid.text() != e.pid) fail("PID differs");
  return 0;
}
