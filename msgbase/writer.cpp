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
std::int32_t nextMessageNumber(const std::string& prefix, const MessageNumbering* numbering) {
  if (numbering && numbering->nextNumber != 0 && prefix == numbering->prefix) {
    return numbering->nextNumber;
  }
  // The one read of the directory also finds what killed runs left behind:
  // their temporaries go now, so that they never pile up.
  std::int32_t highest = 0;
  std::vector<std::string> stale;
  platform::searchAndFindStale(
      prefix, "*.MSG", platform::kStaleTempSeconds,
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
// With unsynced, the state is left for the caller to sync with the
// messages (reserveMsgidSerials); without, it is synced here.
bool nextMsgidSerial(const std::string& prefix, MessageNumbering* numbering, std::uint32_t& serial,
                     platform::UpdateFile* unsynced = nullptr) {
  if (numbering && numbering->serialsLeft > 0 && numbering->serialPrefix == prefix) {
    serial = numbering->nextSerial++;
    --numbering->serialsLeft;
  } else {
    const bool tryTimeBased = kDosProfile || msgidSerial == 0;
    const std::uint32_t count =
        numbering ? std::clamp<std::uint32_t>(numbering->messagesAhead, 1, kMsgidBlockLimit) : 1;
    if (!reserveMsgidSerials(prefix, platform::calendarTime(), tryTimeBased, count, serial, unsynced))
      return false;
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

namespace {

// The message's bytes: its header, then appendMessageText's.
std::string messageText(const NewMessage& message, std::uint32_t msgid) {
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
  std::string text(reinterpret_cast<const char*>(bytes), kHeaderSize);
  appendMessageText(text, message, msgid);
  return text;
}

// Writes messages [from, to), all into the directory of the first and at
// most kMsgidBlockLimit of them, so that they take their serials at once.
void writeGroup(const std::vector<NewMessage>& messages, std::size_t from, std::size_t to, MessageOpenFn open,
                MessageNumbering& numbering, std::vector<std::string>& paths) {
  std::string prefix;
  if (!messages[from].dir || !directoryPrefix(messages[from].dir, prefix)) return;
  // The number the next name takes; 0 when none is left.
  std::int32_t next = nextMessageNumber(prefix, &numbering);
  if (next == 0 || !fitsPathBuffer(messagePath(prefix, next))) return;
  numbering.messagesAhead =
      std::max<std::uint32_t>(numbering.messagesAhead, static_cast<std::uint32_t>(to - from));

  // Each message whole under a hidden name first, so that no scan ever
  // sees it half-written, and any failed write leaves nothing behind. It is
  // linked to its number's name, which must not exist yet: a number taken
  // since the scan (by another run) moves the message on to the next one.
  // The directory is synced once per request (syncMessageDirectory).
  platform::UpdateFile state;  // the MSGID state, when serials were taken here
  std::vector<platform::WholeFile> files;
  std::vector<std::size_t> of;                    // the message of each file
  std::vector<std::int32_t> tried(to - from, 0);  // the number each file tried last
  for (std::size_t i = from; i < to; ++i) {
    std::uint32_t msgid = 0;
    if (!nextMsgidSerial(prefix, &numbering, msgid, &state)) continue;
    platform::WholeFile file;
    file.path = messagePath(prefix, next);  // for its directory: the name comes when it is placed
    file.contents = messageText(messages[i], msgid);
    file.nameWhenPlaced = true;
    file.options.placing = platform::Placing::NoReplace;
    file.options.syncDirectory = false;
    file.options.open = [open](const char* temp) { return open(temp, "wb"); };
    std::int32_t* last = &tried[i - from];
    file.options.nextName = [&prefix, &next, last, tries = 0](std::string& path) mutable {
      if (next == 0 || tries >= kNumberTries) return false;
      ++tries;
      *last = next;
      path = messagePath(prefix, next);
      next = next == kMaxNumber ? 0 : next + 1;
      return fitsPathBuffer(path);
    };
    files.push_back(std::move(file));
    of.push_back(i);
  }
  // The serials are on the disk before any message that carries one.
  platform::putWholeFiles(files, [&state] { return !state.isOpen() || (state.sync() && state.close()); });
  for (std::size_t k = 0; k < files.size(); ++k) {
    if (files[k].result != platform::PutResult::Placed) continue;
    paths[of[k]] = files[k].path;
    rememberLinked(&numbering, prefix, tried[of[k] - from]);
  }
}

bool sameDirectory(const char* a, const char* b) { return a == b || (a && b && std::strcmp(a, b) == 0); }

}  // namespace

void writeMessages(const std::vector<NewMessage>& messages, MessageOpenFn open, MessageNumbering* numbering,
                   std::vector<std::string>& paths) {
  paths.assign(messages.size(), std::string());
  if (!open) return;
  MessageNumbering alone;
  MessageNumbering& numbers = numbering ? *numbering : alone;
  for (std::size_t from = 0; from < messages.size();) {
    std::size_t to = from + 1;
    while (to < messages.size() && to - from < kMsgidBlockLimit &&
           sameDirectory(messages[to].dir, messages[from].dir))
      ++to;
    writeGroup(messages, from, to, open, numbers, paths);
    from = to;
  }
}

const char* writeMessage(const NewMessage& message, MessageOpenFn open, MessageNumbering* numbering) {
  std::vector<std::string> paths;
  writeMessages(std::vector<NewMessage>{message}, open, numbering, paths);
  if (paths[0].empty()) return nullptr;
  pathBuffer = paths[0];
  return pathBuffer.c_str();
}

bool syncMessageDirectory(const char* dir) {
  std::string prefix;
  if (!dir || !directoryPrefix(dir, prefix)) return false;
  return platform::syncDirectory(prefix);
}
