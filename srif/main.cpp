// The request processor that a mailer runs directly with the path of its
// request information file: the caller is admitted by what was proved, the
// whole request list is served as one request under the caller's limits,
// and the mailer is told in its response list what to send in the session:
// each granted file, and a report of the answers. A front end of the engine
// (manager/frontend.h).
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/ascii.h"
#include "core/path.h"
#include "core/text.h"
#include "freq/srif.h"
#include "manager/filelist.h"
#include "manager/frontend.h"
#include "msgbase/packet.h"
#include "platform/platform.h"

namespace {

// Request names that reach the hold list and cancel. '<' and '>' cannot
// stand in a DOS or Windows file name, so no area file carries them.
constexpr char kHoldListName[] = "<HOLD>";
constexpr char kCancelName[] = "<CANCEL>";  // followed by the wildcard

// The report's name, as the caller receives it. It lies beside the response
// list, or, while another session's report waits there, in a directory of
// this run's own beside it, ".FREQRPT.4711-1-083920174" (the form of a
// temporary name), which no other run can take: report names never run out.
// The report as a netmail packet always lies in a report directory of its
// own, named by its MSGID serial ("6f3a2100.pkt"): a name of the outbound
// itself could be a tosser's packet, which no sweep may touch.
constexpr char kReportName[] = "FREQRPT.TXT";
constexpr char kReportDirPrefix[] = ".FREQRPT";
// The most bytes of the report that its netmail message carries: the
// answers to a hundred request lines fit many times over, and a hold list
// of thousands of files keeps no more than this in memory.
constexpr std::size_t kReportMessageLimit = 60 * 1024;
// The code page of the report's own bytes (the hold list's ruler); names
// of files go as the file system gives them.
constexpr char kReportCharset[] = "CP437 2";
// The to-name of a report whose caller's mailer named no sysop.
constexpr char kReportToName[] = "Sysop";
// The file list's name, and the directories of a run's own that hold one,
// in the same way.
constexpr char kListName[] = "FILES.TXT";
constexpr char kListDirPrefix[] = ".FILES";

// A file that the run makes and offers to be sent and erased: the report
// or the file list, by its name and the prefix of its own directories.
struct OfferedKind {
  const char* name;
  const char* dirPrefix;
};
constexpr OfferedKind kReportKind{kReportName, kReportDirPrefix};
constexpr OfferedKind kListKind{kListName, kListDirPrefix};
// A report that has waited this long is one that no session is sending any
// more (its caller skipped it, or the session broke off): the next run
// removes it. The mailer sends a report in the session that asked for it.
constexpr std::int64_t kStaleReportSeconds = 24 * 3600;
// An empty report directory this old has done its work (its report was sent
// and erased); a run fills the one it makes at once.
constexpr std::int64_t kEmptyReportDirSeconds = 60;

// The command line: [--config FILE] SRIF. False when it does not fit.
struct SrifArgs {
  const char* argv0 = nullptr;
  std::string configPath;
  const char* srifPath = nullptr;
};

bool readArgs(int argc, char** argv, SrifArgs& args) {
  args.argv0 = argc > 0 ? argv[0] : nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--config") == 0) {
      if (++i >= argc || !args.configPath.empty()) return false;
      args.configPath = argv[i];
    } else if (!args.srifPath) {
      args.srifPath = argv[i];
    } else {
      return false;
    }
  }
  return args.srifPath && *args.srifPath;
}

// What the caller presented and proved: every AKA line, the session's
// protection, and each password given, with where it stood (the
// information file's Password line, a request line's "!password" word,
// which may be a file password too). proofOf gets, for each line, the
// index of its password among the ask's (or -1 for a line without one).
AdmissionAsk askOf(const Site& site, const SrifInfo& info, const std::vector<RequestLine>& lines,
                   std::vector<int>& proofOf) {
  AdmissionAsk ask;
  ask.addresses = info.akas;
  if (info.hasPassword) ask.passwords.push_back(Proof{info.password, "Password line"});
  proofOf.assign(lines.size(), -1);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].hasPassword) continue;
    proofOf[i] = static_cast<int>(ask.passwords.size());
    ask.passwords.push_back(Proof{lines[i].password, "request line " + std::to_string(i + 1), true});
  }
  ask.sessionProtected = info.remoteStatus == SessionProtection::Protected;
  // Files that wait for a later session would wait in that node's own
  // queue, for whoever proves it.
  ask.publicAtListed = !site.srifAttach;
  return ask;
}

