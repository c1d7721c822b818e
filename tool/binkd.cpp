// Reading binkd's configuration and the sandbox of its systemd unit.
#include "tool/binkd.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/ascii.h"
#include "core/path.h"
#include "manager/send.h"
#include "platform/platform.h"

namespace {

// Include files nest at most this deep, so that a loop ends.
constexpr int kIncludeDepth = 8;

// Newline and carriage return count as blanks because fgets leaves the line's end in the text; a
// word at the end of a line would otherwise carry it.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// One line as binkd splits it: "exec \"a b *S\" *.req # c" =>
// {"exec", "a b *S", "*.req"}.
std::vector<std::string> binkdWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (!quoted && isBlank(c)) {
      // inWord, not the length of word, tells whether there is a word to store, so a quoted empty
      // word ("") keeps its place among the fields.
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
      continue;
    }
    // A '#' inside a word or inside quotes is an ordinary character: "pass#1" stays one word,
    // while "host # note" ends after host.
    if (!quoted && !inWord && c == '#') break;
    inWord = true;
    // This is tested before the quote, so \" puts a '"' into the word without opening or closing a
    // quotation. A '\' that is the very last character is kept as it is.
    if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
    } else if (c == '"') {
      // The quote changes the state but does not end the word, so a"b c"d is the single word "ab
      // cd".
      quoted = !quoted;
    } else {
      word += c;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

// The address of a binkd word: "2:463/68@fidonet" => 2:463/68 and
// "fidonet"; a missing zone is the main address's, as binkd takes it.
FidoAddress binkdAddress(const std::string& word, int defaultZone, std::string* domain) {
  const std::size_t at = word.find('@');
  std::string text = word.substr(0, at);
  if (domain) *domain = at == std::string::npos ? std::string() : word.substr(at + 1);
  // With defaultZone 2, "463/68" becomes "2:463/68" before it is parsed; a text with a ':' is left
  // alone.
  if (text.find(':') == std::string::npos) text = std::to_string(defaultZone) + ":" + text;
  return FidoAddress(text.c_str());
}

bool equalsWord(const std::string& word, const char* keyword) { return equalsNoCase(word.c_str(), keyword); }

// '*' any run of characters, '?' one, without regard to case.
bool maskMatches(const char* mask, const char* name) {
  if (*mask == '\0') return *name == '\0';
  // The '*' first takes nothing, then one character more at each try. For "*.req" against
  // "0000000a.req" it takes eight characters before the rest of the mask fits.
  if (*mask == '*') return maskMatches(mask + 1, name) || (*name && maskMatches(mask, name + 1));
  // The name is used up but the mask is not. Without this test a '?' would match the terminating
  // NUL and the recursion would read past the end of the name.
  if (*name == '\0') return false;
  return (*mask == '?' || sameCharNoCase(*mask, *name)) && maskMatches(mask + 1, name + 1);
}

// Fills one BinkdConfig from the main file and its includes: readFile() cuts a file into lines,
// line() stores what each one says, and an include calls readFile() again at that point. Lines
// therefore take effect in reading order, and a default such as defaultZone() rests on what has
// been read so far.
struct Reader {
  BinkdConfig& config;

  int defaultZone() const { return config.addresses.empty() ? 0 : config.addresses[0].address.zone; }

  void node(const std::vector<std::string>& w, const BinkdPlace& place) {
    // A node line without an address is passed over and adds no entry.
    if (w.size() < 2) return;
    BinkdNode n;
    n.address = binkdAddress(w[1], defaultZone(), nullptr);
    n.place = place;
    // Options begin with '-' (a lone "-" stands for a field left out);
    // -bw and -pipe take a value.
    std::vector<std::string> fields;
    for (std::size_t i = 2; i < w.size(); ++i) {
      if (w[i].size() > 1 && w[i][0] == '-') {
        // Steps over the option's value, which would otherwise count as the hosts field: in "-bw
        // 1000 host pw" the fields are host and pw.
        if (equalsWord(w[i], "-bw") || equalsWord(w[i], "-pipe")) ++i;
        continue;
      }
      fields.push_back(w[i]);
    }
    // hosts, then password[,pkt[,out]]: the session's password is the first.
    if (fields.size() >= 2 && fields[1] != "-") {
      // Without a comma find() gives npos and substr() takes the whole field, so "pw,pkt" and "pw"
      // both give "pw". A field such as ",pkt" gives an empty text, which the next line counts as
      // no password.
      n.password = fields[1].substr(0, fields[1].find(','));
      n.hasPassword = !n.password.empty();
    }
    config.nodes.push_back(n);
  }

  void line(const std::vector<std::string>& w, const BinkdPlace& place, int depth) {
    // w must hold at least one word; readFile() passes no empty list.
    const std::string& key = w[0];
    if (equalsWord(key, "address")) {
      for (std::size_t i = 1; i < w.size(); ++i) {
        BinkdAddress a;
        // Each address is stored before the next word is parsed, so the first one gives its zone
        // to the rest: "address 2:463/68 463/10" yields 2:463/68 and 2:463/10.
        a.address = binkdAddress(w[i], defaultZone(), &a.domain);
        // The fallback sees just the domain lines that stand above this address line; with none
        // there, the domain stays empty.
        if (a.domain.empty() && !config.domains.empty()) a.domain = config.domains[0].name;
        config.addresses.push_back(a);
      }
    } else if (equalsWord(key, "domain") && w.size() >= 4) {
      BinkdDomain d;
      d.name = w[1];
      // An alias keeps an empty path and zone 0. outboundFor() passes over it because of the empty
      // path, and mainDomain() follows aliasFor.
      if (equalsWord(w[2], "alias-for")) {
        d.aliasFor = w[3];
      } else {
        d.path = w[2];
        d.zone = std::atoi(w[3].c_str());
      }
      config.domains.push_back(d);
    } else if (equalsWord(key, "inbound") && w.size() >= 2) {
      config.inbound = w[1];
    } else if (equalsWord(key, "inbound-nonsecure") && w.size() >= 2) {
      config.inboundNonsecure = w[1];
    } else if (equalsWord(key, "temp-inbound") && w.size() >= 2) {
      config.tempInbound = w[1];
    } else if (equalsWord(key, "exec") && w.size() >= 2) {
      BinkdExec e;
      e.command = w[1];
      // When the line gives a command and no mask, the range is empty and takesRequestLists() is
      // false for this entry.
      e.masks.assign(w.begin() + 2, w.end());
      e.place = place;
      config.execs.push_back(e);
    } else if (equalsWord(key, "node")) {
      node(w, place);
    } else if (equalsWord(key, "include") && w.size() >= 2) {
      std::string why;
      // The depth is tested first, so a file nested too deep is not even opened. The main file has
      // depth 0; a file at depth 8 is still read, but its own includes are refused.
      if (depth >= kIncludeDepth || !readFile(w[1], depth + 1, why)) {
        // A failed include does not end the reading of the file that names it: it is noted here
        // and the next line follows. Settings taken from an include before a read error stay in
        // config.
        config.unreadable.push_back(w[1] + " (" + (depth >= kIncludeDepth ? "nested too deep" : why) + ")");
      }
    }
  }

  bool readFile(const std::string& path, int depth, std::string& why) {
    std::FILE* file = platform::openRegularFile(path.c_str(), platform::Access::Read, platform::Form::Text);
    if (!file) {
      why = std::strerror(platform::lastOpenError());
      return false;
    }
    std::string text;
    char buffer[4096];
    int number = 0;
    BinkdPlace place{path, 0};
    while (std::fgets(buffer, sizeof buffer, file)) {
      text += buffer;
      // A line longer than the buffer comes in pieces; they are gathered in text until the newline
      // arrives. The test for the end of the file lets a last line without a newline through.
      if (text.back() != '\n' && !std::feof(file)) continue;
      // Counted once per whole line, before blank and comment lines are dropped, so the number
      // agrees with what an editor shows.
      place.line = ++number;
      const std::vector<std::string> w = binkdWords(text);
      text.clear();
      if (!w.empty()) line(w, place, depth);
    }
    // fgets() returns null both at the end of the file and on an error, and ferror() tells them
    // apart. It must be asked before fclose(), after which the stream is gone.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) why = "read error";
    return !failed;
  }
};

// Whether the canonical path lies at or below dir (a canonical directory
// ending in a separator): "/var/spool/ftn/x" in "/var/spool/ftn/".
bool within(const std::string& path, const std::string& dir) {
  if (dir.empty()) return false;
  std::string withSep = path;
  if (!isSeparator(withSep.back())) withSep += '/';
  // The separators on both sides keep the match to whole names: "/var/spool/ftn" lies in
  // "/var/spool/ftn/", and "/var/spool/ftnx" does not. A path shorter than dir compares unequal.
  return withSep.compare(0, dir.size(), dir) == 0;
}

std::string asDirectory(std::string path) {
  if (path.empty() || !isSeparator(path.back())) path += '/';
  return path;
}

// Words apart by blanks outside quotes, the quotes taken off: "'/a b/x' *S"
// => {"/a b/x", "*S"}. As a shell splits a command, and systemd a list.
std::vector<std::string> quotedWords(const std::string& text) {
  std::vector<std::string> out;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (char c : text) {
    if (!quote && isBlank(c)) {
      if (inWord) out.push_back(word);
      word.clear();
      inWord = false;
    } else if (c == quote) {
      // Just the kind of quote that opened the text closes it, so "it's" in double quotes keeps
      // its apostrophe.
      quote = 0;
    } else if (!quote && (c == '"' || c == '\'')) {
      quote = c;
      // Marks a word as begun even if nothing stands between the quotes, so '' yields an empty
      // word. unitPaths() drops such a word.
      inWord = true;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) out.push_back(word);
  return out;
}

// A systemd unit's list of paths, a '-' or '+' in front of each dropped:
// "-/var/a \"/b c\"" => {"/var/a", "/b c"}.
std::vector<std::string> unitPaths(const std::string& value) {
  std::vector<std::string> out;
  for (std::string word : quotedWords(value)) {
    while (!word.empty() && (word[0] == '-' || word[0] == '+')) word.erase(0, 1);
    // A word made up of signs alone, or an empty quoted one, has nothing left and names no path.
    if (!word.empty()) out.push_back(word);
  }
  return out;
}

// Adds one unit file or drop-in to box. A later file replaces the single settings and extends the
// lists of an earlier one, so callers must read the unit first and its drop-ins after it. A file
// that cannot be opened leaves box as it was.
void readUnitFile(const std::string& path, BinkdSandbox& box) {
  std::FILE* file = platform::openRegularFile(path.c_str(), platform::Access::Read, platform::Form::Text);
  if (!file) return;
  // Opening the file is enough: a unit without any sandbox setting still counts as found, and then
  // no rule refuses anything.
  box.found = true;
  char buffer[4096];
  bool inService = false;
  while (std::fgets(buffer, sizeof buffer, file)) {
    std::string line = buffer;
    while (!line.empty() && isBlank(line.back())) line.pop_back();
    std::size_t start = 0;
    while (start < line.size() && isBlank(line[start])) ++start;
    line.erase(0, start);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      // Any other section header turns this off again, so a key of the same name under [Unit] or
      // [Install] is not taken.
      inService = line == "[Service]";
      continue;
    }
    const std::size_t equals = line.find('=');
    if (!inService || equals == std::string::npos) continue;
    std::string key = line.substr(0, equals);
    while (!key.empty() && isBlank(key.back())) key.pop_back();
    std::string value = line.substr(equals + 1);
    while (!value.empty() && isBlank(value[0])) value.erase(0, 1);
    // An empty assignment resets a list, as systemd has it.
    auto list = [&](std::vector<std::string>& to, const std::string& prefix) {
      if (value.empty()) {
        to.clear();
        return;
      }
      // Lists grow over repeated lines and files. The prefix turns a name into a path: "binkd"
      // under LogsDirectory becomes "/var/log/binkd".
      for (const std::string& p : unitPaths(value)) to.push_back(prefix + p);
    };
    if (key == "ProtectSystem") {
      // Both spellings of a boolean become the one word that rulesOf() compares with; "strict" and
      // "full" pass through unchanged.
      box.protectSystem = value == "true" ? "yes" : value == "false" ? "no" : value;
    } else if (key == "ProtectHome") {
      box.protectHome = value == "true" ? "yes" : value == "false" ? "no" : value;
    } else if (key == "PrivateTmp") {
      box.privateTmp = value == "yes" || value == "true" || value == "on" || value == "1";
    } else if (key == "ReadWritePaths") {
      list(box.readWrite, "");
    } else if (key == "ReadOnlyPaths") {
      list(box.readOnly, "");
    } else if (key == "InaccessiblePaths") {
      list(box.inaccessible, "");
    } else if (key == "StateDirectory") {
      list(box.readWrite, "/var/lib/");
    } else if (key == "LogsDirectory") {
      list(box.readWrite, "/var/log/");
    } else if (key == "CacheDirectory") {
      list(box.readWrite, "/var/cache/");
    } else if (key == "RuntimeDirectory") {
      list(box.readWrite, "/run/");
    }
  }
  std::fclose(file);
}

// The drop-ins of dir ("*.conf"), in the order of their names.
void readDropIns(const std::string& dir, BinkdSandbox& box) {
  std::vector<std::string> names;
  platform::DirSearch search;
  for (bool found = search.findFirst((dir + "/*.conf").c_str()); found; found = search.findNext())
    names.push_back(search.name());
  // The names are sorted because a search need not return them in order, and the order decides
  // which setting stands last: "20-b.conf" overrides "10-a.conf".
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) readUnitFile(dir + "/" + name, box);
}

