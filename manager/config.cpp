// Reading the configuration: one keyword per line, looked up in a table of
// prefixes; any faulty line ends the run with a message on standard output.
#include "manager/config.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/ascii.h"
#include "core/number.h"
#include "manager/failures.h"
#include "msgbase/message.h"
#include "platform/platform.h"

namespace {

// Lines are read 254 characters at a time; a longer one goes on as the
// next line.
constexpr int kLineBuffer = 256;
constexpr int kLineChunk = 254;

// Room for a Node password or flag word: 39 characters and the NUL.
constexpr std::size_t kNodeWordBuffer = 40;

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

// The flag word's letters and the bits they set.
struct FlagLetter {
  char letter;
  bool attributeWord;
  std::uint16_t bit;
};
constexpr FlagLetter kFlagLetters[] = {
    {'p', true, attr::Private}, {'c', true, attr::Crash}, {'k', true, attr::KillSent},
    {'l', true, attr::Local},   {'h', true, attr::Hold},  {'d', false, flag::Dir},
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
bool readNode(char* value) {
  auto* node = new Node;
  node->address.parse(value);
  char* blank = std::strchr(value, ' ');
  if (node->address.hasWildcard() || node->address.isInvalid()) {
    if (blank) *blank = '\0';
    std::printf("Invalid address in \"Node %s\"\n", value);
    reportFailure(0, "Invalid address in \"Node %s\"", value);
    delete node;
    return false;
  }
  const char* rest = blank ? blank : value + std::strlen(value);
  std::string password, flagWord;
  bool longPassword = false, longFlags = false;
  if (!nodeWord(rest, password, longPassword) || !nodeWord(rest, flagWord, longFlags) || longPassword ||
      longFlags) {
    std::printf("Invalid string for Node %s\n", node->address.format());
    reportFailure(0, "Invalid string for Node %s", node->address.format());
    delete node;
    return false;
  }
  node->password = dupText(password.c_str());
  for (char c : flagWord) {
    for (const FlagLetter& f : kFlagLetters) {
      if (asciiLower(c) != f.letter) continue;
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

// Dir, SDir, LDir: a directory, or '+' and a list file holding directories.
void readArea(const char* value, AreaKind kind) {
  if (value[0] == '+') {
    readAreaList(value + 1, kind);
  } else {
    addArea(value, kind);
  }
}

// Alias <name> <target>: "A B C" names A and targets "B C". False for a
// name without a target; value then ends at its first blank.
bool readAlias(char* value) {
  char* blank = std::strchr(value, ' ');
  const char* target = blank ? blank + 1 : "";
  if (blank) *blank = '\0';
  while (*target == ' ') ++target;
  if (*target == '\0') return false;
  auto* alias = new AliasEntry;
  alias->name = dupText(value);
  alias->target = dupText(target);
  appendTail(run.aliasList, alias);
  return true;
}

void readName(const char* value) {
  if (run.fromName != kDefaultFromName) std::free(const_cast<char*>(run.fromName));
  char* copy = dupText(value);
  run.fromName = copy ? copy : kDefaultFromName;
}

// The first NetMail line wins; a later one is noted and passed over.
void readNetMail(const char* value) {
  if (run.netmailDir) {
    std::printf("NetMail dir already defined, ignored\n");
    return;
  }
  run.netmailDir = new Str(value);
}

// The first Outbound line wins, as NetMail's does.
void readOutbound(const char* value) {
  if (run.outboundDir) {
    std::printf("Outbound dir already defined, ignored\n");
    return;
  }
  run.outboundDir = new Str(value);
}

// The first Log line opens the log; a later one is noted and passed over.
bool readLog(const char* line, const char* value, const LogOpenFn& openLog) {
  if (run.logFile) {
    std::printf("Log already defined, ignore string \"%s\"\n", line);
    return true;
  }
  run.logFile = openLog(value);
  if (run.logFile) return true;
  const int error = platform::lastOpenError();
  std::printf("Can not open log-file %s (Err %d)\n", value, error);
  reportFailure(error, "Can not open log-file %s", value);
  return false;
}

// What the value of a keyword's line fills.
enum class Fills {
  Node,        // a new entry of the node list
  CountLimit,  // a number of files (countField)
  SizeLimit,   // a number of bytes (sizeField)
  Address,     // an address without wildcards (addressField)
  Switch,      // a setting that the keyword alone turns on (switchField)
  Area,        // a directory or '+' list file of the given area kind
  Alias,       // a new entry of the alias list
  Name,        // the from-name
  NetMail,     // the netmail directory
  Log,         // the log
  Choice,      // one of two words (choiceField: whether it is whenTrue)
  Outbound,    // the mailer's outbound directory
  Domain,      // the site's FidoNet domain: one word
};

// One row per keyword: its prefix, what its value fills and, for a value
// that can be refused, the setting's name in "Invalid <name> <value>".
struct Keyword {
  const char* prefix;
  Fills fills;
  const char* shownAs = nullptr;
  CountInt RunState::*countField = nullptr;
  std::int32_t RunState::*sizeField = nullptr;
  FidoAddress RunState::*addressField = nullptr;
  bool RunState::*switchField = nullptr;
  AreaKind area = AreaKind::Dir;
  bool RunState::*choiceField = nullptr;
  const char* whenTrue = nullptr;
  const char* whenFalse = nullptr;
};

constexpr Keyword countLimit(const char* prefix, CountInt RunState::*field, const char* shownAs) {
  Keyword row{prefix, Fills::CountLimit, shownAs};
  row.countField = field;
  return row;
}
constexpr Keyword sizeLimit(const char* prefix, std::int32_t RunState::*field, const char* shownAs) {
  Keyword row{prefix, Fills::SizeLimit, shownAs};
  row.sizeField = field;
  return row;
}
constexpr Keyword address(const char* prefix, FidoAddress RunState::*field, const char* shownAs) {
  Keyword row{prefix, Fills::Address, shownAs};
  row.addressField = field;
  return row;
}
constexpr Keyword switchOn(const char* prefix, bool RunState::*field) {
  Keyword row{prefix, Fills::Switch};
  row.switchField = field;
  return row;
}
constexpr Keyword area(const char* prefix, AreaKind kind) {
  Keyword row{prefix, Fills::Area};
  row.area = kind;
  return row;
}

constexpr Keyword choice(const char* prefix, bool RunState::*field, const char* whenTrue, const char* whenFalse,
                         const char* shownAs) {
  Keyword row{prefix, Fills::Choice, shownAs};
  row.choiceField = field;
  row.whenTrue = whenTrue;
  row.whenFalse = whenFalse;
  return row;
}

// In the order of testing. No line can match two prefixes: "SDir " is not
// "Dir ", and "PubCount " is not "Public".
constexpr Keyword kKeywords[] = {
    {"Node ", Fills::Node},
    countLimit("Count ", &RunState::countLimit, "COUNT"),
    sizeLimit("Size ", &RunState::sizeLimit, "SIZE"),
    countLimit("PubCount ", &RunState::pubCountLimit, "PubCOUNT"),
    sizeLimit("PubSize ", &RunState::pubSizeLimit, "PubSIZE"),
    address("Address ", &RunState::ownAddress, "ADDRESS"),
    switchOn("Public", &RunState::publicAllowed),
    area("Dir ", AreaKind::Dir),
    area("SDir ", AreaKind::SDir),
    area("LDir ", AreaKind::LDir),
    {"Alias ", Fills::Alias, "alias"},
    {"Name ", Fills::Name},
    {"NetMail ", Fills::NetMail},
    {"Log ", Fills::Log},
    // The mailer's request processor: files in the session (the default)
    // or as file-attach messages; the request names for the hold list and
    // cancel served or not.
    choice("SrifDelivery ", &RunState::srifAttach, "Attach", "Session", "SrifDelivery"),
    choice("SrifMagicNames ", &RunState::srifMagicNames, "Yes", "No", "SrifMagicNames"),
    // The domain of this site's addresses, as the mailer names it in a
    // caller's 5D address ("2:5020/1@fidonet").
    {"Domain ", Fills::Domain, "Domain"},
    {"Outbound ", Fills::Outbound},
    // Where s puts the files it grants: file-attach messages (the default)
    // or the caller's flow files.
    choice("AttachTo ", &RunState::attachToOutbound, "Outbound", "NetMail", "AttachTo"),
};

// Fills what row names from value (the line without the prefix, trimmed;
// line is the whole prepared line). False for a fatal line, after its
// message.
bool fill(const Keyword& row, const char* line, char* value, const LogOpenFn& openLog) {
  bool valid = true;
  std::int32_t number = 0;
  switch (row.fills) {
    case Fills::Node:
      return readNode(value);
    case Fills::CountLimit:
      valid = readNumber(value, number);
      if (valid) run.*row.countField = toCount(number);
      break;
    case Fills::SizeLimit:
      valid = readNumber(value, number);
      if (valid) run.*row.sizeField = number;
      break;
    case Fills::Address: {
      FidoAddress& field = run.*row.addressField;
      field.parse(value);
      valid = !field.hasWildcard() && !field.isInvalid();
      break;
    }
    case Fills::Switch:
      run.*row.switchField = true;
      break;
    case Fills::Area:
      readArea(value, row.area);
      break;
    case Fills::Alias:
      valid = readAlias(value);
      break;
    case Fills::Name:
      readName(value);
      break;
    case Fills::NetMail:
      readNetMail(value);
      break;
    case Fills::Log:
      return readLog(line, value, openLog);
    case Fills::Choice:
      valid = equalsNoCase(value, row.whenTrue) || equalsNoCase(value, row.whenFalse);
      if (valid) run.*row.choiceField = equalsNoCase(value, row.whenTrue);
      break;
    case Fills::Outbound:
      readOutbound(value);
      break;
    case Fills::Domain:
      // "fidonet": no blank, and no '@' that a 5D address would split at.
      valid = std::strpbrk(value, " @") == nullptr;
      if (valid) run.siteDomain = value;
      break;
  }
  if (!valid) {
    std::printf("Invalid %s %s\n", row.shownAs, value);
    reportFailure(0, "Invalid %s %s", row.shownAs, value);
  }
  return valid;
}

bool readLine(const Str& line, const LogOpenFn& openLog) {
  const char* text = line.text();
  const std::size_t length = std::strlen(text);
  for (const Keyword& row : kKeywords) {
    if (!startsWithNoCase(text, length, row.prefix, std::strlen(row.prefix))) continue;
    Str value(line);
    value.cutLeft(static_cast<long>(std::strlen(row.prefix)));
    value.trimRight().trimLeft();
    // A copy that memory could not hold reads as an empty value.
    char empty[1] = "";
    return fill(row, text, value.text() ? value.text() : empty, openLog);
  }
  std::printf("Invalid string \"%s\"\n", text);
  // Only its first word: a mistyped line may hold a password.
  reportFailure(0, "Invalid string beginning \"%.*s\"", static_cast<int>(std::strcspn(text, " \t")), text);
  return false;
}

}  // namespace

std::FILE* openLogForAppending(const char* path) { return platform::openFile(path, "a+t"); }

bool readConfiguration(std::FILE* config, const LogOpenFn& openLog) {
  Str line;
  while (readPreparedLine(config, line)) {
    if (isSkipped(line)) continue;
    if (!readLine(line, openLog)) return false;
  }
  // Flow files need the directory they lie in.
  if (run.attachToOutbound && !run.outboundDir) {
    std::printf("AttachTo Outbound without Outbound dir\n");
    reportFailure(0, "AttachTo Outbound without Outbound dir");
    return false;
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