// Where a file that this run offers lies (its report, its file list): the
// file, and the directory of its own that holds it (empty when it lies
// directly beside the response list).
struct Report {
  std::string path;
  std::string ownDirectory;
};

// What the session keeps between the files of its request.
struct Session {
  const Admission* admission = nullptr;      // the caller's, with what each password came to
  std::vector<int> proofOf;                  // each line's password among the admission's (askOf)
  std::vector<ResponseEntry> granted;        // for the response list
  std::string offerDir;                      // the response list's directory
  std::vector<Report> lists;                 // the file lists offered (one at most)
  bool asksForList = false;                  // the line being served asks for the file list
  const RequestLine* currentLine = nullptr;  // the line being served, for its update test
  // The files of the current line that its update test refused: how many,
  // and the first one's path.
  std::size_t notUpdated = 0;
  std::string firstNotUpdated;
};

bool admitsByTime(Session& session, const char* path) {
  const RequestLine* line = session.currentLine;
  // Only a line with a time needs the file's: a list of 10,000 files is
  // looked up once.
  if (!line || line->update == UpdateTest::None) return true;
  if (passesUpdateTest(*line, platform::modifiedTime(path))) return true;
  if (session.notUpdated++ == 0) session.firstNotUpdated = path;
  return false;
}

// A line whose files are there but none newer (or older) than it asks: it
// says so, rather than that nothing matched.
bool answerNotUpdated(const Session& session, Request& request) {
  if (!session.currentLine || session.notUpdated == 0) return false;
  const char* than = session.currentLine->update == UpdateTest::Newer ? "newer" : "older";
  const std::string time = shownTime(session.currentLine->updateTime);
  if (session.notUpdated == 1) {
    answerPrintf(request, text::kNotUpdated, shownText(session.firstNotUpdated).c_str(), than, time.c_str());
    logPrintf(request, text::kLogNotUpdated, than, time.c_str(), session.firstNotUpdated.c_str());
  } else {
    const auto count = static_cast<unsigned long long>(session.notUpdated);
    answerPrintf(request, text::kNoneUpdated, count, than, time.c_str());
    logPrintf(request, text::kLogNoneUpdated, than, time.c_str(), count);
  }
  return true;
}

// Session delivery: the file goes into the response list, to be sent and
// kept, under the name the file system knows it by.
void deliverInSession(Session& session, Request& request, const char* path, std::int64_t size) {
  const std::string host = platform::hostPath(path);
  if (!mailerCanTake(host)) {
    answerPrintf(request, text::kNotOffered, path);
    logPrintf(request, text::kLogNotOffered, path);
    return;
  }
  // The mailer reads the file as this run's user: one that does not open
  // here would be offered and never sent.
  int error = 0;
  if (!opensForReading(host.c_str(), &error)) {
    answerUnreadable(request, path, error);
    return;
  }
  session.granted.push_back(ResponseEntry{ResponseAction::SendKeep, host});
  answerDelivered(request, path, size);
}

// ".FREQRPT.4711-1-083920174", a report directory of some run (or
// ".FILES.4711-1-083920174", a file list's): its kind; null for any other
// name.
const OfferedKind* ownDirectoryKind(const std::string& name) {
  for (const OfferedKind* kind : {&kReportKind, &kListKind}) {
    const std::size_t n = std::strlen(kind->dirPrefix);
    if (name.compare(0, n, kind->dirPrefix) == 0 && platform::isTempName(name.c_str() + n)) return kind;
  }
  return nullptr;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// A report packet's name: its MSGID serial, "6f3a2100.pkt".
bool isReportPacketName(const std::string& name) {
  if (name.size() != 12 || !equalsNoCase(name.c_str() + 8, ".pkt")) return false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (!isHexDigit(name[i])) return false;
  }
  return true;
}

// FREQRPT.TXT, and FREQRP01.TXT to FREQRPFF.TXT of earlier versions.
bool isReportName(const std::string& name) {
  if (equalsNoCase(name.c_str(), kReportName)) return true;
  return name.size() == 12 && startsWithNoCase(name.c_str(), name.size(), "FREQRP", 6) && isHexDigit(name[6]) &&
         isHexDigit(name[7]) && equalsNoCase(name.c_str() + 8, ".TXT");
}

