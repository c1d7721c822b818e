#include "msgbase/writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/number.h"
#include "core/profile.h"
#include "core/str.h"
#include "msgbase/message.h"
#include "msgbase/msgid.h"
#include "platform/platform.h"

std::uint32_t msgidSerial = 0;

std::FILE* openMessageFile(const char* path, const char* mode) {
  // The modes that the writer and the readers give; a new message is
  // created under a name of its own, so only a read meets a name that may
  // have become something else.
  static const struct {
    const char* text;
    platform::Access access;
  } kModes[] = {
      {"wb", platform::Access::Write},
      {"r+b", platform::Access::Update},
  };
  for (const auto& m : kModes) {
    if (!mode || std::strcmp(mode, m.text) != 0) continue;
    return m.access == platform::Access::Write ? platform::openFile(path, m.access, platform::Form::Binary)
                                               : platform::openRegularFile(path, m.access, platform::Form::Binary);
  }
  return nullptr;
}

namespace {

constexpr char kSoh = '\x01';
constexpr char kCr = '\r';
constexpr std::int32_t kMaxNumber = 2147483647;
// The 16-bit profile's path buffer holds 80 bytes, its NUL included.
constexpr std::size_t kDosPathLimit = 79;

// The path of the message created last; writeMessage returns its text.
std::string pathBuffer;

// Reads a number from the start of a name as "%ld" does: blanks, a sign,
// then digits; what follows is not examined. "12abc.msg" => 12,
// "readme.msg" => nothing. A number that does not fit 32 bits counts as
// not read, so that the next number can never overflow.
bool readLeadingNumber(const char* name, std::int32_t& number) {
  std::int64_t value = 0;
  if (!scanDecimal(name, value)) return false;
  if (value > kMaxNumber || value < -kMaxNumber - std::int64_t{1}) return false;
  number = static_cast<std::int32_t>(value);
  return true;
}

// The directory as a file-name prefix: C:\NETMAIL => C:\NETMAIL\, C: stays.
bool directoryPrefix(const char* dir, std::string& prefix) {
  DosStr text(dir);
  text.addDirSeparator();
  if (!text.text()) return false;  // no memory (16-bit profile)
  prefix = text.text();
  return true;
}

std::string messagePath(const std::string& prefix, std::int32_t number) {
  return prefix + std::to_string(number) + ".msg";
}

bool fitsPathBuffer(const std::string& path) {
  if constexpr (kDosProfile) return path.size() <= kDosPathLimit;
  return true;
}

// The first number to try: one above the highest in the directory, 1 when
// it holds no numbered message; 0 when no number is left above the highest.
std::int32_t nextMessageNumber(const std::string& prefix,
                               const MessageNumbering* numbering) {
  if (numbering && numbering->nextNumber != 0 && prefix == numbering->prefix) {
    return numbering->nextNumber;
  }
  // The one read of the directory also finds what killed runs left behind:
  // their temporaries go now, so that they never pile up.
  std::int32_t highest = 0;
  std::vector<std::string> stale;
  platform::searchAndFindStale(prefix, "*.MSG", platform::kStaleTempSeconds,
                               [&highest](const char* name) {
                                 std::int32_t number = 0;
                                 if (readLeadingNumber(name, number) && number > highest) highest = number;
                               },
                               stale);
  for (const std::string& name : stale) platform::removeFile((prefix + name).c_str());
  if (highest == kMaxNumber) return 0;
  return highest + 1 <= 0 ? 1 : highest + 1;
}

void rememberLinked(MessageNumbering* numbering, const std::string& prefix, std::int32_t number) {
  if (!numbering) return;
  numbering->prefix = prefix;
  numbering->nextNumber = number == kMaxNumber ? 0 : number + 1;
}

// The serial of the next MSGID line, taken from the directory's state so
// that no other message of the directory carries it within three years:
// one of the serials that numbering took for its messages, or new ones, as
// many as it is about to write. Those of the first message of a run (in
// the 16-bit profile of every request) begin with the time-based value
// where it is free, any others with the next serial.
bool nextMsgidSerial(const std::string& prefix, MessageNumbering* numbering, std::uint32_t& serial) {
  if (numbering && numbering->serialsLeft > 0 && numbering->serialPrefix == prefix) {
    serial = numbering->nextSerial++;
    --numbering->serialsLeft;
  } else {
    const bool tryTimeBased = kDosProfile || msgidSerial == 0;
    const std::uint32_t count = numbering ? std::clamp<std::uint32_t>(numbering->messagesAhead, 1, kMsgidBlockLimit) : 1;
    if (!reserveMsgidSerials(prefix, platform::calendarTime(), tryTimeBased, count, serial)) return false;
    if (numbering) {
      numbering->messagesAhead = 0;
      numbering->serialPrefix = prefix;
      numbering->nextSerial = serial + 1;
      numbering->serialsLeft = count - 1;
    }
  }
  msgidSerial = serial;
  return true;
}

// Copies at most max characters of text (none when null) into a field
// that is already zero.
void copyCut(char* field, const char* text, std::size_t max) {
  if (!text) return;
  for (std::size_t i = 0; i < max && text[i]; ++i) field[i] = text[i];
}

// One kludge line: SOH, the text, CR.
void addKludge(std::string& out, const std::string& text) {
  out += kSoh;
  out += text;
  out += kCr;
}

std::string netNode(const FidoAddress& a) {
  return std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
}

}  // namespace

