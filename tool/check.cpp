// check: reads a configuration as the program does, with the rights of the
// user that the mailer runs the program as, and tells every faulty line
// (the program stops at the first), what it understood, and what a sysop
// should look at. It creates and changes nothing: the log is only probed,
// and the netmail directory only tested with a file that is removed again.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/ascii.h"
#include "core/str.h"
#include "manager/config.h"
#include "manager/outbound_files.h"
#include "manager/send.h"
#include "manager/startup.h"
#include "msgbase/msgid.h"
#include "msgbase/writer.h"
#include "platform/platform.h"
#include "tool/tool.h"

namespace {

// An attach subject holds the area's path and an 8.3 file name.
constexpr std::size_t kShortFileName = 12;

// Of many files with one fault, the first is named and the others counted.
struct FileFault {
  std::string first;  // as found by the directory search
  int error = 0;
  std::size_t count = 0;
};

// Whose rights the check has.
struct CheckUser {
  bool known = false;  // false on a host without users (Windows)
  platform::UserIds ids;
  std::string name;       // "ftn"; "uid 1234" for an id without a name
  bool named = false;     // name is the user's name, not its id
  std::string why;        // shown after the name: "the owner of /srv/fido"
  bool switchTo = false;  // the check runs in a child process with these rights
};

struct LogProbe {
  bool given = false;
  bool exists = false;
  bool failed = false;
  std::string path;       // as written on the Log line
  std::string blamed;     // what refused: the log, or for a missing one its directory
  std::string probeFile;  // made in the log's directory for a missing log
};

// What the reading found, for the report and the verdict.
struct Findings {
  std::string config;  // the configuration as shown
  int faultyLines = 0;
  int firstFaulty = 0;
  bool unread = false;  // the configuration could not be opened at all
  std::vector<std::string> lineWarnings;
  std::vector<std::string> keywordsGiven;
};

}  // namespace