// Removes the reports and file lists beside the response list that have
// waited kStaleReportSeconds, those and the report packets in the run's own
// directories that have waited as long, the directories left empty, and
// the response lists (and, in the run's own directories, the packets) that
// killed runs left under their temporary names. A name
// directly beside it is taken again by the next run that finds it free, so
// only one run at a time removes those (the others leave them to it): none
// can remove a new report that took an old one's name meanwhile. A report
// directory's name is never taken again.
void sweepStaleReports(const std::string& dir) {
  for (const std::string& name : platform::staleTemporaries(dir, platform::kStaleTempSeconds))
    platform::removeFile((dir + name).c_str());
  const std::int64_t now = platform::calendarTime();
  const auto waited = [now](const std::string& path, std::int64_t seconds) {
    const std::int64_t changed = platform::modifiedTime(path.c_str());
    return changed >= 0 && now - changed >= seconds;
  };
  platform::DirectoryLock lock;
  bool lockTried = false;
  bool locked = false;
  for (const std::string& name : platform::directoryNames(dir)) {
    const std::string path = dir + name;
    if (const OfferedKind* kind = ownDirectoryKind(name)) {
      const std::string inside = path + separatorOf(hostPathStyle());
      bool emptied = false;
      for (const std::string& temp : platform::staleTemporaries(inside, platform::kStaleTempSeconds))
        emptied = platform::removeFile((inside + temp).c_str()) || emptied;
      for (const std::string& file : platform::directoryNames(inside)) {
        const bool offered =
            equalsNoCase(file.c_str(), kind->name) || (kind == &kReportKind && isReportPacketName(file));
        if (offered && waited(inside + file, kStaleReportSeconds) && platform::removeFile((inside + file).c_str()))
          emptied = true;
      }
      // Only an empty one goes.
      if (emptied || waited(path, kEmptyReportDirSeconds)) platform::removeDirectory(path.c_str());
    } else if ((isReportName(name) || equalsNoCase(name.c_str(), kListName)) &&
               platform::pathKind(path.c_str()) == platform::PathKind::File && waited(path, kStaleReportSeconds)) {
      if (!lockTried) {
        lockTried = true;
        locked = lock.tryLock(dir);
      }
      if (locked && waited(path, kStaleReportSeconds)) platform::removeFile(path.c_str());
    }
  }
}

// A new directory of this run's own for a file of kind beside the
// response list (dir is its prefix); empty when none can be made, with
// error telling why.
std::string createOwnDirectory(const std::string& dir, const OfferedKind& kind, int& error) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string own = dir + kind.dirPrefix + platform::tempName("");
    if (platform::createDirectory(own.c_str(), 0755, &error)) return own;
    if (error != EEXIST) return std::string();
  }
  return std::string();
}

// Opens a new file of kind beside the response list (dir), never over
// another file; null when none can be made, with error telling why.
std::FILE* createOffered(const std::string& dir, const OfferedKind& kind, Report& offered, int& error) {
  offered = Report{dir + kind.name, std::string()};
  if (std::FILE* file =
          platform::openFile(offered.path.c_str(), platform::Access::CreateNew, platform::Form::Text))
    return file;
  error = platform::lastOpenError();
  // Another session's file waits there: a directory of this run's own.
  const std::string own = createOwnDirectory(dir, kind, error);
  if (own.empty()) return nullptr;
  offered = Report{own + separatorOf(hostPathStyle()) + kind.name, own};
  if (std::FILE* file =
          platform::openFile(offered.path.c_str(), platform::Access::CreateNew, platform::Form::Text))
    return file;
  error = platform::lastOpenError();
  platform::removeDirectory(own.c_str());
  return nullptr;
}

// The run's report, after the stale ones beside the response list are
// gone unless this run has swept already.
std::FILE* createReport(const std::string& dir, Report& report, int& error, bool swept = false) {
  if (!swept) sweepStaleReports(dir);
  return createOffered(dir, kReportKind, report, error);
}

void removeReport(const Report& report) {
  platform::removeFile(report.path.c_str());
  if (!report.ownDirectory.empty()) platform::removeDirectory(report.ownDirectory.c_str());
}

