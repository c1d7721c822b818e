// The send command: looks the requested files up in the configured
// directories, holds the whole set to the caller's limits, and only then
// attaches each file to a new netmail message addressed to the caller.
#include "manager/send.h"

#include <cstring>
#include <limits>

#include "core/str.h"
#include "manager/commands.h"
#include "msgbase/writer.h"
#include "platform/platform.h"

SendHooks sendHooks;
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

// One message for one file. A path that the subject field cannot hold
// whole would name a file the mail system never finds, so it gets none.
void attach(const char* path, std::int64_t size, AttachWords words) {
  if (sendHooks.deliver) {
    sendHooks.deliver(path, size);
    return;
  }
  if (std::strlen(path) > kSubjectLimit) {
    answerPrintf("Internal error - contact SysOp, please\n");
    logPrintf("! Path too long for FileAttach: %s\n", path);
    return;
  }
  const char* netmail = run.netmailDir ? run.netmailDir->text() : nullptr;
  const char* made = writeMessage(netmail, "SysOp", run.fromName, run.callerAddress, run.ownAddress,
                                  path, nullptr, words.attachAttributes, words.attachFlags, 0, productIdText,
                                  "", openMessageFile);
  if (made) {
    answerPrintf("Send file %s (%lld bytes)\n", path, static_cast<long long>(size));
    logPrintf("= Send %s [%lld bytes]\n", path, static_cast<long long>(size));
  } else {
    answerPrintf("Internal error - contact SysOp, please\n");
    logPrintf("! Can not create FileAttach!\n");
  }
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

std::int64_t addSaturating(std::int64_t sum, std::int64_t size) {
  if (size > 0 && sum > std::numeric_limits<std::int64_t>::max() - size) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return sum + size;
}

// One file by its full path: a listed caller only, not counted (unless a
// front end counts it), one message.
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
  const std::string hit = directoryOf(request) + search.name();
  lock = lockOf(canonicalForm(hit.c_str()));
  if (lock.shownPath) return refuseLocked(lock);

  if (sendHooks.accept && !sendHooks.accept(request)) {
    bothPrintf("%s not found\n", request);
    return finish(1);
  }
  const std::int64_t size = search.size();
  if (sendHooks.countFullPaths) {
    const std::int64_t count = static_cast<std::int64_t>(queuedCount) + 1;
    if (count > run.countLimit) return refuseCount();
    if (addSaturating(queuedBytes, size) > run.sizeLimit) return refuseSize();
    queuedCount = static_cast<CountInt>(count);
    queuedBytes = addSaturating(queuedBytes, size);
  } else if (size > run.sizeLimit) {
    return refuseSize();
  }
  attach(request, size, words);
  return finish(0);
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
      if (sendHooks.accept && !sendHooks.accept(path.text())) continue;

      SendEntry* entry = new SendEntry;
      entry->size = search.size();
      entry->path.assign(path);
      *sendTail = entry;
      sendTail = &entry->next;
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

  // A request served after others in one run adds to their counts; when
  // it is refused, what it queued is taken back.
  SendEntry** const start = sendTail;
  const CountInt countBefore = queuedCount;
  const std::int64_t bytesBefore = queuedBytes;
  if (int refused = collect(name, publicRequest)) {
    while (*start) {
      SendEntry* next = (*start)->next;
      delete *start;
      *start = next;
    }
    sendTail = start;
    queuedCount = countBefore;
    queuedBytes = bytesBefore;
    return refused;
  }

  if (!*start) {
    answerPrintf("There are no matched files!\n");
    logPrintf("! There are no matched files!\n");
    return finish(1);
  }
  for (const SendEntry* entry = *start; entry; entry = entry->next) {
    if (entry->path.text()) attach(entry->path.text(), entry->size, words);
  }
  return finish(0);
}