namespace {

std::string shown(const char* text) { return readable(text ? text : ""); }

// The name of a user or group by its id, "uid 1234" without one.
std::string userText(unsigned long uid) {
  std::string name;
  return platform::userName(uid, name) ? name : "uid " + std::to_string(uid);
}
std::string groupText(unsigned long gid) {
  std::string name;
  return platform::groupName(gid, name) ? name : "gid " + std::to_string(gid);
}

// "0640 fido:fido" for what path names, empty where that cannot be told.
std::string ownerText(const std::string& path) {
  platform::Ownership found;
  if (!platform::ownership(path.c_str(), found)) return "";
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", found.mode);
  return std::string(mode) + " " + userText(found.owner.uid) + ":" + groupText(found.owner.gid);
}

// "Err 13: Permission denied", with "; the file is 0644 root:root" for a
// refusal where the file's owner and mode tell why.
std::string reasonFor(int error, const std::string& path) {
  std::string reason = errorReason(error);
  if (error == EACCES && !path.empty()) {
    const std::string owner = ownerText(path);
    if (!owner.empty()) reason += "; " + readable(path) + " is " + owner;
  }
  return reason;
}

// The program's text with the reason of its error number: "(Err 13)"
// becomes "(Err 13: Permission denied)"; a text without it gets the
// reason behind it.
std::string withReason(std::string text, int error, const std::string& path) {
  const std::string bare = "(Err " + std::to_string(error) + ")";
  const std::string full = "(" + reasonFor(error, path) + ")";
  const std::size_t at = text.find(bare);
  if (at != std::string::npos) return text.replace(at, bare.size(), full);
  return text + " " + full;
}

// " by ftn" after "cannot be read", where the host has users.
std::string byUser(const CheckUser& user) { return user.known ? " by " + user.name : ""; }

// Stands in for the program's "a+t" open of the log without creating it:
// an existing log must open for update; for a missing one its directory
// must take a new file. Fails with the error number the program's open
// would give. The stream returned is never written. What it finds goes
// into logProbe, for the report.
std::FILE* probeLog(LogProbe& logProbe, const char* path) {
  logProbe.given = true;
  logProbe.path = path;
  if (std::FILE* log = platform::openFile(path, platform::Access::Update, platform::Form::Binary)) {
    logProbe.exists = true;
    return log;
  }
  logProbe.failed = true;
  logProbe.blamed = path;
  if (platform::lastOpenError() != ENOENT) return nullptr;
  const std::string dir = directoryPrefix(path);
  logProbe.blamed = dir.empty() ? "." : dir;
  const std::string probe = platform::tempName(dir);
  std::FILE* stream = platform::openFile(probe.c_str(), platform::Access::CreateNew, platform::Form::Binary);
  if (stream) {
    logProbe.probeFile = probe;
    logProbe.failed = false;
  }
  return stream;
}

void endLogProbe(const LogProbe& logProbe, std::FILE* log) {
  if (log) std::fclose(log);
  if (!logProbe.probeFile.empty() && !platform::removeFile(logProbe.probeFile.c_str()))
    std::printf("warning: the test file %s could not be removed\n", readable(logProbe.probeFile).c_str());
}

// "error: quaymark.cfg:3: Invalid string "Count=10"": the program's text
// behind the place it is about; notes as "note: ".
void printMessage(const ConfigMessage& m, const LogProbe& logProbe, const CheckOptions& options, Findings& f) {
  std::string text = m.text;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  text = readable(text);
  if (m.error != 0) {
    // The file that the error is about: the configuration, or the log.
    const std::string path = m.line == 0 ? options.configPath : logProbe.failed ? logProbe.blamed : "";
    text = withReason(text, m.error, path);
  }
  const std::string place = m.line > 0 ? f.config + ":" + std::to_string(m.line) : f.config;
  std::printf("%s: %s: %s\n", m.fatal ? "error" : "note", place.c_str(), text.c_str());
  if (!m.fatal) return;
  if (m.line == 0 && f.faultyLines == 0 && f.keywordsGiven.empty()) f.unread = true;
  if (++f.faultyLines == 1) f.firstFaulty = m.line;
}

// True when an address as written gives a node number: "2:463/68" does,
// "2:463" (read as 2:463/0) does not.
bool hasNodeNumber(const std::string& address) {
  const std::size_t slash = address.find('/');
  return slash != std::string::npos && slash + 1 < address.size() && address[slash + 1] >= '0' &&
         address[slash + 1] <= '9';
}

void warnNodeNumber(const ConfigLine& line, const std::string& address, Findings& f) {
  if (hasNodeNumber(address)) return;
  const FidoAddress read(address.c_str());
  f.lineWarnings.push_back(f.config + ":" + std::to_string(line.number) + ": " + line.keyword + " " +
                           readable(address) + " has no node number: it is read as " + read.format());
}

// A Node line written in binkd's order, "Node 2:463/68 - Secret", gives
// the password "-" and a flag word of letters that are no flags. Neither
// word is shown: either may be a password.
void warnNodeWords(const Site& site, const ConfigLine& line, Findings& f) {
  const NodeWords words = splitNodeValue(line.value.c_str());
  warnNodeNumber(line, words.address, f);
  if (site.nodeList.empty()) return;
  const Node* node = &site.nodeList.back();
  const std::string place = f.config + ":" + std::to_string(line.number) + ": Node " + node->address.format();
  if (words.password == "-") {
    f.lineWarnings.push_back(place +
                             " has the password \"-\": a caller that gives \"-\" is admitted as this node; "
                             "the order is Node ADDRESS PASSWORD FLAGS, not binkd's (address, hosts, "
                             "password)");
  }
  bool strange = false;
  for (char c : words.flagWord) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (letter && !isNodeFlagLetter(c)) strange = true;
  }
  if (strange) {
    f.lineWarnings.push_back(place +
                             ": its flag word holds letters that are not flags (only P, C, K, L, H and D "
                             "are), as a password would; its letters give attributes " +
                             attributeNames(node->attributes) + ", FLAGS " + flagWordNames(node->flags));
  }
}