// How the sandbox treats one tree.
enum class Access { Writable, ReadOnly, Hidden, Private };

// One directory tree and what the sandbox does with it. ruleFor() compares the lengths of dir to
// find the deepest tree, so dir has to be in the same form as the path it is asked about.
struct Rule {
  std::string dir;  // canonical, ending in '/'
  Access access;
  std::string why;  // the unit's setting that makes it so
};

// Turns the settings into rules for ruleFor(), which takes the deepest tree and, among equals, the
// last. The order of the add() calls therefore matters: for the same directory ReadWritePaths
// beats ReadOnlyPaths, and InaccessiblePaths beats both.
std::vector<Rule> rulesOf(const BinkdSandbox& box) {
  std::vector<Rule> rules;
  auto add = [&](const std::string& path, Access access, const std::string& why) {
    std::string dir = canonicalDirForm(path.c_str());
    // When no canonical form is to be had, the path as written serves, with the '/' at its end
    // that within() relies on.
    if (dir.empty()) dir = asDirectory(path);
    rules.push_back(Rule{dir, access, why});
  };
  const std::string& ps = box.protectSystem;
  if (ps == "strict") {
    // The root holds every absolute path but is the shortest tree, so this rule decides just where
    // no deeper one does; /dev, /proc and /sys are such deeper ones.
    add("/", Access::ReadOnly, "ProtectSystem=strict");
    for (const char* api : {"/dev", "/proc", "/sys"}) add(api, Access::Writable, "ProtectSystem=strict");
  } else if (ps == "yes" || ps == "full") {
    for (const char* dir : {"/usr", "/boot", "/efi"}) add(dir, Access::ReadOnly, "ProtectSystem=" + ps);
    if (ps == "full") add("/etc", Access::ReadOnly, "ProtectSystem=full");
  }
  const std::string& ph = box.protectHome;
  if (ph == "yes" || ph == "tmpfs" || ph == "read-only") {
    // "read-only" leaves the homes visible, while "yes" and "tmpfs" both count as hiding them.
    const Access access = ph == "read-only" ? Access::ReadOnly : Access::Hidden;
    for (const char* dir : {"/home", "/root", "/run/user"}) add(dir, access, "ProtectHome=" + ph);
  }
  if (box.privateTmp) {
    for (const char* dir : {"/tmp", "/var/tmp"}) add(dir, Access::Private, "PrivateTmp=yes");
  }
  for (const std::string& p : box.readOnly) add(p, Access::ReadOnly, "ReadOnlyPaths=" + p);
  // The reason is left empty because it is never shown: refusesWrite() and hides() return an empty
  // text for a writable tree.
  for (const std::string& p : box.readWrite) add(p, Access::Writable, "");
  for (const std::string& p : box.inaccessible) add(p, Access::Hidden, "InaccessiblePaths=" + p);
  return rules;
}

