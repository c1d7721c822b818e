// The send command: looks the requested files up in the configured
// directories, holds the whole set to the caller's limits, and only then
// attaches each file to a new netmail message addressed to the caller.
#include "manager/send.h"

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/str.h"
#include "manager/commands.h"
#include "msgbase/writer.h"
#include "platform/platform.h"

SendEntry* sendList = nullptr;
CountInt queuedCount = 0;
std::int64_t queuedBytes = 0;

namespace {

SendEntry** sendTail = &sendList;

// Ordinary files, whatever their read-only and archive bits.
constexpr unsigned kLookupMask = platform::kAttrReadOnly | platform::kAttrArchive;

// The words of a public caller's messages: HLD, Local, K/S and FIL; DIR.
constexpr std::uint16_t kPublicAttributes = 0x0390;
constexpr std::uint16_t kPublicFlags = 0x0001;
constexpr std::uint16_t kFileAttachedBit = 0x0010;

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameTextNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    if (lowerAscii(*a) != lowerAscii(*b)) return false;
  }
  return *a == *b;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

int finish(int exitCode) {
  closeOutput();
  closeLog();
  return exitCode;
}

// The words that every message of this request carries.
struct AttachWords {
  std::uint16_t attachAttributes;
  std::uint16_t attachFlags;
};

// Refusals that name the lock: the LDir entry as configured, or the
// configuration file, which holds every node's password.
struct Lock {
  const char* shownPath = nullptr;
};

// The configuration file's canonical form, worked out once per request;
// empty when there is none.
std::string configCanonical;

bool isConfigFile(const std::string& canonical) {
  return !configCanonical.empty() && canonical.size() == configCanonical.size() &&
         startsWithNoCase(canonical, configCanonical);
}

// The first LDir entry whose canonical form begins canonical, or the
// configuration file itself; none when the path is free.
Lock lockOf(const std::string& canonical) {
  Lock lock;
  for (const AreaEntry* area = run.areaList; area; area = area->next) {
    if (area->kind != AreaKind::LDir || !area->path.text()) continue;
    std::string dir = canonicalDirForm(area->path.text());
    // An LDir the platform cannot resolve is compared as configured.
    if (dir.empty()) dir = area->path.text();
    if (startsWithNoCase(canonical, dir)) {
      lock.shownPath = area->path.text();
      return lock;
    }
  }
  if (isConfigFile(canonical)) lock.shownPath = run.configPath.text();
  return lock;
}

int refuseLocked(const Lock& lock) {
  answerPrintf("Path %s is locked!\n", lock.shownPath);
  logPrintf("Path %s is locked\n", lock.shownPath);
  return finish(1);
}

int refuseSize() {
  answerPrintf("You exceeded SIZE limit - %lld bytes\n", static_cast<long long>(run.sizeLimit));
  logPrintf("! SIZE limit exceeded!\n");
  return finish(1);
}

int refuseCount() {
  answerPrintf("You exceeded COUNT limit - %d files\n", static_cast<int>(run.countLimit));
  logPrintf("! COUNT limit exceeded!\n");
  return finish(1);
}

// A path that a subject cannot carry as one name: the mail system reads
// the subject as names split at blanks, so "x \etc\passwd" would attach
// x and /etc/passwd. Control characters (tab, CR, LF) split it as well.
bool unfitForSubject(const char* path) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p; ++p) {
    if (*p <= ' ' || *p == 0x7F) return true;
  }
  return false;
}

// The path as the answer shows it: control characters as '?', so that a
// name cannot start a line of its own there.
std::string shownPath(const char* path) {
  std::string shown = path;
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < ' ' || c == 0x7F) c = '?';
  }
  return shown;
}

// What became of one file of the request.
enum class Made { Message, Failed, TooLong, Unfit, Gone };

// One message for one file. A path that the subject field cannot hold
// whole, or not as one name, would name a file the mail system never finds
// (or another one), so it gets none; nor does a file gone since the search.
Made makeMessage(const char* path, AttachWords words) {
  if (std::strlen(path) > kSubjectLimit) return Made::TooLong;
  if (unfitForSubject(path)) return Made::Unfit;
  if (platform::pathKind(path) != platform::PathKind::File) return Made::Gone;
  const char* netmail = run.netmailDir ? run.netmailDir->text() : nullptr;
  const char* made = writeMessage(netmail, "SysOp", run.fromName, run.callerAddress, run.ownAddress,
                                  path, nullptr, words.attachAttributes, words.attachFlags, 0, productIdText,
                                  "", openMessageFile);
  return made ? Made::Message : Made::Failed;
}