// The report written into sink, closed: offered to be sent and erased when
// it was written whole and the mailer can take its path, else removed.
bool offerReport(Request& request, LineSink& sink, const Report& report, std::vector<ResponseEntry>& entries) {
  const bool whole = sink.closeWhole();
  const std::string host = platform::hostPath(report.path.c_str());
  if (whole && mailerCanTake(host)) {
    entries.push_back(ResponseEntry{ResponseAction::SendErase, host});
    return true;
  }
  removeReport(report);
  logPrintf(request, text::kLogReportNotOffered, report.path.c_str());
  return false;
}

// The response list whole or not at all: written under a temporary name in
// its directory, flushed, and renamed over it. The mailer reads it as soon
// as the run ends and removes it after the session, so its directory is
// not synced: a power cut ends that session anyway.
bool writeResponseList(const std::string& responsePath, const std::vector<ResponseEntry>& entries) {
  platform::PutOptions put;
  put.form = platform::Form::Text;
  put.syncDirectory = false;
  std::string placed = responsePath;
  return platform::putWholeFile(placed, responseListText(entries), put) == platform::PutResult::Placed;
}

// The file list made for the caller, offered to be sent and erased as one
// file of its request: Count first, then what Size leaves is the most it
// may take. Once a run: a later line that asks for it is told so.
void offerFileList(const Site& site, Request& request, Session& session) {
  if (!session.lists.empty()) {
    answerPrintf(request, text::kListOnce);
    return;
  }
  if (static_cast<std::int64_t>(request.queuedCount) + 1 > request.countLimit) {
    answerLimit(request, SendLimit::Count);
    return;
  }
  FileListAsk ask;
  ask.forWhom =
      formatted(request.publicCaller ? text::kListForCaller : text::kListForNode, request.caller.format().c_str());
  const RequestLine* line = session.currentLine;
  if (line && line->update != UpdateTest::None) {
    ask.note = formatted(text::kListOnly, line->update == UpdateTest::Newer ? "newer" : "older",
                         shownTime(line->updateTime).c_str());
  }
  ask.made = platform::calendarTime();
  ask.byteLimit = std::max<std::int64_t>(0, static_cast<std::int64_t>(request.sizeLimit) - request.queuedBytes);
  FileList list;
  if (!makeFileList(site, request, ask, list)) {
    answerLimit(request, SendLimit::Size);
    return;
  }

  Report made;
  int error = 0;
  std::FILE* file = createOffered(session.offerDir, kListKind, made, error);
  bool whole = file != nullptr;
  if (file) {
    errno = 0;
    whole = std::fwrite(list.text.data(), 1, list.text.size(), file) == list.text.size();
    whole = std::fclose(file) == 0 && whole;
    if (!whole) error = errno ? errno : EIO;
  }
  const std::string host = whole ? platform::hostPath(made.path.c_str()) : std::string();
  if (whole && !mailerCanTake(host)) {
    whole = false;
    error = EINVAL;
  }
  if (!whole) {
    if (file) removeReport(made);
    answerPrintf(request, text::kCannotMakeList);
    logPrintf(request, text::kLogCannotMakeList, session.offerDir.c_str(), std::strerror(error));
    return;
  }
  countMade(request, list.size);
  session.granted.push_back(ResponseEntry{ResponseAction::SendErase, host});
  session.lists.push_back(made);
  // Handed on as a file of the request: in the report's totals.
  ++request.handedOnFiles;
  request.handedOnBytes += list.size;
  const auto files = static_cast<unsigned long long>(list.files);
  answerPrintf(request, text::kSendList, host.c_str(), static_cast<long long>(list.size), files);
  logPrintf(request, text::kLogSendList, host.c_str(), static_cast<long long>(list.size), files);
  if (list.ended)
    answerPrintf(request, text::kSentListCut, static_cast<long long>(std::min(ask.byteLimit, kFileListLimit)));
}

// A name search that found nothing: said so, then up to three names near
// it that the caller can request, and, when the site has one, the name of
// the file list.
void answerMiss(const Site& site, Request& request, const char* text) {
  answerNoMatch(request);
  const std::vector<std::string> near = nearNames(site, request, lastComponent(text), 3);
  if (!near.empty()) {
    std::string names;
    for (const std::string& name : near) names += (names.empty() ? "" : ", ") + name;
    answerPrintf(request, text::kNearNames, shownText(names).c_str());
  }
  if (!site.srifFilesName.empty()) answerPrintf(request, text::kAskForList, shownText(site.srifFilesName).c_str());
}