// The rule of the deepest tree that holds path; null when none does.
const Rule* ruleFor(const std::vector<Rule>& rules, const std::string& path) {
  const Rule* best = nullptr;
  for (const Rule& r : rules) {
    // With ProtectSystem=strict and ReadWritePaths=/var/spool/ftn, the path "/var/spool/ftn/outb"
    // lies in "/" (length 1) and in "/var/spool/ftn/" (length 15); the longer wins and it is
    // writable. The >= lets a later rule replace an earlier one of equal length. The result points
    // into rules, which must outlive it.
    if (within(path, r.dir) && (!best || r.dir.size() >= best->dir.size())) best = &r;
  }
  return best;
}

std::string canonicalOf(const std::string& path) {
  std::string canonical = canonicalForm(path.c_str());
  return canonical.empty() ? path : canonical;
}

}  // namespace

std::string BinkdPlace::text() const { return file + " line " + std::to_string(line); }

bool BinkdExec::takesRequestLists() const {
  for (const std::string& mask : masks) {
    // A mask may hold a directory; its last part meets the file's name.
    const std::size_t cut = mask.find_last_of("/\\");
    const std::string name = cut == std::string::npos ? mask : mask.substr(cut + 1);
    if (maskMatches(name.c_str(), "0000000a.req")) return true;
  }
  return false;
}

