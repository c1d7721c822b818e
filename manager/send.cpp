// The send command: looks the requested files up in the configured
// directories, holds the whole set to the caller's limits, and only then
// hands each file on to the store that AttachTo names (or the front end's
// own way).
#include "manager/send.h"

#include <cstring>
#include <functional>
#include <limits>
#include <optional>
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

// What the request's password does for a password of the site.
enum class Key { Open, Missing, Wrong };

Key keyOf(const Request& request, const std::string& password) {
  if (password.empty()) return Key::Open;
  if (!request.password) return Key::Missing;
  return samePassword(*request.password, password) ? Key::Open : Key::Wrong;
}

// Why a protected file is not served, as the log says it: never the
// password itself.
const char* withheldBecause(Key key) { return key == Key::Missing ? "no password given" : "wrong password"; }

// How one request text is served, from the alias it came through.
struct Asked {
  bool newest = false;     // of the files it finds, only the newest
  bool areasOpen = false;  // through an alias whose password was given: no area asks for its own
};

// The alias step's part: false, after the log's line, when the alias has a
// password that the request did not give (the caller then reads a miss).
bool aliasLetsThrough(Request& request, const AliasEntry* alias, Asked& asked) {
  if (!alias) return true;
  const Key key = keyOf(request, alias->password);
  if (key != Key::Open) {
    logPrintf(request, text::kLogAliasWithheld, alias->name.c_str(), withheldBecause(key));
    return false;
  }
  asked.newest = alias->newest;
  asked.areasOpen = !alias->password.empty();
  return true;
}

// The miss that a closed alias reads as: what its name would be answered
// if no alias had it, the front end's answer to a miss (onNoMatch) too.
void reportClosedAlias(Request& request, const AliasEntry& alias) {
  if (isFullPathRequest(alias.name.c_str())) {
    bothPrintf(request, text::kNotFound, alias.name.c_str());
  } else if (!request.onNoMatch || !request.onNoMatch(request, alias.name.c_str())) {
    answerNoMatch(request);
  }
}

