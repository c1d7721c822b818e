// Reading the configuration: one keyword per line, looked up in a table of
// prefixes; any faulty line ends the run with a message on standard output.
// The reader gives its messages as values (ConfigMessage); the program's
// front end prints them, a checker collects them all.
#include "manager/config.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "core/ascii.h"
#include "core/number.h"
#include "manager/failures.h"
#include "msgbase/message.h"
#include "platform/platform.h"

namespace {

// What one reading of a configuration carries from line to line.
struct Reading {
  const ConfigReading& how;
  int line = 0;             // the number of the line being read
  bool failed = false;      // a fatal line was met
  bool logGiven = false;    // a Log line was met (the first decides, opened or not)
  int attachToLine = 0;     // the line that last set AttachTo

  // Passes on a message about the current line.
  void say(std::string text, bool fatal = true, int error = 0, std::string reported = std::string()) {
    ConfigMessage message;
    message.line = line;
    message.fatal = fatal;
    message.text = std::move(text);
    message.error = error;
    message.reported = std::move(reported);
    if (fatal) failed = true;
    passOn(how, message);
  }
};

// Lines are read 254 characters at a time; a longer one goes on as the
// next line.
constexpr int kLineBuffer = 256;
constexpr int kLineChunk = 254;

// Room for a Node password or flag word: 39 characters and the NUL.
constexpr std::size_t kNodeWordBuffer = 40;

// Reads one line of a configuration or list file into line, prepared: TABs
// made blanks, trimmed at both ends. False at the end of the file. ended,
// when given, tells whether the file's line ends with this part of it.
bool readPreparedLine(std::FILE* file, Str& line, bool* ended = nullptr) {
  char buffer[kLineBuffer];
  if (!std::fgets(buffer, kLineChunk + 1, file)) return false;
  if (ended) *ended = std::strchr(buffer, '\n') != nullptr;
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

// The next word of text, ended by white space; sets text behind it. False
// when there is no word.
bool nodeWord(const char*& text, std::string& word) {
  while (isScanSpace(*text)) ++text;
  const char* start = text;
  while (*text && !isScanSpace(*text)) ++text;
  word.assign(start, static_cast<std::size_t>(text - start));
  return !word.empty();
}

// Node <address> <password> <flags>: the address never a wildcard, the
// password and flag word each shorter than 40 characters. The password is
// never shown in a message.
bool readNode(Reading& reading, const char* value) {
  const NodeWords words = splitNodeValue(value);
  FidoAddress address;
  address.parse(value);
  if (address.hasWildcard() || address.isInvalid()) {
    reading.say("Invalid address in \"Node " + words.address + "\"\n");
    return false;
  }
  if (!words.complete || words.password.size() >= kNodeWordBuffer || words.flagWord.size() >= kNodeWordBuffer) {
    reading.say(std::string("Invalid string for Node ") + address.format() + "\n");
    return false;
  }
  auto* node = new Node;
  node->address = address;
  node->password = dupText(words.password.c_str());
  for (char c : words.flagWord) {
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
void readNetMail(Reading& reading, const char* value) {
  if (run.netmailDir) {
    reading.say("NetMail dir already defined, ignored\n", false);
    return;
  }
  run.netmailDir = new Str(value);
}

// The first Outbound line wins, as NetMail's does.
void readOutbound(Reading& reading, const char* value) {
  if (run.outboundDir) {
    reading.say("Outbound dir already defined, ignored\n", false);
    return;
  }
  run.outboundDir = new Str(value);
}

// The first Log line opens the log; a later one is noted and passed over,
// also when the first could not be opened (a checker reads on).
bool readLog(Reading& reading, const char* line, const char* value) {
  if (reading.logGiven) {
    reading.say(std::string("Log already defined, ignore string \"") + line + "\"\n", false);
    return true;
  }
  reading.logGiven = true;
  run.logFile = reading.how.openLog(value);
  if (run.logFile) return true;
  const int error = platform::lastOpenError();
  reading.say(std::string("Can not open log-file ") + value + " (Err " + std::to_string(error) + ")\n", true,
              error, std::string("Can not open log-file ") + value);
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
    // A lock that is no area: full paths into its tree are refused, and
    // no name is looked up there.
    area("Lock ", AreaKind::Lock),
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
// message; a fatal line changes nothing.
bool fill(Reading& reading, const Keyword& row, const char* line, char* value) {
  bool valid = true;
  std::int32_t number = 0;
  switch (row.fills) {
    case Fills::Node:
      return readNode(reading, value);
    case Fills::CountLimit:
      valid = readNumber(value, number);
      if (valid) run.*row.countField = toCount(number);
      break;
    case Fills::SizeLimit:
      valid = readNumber(value, number);
      if (valid) run.*row.sizeField = number;
      break;
    case Fills::Address: {
      FidoAddress read;
      read.parse(value);
      valid = !read.hasWildcard() && !read.isInvalid();
      if (valid) run.*row.addressField = read;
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
      readNetMail(reading, value);
      break;
    case Fills::Log:
      return readLog(reading, line, value);
    case Fills::Choice:
      valid = equalsNoCase(value, row.whenTrue) || equalsNoCase(value, row.whenFalse);
      if (valid) run.*row.choiceField = equalsNoCase(value, row.whenTrue);
      if (valid && row.choiceField == &RunState::attachToOutbound) reading.attachToLine = reading.line;
      break;
    case Fills::Outbound:
      readOutbound(reading, value);
      break;
    case Fills::Domain:
      // "fidonet": no blank, and no '@' that a 5D address would split at.
      valid = std::strpbrk(value, " @") == nullptr;
      if (valid) run.siteDomain = value;
      break;
  }
  if (!valid) reading.say(std::string("Invalid ") + row.shownAs + " " + value + "\n");
  return valid;
}

// The keyword as the table spells it, without the blank of its prefix.
std::string keywordOf(const Keyword& row) {
  std::string keyword = row.prefix;
  if (!keyword.empty() && keyword.back() == ' ') keyword.pop_back();
  return keyword;
}

bool readLine(Reading& reading, const Str& line) {
  const char* text = line.text();
  const std::size_t length = std::strlen(text);
  for (const Keyword& row : kKeywords) {
    if (!startsWithNoCase(text, length, row.prefix, std::strlen(row.prefix))) continue;
    Str value(line);
    value.cutLeft(static_cast<long>(std::strlen(row.prefix)));
    value.trimRight().trimLeft();
    // A copy that memory could not hold reads as an empty value.
    char empty[1] = "";
    char* valueText = value.text() ? value.text() : empty;
    // Filling may cut the value (an alias's name); the line is told as read.
    ConfigLine told;
    if (reading.how.onLine) told = ConfigLine{reading.line, keywordOf(row), valueText};
    if (!fill(reading, row, text, valueText)) return false;
    if (reading.how.onLine) reading.how.onLine(told);
    return true;
  }
  // Elsewhere than on standard output only its first word: a mistyped line
  // may hold a password.
  reading.say(std::string("Invalid string \"") + text + "\"\n", true, 0,
              "Invalid string beginning \"" + std::string(text, std::strcspn(text, " \t")) + "\"");
  return false;
}

}  // namespace

std::FILE* openLogForAppending(const char* path) { return platform::openFile(path, platform::Access::AppendRead, platform::Form::Text); }

void passOn(const ConfigReading& how, const ConfigMessage& message) {
  if (how.onMessage) {
    how.onMessage(message);
  } else {
    std::fwrite(message.text.data(), 1, message.text.size(), stdout);
    if (!message.fatal) return;
    std::string reported = message.reported;
    if (reported.empty()) {
      reported = message.text;
      if (!reported.empty() && reported.back() == '\n') reported.pop_back();
    }
    reportFailure(message.error, "%s", reported.c_str());
  }
}

bool readConfiguration(std::FILE* config, const LogOpenFn& openLog) {
  ConfigReading how;
  how.openLog = openLog;
  return readConfiguration(config, how);
}

bool readConfiguration(std::FILE* config, const ConfigReading& how) {
  Reading reading{how};
  reading.logGiven = run.logFile != nullptr;
  Str line;
  // A line longer than a part is read as several, all with its number.
  int number = 1;
  bool ended = false;
  for (; readPreparedLine(config, line, &ended); number += ended ? 1 : 0) {
    reading.line = number;
    if (isSkipped(line)) continue;
    if (!readLine(reading, line) && !how.readOn) return false;
  }
  // Flow files need the directory they lie in.
  if (run.attachToOutbound && !run.outboundDir) {
    reading.line = reading.attachToLine;
    reading.say("AttachTo Outbound without Outbound dir\n");
  }
  return !reading.failed;
}

std::vector<ConfigSetting> configSettings() {
  std::vector<ConfigSetting> settings;
  for (const Keyword& row : kKeywords) {
    std::string value;
    switch (row.fills) {
      case Fills::Node:
      case Fills::Area:
      case Fills::Alias:
      case Fills::Log:
        continue;
      case Fills::CountLimit:
        value = std::to_string(static_cast<long>(run.*row.countField));
        break;
      case Fills::SizeLimit:
        value = std::to_string(static_cast<long>(run.*row.sizeField));
        break;
      case Fills::Address: {
        const FidoAddress& a = run.*row.addressField;
        value = a.hasWildcard() || a.isInvalid() ? "none" : a.format();
        break;
      }
      case Fills::Switch:
        value = run.*row.switchField ? "on" : "off";
        break;
      case Fills::Name:
        value = run.fromName ? run.fromName : "";
        break;
      case Fills::NetMail:
        value = run.netmailDir && run.netmailDir->text() ? run.netmailDir->text() : "none";
        break;
      case Fills::Choice:
        value = run.*row.choiceField ? row.whenTrue : row.whenFalse;
        break;
      case Fills::Outbound:
        value = run.outboundDir && run.outboundDir->text() ? run.outboundDir->text() : "none";
        break;
      case Fills::Domain:
        value = run.siteDomain;
        break;
    }
    settings.push_back(ConfigSetting{keywordOf(row), value});
  }
  return settings;
}

NodeWords splitNodeValue(const char* value) {
  NodeWords words;
  const char* blank = std::strchr(value, ' ');
  const char* rest = blank ? blank : value + std::strlen(value);
  words.address.assign(value, static_cast<std::size_t>(rest - value));
  words.complete = nodeWord(rest, words.password) && nodeWord(rest, words.flagWord);
  return words;
}

bool isNodeFlagLetter(char c) {
  for (const FlagLetter& f : kFlagLetters) {
    if (asciiLower(c) == f.letter) return true;
  }
  return false;
}

void readAreaList(const char* path, AreaKind kind) {
  std::FILE* list = platform::openFile(path, platform::Access::Read, platform::Form::Text);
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
