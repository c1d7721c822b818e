// The send command: looks the requested files up in the configured
// directories, holds the whole set to the caller's limits, and only then
// hands each file to the request's delivery (a file-attach netmail message
// addressed to the caller).
#include "manager/send.h"

#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/ascii.h"
#include "core/str.h"
#include "manager/commands.h"
#include "msgbase/message.h"
#include "msgbase/writer.h"
#include "platform/platform.h"

namespace {

// Ordinary files, whatever their read-only and archive bits.

// The words of a public caller's messages.
constexpr AttachWords kPublicWords{attr::Hold | attr::Local | attr::KillSent | attr::FileAttached, flag::Dir};

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Refusals that name the lock: the LDir or Lock entry as configured, or the
// configuration file, which holds every node's password.
struct Lock {
  const char* shownPath = nullptr;
};

bool isNeverSent(const SendRequest& request, const std::string& canonical) {
  return !request.neverSent.empty() && canonical.size() == request.neverSent.size() &&
         startsWithNoCase(canonical, request.neverSent);
}

// The first LDir or Lock entry of areas whose canonical form begins canonical, or
// the configuration file itself; none when the path is free.
Lock lockOf(const SendRequest& request, const AreaEntry* areas, const std::string& canonical) {
  Lock lock;
  for (const AreaEntry* area = areas; area; area = area->next) {
    if ((area->kind != AreaKind::LDir && area->kind != AreaKind::Lock) || !area->path.text()) continue;
    std::string dir = canonicalDirForm(area->path.text());
    // A lock the platform cannot resolve is compared as configured.
    if (dir.empty()) dir = area->path.text();
    if (startsWithNoCase(canonical, dir)) {
      lock.shownPath = area->path.text();
      return lock;
    }
  }
  if (isNeverSent(request, canonical)) lock.shownPath = run.configPath.text();
  return lock;
}

void reportLocked(const Lock& lock) {
  answerPrintf("Path %s is locked!\n", lock.shownPath);
  logPrintf("Path %s is locked\n", lock.shownPath);
}

// The answer and log lines of a broken limit.
void reportLimit(const SendRequest& request, SendLimit limit) {
  if (limit == SendLimit::Count) {
    answerPrintf("You exceeded COUNT limit - %d files\n", static_cast<int>(request.countLimit));
    logPrintf("! COUNT limit exceeded!\n");
  } else {
    answerPrintf("You exceeded SIZE limit - %lld bytes\n", static_cast<long long>(request.sizeLimit));
    logPrintf("! SIZE limit exceeded!\n");
  }
}

int refuseSize(const SendRequest& request) {
  reportLimit(request, SendLimit::Size);
  return closeBoth(1);
}

int refuseCount(const SendRequest& request) {
  reportLimit(request, SendLimit::Count);
  return closeBoth(1);
}

void reportNoMatch() {
  answerPrintf("There are no matched files!\n");
  logPrintf("! There are no matched files!\n");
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

// One message for one file, its lines held back. A path that the subject
// field cannot hold whole, or not as one name, would name a file the mail
// system never finds (or another one), so it gets none; nor does a file
// gone since the search, or one that cannot be read.
void attachFile(SendRequest& request, const char* path, std::int64_t size) {
  MadeFile file;
  file.path = path;
  file.size = size;
  if (std::strlen(path) > kSubjectLimit) {
    file.made = Made::TooLong;
  } else if (!readsAsOneName(path)) {
    file.made = Made::Unfit;
  } else if (platform::pathKind(path) != platform::PathKind::File) {
    file.made = Made::Gone;
  } else if (!opensForReading(path, &file.error)) {
    file.made = Made::Unreadable;
  } else {
    NewMessage message;
    message.dir = run.netmailDir ? run.netmailDir->text() : nullptr;
    message.toName = "SysOp";
    message.fromName = run.fromName;
    message.dest = request.caller;
    message.orig = run.ownAddress;
    message.subject = path;
    message.attribute = request.words.attachAttributes;
    message.flags = request.words.attachFlags;
    message.productId = productIdText;
    message.body = "";
    file.made = writeMessage(message, openMessageFile, &request.numbering) ? Made::Message : Made::Failed;
  }
  request.made.push_back(std::move(file));
}

void tell(const SendRequest& request, const MadeFile& file) {
  const char* path = file.path.c_str();
  switch (file.made) {
    case Made::Message:
      answerDelivered(request, path, file.size);
      return;
    case Made::Failed:
      answerNotDelivered();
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
    case Made::Unreadable:
      answerUnreadable(path, file.error);
      return;
  }
}

// The messages of the request are made; one sync of the netmail directory
// makes all their names durable, and only then are the lines told, in the
// request's order: a "Send file" line names a message that survives a
// power loss, at one directory sync per request, not one per file.
void finishAttaches(SendRequest& request) {
  bool anyMessage = false;
  for (const MadeFile& file : request.made) anyMessage = anyMessage || file.made == Made::Message;
  const char* netmail = run.netmailDir ? run.netmailDir->text() : nullptr;
  if (anyMessage && !syncMessageDirectory(netmail)) {
    // Written but not known to be on the disk: not reported as sent.
    for (MadeFile& file : request.made) {
      if (file.made == Made::Message) file.made = Made::Failed;
    }
  }
  for (const MadeFile& file : request.made) tell(request, file);
  request.made.clear();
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

enum class FullPath { Found, PublicCaller, Refused };

// The checks of a full path, a listed caller only: no wildcards, no lock,
// the file there. A refusal's answer and log lines are written; Found gives
// the file's size, and stored the path as the file system spells it ('\'
// as '/' and each name in its case on POSIX), so that the mail system opens
// the very file found.
FullPath findFullPath(const SendRequest& request, const char* path, std::int64_t& size, std::string& stored) {
  if (request.publicRequest) {
    bothPrintf("Full pathname not allowed for public user\n");
    return FullPath::PublicCaller;
  }
  if (platform::hasWildcard(path)) {
    answerPrintf("Wildcards not allowed with full pathname\n");
    logPrintf("Wildcards with full pathname!\n");
    return FullPath::Refused;
  }
  const std::string canonical = canonicalForm(path);
  Lock lock = lockOf(request, run.areaList, canonical);
  if (lock.shownPath) {
    reportLocked(lock);
    return FullPath::Refused;
  }

  platform::DirSearch search;
  // A path that cannot be made canonical cannot be checked against the
  // locks; it is not served.
  if (canonical.empty() || !search.findFirst(path)) {
    bothPrintf("%s not found\n", path);
    return FullPath::Refused;
  }
  if (request.admits && !request.admits(request, path)) {
    if (!request.answerNoneAdmitted || !request.answerNoneAdmitted(request)) bothPrintf("%s not found\n", path);
    return FullPath::Refused;
  }
  // The search matches without regard to case and may hit another entry
  // than the one the request spells; that entry must be free too.
  stored = platform::hostPath((directoryOf(path) + search.name()).c_str());
  lock = lockOf(request, run.areaList, canonicalForm(stored.c_str()));
  if (lock.shownPath) {
    reportLocked(lock);
    return FullPath::Refused;
  }
  size = search.size();
  return FullPath::Found;
}

// One file by its full path: a listed caller only, not counted, one file.
int sendFullPath(SendRequest& request, const char* path) {
  std::int64_t size = 0;
  std::string stored;
  switch (findFullPath(request, path, size, stored)) {
    case FullPath::PublicCaller:
      return closeBoth(0);
    case FullPath::Refused:
      return closeBoth(1);
    case FullPath::Found:
      break;
  }
  if (size > request.sizeLimit) return refuseSize(request);
  request.delivery->deliverFile(request, stored.c_str(), size);
  // Gone since the search found it: the exit code of a path not found.
  const bool gone = !request.made.empty() && request.made.back().made == Made::Gone;
  finishDelivery(request);
  return closeBoth(gone ? 1 : 0);
}

bool canHandOn(const SendRequest& request, const char* path) {
  if (request.delivery->canHandOn) return request.delivery->canHandOn(path);
  return readsAsOneName(path) && opensForReading(path);
}

std::int64_t addSaturating(std::int64_t sum, std::int64_t size) {
  if (size > 0 && sum > std::numeric_limits<std::int64_t>::max() - size) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return sum + size;
}

}  // namespace

const Delivery fileAttachDelivery{attachFile, finishAttaches};

void answerDelivered(const SendRequest& request, const char* path, std::int64_t size) {
  if (request.laterSession) {
    answerPrintf("File %s (%lld bytes) comes in a later session\n", path, static_cast<long long>(size));
  } else {
    answerPrintf("Send file %s (%lld bytes)\n", path, static_cast<long long>(size));
  }
  logPrintf("= Send %s [%lld bytes]\n", path, static_cast<long long>(size));
}

void answerNotDelivered() {
  answerPrintf("Internal error - contact SysOp, please\n");
  logPrintf("! Can not create FileAttach!\n");
}

bool opensForReading(const char* path, int* error) {
  std::FILE* file = platform::openRegularFile(path, platform::Access::Read, platform::Form::Binary);
  if (!file) {
    if (error) *error = platform::lastOpenError();
    return false;
  }
  std::fclose(file);
  return true;
}

void answerUnreadable(const char* path, int error) {
  answerPrintf("Can not send %s - file can not be read\n", shownPath(path).c_str());
  logPrintf("! Can not read %s (Err %d)\n", path, error);
}

SendRequest::~SendRequest() {
  while (sendList) {
    SendEntry* next = sendList->next;
    delete sendList;
    sendList = next;
  }
}

void beginSendRequest(SendRequest& request) {
  // A caller without a node record is never served as a listed one.
  request.publicRequest = run.publicCaller || !run.callerNode;
  if (request.publicRequest) {
    run.sizeLimit = run.pubSizeLimit;
    run.countLimit = run.pubCountLimit;
    request.words = kPublicWords;
  } else {
    request.words.attachAttributes = static_cast<std::uint16_t>(run.callerNode->attributes | attr::FileAttached);
    request.words.attachFlags = run.callerNode->flags;
  }
  request.countLimit = run.countLimit;
  request.sizeLimit = run.sizeLimit;
  request.caller = run.callerAddress;
  request.neverSent = run.configPath.text() ? canonicalForm(run.configPath.text()) : std::string();
  if (run.attachToOutbound) request.delivery = &outboundDelivery;
}

SendLimit collect(SendRequest& request, const AreaEntry* areas, const char* requestName) {
  if (!requestName) requestName = "";
  for (const AreaEntry* area = areas; area; area = area->next) {
    if (request.publicRequest && area->kind == AreaKind::SDir) continue;
    // A Lock only refuses full paths: no name is looked up there.
    if (area->kind == AreaKind::Lock) continue;
    if (!area->path.text()) continue;
    Str pattern(area->path.text());
    pattern.append(requestName);
    if (!pattern.text()) continue;

    platform::DirSearch search;
    for (bool found = search.findFirst(pattern.text()); found; found = search.findNext()) {
      Str path = Str::concat(area->path, search.name());
      if (!path.text()) continue;
      // The configuration is never sent, whatever area holds it.
      if (!request.neverSent.empty() && isNeverSent(request, canonicalForm(path.text()))) continue;
      if (request.admits && !request.admits(request, path.text())) continue;
      // A file gone since the directory was read is no hit (it has no size
      // left, so only an empty size needs the look).
      const std::int64_t size = search.size();
      if (size == 0 && platform::pathKind(path.text()) != platform::PathKind::File) continue;

      // On POSIX a '\' in a name is a separator to every later step, and to
      // the mail system given the path: "sub\..\..\x" would hand on x two
      // directories up. Such a name is no file of the area (one that cannot
      // stand in a subject anyway is still answered so, below).
      if (!platform::kWindowsHost && std::strchr(search.name(), '\\') && readsAsOneName(path.text())) continue;

      SendEntry* entry = new SendEntry;
      entry->size = size;
      entry->path.assign(path);
      *request.sendTail = entry;
      request.sendTail = &entry->next;
      // A file that the request's way cannot hand on (for a message, a
      // path that cannot stand in a subject; for any way, a file that
      // cannot be read) is answered but never delivered, so it takes
      // nothing of the caller's limits; every other file counts.
      if (!canHandOn(request, path.text())) continue;
      request.queuedBytes = addSaturating(request.queuedBytes, entry->size);

      // Counted in a wider type: a limit at the top of CountInt must not wrap.
      const std::int64_t count = static_cast<std::int64_t>(request.queuedCount) + 1;
      if (count > request.countLimit) return SendLimit::Count;
      request.queuedCount = static_cast<CountInt>(count);
      if (request.queuedBytes > request.sizeLimit) return SendLimit::Size;
    }
  }
  return SendLimit::Within;
}

namespace {

// Hands the queued files from entry on to request.delivery, then finishes
// the delivery.
void deliverFrom(SendRequest& request, const SendEntry* entry) {
  // Messages about to be written take their MSGID serials at once.
  std::uint32_t ahead = 0;
  for (const SendEntry* e = entry; e; e = e->next) ++ahead;
  request.numbering.messagesAhead = ahead;
  for (; entry; entry = entry->next) {
    if (entry->path.text()) request.delivery->deliverFile(request, entry->path.text(), entry->size);
  }
  finishDelivery(request);
}

}  // namespace

void deliverQueued(SendRequest& request) { deliverFrom(request, request.sendList); }

void finishDelivery(SendRequest& request) {
  if (request.delivery->finishRequest) request.delivery->finishRequest(request);
}

const char* resolveAlias(const AliasEntry* aliases, const char* request) {
  for (const AliasEntry* alias = aliases; alias; alias = alias->next) {
    if (alias->name && alias->target && equalsNoCase(alias->name, request)) return alias->target;
  }
  return request;
}

int runSendRequest(SendRequest& request, const char* text) {
  if (!text) text = "";
  if (isFullPathRequest(text)) return sendFullPath(request, text);

  // C:\FILES\*.ZIP => *.ZIP, SUB\README => README: no directory of the
  // request reaches the search, so it stays inside the areas.
  DosStr requestName(text);
  if (requestName.text()) requestName.toFileName();
  // A request too long to be matched as given matches nothing, rather than
  // what its cut form would ("255 '*' then x" is not "*").
  const SendLimit collected =
      splitKeepsName(text) ? collect(request, run.areaList, requestName.text()) : SendLimit::Within;

  switch (collected) {
    case SendLimit::Count:
      return refuseCount(request);
    case SendLimit::Size:
      return refuseSize(request);
    case SendLimit::Within:
      break;
  }
  if (!request.sendList) {
    reportNoMatch();
    return closeBoth(1);
  }
  deliverQueued(request);
  return closeBoth(0);
}

bool serveRequestText(SendRequest& request, const char* text) {
  if (!text) text = "";
  SendEntry** const start = request.sendTail;
  const CountInt countBefore = request.queuedCount;
  const std::int64_t bytesBefore = request.queuedBytes;

  SendLimit limit = SendLimit::Within;
  if (isFullPathRequest(text)) {
    std::int64_t size = 0;
    std::string stored;
    if (findFullPath(request, text, size, stored) != FullPath::Found) return false;
    auto* entry = new SendEntry;
    entry->size = size;
    entry->path.assign(stored.c_str());
    *request.sendTail = entry;
    request.sendTail = &entry->next;
    request.queuedBytes = addSaturating(request.queuedBytes, size);
    const std::int64_t count = static_cast<std::int64_t>(request.queuedCount) + 1;
    if (count > request.countLimit) {
      limit = SendLimit::Count;
    } else {
      request.queuedCount = static_cast<CountInt>(count);
      if (request.queuedBytes > request.sizeLimit) limit = SendLimit::Size;
    }
  } else {
    DosStr requestName(text);
    if (requestName.text()) requestName.toFileName();
    // Too long to be matched as given: nothing matches.
    if (splitKeepsName(text)) limit = collect(request, run.areaList, requestName.text());
  }

  if (limit != SendLimit::Within) {
    reportLimit(request, limit);
    while (*start) {
      SendEntry* next = (*start)->next;
      delete *start;
      *start = next;
    }
    request.sendTail = start;
    request.queuedCount = countBefore;
    request.queuedBytes = bytesBefore;
    return false;
  }
  if (!*start) {
    if (!request.answerNoneAdmitted || !request.answerNoneAdmitted(request)) reportNoMatch();
    return false;
  }
  deliverFrom(request, *start);
  return true;
}

bool isFullPathRequest(const char* request, PathStyle style) {
  if (!request || !request[0]) return false;
  if (request[1] == ':') return true;
  return style == PathStyle::Posix && request[0] == '/';
}

std::string canonicalForm(const char* path) {
  if (!path) return std::string();
  const std::string host = platform::hostPath(path);
  return platform::fullPath(host.c_str());
}

std::string canonicalDirForm(const char* dir, PathStyle style) {
  if (!dir) return std::string();
  const char separator = style == PathStyle::Windows ? '\\' : '/';
  std::string text = dir;
  if (!text.empty() && text.back() == ':') text += separator;
  std::string canonical = canonicalForm(text.c_str());
  if (!canonical.empty() && !isSeparator(canonical.back())) canonical += separator;
  return canonical;
}

bool startsWithNoCase(const std::string& text, const std::string& prefix) {
  return startsWithNoCase(text.data(), text.size(), prefix.data(), prefix.size());
}

int sendFiles() {
  SendRequest request;
  beginSendRequest(request);
  if (!run.request) run.request = "";
  run.request = resolveAlias(run.aliasList, run.request);
  return runSendRequest(request, run.request);
}
