// The send command: looks the requested files up in the configured
// directories, holds the whole set to the caller's limits, and only then
// hands each file on to the store that AttachTo names (or the front end's
// own way).
#include "manager/send.h"

#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/ascii.h"
#include "core/str.h"
#include "core/text.h"
#include "manager/commands.h"
#include "manager/store.h"
#include "manager/texts.h"
#include "platform/platform.h"

namespace {

// The configuration's canonical form, formed once a request.
const std::string& neverSent(const Site& site, Request& request) {
  if (!request.neverSent) {
    request.neverSent = site.configPath.empty() ? std::string() : canonicalForm(site.configPath.c_str());
  }
  return *request.neverSent;
}

bool isNeverSent(const std::string& neverSent, const std::string& canonical) {
  return !neverSent.empty() && canonical.size() == neverSent.size() && startsWithNoCase(canonical, neverSent);
}

// The LDir or Lock entry as configured, or the configuration file, which
// holds every node's password, that locks canonical; null when the path
// is free.
const char* lockOf(const Site& site, Request& request, const std::string& canonical) {
  for (const AreaEntry& area : site.areaList) {
    if (area.kind != AreaKind::LDir && area.kind != AreaKind::Lock) continue;
    std::string dir = canonicalDirForm(area.path.c_str());
    // A lock the platform cannot resolve is compared as configured.
    if (dir.empty()) dir = area.path;
    if (startsWithNoCase(canonical, dir)) return area.path.c_str();
  }
  if (isNeverSent(neverSent(site, request), canonical)) return site.configPath.c_str();
  return nullptr;
}

void reportLocked(Request& request, const char* lock) {
  answerPrintf(request, text::kLocked, lock);
  logPrintf(request, text::kLogLocked, lock);
}

// The request's way of handing files on: the front end's own, or the store
// that AttachTo names.
const Store* storeOf(const Site& site, const Request& request) {
  return request.handOn ? nullptr : &deliveryStore(site);
}

// Hands one file on; false when the store found it gone since the search.
bool handOn(const Site& site, Request& request, const char* path, std::int64_t size) {
  if (const Store* store = storeOf(site, request)) return store->deliver(site, request, path, size);
  request.handOn(request, path, size);
  return true;
}

void beginDelivery(const Site& site, Request& request, std::size_t files) {
  const Store* store = storeOf(site, request);
  if (store && store->begin) store->begin(site, request, files);
}

void finishDelivery(const Site& site, Request& request) {
  const Store* store = storeOf(site, request);
  if (store && store->finish) store->finish(site, request);
}

enum class FullPath { Found, PublicCaller, Refused };

// The checks of a full path, a listed caller only: no wildcards, no lock,
// the file there. A refusal's answer and log lines are written; Found gives
// the file's size, and stored the path as the file system spells it ('\'
// as '/' and each name in its case on POSIX), so that the mail system opens
// the very file found.
FullPath findFullPath(const Site& site, Request& request, const char* path, std::int64_t& size,
                      std::string& stored) {
  if (request.publicCaller) {
    bothPrintf(request, text::kPublicFullPath);
    return FullPath::PublicCaller;
  }
  if (platform::hasWildcard(path)) {
    answerPrintf(request, text::kWildcardFullPath);
    logPrintf(request, text::kLogWildcardFullPath);
    return FullPath::Refused;
  }
  const std::string canonical = canonicalForm(path);
  if (const char* lock = lockOf(site, request, canonical)) {
    reportLocked(request, lock);
    return FullPath::Refused;
  }

  platform::DirSearch search;
  // A path that cannot be made canonical cannot be checked against the
  // locks; it is not served.
  if (canonical.empty() || !search.findFirst(path)) {
    bothPrintf(request, text::kNotFound, path);
    return FullPath::Refused;
  }
  if (request.admits && !request.admits(request, path)) {
    if (!request.answerNoneAdmitted || !request.answerNoneAdmitted(request)) bothPrintf(request, text::kNotFound, path);
    return FullPath::Refused;
  }
  // The search matches without regard to case and may hit another entry
  // than the one the request spells; that entry must be free too.
  stored = platform::hostPath((directoryPrefix(path) + search.name()).c_str());
  if (const char* lock = lockOf(site, request, canonicalForm(stored.c_str()))) {
    reportLocked(request, lock);
    return FullPath::Refused;
  }
  size = search.size();
  return FullPath::Found;
}

// One file by its full path: a listed caller only, not counted, one file.
int sendFullPath(const Site& site, Request& request, const char* path) {
  std::int64_t size = 0;
  std::string stored;
  switch (findFullPath(site, request, path, size, stored)) {
    case FullPath::PublicCaller:
      return 0;
    case FullPath::Refused:
      return 1;
    case FullPath::Found:
      break;
  }
  if (size > request.sizeLimit) {
    answerLimit(request, SendLimit::Size);
    return 1;
  }
  beginDelivery(site, request, 1);
  const bool there = handOn(site, request, stored.c_str(), size);
  finishDelivery(site, request);
  // Gone since the search found it: the exit code of a path not found.
  return there ? 0 : 1;
}

std::int64_t addSaturating(std::int64_t sum, std::int64_t size) {
  if (size > 0 && sum > std::numeric_limits<std::int64_t>::max() - size) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return sum + size;
}

// Queues one file and counts it: Count first, then Size.
SendLimit queue(Request& request, std::string path, std::int64_t size, bool counts) {
  request.sendList.push_back(SendEntry{std::move(path), size});
  // A file that the request's way cannot hand on (for a message, a path
  // that cannot stand in a subject; for any way, a file that cannot be
  // read) is answered but never delivered, so it takes nothing of the
  // caller's limits; every other file counts.
  if (!counts) return SendLimit::Within;
  request.queuedBytes = addSaturating(request.queuedBytes, size);
  // Counted in a wider type: a limit at the top of CountInt must not wrap.
  const std::int64_t count = static_cast<std::int64_t>(request.queuedCount) + 1;
  if (count > request.countLimit) return SendLimit::Count;
  request.queuedCount = static_cast<CountInt>(count);
  if (request.queuedBytes > request.sizeLimit) return SendLimit::Size;
  return SendLimit::Within;
}

// Hands the queued files from index first on, then finishes the delivery.
void deliverFrom(const Site& site, Request& request, std::size_t first) {
  beginDelivery(site, request, request.sendList.size() - first);
  for (std::size_t i = first; i < request.sendList.size(); ++i) {
    const SendEntry& entry = request.sendList[i];
    handOn(site, request, entry.path.c_str(), entry.size);
  }
  finishDelivery(site, request);
}

// C:\FILES\*.ZIP => *.ZIP, SUB\README => README: no directory of the
// request reaches the search, so it stays inside the areas. A request too
// long to be matched as given matches nothing, rather than what its cut
// form would ("255 '*' then x" is not "*").
SendLimit collectName(const Site& site, Request& request, const char* text) {
  if (!splitKeepsName(text)) return SendLimit::Within;
  DosStr requestName(text);
  if (requestName.text()) requestName.toFileName();
  return collect(site, request, requestName.text());
}

}  // namespace