// This is a second split: binkdWords() has already removed the double quotes around the whole
// command, and what remains are the quotes within it.
std::vector<std::string> BinkdExec::words() const { return quotedWords(command); }

const BinkdDomain* BinkdConfig::mainDomain() const {
  std::string name = addresses.empty() ? std::string() : addresses[0].domain;
  const BinkdDomain* found = nullptr;
  // The bound ends a ring of aliases. With two domains that name each other, three rounds are made
  // and the result is null; a proper chain visits each domain at most once and returns earlier.
  for (int hops = 0; hops <= static_cast<int>(domains.size()); ++hops) {
    found = nullptr;
    for (const BinkdDomain& d : domains) {
      // An empty name, from a main address without a domain or no address at all, matches the
      // first domain listed.
      if (name.empty() || equalsNoCase(d.name.c_str(), name.c_str())) {
        found = &d;
        break;
      }
    }
    // An alias that names an unlisted domain ends here with null on the next round.
    if (!found || found->aliasFor.empty()) return found;
    name = found->aliasFor;
  }
  return nullptr;
}

std::string BinkdConfig::outboundFor(int zone) const {
  for (const BinkdDomain& d : domains) {
    // A domain that has both this zone and a path is used without a suffix; when two domains share
    // the zone, the first listed wins.
    if (!d.path.empty() && d.zone == zone) return d.path;
  }
  const BinkdDomain* main = mainDomain();
  if (!main || main->path.empty()) return std::string();
  char suffix[8];
  // The mask keeps the number to three digits, so the text always fits the buffer: zone 2 gives
  // ".002" and zone 463 gives ".1cf".
  std::snprintf(suffix, sizeof suffix, ".%03x", static_cast<unsigned>(zone) & 0xFFFu);
  std::string path = main->path;
  while (path.size() > 1 && isSeparator(path.back())) path.pop_back();
  // Separators at the end were dropped so that the suffix joins the directory's name: "/ftn/outb/"
  // with zone 2 gives "/ftn/outb.002", not a ".002" inside outb.
  return path + suffix;
}