void tell(Made made, const char* path, std::int64_t size) {
  switch (made) {
    case Made::Message:
      answerPrintf("Send file %s (%lld bytes)\n", path, static_cast<long long>(size));
      logPrintf("= Send %s [%lld bytes]\n", path, static_cast<long long>(size));
      return;
    case Made::Failed:
      answerPrintf("Internal error - contact SysOp, please\n");
      logPrintf("! Can not create FileAttach!\n");
      return;
    case Made::TooLong:
      answerPrintf("Internal error - contact SysOp, please\n");
      logPrintf("! Path too long for FileAttach: %s\n", path);
      return;
    case Made::Unfit:
      answerPrintf("Can not send %s - blank or control character in its path\n", shownPath(path).c_str());
      logPrintf("! Blank or control character in path for FileAttach: %s\n", path);
      return;
    case Made::Gone:
      answerPrintf("%s not found\n", shownPath(path).c_str());
      logPrintf("%s not found\n", path);
      return;
  }
}

// One file to deliver: its path and the size that the search found.
struct Delivery {
  const char* path;
  std::int64_t size;
};

// Makes a message for each file, then makes the whole request durable with
// one sync of the netmail directory, and only then tells the caller and the
// log, in the request's order: a "Send file" line names a message that
// survives a power loss, at one directory sync per request, not per file.
void deliver(const Delivery* files, std::size_t count, AttachWords words) {
  std::vector<Made> made(count);
  bool anyMessage = false;
  for (std::size_t i = 0; i < count; ++i) {
    made[i] = makeMessage(files[i].path, words);
    anyMessage = anyMessage || made[i] == Made::Message;
  }
  const char* netmail = run.netmailDir ? run.netmailDir->text() : nullptr;
  if (anyMessage && !syncMessageDirectory(netmail)) {
    // Written but not known to be on the disk: not reported as sent.
    for (Made& m : made) {
      if (m == Made::Message) m = Made::Failed;
    }
  }
  for (std::size_t i = 0; i < count; ++i) tell(made[i], files[i].path, files[i].size);
  if (anyMessage) removeStaleTemporaries(netmail);
}

// The directory part of a full-path request, drive included:
// "C:\FILES\A.ZIP" => "C:\FILES\", "C:A.ZIP" => "C:".
std::string directoryOf(const char* request) {
  std::size_t end = 0;
  for (std::size_t i = 0; request[i]; ++i) {
    if (isSeparator(request[i]) || (i == 1 && request[i] == ':')) end = i + 1;
  }
  return std::string(request, end);
}

// One file by its full path: a listed caller only, not counted, one message.
int sendFullPath(const char* request, bool publicRequest, AttachWords words) {
  if (publicRequest) {
    bothPrintf("Full pathname not allowed for public user\n");
    return finish(0);
  }
  if (std::strpbrk(request, "?*")) {
    answerPrintf("Wildcards not allowed with full pathname\n");
    logPrintf("Wildcards with full pathname!\n");
    return finish(1);
  }
  const std::string canonical = canonicalForm(request);
  Lock lock = lockOf(canonical);
  if (lock.shownPath) return refuseLocked(lock);

  platform::DirSearch search;
  // A path that cannot be made canonical cannot be checked against the
  // locks; it is not served.
  if (canonical.empty() || !search.findFirst(request, kLookupMask)) {
    bothPrintf("%s not found\n", request);
    return finish(1);
  }
  // The search matches without regard to case and may hit another entry
  // than the one the request spells; that entry must be free too.
  // It is stored as the file system spells it ('\' as '/' and each name in
  // its case on POSIX), so that the mail system opens the very file found.
  const std::string hit = platform::hostPath((directoryOf(request) + search.name()).c_str());
  lock = lockOf(canonicalForm(hit.c_str()));
  if (lock.shownPath) return refuseLocked(lock);

  const std::int64_t size = search.size();
  if (size > run.sizeLimit) return refuseSize();
  const Delivery file{hit.c_str(), size};
  deliver(&file, 1, words);
  return finish(0);
}

std::int64_t addSaturating(std::int64_t sum, std::int64_t size) {
  if (size > 0 && sum > std::numeric_limits<std::int64_t>::max() - size) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return sum + size;
}