void answerDelivered(Request& request, const char* path, std::int64_t size) {
  answerPrintf(request, request.laterSession ? text::kLaterSession : text::kSendFile, path,
               static_cast<long long>(size));
  logPrintf(request, text::kLogSend, path, static_cast<long long>(size));
  ++request.handedOnFiles;
  request.handedOnBytes += size;
}

void answerNotDelivered(Request& request) {
  answerPrintf(request, text::kInternalError);
  logPrintf(request, text::kLogCannotCreateAttach);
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

void answerUnreadable(Request& request, const char* path, int error) {
  answerPrintf(request, text::kUnreadable, shownText(path).c_str());
  logPrintf(request, text::kLogUnreadable, path, error);
}

void answerLimit(Request& request, SendLimit limit) {
  if (limit == SendLimit::Count) {
    answerPrintf(request, text::kCountLimit, static_cast<int>(request.countLimit));
    logPrintf(request, text::kLogCountLimit);
  } else {
    answerPrintf(request, text::kSizeLimit, static_cast<long long>(request.sizeLimit));
    logPrintf(request, text::kLogSizeLimit);
  }
}

void answerNoMatch(Request& request) {
  answerPrintf(request, text::kNoMatch);
  logPrintf(request, text::kLogNoMatch);
}

SendLimit countMade(Request& request, std::int64_t size) {
  if (static_cast<std::int64_t>(request.queuedCount) + 1 > request.countLimit) return SendLimit::Count;
  const std::int64_t bytes = addSaturating(request.queuedBytes, size);
  if (bytes > request.sizeLimit) return SendLimit::Size;
  request.queuedCount = static_cast<CountInt>(request.queuedCount + 1);
  request.queuedBytes = bytes;
  return SendLimit::Within;
}

bool areaServes(const Request& request, const AreaEntry& area) {
  // A Lock only refuses full paths: no name is looked up there.
  if (area.kind == AreaKind::Lock) return false;
  return !(request.publicCaller && area.kind == AreaKind::SDir);
}

bool searchArea(const Site& site, Request& request, const AreaEntry& area, const char* requestName,
                const std::function<bool(const AreaHit& hit)>& onHit,
                const std::function<bool(const char* name)>& wants) {
  const std::string pattern = area.path + (requestName ? requestName : "");
  const std::string& config = neverSent(site, request);
  // A hit that is a plain file has its directory's canonical form followed
  // by its name: it can be the configuration only under the
  // configuration's name, so that a search of 10,000 files resolves the
  // path of none of them.
  const char* configName = config.empty() ? "" : lastComponent(config.c_str());

  platform::DirSearch search;
  AreaHit hit;
  hit.search = &search;
  for (bool found = search.findFirst(pattern.c_str()); found; found = search.findNext()) {
    const char* name = search.name();
    if (wants && !wants(name)) continue;
    hit.path = area.path;
    hit.path += name;
    hit.name = name;
    // The configuration is never sent, whatever area holds it.
    if (!config.empty() && (!search.plainFile() || equalsNoCase(name, configName)) &&
        isNeverSent(config, canonicalForm(hit.path.c_str())))
      continue;
    // A file gone since the directory was read is no hit (it has no size
    // left, so only an empty size needs the look).
    hit.size = search.size();
    if (hit.size == 0 && platform::pathKind(hit.path.c_str()) != platform::PathKind::File) continue;

    // On POSIX a '\' in a name is a separator to every later step, and to
    // the mail system given the path: "sub\..\..\x" would hand on x two
    // directories up. Such a name is no file of the area (one that cannot
    // stand in a subject anyway is still answered so, when its turn comes).
    if (nameHoldsSeparator(name) && readsAsOneName(hit.path.c_str())) continue;
    if (!onHit(hit)) return false;
  }
  return true;
}

bool canHandOn(const Site& site, const Request& request, const AreaHit& hit) {
  const char* path = hit.path.c_str();
  const Store* store = storeOf(site, request);
  if (store && store->canHandOn) return store->canHandOn(site, path);
  // A file whose mode lets the run read it needs no open to tell: a list
  // of 10,000 files opens none of them.
  return readsAsOneName(path) && ((hit.search && hit.search->modeGrantsRead()) || opensForReading(path));
}

SendLimit collect(const Site& site, Request& request, const char* requestName) {
  SendLimit limit = SendLimit::Within;
  for (const AreaEntry& area : site.areaList) {
    if (!areaServes(request, area)) continue;
    const bool within = searchArea(site, request, area, requestName, [&](const AreaHit& hit) {
      if (request.admits && !request.admits(request, hit.path.c_str())) return true;
      limit = queue(request, hit.path, hit.size, canHandOn(site, request, hit));
      return limit == SendLimit::Within;
    });
    if (!within) return limit;
  }
  return SendLimit::Within;
}

void deliverQueued(const Site& site, Request& request) { deliverFrom(site, request, 0); }

int runSendRequest(const Site& site, Request& request, const char* text) {
  if (!text) text = "";
  if (isFullPathRequest(text)) return sendFullPath(site, request, text);
  const SendLimit collected = collectName(site, request, text);
  if (collected != SendLimit::Within) {
    answerLimit(request, collected);
    return 1;
  }
  if (request.sendList.empty()) {
    answerNoMatch(request);
    return 1;
  }
  deliverQueued(site, request);
  return 0;
}

bool serveRequestText(const Site& site, Request& request, const char* text) {
  if (!text) text = "";
  const std::size_t start = request.sendList.size();
  const CountInt countBefore = request.queuedCount;
  const std::int64_t bytesBefore = request.queuedBytes;

  SendLimit limit = SendLimit::Within;
  if (isFullPathRequest(text)) {
    std::int64_t size = 0;
    std::string stored;
    if (findFullPath(site, request, text, size, stored) != FullPath::Found) return false;
    limit = queue(request, stored, size, true);
  } else {
    limit = collectName(site, request, text);
  }

  if (limit != SendLimit::Within) {
    answerLimit(request, limit);
    request.sendList.resize(start);
    request.queuedCount = countBefore;
    request.queuedBytes = bytesBefore;
    return false;
  }
  if (request.sendList.size() == start) {
    if (request.answerNoneAdmitted && request.answerNoneAdmitted(request)) return false;
    if (!request.onNoMatch || !request.onNoMatch(request, text)) answerNoMatch(request);
    return false;
  }
  deliverFrom(site, request, start);
  return true;
}

std::string canonicalForm(const char* path) {
  if (!path) return std::string();
  const std::string host = platform::hostPath(path);
  return platform::fullPath(host.c_str());
}

std::string canonicalDirForm(const char* dir, PathStyle style) {
  if (!dir) return std::string();
  const char separator = separatorOf(style);
  std::string text = dir;
  if (!text.empty() && text.back() == ':') text += separator;
  std::string canonical = canonicalForm(text.c_str());
  if (!canonical.empty() && !isSeparator(canonical.back())) canonical += separator;
  return canonical;
}

int serveSend(const Site& site, Request& request) {
  // One alias step: the target is not looked up again.
  const char* resolved = resolveAlias(site, request.text.c_str());
  if (resolved != request.text.c_str()) request.text = resolved;
  return runSendRequest(site, request, request.text.c_str());
}

bool startsWithNoCase(const std::string& text, const std::string& prefix) {
  return startsWithNoCase(text.data(), text.size(), prefix.data(), prefix.size());
}