const BinkdNode* BinkdConfig::findNode(const FidoAddress& address) const {
  for (const BinkdNode& n : nodes) {
    // The first of several lines for one address wins. The pointer leads into nodes and holds
    // until that list changes.
    if (n.address == address) return &n;
  }
  return nullptr;
}

bool readBinkdConfig(const std::string& path, BinkdConfig& config, std::string& why) {
  // Whatever config held before is dropped, even when the read then fails.
  config = BinkdConfig();
  config.path = path;
  Reader reader{config};
  return reader.readFile(path, 0, why);
}

std::string BinkdSandbox::refusesWrite(const std::string& path) const {
  if (!found) return std::string();
  const std::vector<Rule> rules = rulesOf(*this);
  const Rule* rule = ruleFor(rules, canonicalOf(path));
  // A private tree accepts writes, though they land in a place of binkd's own; hides() is the one
  // that reports this. A path that no rule covers is writable too.
  if (!rule || rule->access == Access::Writable || rule->access == Access::Private) return std::string();
  return rule->access == Access::Hidden ? rule->why + " hides it" : rule->why + " makes it read-only";
}

std::string BinkdSandbox::hides(const std::string& path) const {
  if (!found) return std::string();
  const std::vector<Rule> rules = rulesOf(*this);
  // rule points into the local rules, so the message is put together before this function returns.
  const Rule* rule = ruleFor(rules, canonicalOf(path));
  if (!rule) return std::string();
  if (rule->access == Access::Hidden) return rule->why + " hides it";
  // A read-only tree can still be seen, so it falls through to the empty answer below.
  if (rule->access == Access::Private) return rule->why + " gives binkd a " + rule->dir + " of its own";
  return std::string();
}