// The password of line number index (from 0) as the admission took it:
// false, after the refusal's lines, for one given past the limit of wrong
// ones; otherwise the request's password for the line.
bool takePassword(Request& request, const Session& session, const RequestLine& line, std::size_t index) {
  request.password.reset();
  const int proof = index < session.proofOf.size() ? session.proofOf[index] : -1;
  if (proof < 0) return true;
  const std::vector<PasswordUse>& uses = session.admission->uses;
  if (static_cast<std::size_t>(proof) < uses.size() &&
      uses[static_cast<std::size_t>(proof)] == PasswordUse::NotCompared) {
    answerPrintf(request, text::kPasswordNotCompared);
    logPrintf(request, text::kLogPasswordNotCompared, static_cast<unsigned>(index + 1),
              static_cast<unsigned>(kWrongPasswordLimit));
    return false;
  }
  request.password = line.password;
  return true;
}

// Serves request line number index (from 0) through the send, the hold
// list or cancel.
void serveLine(const Site& site, Request& request, Session& session, const RequestLine& line, std::size_t index) {
  answerPrintf(request, text::kRequestHead, line.invalid ? "(invalid)" : line.shown.c_str());
  if (line.invalid) {
    answerPrintf(request, text::kInvalidRequest);
    logPrintf(request, text::kLogInvalidRequest);
    return;
  }
  logPrintf(request, text::kLogRequest, line.name.c_str());
  if (!line.unreadableTime.empty()) {
    // Served as a plain request, it would send what the caller asked to
    // have only when newer (or older).
    answerPrintf(request, text::kUnreadableTime, shownText(line.unreadableTime).c_str());
    logPrintf(request, text::kLogUnreadableTime, line.unreadableTime.c_str());
    return;
  }
  if (!takePassword(request, session, line, index)) return;
  // However many lines the list holds, each area is read once (the netmail
  // directory and each flow file too: Request::servesSeveral).
  platform::keepListings();
  const std::size_t cancelLength = sizeof kCancelName - 1;
  const bool holdList = site.srifMagicNames && equalsNoCase(line.name.c_str(), kHoldListName);
  const bool cancel =
      site.srifMagicNames && startsWithNoCase(line.name.c_str(), line.name.size(), kCancelName, cancelLength);
  // What waits for a listed node is its own, not a caller's that only claims it.
  if ((holdList || cancel) && session.admission->listedUnproved) {
    answerPrintf(request, text::kNeedsNodeProof);
    logPrintf(request, text::kLogNeedsNodeProof, request.caller.format().c_str());
    return;
  }
  if (holdList) {
    serveHoldList(site, request);
    return;
  }
  if (cancel) {
    request.text = line.name.substr(cancelLength);
    serveCancel(site, request);
    return;
  }
  if (!haveAreas(site, request)) return;
  session.currentLine = &line;
  session.notUpdated = 0;
  // The file list's name, when no alias has it; an area file of that name
  // is served as any other.
  const AliasEntry* alias = findAlias(site, line.name.c_str());
  session.asksForList =
      !site.srifFilesName.empty() && !alias && equalsNoCase(line.name.c_str(), site.srifFilesName.c_str());
  serveRequestText(site, request, alias ? alias->target.c_str() : line.name.c_str(), alias);
  session.currentLine = nullptr;
  session.asksForList = false;
}

// Writes the response list; when it cannot, the reports and the file list
// offered go too (they would wait for nobody), and the sysop is told.
bool respond(Request& request, const SrifInfo& info, const std::vector<ResponseEntry>& entries,
             const std::vector<Report>& offered) {
  if (writeResponseList(info.responseList, entries)) return true;
  for (const Report& made : offered) removeReport(made);
  sayf(request.console, text::kCannotWriteResponse, info.responseList.c_str());
  logPrintf(request, text::kLogCannotWriteResponse, info.responseList.c_str());
  reportFailure(request.console, 0, text::kCannotWriteResponse, info.responseList.c_str());
  return false;
}