// A list file that cannot be read adds no area, and the program says
// nothing of it.
void warnListFile(const ConfigLine& line, const CheckUser& user, Findings& f) {
  if (line.value.empty() || line.value[0] != '+') return;
  // The list's path without the line's password, which is never shown.
  std::string value = line.value;
  std::string password;
  cutPasswordWord(&value[0], password);
  const std::string path = value.c_str() + 1;
  const std::string place =
      f.config + ":" + std::to_string(line.number) + ": " + line.keyword + " +" + readable(path);
  int error = 0;
  switch (platform::pathKind(path.c_str(), &error)) {
    case platform::PathKind::Missing:
      f.lineWarnings.push_back(place + " does not exist: it adds no area");
      return;
    case platform::PathKind::Directory:
    case platform::PathKind::Other:
      f.lineWarnings.push_back(place + " is not a file: it adds no area");
      return;
    case platform::PathKind::Unreachable:
      break;
    case platform::PathKind::File:
      if (platform::mayOpen(path.c_str(), false, &error)) return;
      break;
  }
  f.lineWarnings.push_back(place + " cannot be read" + byUser(user) + " (" + reasonFor(error, path) +
                           "): it adds no area");
}

void noteLine(const Site& site, const ConfigLine& line, const CheckUser& user, Findings& f) {
  if (std::find(f.keywordsGiven.begin(), f.keywordsGiven.end(), line.keyword) == f.keywordsGiven.end())
    f.keywordsGiven.push_back(line.keyword);
  if (line.keyword == "Node") {
    warnNodeWords(site, line, f);
  } else if (line.keyword == "Address") {
    warnNodeNumber(line, line.value.substr(0, line.value.find(' ')), f);
  } else if (line.keyword == "Dir" || line.keyword == "SDir" || line.keyword == "LDir") {
    warnListFile(line, user, f);
  }
}

const char* kindName(AreaKind kind) {
  switch (kind) {
    case AreaKind::SDir:
      return "SDir";
    case AreaKind::LDir:
      return "LDir";
    case AreaKind::Lock:
      return "Lock";
    case AreaKind::Dir:
      break;
  }
  return "Dir";
}

void printReport(const Site& site, const LogProbe& logProbe, const Findings& f) {
  // Every setting of the keyword table, as the program holds it.
  std::printf("Settings:\n");
  for (const ConfigSetting& s : configSettings(site)) {
    const bool given =
        std::find(f.keywordsGiven.begin(), f.keywordsGiven.end(), s.keyword) != f.keywordsGiven.end();
    std::printf("  %-15s %s%s\n", s.keyword.c_str(), shown(s.value.c_str()).c_str(), given ? "" : " (default)");
  }
  if (!logProbe.given) {
    std::printf("  %-15s none (nothing is logged)\n", "Log");
  } else {
    std::printf("  %-15s %s (%s)\n", "Log", shown(logProbe.path.c_str()).c_str(),
                logProbe.failed   ? "cannot be opened"
                : logProbe.exists ? "exists"
                                  : "does not exist yet: the first run creates it");
  }

  std::printf("Nodes:         %d\n", static_cast<int>(site.nodeList.size()));
  for (const Node& n : site.nodeList) {
    // The password is never shown, not even its length.
    std::printf("  %-15s password set, attributes %s, FLAGS %s\n", n.address.format().c_str(),
                attributeNames(n.attributes).c_str(), flagWordNames(n.flags).c_str());
  }

  // A password is never shown, only that there is one.
  std::printf("Areas:         %d\n", static_cast<int>(site.areaList.size()));
  for (const AreaEntry& a : site.areaList) {
    std::printf("  %-5s %s%s\n", kindName(a.kind), shown(a.path.c_str()).c_str(),
                a.password.empty() ? "" : " (password set)");
  }

  std::printf("Aliases:       %d\n", static_cast<int>(site.aliasList.size()));
  for (const AliasEntry& a : site.aliasList) {
    std::printf("  %-15s %s%s%s%s\n", shown(a.name.c_str()).c_str(), a.newest ? ">" : "",
                shown(a.target.c_str()).c_str(), a.newest ? " (the newest match)" : "",
                a.password.empty() ? "" : " (password set)");
  }
}

std::string prefixOf(const char* dir) { return dirPrefix(dir); }