// Queues every file of the areas that fits requestName, testing both
// limits after each; 0 when the whole set is within them, otherwise the
// refusal's exit code (the streams then closed).
int collect(const char* requestName, bool publicRequest) {
  for (const AreaEntry* area = run.areaList; area; area = area->next) {
    if (publicRequest && area->kind == AreaKind::SDir) continue;
    if (!area->path.text()) continue;
    Str pattern(area->path.text());
    pattern.append(requestName);
    if (!pattern.text()) continue;

    platform::DirSearch search;
    for (bool found = search.findFirst(pattern.text(), kLookupMask); found;
         found = search.findNext()) {
      Str path = Str::concat(area->path, search.name());
      if (!path.text()) continue;
      // The configuration is never sent, whatever area holds it.
      if (!configCanonical.empty() && isConfigFile(canonicalForm(path.text()))) continue;
      // A file gone since the directory was read is no hit (it has no size
      // left, so only an empty size needs the look).
      const std::int64_t size = search.size();
      if (size == 0 && platform::pathKind(path.text()) != platform::PathKind::File) continue;

      SendEntry* entry = new SendEntry;
      entry->size = size;
      entry->path.assign(path);
      *sendTail = entry;
      sendTail = &entry->next;
      // A path that cannot stand in a subject is answered but never
      // attached, so it takes nothing of the caller's limits.
      if (unfitForSubject(path.text())) continue;
      queuedBytes = addSaturating(queuedBytes, entry->size);

      // Counted in a wider type: a limit at the top of CountInt must not wrap.
      const std::int64_t count = static_cast<std::int64_t>(queuedCount) + 1;
      if (count > run.countLimit) return refuseCount();
      queuedCount = static_cast<CountInt>(count);
      if (queuedBytes > run.sizeLimit) return refuseSize();
    }
  }
  return 0;
}

}  // namespace

void resetSendState() {
  while (sendList) {
    SendEntry* next = sendList->next;
    delete sendList;
    sendList = next;
  }
  sendTail = &sendList;
  queuedCount = 0;
  queuedBytes = 0;
}

bool isFullPathRequest(const char* request) {
  if (!request || !request[0]) return false;
  if (request[1] == ':') return true;
  return platform::kSlashStartsFullPath && request[0] == '/';
}

std::string canonicalForm(const char* path) {
  if (!path) return std::string();
  const std::string host = platform::hostPath(path);
  return platform::fullPath(host.c_str());
}

std::string canonicalDirForm(const char* dir) {
  if (!dir) return std::string();
  std::string text = dir;
  if (!text.empty() && text.back() == ':') text += platform::kDirSeparator;
  std::string canonical = canonicalForm(text.c_str());
  if (!canonical.empty() && !isSeparator(canonical.back())) canonical += platform::kDirSeparator;
  return canonical;
}

bool startsWithNoCase(const std::string& text, const std::string& prefix) {
  if (prefix.size() > text.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lowerAscii(text[i]) != lowerAscii(prefix[i])) return false;
  }
  return true;
}

int sendFiles() {
  // A caller without a node record is never served as a listed one.
  const bool publicRequest = run.publicCaller || !run.callerNode;
  configCanonical = run.configPath.text() ? canonicalForm(run.configPath.text()) : std::string();
  if (publicRequest) {
    run.sizeLimit = run.pubSizeLimit;
    run.countLimit = run.pubCountLimit;
  }
  const AttachWords words =
      publicRequest ? AttachWords{kPublicAttributes, kPublicFlags}
                    : AttachWords{static_cast<std::uint16_t>(run.callerNode->attributes | kFileAttachedBit),
                                  run.callerNode->flags};

  if (!run.request) run.request = "";
  // One replacement only: the target is not looked up again.
  for (const AliasEntry* alias = run.aliasList; alias; alias = alias->next) {
    if (alias->name && alias->target && sameTextNoCase(alias->name, run.request)) {
      run.request = alias->target;
      break;
    }
  }
  const char* request = run.request;

  if (isFullPathRequest(request)) return sendFullPath(request, publicRequest, words);

  // C:\FILES\*.ZIP => *.ZIP, SUB\README => README: no directory of the
  // request reaches the search, so it stays inside the areas.
  DosStr requestName(request);
  if (requestName.text()) requestName.toFileName();
  const char* name = requestName.text() ? requestName.text() : "";

  // A request too long to be matched as given matches nothing, rather than
  // what its cut form would ("255 '*' then x" is not "*").
  if (splitKeepsName(request)) {
    if (int refused = collect(name, publicRequest)) return refused;
  }

  if (!sendList) {
    answerPrintf("There are no matched files!\n");
    logPrintf("! There are no matched files!\n");
    return finish(1);
  }
  std::vector<Delivery> files;
  for (const SendEntry* entry = sendList; entry; entry = entry->next) {
    if (entry->path.text()) files.push_back(Delivery{entry->path.text(), entry->size});
  }
  deliver(files.data(), files.size(), words);
  return finish(0);
}
