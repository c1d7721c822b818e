// Reading the configuration: one keyword per line, looked up in a table of
// prefixes; any faulty line ends the run with a message on standard output.
#include "manager/config.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/ascii.h"
#include "core/number.h"
#include "platform/platform.h"

namespace {

// Lines are read 254 characters at a time; a longer one goes on as the
// next line.
constexpr int kLineBuffer = 256;
constexpr int kLineChunk = 254;

// Room for a Node password or flag word: 39 characters and the NUL.
constexpr std::size_t kNodeWordBuffer = 40;

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// True when text begins with prefix, compared without regard to case (a to
// z only) over the prefix's full length: "count 10" matches "Count ",
// "Count" does not.
bool hasPrefix(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix) {
    if (*text == '\0' || lowerAscii(*text) != lowerAscii(*prefix)) return false;
  }
  return true;
}

// Reads one line of a configuration or list file into line, prepared: TABs
// made blanks, trimmed at both ends. False at the end of the file.
bool readPreparedLine(std::FILE* file, Str& line) {
  char buffer[kLineBuffer];
  if (!std::fgets(buffer, kLineChunk + 1, file)) return false;
  for (char* p = buffer; *p; ++p) {
    if (*p == '\t') *p = ' ';
  }
  line.assign(buffer);
  line.trimRight().trimLeft();
  return true;
}

// Empty lines and comment lines ('#' or ';' first) carry nothing.
bool isSkipped(const Str& line) {
  const char* t = line.text();
  return !t || *t == '\0' || *t == '#' || *t == ';';
}

// Reads a decimal number as the standard "%d" / "%ld" input does: leading
// white space, an optional sign, then the digits as far as they go; the
// rest is ignored. False when no digit is there or the number does not fit
// 32 bits: "10 files" gives 10, "-3" gives -3, "abc" fails.
bool readNumber(const char* text, std::int32_t& out) {
  std::int64_t value = 0;
  if (!scanDecimal(text, value) || value < INT32_MIN || value > INT32_MAX) return false;
  out = static_cast<std::int32_t>(value);
  return true;
}

// A count setting has the width of CountInt: the 16-bit profile keeps the
// low 16 bits, as its "%d" would (70000 gives 4464).
CountInt toCount(std::int32_t value) {
  if constexpr (kDosProfile) {
    const auto low = static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) & 0xFFFFu);
    return static_cast<CountInt>(low >= 0x8000u ? static_cast<std::int32_t>(low) - 0x10000 : low);
  } else {
    return value;
  }
}

template <typename T>
void appendTail(T*& head, T* record) {
  T** tail = &head;
  while (*tail) tail = &(*tail)->next;
  *tail = record;
}

void addArea(const char* path, AreaKind kind) {
  auto* area = new AreaEntry;
  area->path.assign(path);
  area->path.addDirSeparator();
  area->kind = kind;
  appendTail(run.areaList, area);
}

// One row per keyword. The handler gets the whole prepared line and the
// value (the line without the prefix, trimmed), and the row for its
// message; it returns false for a fatal line after printing the message.
struct Keyword;
using KeywordHandler = bool (*)(const Keyword& row, const char* line, char* value);

struct Keyword {
  const char* prefix;
  KeywordHandler handler;
  const char* message;  // fatal message, or null when the keyword has none
};

// The flag word's letters and the bits they set.
struct FlagLetter {
  char letter;
  bool attributeWord;
  std::uint16_t bit;
};
constexpr FlagLetter kFlagLetters[] = {
    {'p', true, 0x0001},  {'c', true, 0x0002},  {'k', true, 0x0080},
    {'l', true, 0x0100},  {'h', true, 0x0200},  {'d', false, 0x0001},
};

// The next word of text, ended by white space; sets next behind it. False
// when there is no word or it does not fit a Node word buffer.
bool nodeWord(const char*& text, std::string& word, bool& tooLong) {
  while (isScanSpace(*text)) ++text;
  const char* start = text;
  while (*text && !isScanSpace(*text)) ++text;
  word.assign(start, static_cast<std::size_t>(text - start));
  tooLong = word.size() >= kNodeWordBuffer;
  return !word.empty();
}