void appendMessageText(std::string& out, const NewMessage& m, std::uint32_t msgid) {
  if (m.dest.point != 0) addKludge(out, "TOPT " + std::to_string(m.dest.point));
  if (m.orig.point != 0) addKludge(out, "FMPT " + std::to_string(m.orig.point));
  addKludge(out, "INTL " + netNode(m.dest) + " " + netNode(m.orig));
  if (m.flags != 0) {
    // Bit i is named by row i; the 16-bit profile names bits 0 to 8 only.
    std::string line = "FLAGS";
    std::uint16_t word = m.flags;
    for (int i = 0; i < 16; ++i, word = static_cast<std::uint16_t>(word >> 1)) {
      if ((word & 1) && i < kFlagNameCount) {
        line += ' ';
        line += flagNames[i].name;
      }
    }
    addKludge(out, line);
  }
  char serial[16];
  std::snprintf(serial, sizeof serial, "%08lx", static_cast<unsigned long>(msgid));
  addKludge(out, std::string("MSGID: ") + m.orig.format() + " " + serial);
  if (m.reply && *m.reply) addKludge(out, std::string("REPLY: ") + m.reply);
  if (m.productId) addKludge(out, std::string("PID: ") + m.productId);
  if (m.charset) addKludge(out, std::string("CHRS: ") + m.charset);
  if (m.body) out.append(m.body, std::strlen(m.body) + 1);
}

bool takeMsgidSerial(const char* dir, std::uint32_t& serial) {
  std::string prefix;
  if (!dir || !directoryPrefix(dir, prefix)) return false;
  return nextMsgidSerial(prefix, nullptr, serial);
}

const char* writeMessage(const NewMessage& message, MessageOpenFn open, MessageNumbering* numbering) {
  const char* dir = message.dir;
  if (!dir || !open) return nullptr;
  std::string prefix;
  if (!directoryPrefix(dir, prefix)) return nullptr;
  std::int32_t number = nextMessageNumber(prefix, numbering);
  if (number == 0 || !fitsPathBuffer(messagePath(prefix, number))) return nullptr;

  MessageHeader header;
  std::memset(&header, 0, sizeof header);
  copyCut(header.toUserName, message.toName, kNameLimit);
  copyCut(header.fromUserName, message.fromName, kNameLimit);
  copyCut(header.subject, message.subject, kSubjectLimit);
  header.origNode = static_cast<std::uint16_t>(message.orig.node);
  header.origNet = static_cast<std::uint16_t>(message.orig.net);
  header.destNode = static_cast<std::uint16_t>(message.dest.node);
  header.destNet = static_cast<std::uint16_t>(message.dest.net);
  formatDateTime(platform::localTime(), header.dateTime);
  header.attribute = message.attribute;
  header.cost = message.cost;
  unsigned char bytes[kHeaderSize];
  encodeHeader(header, bytes);
  std::uint32_t msgid = 0;
  if (!nextMsgidSerial(prefix, numbering, msgid)) return nullptr;

  // The whole message goes to a hidden name first, so that no scan ever
  // sees it half-written, and any failed write leaves nothing behind. It is
  // linked to its number's name, which must not exist yet: a number taken
  // since the scan (by another run) moves the message on to the next one.
  // The directory is synced once per request (syncMessageDirectory).
  std::string text(reinterpret_cast<const char*>(bytes), kHeaderSize);
  appendMessageText(text, message, msgid);
  std::string path = messagePath(prefix, number);
  int tries = 1;
  platform::PutOptions put;
  put.placing = platform::Placing::NoReplace;
  put.syncDirectory = false;
  put.open = [open](const char* temp) { return open(temp, "wb"); };
  put.nextName = [&](std::string& next) {
    if (tries >= kNumberTries || number == kMaxNumber) return false;
    ++tries;
    next = messagePath(prefix, ++number);
    return fitsPathBuffer(next);
  };
  if (platform::putWholeFile(path, text, put) != platform::PutResult::Placed) return nullptr;
  rememberLinked(numbering, prefix, number);
  pathBuffer = path;
  return pathBuffer.c_str();
}

bool syncMessageDirectory(const char* dir) {
  std::string prefix;
  if (!dir || !directoryPrefix(dir, prefix)) return false;
  return platform::syncDirectory(prefix);
}