// The site cannot serve (its configuration or the settings every request
// needs are missing or faulty, its log cannot be opened): the caller still
// gets a report that says so, and the sysop has been told why.
int cannotServe(Request& request, const SrifInfo& info) {
  std::vector<ResponseEntry> entries;
  Report report;
  int error = 0;
  request.answer.open(createReport(directoryPrefix(info.responseList), report, error));
  if (request.answer.isOpen()) {
    answerPrintf(request, text::kReportHead);
    answerPrintf(request, text::kCannotServe);
    offerReport(request, request.answer, report, entries);
  } else {
    reportFailure(request.console, error, text::kCannotCreateReport, info.responseList.c_str());
  }
  respond(request, info, entries, entries.empty() ? std::vector<Report>() : std::vector<Report>{report});
  return 1;
}

// What a faulty information file lacks, or null when it is usable.
const char* srifFault(SrifResult result) {
  switch (result) {
    case SrifResult::Ok:
      return nullptr;
    case SrifResult::NoAka:
      return "No AKA";
    case SrifResult::NoRequestList:
      return "No RequestList";
    case SrifResult::NoResponseList:
      return "No ResponseList";
  }
  return "Faulty";
}

// The information file, read whole and parsed; false, after its failure
// on the console, when it cannot be read, is longer than the limit or
// lacks what every request needs. A faulty one touches nothing, not even
// the log: with no response list known, nothing can reach the caller.
bool readInformation(Console& console, const char* srifPath, SrifInfo& info) {
  std::string srifText;
  bool srifWhole = true;
  int error = 0;
  if (!platform::readRegularFile(srifPath, kSrifReadLimit, srifText, &srifWhole, &error)) {
    sayf(console, text::kCannotReadSrif, srifPath);
    reportFailure(console, error, text::kCannotReadSrif, srifPath);
    return false;
  }
  // A line cut by the limit would be taken for another (a response list
  // path cut short), and an AKA line behind it would go unseen.
  if (!srifWhole) {
    const auto limit = static_cast<unsigned>(kSrifReadLimit);
    sayf(console, text::kSrifTooLong, srifPath, limit);
    reportFailure(console, 0, text::kSrifTooLong, srifPath, limit);
    return false;
  }
  if (const char* fault = srifFault(parseSrif(srifText, info))) {
    sayf(console, text::kSrifFault, fault, srifPath);
    reportFailure(console, 0, text::kSrifFault, fault, srifPath);
    return false;
  }
  return true;
}

// The report, beside the response list, as the request's answer file. A
// report that cannot be made does not keep the caller from its files: false
// then, after the sysop is told.
bool openReport(Request& request, const SrifInfo& info, Report& report) {
  int error = 0;
  request.answer.open(createReport(directoryPrefix(info.responseList), report, error),
                      LineSink::Batching::EachLine);
  if (request.answer.isOpen()) return true;
  sayf(request.console, text::kCannotCreateReport, info.responseList.c_str());
  logPrintf(request, text::kLogCannotCreateReport, info.responseList.c_str(), std::strerror(error));
  reportFailure(request.console, error, text::kCannotCreateReport, info.responseList.c_str());
  return false;
}