// Node <address> <password> <flags>: the address never a wildcard, the
// password and flag word each shorter than 40 characters. The password is
// never shown in a message.
bool onNode(const Keyword& row, const char*, char* value) {
  auto* node = new Node;
  node->address.parse(value);
  char* blank = std::strchr(value, ' ');
  if (node->address.hasWildcard() || node->address.isInvalid()) {
    if (blank) *blank = '\0';
    std::printf(row.message, value);
    delete node;
    return false;
  }
  const char* rest = blank ? blank : value + std::strlen(value);
  std::string password, flagWord;
  bool longPassword = false, longFlags = false;
  if (!nodeWord(rest, password, longPassword) || !nodeWord(rest, flagWord, longFlags) || longPassword ||
      longFlags) {
    std::printf("Invalid string for Node %s\n", node->address.format());
    delete node;
    return false;
  }
  node->password = dupText(password.c_str());
  for (char c : flagWord) {
    for (const FlagLetter& f : kFlagLetters) {
      if (lowerAscii(c) != f.letter) continue;
      if (f.attributeWord) {
        node->attributes = static_cast<std::uint16_t>(node->attributes | f.bit);
      } else {
        node->flags = static_cast<std::uint16_t>(node->flags | f.bit);
      }
    }
  }
  appendTail(run.nodeList, node);
  return true;
}

bool readSetting(const Keyword& row, const char* value, std::int32_t& out) {
  if (readNumber(value, out)) return true;
  std::printf(row.message, value);
  return false;
}

bool onCount(const Keyword& row, const char*, char* value) {
  std::int32_t n = 0;
  if (!readSetting(row, value, n)) return false;
  run.countLimit = toCount(n);
  return true;
}

bool onSize(const Keyword& row, const char*, char* value) {
  return readSetting(row, value, run.sizeLimit);
}

bool onPubCount(const Keyword& row, const char*, char* value) {
  std::int32_t n = 0;
  if (!readSetting(row, value, n)) return false;
  run.pubCountLimit = toCount(n);
  return true;
}

bool onPubSize(const Keyword& row, const char*, char* value) {
  return readSetting(row, value, run.pubSizeLimit);
}

bool onAddress(const Keyword& row, const char*, char* value) {
  run.ownAddress.parse(value);
  if (!run.ownAddress.hasWildcard() && !run.ownAddress.isInvalid()) return true;
  std::printf(row.message, value);
  return false;
}

bool onPublic(const Keyword&, const char*, char*) {
  run.publicAllowed = true;
  return true;
}

// A one-word choice between two values, without regard to case.
bool choose(const Keyword& row, const char* value, const char* first, const char* second, bool& isFirst) {
  if (equalsNoCase(value, first) || equalsNoCase(value, second)) {
    isFirst = equalsNoCase(value, first);
    return true;
  }
  std::printf(row.message, value);
  return false;
}

// SrifDelivery Session|Attach: files granted through the mailer go in the
// session (the default) or as file-attach messages, as the send command
// makes them.
bool onSrifDelivery(const Keyword& row, const char*, char* value) {
  bool session = true;
  if (!choose(row, value, "Session", "Attach", session)) return false;
  run.srifAttach = !session;
  return true;
}

// SrifMagicNames Yes|No: whether the mailer's callers reach the hold list
// and cancel through their request names.
bool onSrifMagicNames(const Keyword& row, const char*, char* value) {
  return choose(row, value, "Yes", "No", run.srifMagicNames);
}

// Dir, SDir, LDir: a directory, or '+' and a list file holding directories.
bool addAreaValue(const char* value, AreaKind kind) {
  if (value[0] == '+') {
    readAreaList(value + 1, kind);
  } else {
    addArea(value, kind);
  }
  return true;
}

bool onDir(const Keyword&, const char*, char* value) { return addAreaValue(value, AreaKind::Dir); }
bool onSDir(const Keyword&, const char*, char* value) { return addAreaValue(value, AreaKind::SDir); }
bool onLDir(const Keyword&, const char*, char* value) { return addAreaValue(value, AreaKind::LDir); }