// Warnings for the directory of a NetMail or Outbound line: missing, not
// a directory, unreadable, or not taking new files, each with what it
// means for the program. True when it can be searched.
bool warnDirectory(const char* keyword, const char* setting, const char* consequence, const CheckUser& user) {
  const std::string by = byUser(user);
  const std::string written = shown(setting);
  const std::string prefix = prefixOf(setting);
  int error = 0;
  switch (probeDirectory(prefix, error)) {
    case DirState::Missing:
      std::printf("warning: %s directory %s does not exist: %s\n", keyword, written.c_str(), consequence);
      return false;
    case DirState::NotDirectory:
      std::printf("warning: %s directory %s is not a directory: %s\n", keyword, written.c_str(), consequence);
      return false;
    case DirState::Unreadable:
      std::printf("warning: %s directory %s cannot be read%s (%s)\n", keyword, written.c_str(), by.c_str(),
                  reasonFor(error, prefix).c_str());
      return false;
    case DirState::Readable:
      break;
  }
  if (!directoryTakesNewFile(prefix, error)) {
    std::printf("warning: %s directory %s cannot be written%s (%s): %s\n", keyword, written.c_str(), by.c_str(),
                reasonFor(error, prefix).c_str(), consequence);
  }
  return true;
}

// The files of a directory's search that this user may not open for
// reading, or for writing; skip names one that is none of its business.
void findFaults(const std::string& prefix, const char* pattern, bool forWriting, FileFault& fault,
                const char* skip = nullptr) {
  platform::DirSearch search;
  for (bool found = search.findFirst((prefix + pattern).c_str()); found; found = search.findNext()) {
    if (skip && equalsNoCase(search.name(), skip)) continue;
    int error = 0;
    if (platform::mayOpen((prefix + search.name()).c_str(), forWriting, &error)) continue;
    if (fault.count++ == 0) {
      fault.first = search.name();
      fault.error = error;
    }
  }
}

// "warning: NetMail directory netmail: 2.msg cannot be written by ftn
// (Err 13: Permission denied; netmail/2.msg is 0644 root:root): ...";
// for more than one file, the first and how many there are.
void warnFiles(const std::string& where, const std::string& prefix, const FileFault& fault, const char* what,
               const CheckUser& user, const char* consequence) {
  if (fault.count == 0) return;
  const std::string first = readable(fault.first);
  const std::string reason = reasonFor(fault.error, prefix + fault.first);
  if (fault.count == 1) {
    std::printf("warning: %s: %s cannot be %s%s (%s): %s\n", where.c_str(), first.c_str(), what,
                byUser(user).c_str(), reason.c_str(), consequence);
  } else {
    std::printf("warning: %s: %zu files cannot be %s%s, such as %s (%s): %s\n", where.c_str(), fault.count, what,
                byUser(user).c_str(), first.c_str(), reason.c_str(), consequence);
  }
}

// The MSGID state: every run that creates messages reads and rewrites it
// under a lock, and makes no message when it cannot, or when the file
// holds no valid state. A missing one is made by the first such run.
void warnMsgidState(const std::string& prefix, const std::string& where, const CheckUser& user) {
  const char* consequence = "no message can be created";
  const std::string path = prefix + kMsgidStateName;
  int error = 0;
  switch (platform::pathKind(path.c_str(), &error)) {
    case platform::PathKind::Missing:
      return;
    case platform::PathKind::Directory:
    case platform::PathKind::Other:
      std::printf("warning: %s: %s is not a file: %s\n", where.c_str(), kMsgidStateName, consequence);
      return;
    case platform::PathKind::File:
    case platform::PathKind::Unreachable:
      break;
  }
  FileFault fault;
  fault.first = kMsgidStateName;
  fault.count = 1;
  if (!platform::mayOpen(path.c_str(), false, &fault.error)) {
    warnFiles(where, prefix, fault, "read", user, consequence);
    return;
  }
  if (!platform::mayOpen(path.c_str(), true, &fault.error)) {
    warnFiles(where, prefix, fault, "written", user, consequence);
    return;
  }
  std::FILE* file = platform::openFile(path.c_str(), platform::Access::Read, platform::Form::Binary);
  if (!file) return;
  std::string bytes(2 * kMsgidSlotSize, '\0');
  bytes.resize(std::fread(&bytes[0], 1, bytes.size(), file));
  const bool readWhole = !std::ferror(file);
  std::fclose(file);
  MsgidState state;
  std::uint32_t sequence = 0;
  int slot = 0;
  if (readWhole && decodeMsgidFile(bytes, state, sequence, slot) == MsgidFile::Damaged) {
    std::printf(
        "warning: %s: %s, the MSGID state, is damaged: %s; removing it starts the serials afresh from "
        "the clock, which gives up the guarantee for those given before\n",
        where.c_str(), kMsgidStateName, consequence);
  }
}