// The admitted caller's request list, one request under one Count and Size,
// in list order; the granted files go into the session. False when the
// list could not be read.
bool serveList(const Site& site, Request& request, Session& session, const Admission& admission, bool listRead,
               const std::vector<RequestLine>& lines, RequestListCut cut) {
  const std::string served = admission.served.format();
  if (admission.node) {
    answerPrintf(request, text::kServedListed, served.c_str());
    logPrintf(request, text::kLogServedListed, served.c_str(), admission.proof);
  } else if (admission.listedUnproved) {
    answerPrintf(request, text::kServedPublic, served.c_str());
    answerPrintf(request, text::kListedNotProved, served.c_str());
    answerPrintf(request, text::kHowToGivePassword);
    logPrintf(request, text::kLogServedListedNotProved, served.c_str());
  } else {
    answerPrintf(request, text::kServedPublic, served.c_str());
    logPrintf(request, text::kLogServedPublic, served.c_str());
  }
  if (!listRead) bothPrintf(request, text::kCannotReadRequestList);
  admitTo(site, request, admission.served, admission.node);
  request.servesSeveral = true;
  // Each file once a list, however many lines and areas find it.
  request.sendsOnce = true;
  request.laterSession = site.srifAttach;
  if (!site.srifAttach) {
    request.handOn = [&session](Request& r, const char* path, std::int64_t size) {
      deliverInSession(session, r, path, size);
    };
  }
  request.admits = [&session](const Request&, const char* path) { return admitsByTime(session, path); };
  request.answerNoneAdmitted = [&session](Request& r) { return answerNotUpdated(session, r); };
  request.onNoMatch = [&site, &session](Request& r, const char* text) {
    if (session.asksForList) {
      offerFileList(site, r, session);
    } else {
      answerMiss(site, r, text);
    }
    return true;
  };
  for (std::size_t i = 0; i < lines.size(); ++i) serveLine(site, request, session, lines[i], i);
  if (cut != RequestListCut::None) answerPrintf(request, text::kBlankLine);
  if (cut == RequestListCut::LineLimit)
    bothPrintf(request, text::kListCut, static_cast<unsigned>(kRequestLineLimit));
  // The line that the limit cut is not served as a shorter name.
  if (cut == RequestListCut::ReadLimit) {
    bothPrintf(request, text::kListReadCut, static_cast<unsigned>(kRequestListReadLimit));
  }
  answerPrintf(request, text::kReportTotal, static_cast<long long>(request.handedOnFiles),
               static_cast<long long>(request.handedOnBytes));
  answerPrintf(request, text::kReportLimits, static_cast<int>(request.countLimit),
               static_cast<long long>(request.sizeLimit));
  return listRead;
}

// The report as one netmail message from the site to the address served,
// in a packet in a report directory of its own beside the response list,
// offered to be sent and erased. The packet's password is the served
// node's (none for a public caller): the caller's tosser checks it against
// the one it keeps for this site. The message carries as much of the
// report as kReportMessageLimit allows, and says what it left out (to be
// read in the text report when textOffered). False, after the log says
// why, when it cannot be made.
bool offerPacket(const Site& site, Request& request, const SrifInfo& info, const Admission& admission,
                 bool textOffered, std::vector<ResponseEntry>& entries, std::vector<Report>& offered) {
  std::string lines = request.answer.copy();
  if (const auto left = static_cast<unsigned long long>(request.answer.bytesNotCopied()))
    lines += formatted(textOffered ? text::kReportMessageCutText : text::kReportMessageCut, left);
  const std::string body = netmailBody(lines);
  const std::string toName = info.sysop.empty() ? kReportToName : shownText(info.sysop);
  NewMessage message;
  message.dir = site.netmailDir->c_str();
  message.toName = toName.c_str();
  message.fromName = site.fromName.c_str();
  message.dest = admission.served;
  message.orig = site.ownAddress;
  message.subject = text::kReportSubject;
  message.attribute = attr::Private;
  message.productId = productIdText;
  message.charset = kReportCharset;
  message.body = body.c_str();

  const std::string beside = directoryPrefix(info.responseList);
  int error = 0;
  const std::string own = createOwnDirectory(beside, kReportKind, error);
  if (own.empty()) {
    logPrintf(request, text::kLogCannotCreatePacket, info.responseList.c_str(), std::strerror(error));
    return false;
  }
  std::string path;
  const PacketResult written = writePacket(own + separatorOf(hostPathStyle()), message,
                                           admission.node ? admission.node->password : std::string(), path);
  if (written != PacketResult::Written) {
    platform::removeDirectory(own.c_str());
    logPrintf(request, text::kLogCannotCreatePacket, info.responseList.c_str(),
              written == PacketResult::NoSerial ? text::kNoMsgidSerial : text::kPacketNotWritten);
    return false;
  }
  const Report packet{path, own};
  const std::string host = platform::hostPath(path.c_str());
  if (!mailerCanTake(host)) {
    removeReport(packet);
    logPrintf(request, text::kLogReportNotOffered, path.c_str());
    return false;
  }
  entries.push_back(ResponseEntry{ResponseAction::SendErase, host});
  offered.push_back(packet);
  logPrintf(request, text::kLogReportPacket, path.c_str(), admission.served.format().c_str());
  return true;
}

