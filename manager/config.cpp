// Reading the configuration: one keyword per line, looked up in a table of
// prefixes whose rows name the handler that reads the value and the
// setting of the Site that it fills. The reader gives its messages as
// values (ConfigMessage); the program's front end prints them, a checker
// collects them all.
#include "manager/config.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "core/ascii.h"
#include "core/number.h"
#include "core/path.h"
#include "core/str.h"
#include "core/text.h"
#include "manager/store.h"
#include "manager/texts.h"
#include "msgbase/message.h"
#include "platform/platform.h"

namespace {

// What one reading of a configuration carries from line to line.
struct Reading {
  const ConfigReading& how;
  Site& site;
  std::FILE*& log;
  int line = 0;           // the number of the line being read
  const char* text = "";  // that line, prepared
  bool failed = false;    // a fatal line was met
  bool logGiven = false;  // a Log line was met (the first decides, opened or not)
  int attachToLine = 0;   // the line that last set AttachTo

  // Passes on a message about the current line.
  void say(std::string text, bool fatal = true, int error = 0, std::string reported = std::string()) {
    ConfigMessage message;
    message.line = line;
    message.fatal = fatal;
    message.text = std::move(text);
    message.error = error;
    message.reported = std::move(reported);
    if (fatal) failed = true;
    if (how.onMessage) how.onMessage(message);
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

void addArea(std::vector<AreaEntry>& areas, const char* path, AreaKind kind, const std::string& password) {
  areas.push_back(AreaEntry{dirPrefix(path), kind, password});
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
  std::size_t at = 0;
  const bool found = nextWord(text, std::strlen(text), at, WordSpace::Scan, word);
  text += at;
  return found;
}

// ---- The keyword table ------------------------------------------------

struct Keyword;
// Reads a keyword's value (the line without the prefix, trimmed; the
// handler may cut it) into the setting that row names. False for a fatal
// line, after its message; a fatal line changes nothing.
using Handler = bool (*)(Reading& reading, const Keyword& row, char* value);

// The setting of the Site that a row fills. CountInt is one of the two
// widths, whichever the profile gives it.
using Target = std::variant<std::monostate, std::int16_t Site::*, std::int32_t Site::*, bool Site::*,
                            FidoAddress Site::*, std::string Site::*, std::optional<std::string> Site::*,
                            std::vector<Node> Site::*, std::vector<AreaEntry> Site::*,
                            std::vector<AliasEntry> Site::*, const Store * Site::*, ReportForm Site::*>;
// A row's options: the setting's name in its "Invalid" message, a choice's
// words, an area's kind.
using Option = std::variant<std::monostate, const char*, AreaKind>;

// One row per keyword: {prefix, handler, target, option1, option2}.
struct Keyword {
  const char* prefix;
  Handler handler;
  Target target;
  Option option1 = std::monostate();
  Option option2 = std::monostate();
};

template <typename T>
T Site::*field(const Keyword& row) {
  return std::get<T Site::*>(row.target);
}

const char* textOption(const Option& option) {
  const char* const* text = std::get_if<const char*>(&option);
  return text ? *text : "";
}

// The keyword as the table spells it, without the blank of its prefix.
std::string keywordOf(const Keyword& row) {
  std::string keyword = row.prefix;
  if (!keyword.empty() && keyword.back() == ' ') keyword.pop_back();
  return keyword;
}

// "Invalid <option1> <value>".
bool refuse(Reading& reading, const Keyword& row, const char* value) {
  reading.say(formatted(text::kConfigInvalidValue, textOption(row.option1), value));
  return false;
}

// Node <address> <password> <flags>: the address never a wildcard, the
// password and flag word each shorter than 40 characters. The password is
// never shown in a message.
bool readNode(Reading& reading, const Keyword& row, char* value) {
  const NodeWords words = splitNodeValue(value);
  FidoAddress address;
  address.parse(value);
  if (address.hasWildcard() || address.isInvalid()) {
    reading.say(formatted(text::kConfigInvalidNodeAddress, words.address.c_str()));
    return false;
  }
  if (!words.complete || words.password.size() >= kNodeWordBuffer || words.flagWord.size() >= kNodeWordBuffer) {
    reading.say(formatted(text::kConfigInvalidNode, address.format().c_str()));
    return false;
  }
  Node node;
  node.address = address;
  node.password = words.password;
  for (char c : words.flagWord) {
    for (const FlagLetter& f : kFlagLetters) {
      if (asciiLower(c) != f.letter) continue;
      std::uint16_t& word = f.attributeWord ? node.attributes : node.flags;
      word = static_cast<std::uint16_t>(word | f.bit);
    }
  }
  (reading.site.*field<std::vector<Node>>(row)).push_back(node);
  return true;
}

// Count, PubCount: a number of files, of the width of CountInt.
bool readCount(Reading& reading, const Keyword& row, char* value) {
  std::int32_t number = 0;
  if (!readNumber(value, number)) return refuse(reading, row, value);
  reading.site.*field<CountInt>(row) = toCount(number);
  return true;
}

// Size, PubSize: a number of bytes.
bool readSize(Reading& reading, const Keyword& row, char* value) {
  std::int32_t number = 0;
  if (!readNumber(value, number)) return refuse(reading, row, value);
  reading.site.*field<std::int32_t>(row) = number;
  return true;
}

// Address: a concrete address, no wildcard.
bool readAddress(Reading& reading, const Keyword& row, char* value) {
  FidoAddress read;
  read.parse(value);
  if (read.hasWildcard() || read.isInvalid()) return refuse(reading, row, value);
  reading.site.*field<FidoAddress>(row) = read;
  return true;
}

// Public: the keyword alone turns the setting on; the rest is ignored.
bool switchOn(Reading& reading, const Keyword& row, char*) {
  reading.site.*field<bool>(row) = true;
  return true;
}

// Cuts the password off a value whose last word has the form !PASSWORD
// (the line's passwordWord); false, after its message, for a lone '!',
// which names no password.
bool cutPassword(Reading& reading, char* value, std::string& password) {
  if (!cutPasswordWord(value, password)) return true;
  if (!password.empty()) return true;
  reading.say(formatted(text::kConfigEmptyPassword, reading.text));
  return false;
}

// Dir, SDir, LDir, Lock: a directory, or '+' and a list file holding
// directories; option1 is the kind. A last word !PASSWORD is the password
// of the area, or of each area of the list that names none of its own; a
// Lock, which serves nothing, takes none.
bool readArea(Reading& reading, const Keyword& row, char* value) {
  std::vector<AreaEntry>& areas = reading.site.*field<std::vector<AreaEntry>>(row);
  const AreaKind kind = std::get<AreaKind>(row.option1);
  std::string password;
  if (!cutPassword(reading, value, password)) return false;
  if (kind == AreaKind::Lock && !password.empty()) {
    reading.say(formatted(text::kConfigNoPassword, keywordOf(row).c_str(), value));
    return false;
  }
  if (value[0] == '+') {
    readAreaList(value + 1, kind, areas, password);
  } else {
    addArea(areas, value, kind, password);
  }
  return true;
}

// Alias <name> [>]<target> [!password]: "A B C" names A and targets
// "B C"; "N >nodelist.*" serves the newest match only. Fatal for a name
// without a target; value then ends at its first blank.
bool readAlias(Reading& reading, const Keyword& row, char* value) {
  AliasEntry alias;
  if (!cutPassword(reading, value, alias.password)) return false;
  char* blank = std::strchr(value, ' ');
  const char* target = blank ? blank + 1 : "";
  if (blank) *blank = '\0';
  while (*target == ' ') ++target;
  if (*target == '>') {
    alias.newest = true;
    for (++target; *target == ' ';) ++target;
  }
  if (*target == '\0') return refuse(reading, row, value);
  alias.name = value;
  alias.target = target;
  (reading.site.*field<std::vector<AliasEntry>>(row)).push_back(std::move(alias));
  return true;
}

// Name: the text as it stands.
bool readText(Reading& reading, const Keyword& row, char* value) {
  reading.site.*field<std::string>(row) = value;
  return true;
}

// Domain: one word, no blank, and no '@' that a 5D address would split at.
bool readDomain(Reading& reading, const Keyword& row, char* value) {
  if (std::strpbrk(value, " @") != nullptr) return refuse(reading, row, value);
  reading.site.*field<std::string>(row) = value;
  return true;
}

// NetMail, Outbound: a directory as written. The first line wins; a later
// one is noted and passed over.
bool readDirectory(Reading& reading, const Keyword& row, char* value) {
  std::optional<std::string>& dir = reading.site.*field<std::optional<std::string>>(row);
  if (dir) {
    reading.say(formatted(text::kConfigDirRepeated, keywordOf(row).c_str()), false);
    return true;
  }
  dir = value;
  return true;
}

// Log: the first line opens the log; a later one is noted, with the whole
// line, and passed over, also when the first could not be opened (a
// checker reads on).
bool readLog(Reading& reading, const Keyword& row, char* value) {
  if (reading.logGiven) {
    reading.say(formatted(text::kConfigLogRepeated, reading.text), false);
    return true;
  }
  reading.logGiven = true;
  reading.site.*field<std::optional<std::string>>(row) = value;
  // A reader that writes no log does not open it.
  if (!reading.how.openLog) return true;
  reading.log = reading.how.openLog(value);
  if (reading.log) return true;
  const int error = platform::lastOpenError();
  reading.say(formatted(text::kConfigCannotOpenLog, value, error), true, error,
              formatted(text::kConfigCannotOpenLogReported, value));
  return false;
}

// SrifDelivery, SrifMagicNames: one of two words, option1 for on and
// option2 for off, in any case.
bool readChoice(Reading& reading, const Keyword& row, char* value) {
  const char* on = textOption(row.option1);
  const char* off = textOption(row.option2);
  if (!equalsNoCase(value, on) && !equalsNoCase(value, off)) {
    reading.say(formatted(text::kConfigInvalidValue, keywordOf(row).c_str(), value));
    return false;
  }
  reading.site.*field<bool>(row) = equalsNoCase(value, on);
  return true;
}

// SrifReport: one of the words of kReportFormWords, in any case.
bool readReportForm(Reading& reading, const Keyword& row, char* value) {
  for (std::size_t i = 0; i < std::size(kReportFormWords); ++i) {
    if (!equalsNoCase(value, kReportFormWords[i])) continue;
    reading.site.*field<ReportForm>(row) = static_cast<ReportForm>(i);
    return true;
  }
  return refuse(reading, row, value);
}

// SrifFilesName: one request name, or nothing at all (the keyword alone),
// which turns the file list off. A name is one word that a request line
// can carry: no blank and no control character (a line of 254 characters
// holds no name longer than a request's).
bool readFilesName(Reading& reading, const Keyword& row, char* value) {
  // The prefix has no blank, so that the keyword can stand alone; another
  // keyword that merely begins so is no line of this one.
  const std::size_t length = std::strlen(row.prefix);
  const char after = reading.text[length];
  if (after != '\0' && after != ' ') {
    reading.say(formatted(text::kConfigInvalidLine, reading.text), true, 0,
                formatted(text::kConfigInvalidLineReported, keywordOf(row).c_str()));
    return false;
  }
  if (std::strchr(value, ' ') || holdsControl(value)) {
    reading.say(formatted(text::kConfigInvalidValue, keywordOf(row).c_str(), value));
    return false;
  }
  reading.site.*field<std::string>(row) = value;
  return true;
}

// AttachTo: a store by its word.
bool readStore(Reading& reading, const Keyword& row, char* value) {
  const Store* store = findStore(value);
  if (!store) return refuse(reading, row, value);
  reading.site.*field<const Store*>(row) = store;
  reading.attachToLine = reading.line;
  return true;
}

// In the order of testing. No line can match two prefixes: "SDir " is not
// "Dir ", and "PubCount " is not "Public".
const Keyword kKeywords[] = {
    {"Node ", readNode, &Site::nodeList},
    {"Count ", readCount, &Site::countLimit, "COUNT"},
    {"Size ", readSize, &Site::sizeLimit, "SIZE"},
    {"PubCount ", readCount, &Site::pubCountLimit, "PubCOUNT"},
    {"PubSize ", readSize, &Site::pubSizeLimit, "PubSIZE"},
    {"Address ", readAddress, &Site::ownAddress, "ADDRESS"},
    {"Public", switchOn, &Site::publicAllowed},
    {"Dir ", readArea, &Site::areaList, AreaKind::Dir},
    {"SDir ", readArea, &Site::areaList, AreaKind::SDir},
    {"LDir ", readArea, &Site::areaList, AreaKind::LDir},
    // A lock that is no area: full paths into its tree are refused, and
    // no name is looked up there.
    {"Lock ", readArea, &Site::areaList, AreaKind::Lock},
    {"Alias ", readAlias, &Site::aliasList, "alias"},
    {"Name ", readText, &Site::fromName},
    {"NetMail ", readDirectory, &Site::netmailDir},
    {"Log ", readLog, &Site::logPath},
    // The mailer's request processor: files in the session (the default)
    // or as file-attach messages; the request names for the hold list and
    // cancel served or not.
    {"SrifDelivery ", readChoice, &Site::srifAttach, "Attach", "Session"},
    {"SrifMagicNames ", readChoice, &Site::srifMagicNames, "Yes", "No"},
    // The caller's report: a text file, a netmail packet, or both.
    {"SrifReport ", readReportForm, &Site::srifReport, "SrifReport"},
    // The request name answered with a list of the caller's files; the
    // keyword alone turns the list off.
    {"SrifFilesName", readFilesName, &Site::srifFilesName},
    // The domain of this site's addresses, as the mailer names it in a
    // caller's 5D address ("2:5020/1@fidonet").
    {"Domain ", readDomain, &Site::siteDomain, "Domain"},
    {"Outbound ", readDirectory, &Site::outboundDir},
    // Where s puts the files it grants: a store by its word, file-attach
    // messages in the netmail directory (NetMail, the default) or the
    // caller's flow files (Outbound).
    {"AttachTo ", readStore, &Site::attachTo, "AttachTo"},
};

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
    reading.text = text;
    if (!row.handler(reading, row, valueText)) return false;
    if (reading.how.onLine) reading.how.onLine(told);
    return true;
  }
  // Elsewhere than on standard output only its first word: a mistyped line
  // may hold a password.
  reading.say(formatted(text::kConfigInvalidLine, text), true, 0,
              formatted(text::kConfigInvalidLineReported, std::string(text, std::strcspn(text, " \t")).c_str()));
  return false;
}

}  // namespace