void warnNetmail(const Site& site, const CheckUser& user) {
  if (!site.netmailDir) return;
  const char* netmail = site.netmailDir->c_str();
  if (!warnDirectory("NetMail", netmail, "no message can be created", user)) return;
  const std::string prefix = prefixOf(netmail);
  const std::string where = "NetMail directory " + shown(netmail);
  // Killed runs leave their hidden temporaries behind; a writer at work
  // holds its own for milliseconds, so only those unchanged for the stale
  // age are reported.
  std::vector<std::string> stale = platform::staleTemporaries(prefix, platform::kStaleTempSeconds);
  std::sort(stale.begin(), stale.end());
  if (!stale.empty()) {
    std::printf(
        "warning: %s holds %zu temporary file%s of killed runs, such as %s: the next "
        "send that creates a message removes them\n",
        where.c_str(), stale.size(), stale.size() == 1 ? "" : "s", shown(stale[0].c_str()).c_str());
  }
  warnMsgidState(prefix, where, user);
  platform::DirSearch search;
  if (!search.findFirst((prefix + "*.MSG").c_str(), false)) {
    std::printf(
        "warning: %s holds no message: the first one created will be 1.msg, which a "
        "tosser that keeps its highwater mark in 1.msg never sends; keep a placeholder 1.msg there\n",
        where.c_str());
    return;
  }
  // The hold list and cancel read every message; cancel rewrites those it
  // detaches files from. 1.msg is the tosser's.
  FileFault unreadable, unwritable;
  findFaults(prefix, "*.MSG", false, unreadable, "1.msg");
  findFaults(prefix, "*.MSG", true, unwritable, "1.msg");
  warnFiles(where, prefix, unreadable, "read", user, "the hold list and cancel pass over such a message");
  warnFiles(where, prefix, unwritable, "written", user, "cancel cannot detach files from such a message");
}

// What runs that died left in the outbound, its points' and its other
// zones' directories: busy flags that no live process holds (the next run
// for the node takes one over) and hidden temporaries (the next change of
// a flow file there removes them). A name in the outbound itself is shown
// as it is, one elsewhere by its path: "out.001/01cf0044.bsy".
void warnOutboundLeftovers(const char* setting) {
  std::vector<std::string> flags, stale;
  const std::vector<std::string> dirs = outbound::outboundDirectories(platform::hostPath(setting));
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    const std::string& prefix = dirs[i];
    const std::string shownPrefix = i == 0 ? std::string() : prefix;
    platform::DirSearch search;
    std::vector<std::string> found;
    for (bool hit = search.findFirst((prefix + "*.bsy").c_str()); hit; hit = search.findNext()) {
      if (outbound::isStaleBusy(prefix + search.name())) found.push_back(shownPrefix + search.name());
    }
    std::vector<std::string> temporaries = platform::staleTemporaries(prefix, platform::kStaleTempSeconds);
    for (std::string& name : temporaries) name = shownPrefix + name;
    std::sort(temporaries.begin(), temporaries.end());
    flags.insert(flags.end(), found.begin(), found.end());
    stale.insert(stale.end(), temporaries.begin(), temporaries.end());
  }
  if (!flags.empty()) {
    std::printf(
        "warning: Outbound directory %s holds %zu busy flag%s of runs that are gone, such as %s: the next "
        "run for that node takes it over\n",
        shown(setting).c_str(), flags.size(), flags.size() == 1 ? "" : "s", shown(flags[0].c_str()).c_str());
  }
  if (!stale.empty()) {
    std::printf(
        "warning: Outbound directory %s holds %zu temporary file%s of killed runs, such as %s: the next "
        "change of a flow file there removes them\n",
        shown(setting).c_str(), stale.size(), stale.size() == 1 ? "" : "s", shown(stale[0].c_str()).c_str());
  }
}