// Alias <name> <target>: "A B C" names A and targets "B C".
bool onAlias(const Keyword& row, const char*, char* value) {
  char* blank = std::strchr(value, ' ');
  if (!blank) {
    std::printf(row.message, value);
    return false;
  }
  *blank = '\0';
  const char* target = blank + 1;
  while (*target == ' ') ++target;
  if (*target == '\0') {
    std::printf(row.message, value);
    return false;
  }
  auto* alias = new AliasEntry;
  alias->name = dupText(value);
  alias->target = dupText(target);
  appendTail(run.aliasList, alias);
  return true;
}

bool onName(const Keyword&, const char*, char* value) {
  if (run.fromName != kDefaultFromName) std::free(const_cast<char*>(run.fromName));
  char* copy = dupText(value);
  run.fromName = copy ? copy : kDefaultFromName;
  return true;
}

bool onNetMail(const Keyword&, const char*, char* value) {
  if (run.netmailDir) {
    std::printf("NetMail dir already defined, ignored\n");
    return true;
  }
  run.netmailDir = new Str(value);
  return true;
}

bool onLog(const Keyword& row, const char* line, char* value) {
  if (run.logFile) {
    std::printf("Log already defined, ignore string \"%s\"\n", line);
    return true;
  }
  run.logFile = logOpener(value);
  if (run.logFile) return true;
  std::printf(row.message, value, platform::lastOpenError());
  return false;
}

// In the order of testing. No line can match two prefixes: "SDir " is not
// "Dir ", and "PubCount " is not "Public".
const Keyword kKeywords[] = {
    {"Node ", onNode, "Invalid address in \"Node %s\"\n"},
    {"Count ", onCount, "Invalid COUNT %s\n"},
    {"Size ", onSize, "Invalid SIZE %s\n"},
    {"PubCount ", onPubCount, "Invalid PubCOUNT %s\n"},
    {"PubSize ", onPubSize, "Invalid PubSIZE %s\n"},
    {"Address ", onAddress, "Invalid ADDRESS %s\n"},
    {"Public", onPublic, nullptr},
    {"Dir ", onDir, nullptr},
    {"SDir ", onSDir, nullptr},
    {"LDir ", onLDir, nullptr},
    {"Alias ", onAlias, "Invalid alias %s\n"},
    {"Name ", onName, nullptr},
    {"NetMail ", onNetMail, nullptr},
    {"Log ", onLog, "Can not open log-file %s (Err %d)\n"},
    {"SrifDelivery ", onSrifDelivery, "Invalid SrifDelivery %s\n"},
    {"SrifMagicNames ", onSrifMagicNames, "Invalid SrifMagicNames %s\n"},
};

bool readLine(const Str& line) {
  for (const Keyword& row : kKeywords) {
    if (!hasPrefix(line.text(), row.prefix)) continue;
    Str value(line);
    value.cutLeft(static_cast<long>(std::strlen(row.prefix)));
    value.trimRight().trimLeft();
    // A copy that memory could not hold reads as an empty value.
    char empty[1] = "";
    return row.handler(row, line.text(), value.text() ? value.text() : empty);
  }
  std::printf("Invalid string \"%s\"\n", line.text());
  return false;
}

std::FILE* openLogForAppending(const char* path) { return platform::openFile(path, "a+t"); }

}  // namespace

LogOpenFn logOpener = openLogForAppending;

bool readConfiguration(std::FILE* config) {
  Str line;
  while (readPreparedLine(config, line)) {
    if (isSkipped(line)) continue;
    if (!readLine(line)) return false;
  }
  return true;
}

void readAreaList(const char* path, AreaKind kind) {
  std::FILE* list = platform::openFile(path, "rt");
  if (!list) return;
  Str line;
  while (readPreparedLine(list, line)) {
    if (isSkipped(line)) continue;
    char* blank = std::strchr(line.text(), ' ');
    if (blank) *blank = '\0';
    addArea(line.text(), kind);
  }
  std::fclose(list);
}