std::string BinkdSandbox::writableText() const {
  std::string text;
  // The paths appear as the unit gives them, each with a '/' at its end: {"/var/a", "/srv/b/"}
  // becomes "/var/a/, /srv/b/".
  for (const std::string& p : readWrite) text += (text.empty() ? "" : ", ") + asDirectory(p);
  return text.empty() ? std::string("nothing") : text;
}

BinkdSandbox readBinkdSandbox(const std::string& unitPath) {
  BinkdSandbox box;
  if (!unitPath.empty()) {
    box.unit = unitPath;
    readUnitFile(unitPath, box);
    // Drop-ins are read after the unit, and just when there is one, so that they cannot make a
    // unit seem found by themselves.
    if (box.found) readDropIns(unitPath + ".d", box);
    return box;
  }
  for (const char* candidate : {"/etc/systemd/system/binkd.service", "/lib/systemd/system/binkd.service",
                                "/usr/lib/systemd/system/binkd.service"}) {
    // A unit masked by a link to /dev/null never runs: no sandbox.
    if (platform::pathKind(candidate) == platform::PathKind::Other) return box;
    // The first candidate that opens is the whole unit; later ones are not merged into it, because
    // the loop ends there.
    readUnitFile(candidate, box);
    if (box.found) {
      box.unit = candidate;
      break;
    }
  }
  if (box.found) readDropIns("/etc/systemd/system/binkd.service.d", box);
  return box;
}

std::string outboundOwner(const std::string& outbound) {
  platform::Ownership found;
  std::string name;
  // The name is looked up just when the owner was found; a failure of either step gives the empty
  // answer.
  if (!platform::ownership(outbound.c_str(), found) || !platform::userName(found.owner.uid, name))
    return std::string();
  return name;
}