// The outbound is where the mailer looks: send makes flow files and busy
// flags in it, cancel replaces flow files.
void warnOutbound(const Site& site, const CheckUser& user) {
  if (!site.outboundDir) return;
  const char* outboundDir = site.outboundDir->c_str();
  if (!warnDirectory("Outbound", outboundDir, "no flow file can be made or changed", user)) return;
  const std::string prefix = prefixOf(outboundDir);
  FileFault unwritable;
  findFaults(prefix, "*", true, unwritable);
  warnFiles("Outbound directory " + shown(outboundDir), prefix, unwritable, "written", user,
            "what waits there cannot be changed");
  warnOutboundLeftovers(outboundDir);
}

void warnNodes(const Site& site) {
  for (std::size_t n = 0; n < site.nodeList.size(); ++n) {
    for (std::size_t m = 0; m < n; ++m) {
      if (site.nodeList[m].address != site.nodeList[n].address) continue;
      std::printf("warning: Node %s is given again: only its first Node line is ever used\n",
                  site.nodeList[n].address.format().c_str());
      break;
    }
  }
}

void warnAreas(const Site& site, const CheckUser& user) {
  for (const AreaEntry& area : site.areaList) {
    const AreaEntry* a = &area;
    const char* kind = kindName(a->kind);
    const std::string path = a->path;
    const std::string written = readable(path);
    int error = 0;
    const DirState state = probeDirectory(path, error);
    switch (state) {
      case DirState::Missing:
        if (a->kind == AreaKind::LDir || a->kind == AreaKind::Lock) {
          std::printf("warning: %s %s does not exist: it locks nothing, check its spelling\n", kind,
                      written.c_str());
        } else {
          std::printf("warning: %s %s does not exist\n", kind, written.c_str());
        }
        break;
      case DirState::NotDirectory:
        std::printf("warning: %s %s is not a directory\n", kind, written.c_str());
        break;
      case DirState::Unreadable:
        // A Lock is never read: only its name counts.
        if (a->kind != AreaKind::Lock)
          std::printf("warning: %s %s cannot be read%s (%s)\n", kind, written.c_str(), byUser(user).c_str(),
                      reasonFor(error, path).c_str());
        break;
      case DirState::Readable:
        break;
    }
    // A Lock is never searched, so no attach names a file of it.
    if (a->kind != AreaKind::Lock && path.size() + kShortFileName > kSubjectLimit) {
      std::printf(
          "warning: %s %s is %zu characters long: with an 8.3 file name (%zu characters) an attach "
          "subject would need %zu, more than its %zu\n",
          kind, written.c_str(), path.size(), kShortFileName, path.size() + kShortFileName, kSubjectLimit);
    }
    // The files of an area are sent as they are; those of a lock are not
    // meant to be.
    if (state != DirState::Readable || a->kind == AreaKind::LDir || a->kind == AreaKind::Lock) continue;
    FileFault unreadable;
    findFaults(path, "*", false, unreadable);
    warnFiles(std::string(kind) + " " + written, path, unreadable, "read", user,
              "a request for such a file cannot be served");
  }
}