// The report's text as kept for its message, written as the text report:
// for a site whose reports go as netmail alone, when no packet can go (a
// refused caller has no address served). False, after the log says why,
// when it cannot be made.
bool offerCopyAsText(Request& request, const SrifInfo& info, std::vector<ResponseEntry>& entries,
                     std::vector<Report>& offered) {
  Report report;
  int error = 0;
  LineSink sink(LineSink::Kind::Answer, request.console);
  sink.open(createReport(directoryPrefix(info.responseList), report, error, true));
  if (!sink.isOpen()) {
    logPrintf(request, text::kLogCannotCreateReport, info.responseList.c_str(), std::strerror(error));
    return false;
  }
  sink.write(request.answer.copy());
  if (const auto left = static_cast<unsigned long long>(request.answer.bytesNotCopied()))
    sink.write(formatted(text::kReportMessageCut, left));
  if (!offerReport(request, sink, report, entries)) return false;
  offered.push_back(report);
  return true;
}

int runSrif(Console& console, const SrifArgs& args) {
  SrifInfo info;
  if (!readInformation(console, args.srifPath, info)) return 1;

  // Without --config: quaymark.cfg, in any case, beside this program.
  const std::string configPath = !args.configPath.empty()
                                     ? args.configPath
                                     : directoryPrefix(platform::programPath(args.argv0)) + "quaymark.cfg";
  Site site;
  std::FILE* log = nullptr;
  const bool loaded = loadSite(configPath, programReading(console, configPath), site, log);
  Request request(console);
  // The run's log lines are written between its requests; concurrent runs
  // share the log.
  request.log.open(log, LineSink::Batching::OneAppend);
  if (!loaded) return cannotServe(request, info);
  logRunHeader(request);
  if (logMissingSetting(site, request)) return cannotServe(request, info);

  // The text report is written as the request is served; the netmail one
  // is made of a copy of its lines once the report is complete.
  const bool asText = site.srifReport != ReportForm::NetMail;
  const bool asNetmail = site.srifReport != ReportForm::Text;
  Report report;
  int exitCode = 0;
  if (asText && !openReport(request, info, report)) exitCode = 1;
  if (!asText) sweepStaleReports(directoryPrefix(info.responseList));
  if (asNetmail) request.answer.keepCopy(kReportMessageLimit);

  std::string listText;
  bool listWhole = true;
  const bool listRead = platform::readRegularFile(info.requestList, kRequestListReadLimit, listText, &listWhole);
  RequestListCut cut = RequestListCut::None;
  const std::vector<RequestLine> lines =
      listRead ? parseRequestList(listText, listWhole, cut) : std::vector<RequestLine>();

  // Every address as the caller presented it, read or not.
  std::string akas;
  for (const SrifAka& aka : info.akas) akas += (akas.empty() ? "" : " ") + aka.text;
  logPrintf(request, text::kLogSrif, args.srifPath,
            info.remoteStatus == SessionProtection::Protected ? "protected" : "unprotected", akas.c_str());
  answerPrintf(request, text::kReportHead);

  Session session;
  session.offerDir = directoryPrefix(info.responseList);
  const Admission admission = decideAdmission(site, askOf(site, info, lines, session.proofOf));
  session.admission = &admission;
  tellAdmission(admission, request);
  if (!admission.admitted || !serveList(site, request, session, admission, listRead, lines, cut)) exitCode = 1;

  // The reports are offered only when written whole: the text first, then
  // the packet, which goes only to an address that was served. A site of
  // netmail reports alone still tells a caller that gets no packet in text.
  std::vector<ResponseEntry> entries = session.granted;
  std::vector<Report> offered = session.lists;
  bool textOffered = false;
  if (request.answer.isOpen()) {
    textOffered = offerReport(request, request.answer, report, entries);
    if (textOffered) {
      offered.push_back(report);
    } else {
      exitCode = 1;
    }
  }
  bool packetOffered = false;
  if (asNetmail && admission.admitted) {
    packetOffered = offerPacket(site, request, info, admission, textOffered, entries, offered);
    if (!packetOffered) exitCode = 1;
  }
  if (asNetmail && !asText && !packetOffered && !offerCopyAsText(request, info, entries, offered)) exitCode = 1;
  if (!respond(request, info, entries, offered)) exitCode = 1;
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  Console console = standardConsole("quaymark-srif");
  SrifArgs args;
  if (!readArgs(argc, argv, args)) {
    say(console, text::kSrifUsage);
    return 1;
  }
  return runSrif(console, args);
}