std::FILE* openLogForAppending(const char* path) {
  return platform::openFile(path, platform::Access::AppendRead, platform::Form::Text);
}

bool readSite(std::FILE* config, const ConfigReading& how, Site& site, std::FILE*& log) {
  Reading reading{how, site, log};
  reading.logGiven = log != nullptr;
  Str line;
  // A line longer than a part is read as several, all with its number.
  int number = 1;
  bool ended = false;
  for (; readPreparedLine(config, line, &ended); number += ended ? 1 : 0) {
    reading.line = number;
    if (isSkipped(line)) continue;
    if (!readLine(reading, line) && !how.readOn) return false;
  }
  // A store needs the setting that says where it lies.
  if (site.attachTo && !site.attachTo->configured(site)) {
    reading.line = reading.attachToLine;
    reading.say(formatted(text::kConfigStoreWithoutDir, site.attachTo->word, site.attachTo->word));
  }
  return !reading.failed;
}

std::vector<ConfigSetting> configSettings(const Site& site) {
  std::vector<ConfigSetting> settings;
  for (const Keyword& row : kKeywords) {
    // The log is a file the run writes, not a setting it reads.
    if (row.handler == readLog) continue;
    std::string value;
    bool shown = true;
    std::visit(
        [&](auto target) {
          using T = decltype(target);
          if constexpr (std::is_same_v<T, std::int16_t Site::*> || std::is_same_v<T, std::int32_t Site::*>) {
            value = std::to_string(static_cast<long>(site.*target));
          } else if constexpr (std::is_same_v<T, FidoAddress Site::*>) {
            const FidoAddress& a = site.*target;
            value = a.hasWildcard() || a.isInvalid() ? "none" : a.format();
          } else if constexpr (std::is_same_v<T, bool Site::*>) {
            const bool choice = std::holds_alternative<const char*>(row.option1);
            value = site.*target ? (choice ? textOption(row.option1) : "on")
                                 : (choice ? textOption(row.option2) : "off");
          } else if constexpr (std::is_same_v<T, std::string Site::*>) {
            // A text that is off (SrifFilesName alone) shows as unset.
            value = (site.*target).empty() ? "none" : site.*target;
          } else if constexpr (std::is_same_v<T, std::optional<std::string> Site::*>) {
            value = (site.*target).value_or("none");
          } else if constexpr (std::is_same_v<T, const Store * Site::*>) {
            value = site.*target ? (site.*target)->word : kStores[0]->word;
          } else if constexpr (std::is_same_v<T, ReportForm Site::*>) {
            value = kReportFormWords[static_cast<std::size_t>(site.*target)];
          } else {
            shown = false;  // a list, or no setting
          }
        },
        row.target);
    if (shown) settings.push_back(ConfigSetting{keywordOf(row), value});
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

bool cutPasswordWord(char* value, std::string& password) {
  char* blank = std::strrchr(value, ' ');
  if (!blank || blank[1] != '!') return false;
  password = blank + 2;
  while (blank > value && blank[-1] == ' ') --blank;
  *blank = '\0';
  return true;
}

void readAreaList(const char* path, AreaKind kind, std::vector<AreaEntry>& areas, const std::string& password) {
  std::FILE* list = platform::openFile(path, platform::Access::Read, platform::Form::Text);
  if (!list) return;
  Str line;
  while (readPreparedLine(list, line)) {
    if (isSkipped(line)) continue;
    const std::vector<std::string> words = splitWords(line.text(), WordSpace::Blanks);
    // A second word !PASSWORD is the area's own; a lone '!' names none,
    // and an area whose password cannot be read is not served at all. A
    // Lock serves nothing: its lines lock, whatever follows their path.
    std::string own = kind == AreaKind::Lock ? std::string() : password;
    if (kind != AreaKind::Lock && words.size() > 1 && words[1][0] == '!') {
      if (words[1].size() == 1) continue;
      own = words[1].substr(1);
    }
    addArea(areas, words[0].c_str(), kind, own);
  }
  std::fclose(list);
}