// The key to a file asked for by its full path (canonical): the password of
// the innermost area whose tree holds it, so that a full path opens no
// protected area's file that its name would not. Of areas at the same
// depth an open one wins; a path that no area holds asks for none. area
// gets the area that decided.
Key fullPathKey(const Site& site, const Request& request, const std::string& canonical, const char*& area) {
  Key key = Key::Open;
  std::size_t depth = 0;
  area = nullptr;
  for (const AreaEntry& entry : site.areaList) {
    if (entry.kind == AreaKind::Lock) continue;
    std::string dir = canonicalDirForm(entry.path.c_str());
    if (dir.empty()) dir = entry.path;
    if (!startsWithNoCase(canonical, dir) || dir.size() < depth) continue;
    const Key here = keyOf(request, entry.password);
    if (dir.size() > depth || !area) {
      key = here;
    } else if (here == Key::Open) {
      key = here;
    }
    depth = dir.size();
    area = entry.path.c_str();
  }
  return key;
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

// Whether a file of modification time time and path path is newer, for a
// newest alias, than the newest so far: a later time, or the same time and
// a name later in a directory search's order.
bool isNewer(std::int64_t time, const std::string& path, std::int64_t newestTime, const std::string& newestPath) {
  if (time != newestTime) return time > newestTime;
  return platform::compareNames(lastComponent(path.c_str()), lastComponent(newestPath.c_str())) > 0;
}

// The newest of the files that a newest alias's full path finds (its
// wildcards in the last component only): the directory search's hits in
// their order, each as the file system spells it, passing over those that
// a lock or the configuration holds and those gone since the search. Ties
// of time go to the later name (isNewer). False when none is left.
bool newestOfPath(const Site& site, Request& request, const char* path, std::int64_t& size, std::string& stored) {
  platform::DirSearch search;
  const std::string dir = directoryPrefix(path);
  std::int64_t newest = 0;
  bool any = false;
  for (bool found = search.findFirst(path); found; found = search.findNext()) {
    const std::string candidate = platform::hostPath((dir + search.name()).c_str());
    if (lockOf(site, request, canonicalForm(candidate.c_str()))) continue;
    if (search.size() == 0 && platform::pathKind(candidate.c_str()) != platform::PathKind::File) continue;
    const std::int64_t time = platform::modifiedTime(candidate.c_str());
    if (any && !isNewer(time, candidate, newest, stored)) continue;
    any = true;
    newest = time;
    size = search.size();
    stored = candidate;
  }
  return any;
}

// The checks of a full path, a listed caller only: no wildcards (for a
// newest alias, none before its last component), no lock, the file there,
// its area's password given, the update test passed. A refusal's answer
// and log lines are written; Found gives the file's size, and stored the
// path as the file system spells it ('\' as '/' and each name in its case
// on POSIX), so that the mail system opens the very file found.
FullPath findFullPath(const Site& site, Request& request, const char* path, const Asked& asked, std::int64_t& size,
                      std::string& stored) {
  if (request.publicCaller) {
    bothPrintf(request, text::kPublicFullPath);
    return FullPath::PublicCaller;
  }
  if (platform::hasWildcard(asked.newest ? directoryPrefix(path).c_str() : path)) {
    answerPrintf(request, text::kWildcardFullPath);
    logPrintf(request, text::kLogWildcardFullPath);
    return FullPath::Refused;
  }
  // A newest alias's directory is what the locks are asked about first.
  const std::string canonical =
      asked.newest ? canonicalDirForm(directoryPrefix(path).c_str()) : canonicalForm(path);
  if (const char* lock = lockOf(site, request, canonical)) {
    reportLocked(request, lock);
    return FullPath::Refused;
  }

  // A path that cannot be made canonical cannot be checked against the
  // locks; it is not served.
  bool found = false;
  if (!canonical.empty() && asked.newest) {
    found = newestOfPath(site, request, path, size, stored);
  } else if (!canonical.empty()) {
    platform::DirSearch search;
    found = search.findFirst(path);
    if (found) {
      // The search matches without regard to case and may hit another
      // entry than the one the request spells; that entry must be free too.
      stored = platform::hostPath((directoryPrefix(path) + search.name()).c_str());
      size = search.size();
      if (const char* lock = lockOf(site, request, canonicalForm(stored.c_str()))) {
        reportLocked(request, lock);
        return FullPath::Refused;
      }
    }
  }
  if (!found) {
    bothPrintf(request, text::kNotFound, path);
    return FullPath::Refused;
  }
  // A protected area's file reads as one that is not there.
  const char* area = nullptr;
  const Key key = asked.areasOpen ? Key::Open : fullPathKey(site, request, canonicalForm(stored.c_str()), area);
  if (key != Key::Open) {
    answerPrintf(request, text::kNotFound, path);
    logPrintf(request, text::kLogPathWithheld, stored.c_str(), area, withheldBecause(key));
    return FullPath::Refused;
  }
  // The update test sees the file a newest alias chose, else the request.
  if (request.admits && !request.admits(request, asked.newest ? stored.c_str() : path)) {
    if (!request.answerNoneAdmitted || !request.answerNoneAdmitted(request))
      bothPrintf(request, text::kNotFound, path);
    return FullPath::Refused;
  }
  return FullPath::Found;
}

// One file by its full path: a listed caller only, not counted, one file.
int sendFullPath(const Site& site, Request& request, const char* path, const Asked& asked) {
  std::int64_t size = 0;
  std::string stored;
  switch (findFullPath(site, request, path, asked, size, stored)) {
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
SendLimit queue(Request& request, SendEntry entry, bool counts) {
  const std::int64_t size = entry.size;
  request.sendList.push_back(std::move(entry));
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

// Whether the file of canonical form canonical already waits for the
// caller in a store of the site: what every store holds for it is read once
// a request, and again after a cancel.
bool waitsForCaller(const Site& site, Request& request, const std::string& canonical) {
  if (!request.waitingPaths) {
    std::vector<std::string> paths;
    for (const Store* store : kStores) {
      if (store->configured(site) && store->waiting) store->waiting(site, request, paths);
    }
    request.waitingPaths.emplace();
    for (const std::string& path : paths) {
      std::string form = canonicalForm(path.c_str());
      if (!form.empty()) request.waitingPaths->insert(std::move(form));
    }
  }
  return request.waitingPaths->count(canonical) > 0;
}

// Queues a file found, once a request where the front end asks for that
// (its canonical path decides): one found before is a duplicate, and, for
// a store, one that already waits for the caller is not handed on again;
// neither counts. hit is the name search's, for whether the request's way
// can hand it on; null for a full path, whose checks found it, which
// counts.
SendLimit queueFound(const Site& site, Request& request, std::string path, std::int64_t size, const AreaHit* hit) {
  SendEntry entry{std::move(path), size, std::string(), Finding::New};
  if (request.sendsOnce) entry.canonical = canonicalForm(entry.path.c_str());
  if (!entry.canonical.empty()) {
    if (request.queuedPaths.count(entry.canonical)) {
      entry.finding = Finding::Duplicate;
    } else if (!request.handOn && waitsForCaller(site, request, entry.canonical)) {
      entry.finding = Finding::Waiting;
    } else {
      request.queuedPaths.insert(entry.canonical);
    }
    if (entry.finding != Finding::New) return queue(request, std::move(entry), false);
  }
  const bool counts = !hit || canHandOn(site, request, *hit);
  return queue(request, std::move(entry), counts);
}

// The answer and log lines of a file found again.
void answerFoundAgain(Request& request, const SendEntry& entry) {
  const std::string shown = shownText(entry.path);
  if (entry.finding == Finding::Duplicate) {
    answerPrintf(request, text::kDuplicate, shown.c_str());
    logPrintf(request, text::kLogDuplicate, entry.path.c_str());
  } else {
    answerPrintf(request, text::kAlreadyWaiting, shown.c_str());
    logPrintf(request, text::kLogAlreadyWaiting, entry.path.c_str());
  }
}

// Hands the queued files from index first on, then finishes the delivery;
// the files found again are answered after the files handed on.
void deliverFrom(const Site& site, Request& request, std::size_t first) {
  std::size_t handed = 0;
  for (std::size_t i = first; i < request.sendList.size(); ++i)
    handed += request.sendList[i].finding == Finding::New;
  if (handed > 0) {
    beginDelivery(site, request, handed);
    for (std::size_t i = first; i < request.sendList.size(); ++i) {
      const SendEntry& entry = request.sendList[i];
      if (entry.finding == Finding::New) handOn(site, request, entry.path.c_str(), entry.size);
    }
    finishDelivery(site, request);
  }
  for (std::size_t i = first; i < request.sendList.size(); ++i) {
    if (request.sendList[i].finding != Finding::New) answerFoundAgain(request, request.sendList[i]);
  }
}

// Whether a name search looks into area for the request's tier: a Lock
// never, an SDir never for a public caller.
bool searchedFor(const Request& request, const AreaEntry& area) {
  // A Lock only refuses full paths: no name is looked up there.
  if (area.kind == AreaKind::Lock) return false;
  return !(request.publicCaller && area.kind == AreaKind::SDir);
}

// Calls found for each file of the areas that the request's tier searches
// whose name fits requestName (searchArea's hits), area by area in their
// order, until found returns false; the files of an area whose password
// the request did not give are passed over (withheld, and logged so per
// area).
void walkAreas(const Site& site, Request& request, const char* requestName, const Asked& asked,
               const std::function<bool(const AreaHit& hit)>& found) {
  for (const AreaEntry& area : site.areaList) {
    if (!searchedFor(request, area)) continue;
    const Key key = asked.areasOpen ? Key::Open : keyOf(request, area.password);
    unsigned long long withheld = 0;
    const bool more = searchArea(site, request, area, requestName, [&](const AreaHit& hit) {
      // Before any test that the caller could read of: a protected file is
      // not there for it.
      if (key != Key::Open) {
        ++withheld;
        return true;
      }
      return found(hit);
    });
    if (withheld > 0) logPrintf(request, text::kLogWithheld, withheld, area.path.c_str(), withheldBecause(key));
    if (!more) return;
  }
}

// Every file found, each through the update test, queued until a limit
// breaks; for a newest alias only the newest of them (by modification
// time, ties to the later name in the search's order) is tested and queued.
SendLimit collectFound(const Site& site, Request& request, const char* requestName, const Asked& asked) {
  if (!requestName) requestName = "";
  SendLimit limit = SendLimit::Within;
  if (!asked.newest) {
    walkAreas(site, request, requestName, asked, [&](const AreaHit& hit) {
      if (request.admits && !request.admits(request, hit.path.c_str())) return true;
      limit = queueFound(site, request, hit.path, hit.size, &hit);
      return limit == SendLimit::Within;
    });
    return limit;
  }
  AreaHit newest;
  std::int64_t newestTime = 0;
  bool any = false;
  walkAreas(site, request, requestName, asked, [&](const AreaHit& hit) {
    // The search learned the time with the size: no file is looked at again.
    const std::int64_t time = hit.search ? hit.search->modifiedTime() : platform::modifiedTime(hit.path.c_str());
    if (!any || isNewer(time, hit.path, newestTime, newest.path)) {
      newest.path = hit.path;
      newest.size = hit.size;
      newestTime = time;
      any = true;
    }
    return true;
  });
  if (!any || (request.admits && !request.admits(request, newest.path.c_str()))) return limit;
  // Its search is over: whether it can be handed on is asked of the file.
  newest.name = lastComponent(newest.path.c_str());
  return queueFound(site, request, newest.path, newest.size, &newest);
}

// C:\FILES\*.ZIP => *.ZIP, SUB\README => README: no directory of the
// request reaches the search, so it stays inside the areas. A request too
// long to be matched as given matches nothing, rather than what its cut
// form would ("255 '*' then x" is not "*").
SendLimit collectName(const Site& site, Request& request, const char* text, const Asked& asked) {
  if (!splitKeepsName(text)) return SendLimit::Within;
  DosStr requestName(text);
  if (requestName.text()) requestName.toFileName();
  return collectFound(site, request, requestName.text(), asked);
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
  return searchedFor(request, area) && keyOf(request, area.password) == Key::Open;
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
  return collectFound(site, request, requestName, Asked());
}

void deliverQueued(const Site& site, Request& request) { deliverFrom(site, request, 0); }

int runSendRequest(const Site& site, Request& request, const char* text, const AliasEntry* alias) {
  if (!text) text = "";
  Asked asked;
  if (!aliasLetsThrough(request, alias, asked)) {
    reportClosedAlias(request, *alias);
    return 1;
  }
  if (isFullPathRequest(text)) return sendFullPath(site, request, text, asked);
  const SendLimit collected = collectName(site, request, text, asked);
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

bool serveRequestText(const Site& site, Request& request, const char* text, const AliasEntry* alias) {
  if (!text) text = "";
  Asked asked;
  if (!aliasLetsThrough(request, alias, asked)) {
    if (!request.answerNoneAdmitted || !request.answerNoneAdmitted(request)) reportClosedAlias(request, *alias);
    return false;
  }
  const std::size_t start = request.sendList.size();
  const CountInt countBefore = request.queuedCount;
  const std::int64_t bytesBefore = request.queuedBytes;

  SendLimit limit = SendLimit::Within;
  if (isFullPathRequest(text)) {
    std::int64_t size = 0;
    std::string stored;
    if (findFullPath(site, request, text, asked, size, stored) != FullPath::Found) return false;
    limit = queueFound(site, request, std::move(stored), size, nullptr);
  } else {
    limit = collectName(site, request, text, asked);
  }

  if (limit != SendLimit::Within) {
    answerLimit(request, limit);
    // What this text queued is taken back, and may be found again.
    for (std::size_t i = start; i < request.sendList.size(); ++i) {
      if (request.sendList[i].finding == Finding::New) request.queuedPaths.erase(request.sendList[i].canonical);
    }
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
  const AliasEntry* alias = findAlias(site, request.text.c_str());
  if (alias) request.text = alias->target;
  return runSendRequest(site, request, request.text.c_str(), alias);
}

bool startsWithNoCase(const std::string& text, const std::string& prefix) {
  return startsWithNoCase(text.data(), text.size(), prefix.data(), prefix.size());
}