// The check itself, with the rights it is to have.
int checkSite(const CheckOptions& options, const CheckUser& user) {
  Findings f;
  f.config = shown(platform::hostPath(options.configPath).c_str());
  std::printf("Configuration: %s\n", f.config.c_str());
  if (user.known) std::printf("Checked as:    %s (%s)\n", user.name.c_str(), user.why.c_str());
  if (user.known && user.ids.uid == 0 && !options.asUser) {
    std::printf(
        "note: root's rights pass where the mailer's may not: a mailer that runs as another user "
        "(Debian's binkd runs as ftn) is checked with --as USER\n");
  }

  // What the program does, up to the settings every command needs, but on
  // to the last line; the messages that the program writes to its log go
  // to standard output here.
  Site site;
  std::FILE* log = nullptr;
  LogProbe logProbe;
  ConfigReading how;
  how.readOn = true;
  how.openLog = [&logProbe](const char* path) { return probeLog(logProbe, path); };
  how.onMessage = [&](const ConfigMessage& m) { printMessage(m, logProbe, options, f); };
  how.onLine = [&](const ConfigLine& line) { noteLine(site, line, user, f); };
  loadSite(options.configPath, how, site, log);
  endLogProbe(logProbe, log);
  if (f.unread) return kToolFailed;
  bool serves = f.faultyLines == 0;
  if (const char* missing = missingSetting(site)) {
    std::string text = missing;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    std::printf("error: %s: the program logs \"%s\" and serves no request\n", f.config.c_str(), text.c_str());
    serves = false;
  }

  printReport(site, logProbe, f);
  for (const std::string& w : f.lineWarnings) std::printf("warning: %s\n", w.c_str());
  warnNetmail(site, user);
  warnOutbound(site, user);
  warnNodes(site);
  warnAreas(site, user);
  // The checks of what lies around the site (the mailer's own
  // configuration, its outbound's state) follow here, one call each.
  checkBinkd(site, options, logProbe.path);

  if (f.faultyLines > 0) {
    std::printf("%s: %d faulty line%s: the program stops at the first (%s) and serves no request\n",
                f.config.c_str(), f.faultyLines, f.faultyLines == 1 ? "" : "s",
                f.firstFaulty > 0 ? ("line " + std::to_string(f.firstFaulty)).c_str() : "the file");
  }
  return serves ? kToolOk : kToolFailed;
}

// The user of a name given with --as, or the owner of the configuration's
// directory. False, after a message on standard error, when there is no
// such user or its rights cannot be had.
bool chooseUser(const CheckOptions& options, CheckUser& user) {
  platform::UserIds self;
  if (!platform::currentUser(self)) {
    if (!options.asUser) return true;
    std::fprintf(stderr, "quaymark-tool: check --as: this host has no users to check as\n");
    return false;
  }
  user.known = true;
  if (options.asUser) {
    if (!platform::findUser(options.asUser, user.ids)) {
      std::fprintf(stderr, "quaymark-tool: check --as: no user %s\n", readable(options.asUser).c_str());
      return false;
    }
    user.name = options.asUser;
    user.named = true;
    user.why = "--as";
  } else {
    std::string dir = directoryPrefix(platform::hostPath(options.configPath));
    if (dir.empty()) dir = ".";
    platform::Ownership found;
    if (!platform::ownership(dir.c_str(), found)) {
      user.ids = self;
      user.name = userText(self.uid);
      user.why = "who runs this; the owner of " + readable(dir) + " cannot be told";
      return true;
    }
    // The user's own group, as a login gives it; the directory's group
    // for an owner without a name.
    user.ids = found.owner;
    user.named = platform::userName(found.owner.uid, user.name);
    if (user.named) {
      platform::findUser(user.name.c_str(), user.ids);
    } else {
      user.name = userText(found.owner.uid);
    }
    user.why = "the owner of " + readable(platform::fullPath(dir.c_str()));
  }
  if (user.ids.uid == self.uid) return true;
  if (self.uid == 0) {
    user.switchTo = true;
    return true;
  }
  if (options.asUser) {
    std::fprintf(stderr, "quaymark-tool: check --as %s: only root can take another user's rights\n",
                 readable(options.asUser).c_str());
    return false;
  }
  // Root's rights would pass every test; another owner's cannot be had.
  const std::string owner = user.name;
  const bool ownerIsRoot = user.ids.uid == 0;
  user.ids = self;
  user.name = userText(self.uid);
  user.why = ownerIsRoot ? "who runs this"
                         : "who runs this; only root can check as " + owner +
                               ", the owner of the configuration's "
                               "directory";
  return true;
}

}  // namespace

int checkConfiguration(const CheckOptions& options) {
  CheckUser user;
  if (!chooseUser(options, user)) return kToolFailed;
  if (!user.switchTo) return checkSite(options, user);
  int error = 0;
  const int result = platform::runAsUser(
      user.ids, user.named ? user.name.c_str() : nullptr, [&] { return checkSite(options, user); }, &error);
  if (result < 0) {
    std::fprintf(stderr, "quaymark-tool: check: cannot take the rights of %s (%s)\n", user.name.c_str(),
                 errorReason(error).c_str());
    return kToolFailed;
  }
  return result;
}
