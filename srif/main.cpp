// The request processor that a mailer runs directly with the path of its
// request information file: the caller is admitted by what was proved, the
// whole request list is served as one request under the caller's limits,
// and the mailer is told in its response list what to send in the session:
// each granted file, and a report of the answers.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/ascii.h"
#include "manager/admission.h"
#include "manager/commands.h"
#include "manager/failures.h"
#include "manager/program.h"
#include "manager/runstate.h"
#include "manager/send.h"
#include "manager/outbound.h"
#include "manager/srif.h"
#include "manager/subject.h"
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
constexpr char kReportName[] = "FREQRPT.TXT";
constexpr char kReportDirPrefix[] = ".FREQRPT";
// A report that has waited this long is one that no session is sending any
// more (its caller skipped it, or the session broke off): the next run
// removes it. The mailer sends a report in the session that asked for it.
constexpr std::int64_t kStaleReportSeconds = 24 * 3600;
// An empty report directory this old has done its work (its report was sent
// and erased); a run fills the one it makes at once.
constexpr std::int64_t kEmptyReportDirSeconds = 60;
// What the caller is told when the site cannot serve at all.
constexpr char kCannotServe[] = "This site can not serve requests now - please try again later\n";

[[noreturn]] void srifUsage() {
  std::printf("Quaymark 1.1 request processor\nUsage: quaymark-srif [--config FILE] SRIF\n\n");
  std::exit(1);
}

// The directory part of path, its separator kept: "/a/b.rsp" => "/a/".
std::string directoryPart(const std::string& path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// At most limit bytes of a regular file, and, where whole is given, whether
// that was all of it; false when path is no regular file (missing, a
// directory, a pipe, which would block) or cannot be read, and error, when
// given, gets the system's error number for why.
bool readRegularFile(const std::string& path, std::size_t limit, std::string& text, bool* whole = nullptr,
                     int* error = nullptr) {
  text.clear();
  if (whole) *whole = true;
  int kindError = 0;
  const platform::PathKind kind =
      path.find('\0') != std::string::npos ? platform::PathKind::Missing : platform::pathKind(path.c_str(), &kindError);
  if (kind != platform::PathKind::File) {
    if (error) *error = kind == platform::PathKind::Missing ? ENOENT
                        : kind == platform::PathKind::Directory ? EISDIR
                        : kind == platform::PathKind::Unreachable ? kindError : EINVAL;
    return false;
  }
  std::FILE* file = platform::openFile(path.c_str(), platform::Access::Read, platform::Form::Binary);
  if (!file) {
    if (error) *error = platform::lastOpenError();
    return false;
  }
  // One byte more than the limit tells whether more follows.
  text.resize(limit + 1);
  std::size_t got = 0;
  while (got < limit + 1) {
    const std::size_t n = std::fread(&text[got], 1, limit + 1 - got, file);
    if (n == 0) break;
    got += n;
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (whole) *whole = got <= limit;
  text.resize(got <= limit ? got : limit);
  if (failed && error) *error = EIO;
  return !failed;
}

// The caller as admitted: the address served and what it is served as.
struct Admission {
  bool admitted = false;
  FidoAddress served;
  Node* node = nullptr;         // null for a public caller
  const char* proof = nullptr;  // how a listed node was proved
};

// The most wrong passwords compared in one request list: a caller cannot
// try more guesses than these in one session.
constexpr std::size_t kWrongPasswordLimit = 3;

// A password the caller gave, and where: the information file's Password
// line or a request line's "!password" word.
struct GivenPassword {
  std::string text;
  std::string where;  // "Password line", "request line 4"
};

std::vector<GivenPassword> givenPasswords(const SrifInfo& info, const std::vector<RequestLine>& lines) {
  std::vector<GivenPassword> out;
  if (info.hasPassword) out.push_back(GivenPassword{info.password, "Password line"});
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].hasPassword)
      out.push_back(GivenPassword{lines[i].password, "request line " + std::to_string(i + 1)});
  }
  return out;
}

// Whole texts equal without regard to case, a NUL an ordinary byte.
bool samePassword(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!sameCharNoCase(a[i], b[i])) return false;
  }
  return true;
}

// A listed address of the caller: the AKA's address and its Node.
struct ListedAka {
  FidoAddress address;
  Node* node;
};

// Compares the given passwords, in order, with the Node password of each
// listed address; the first that equals one proves that address. At most
// kWrongPasswordLimit different wrong ones are compared (a repeat of one
// is no new guess); each is logged by where it stood, never by its text,
// and the later passwords are only counted. Null when none proved.
const ListedAka* provedByPassword(const std::vector<ListedAka>& listed, const std::vector<GivenPassword>& given) {
  std::vector<const GivenPassword*> wrong;
  std::size_t notCompared = 0;
  const ListedAka* proved = nullptr;
  for (const GivenPassword& password : given) {
    if (wrong.size() == kWrongPasswordLimit) {
      ++notCompared;
      continue;
    }
    bool repeat = false;
    for (const GivenPassword* w : wrong) repeat = repeat || samePassword(w->text, password.text);
    if (repeat) continue;
    for (const ListedAka& aka : listed) {
      if (samePassword(aka.node->password, password.text)) {
        proved = &aka;
        break;
      }
    }
    if (proved) break;
    wrong.push_back(&password);
  }
  for (std::size_t i = 0; i < wrong.size(); ++i) {
    logPrintf("! Incorrect password %u of %u, %s\n", static_cast<unsigned>(i + 1),
              static_cast<unsigned>(wrong.size()), wrong[i]->where.c_str());
  }
  if (notCompared > 0) {
    logPrintf("! %u more passwords not compared: at most %u incorrect ones count\n",
              static_cast<unsigned>(notCompared), static_cast<unsigned>(kWrongPasswordLimit));
  }
  return proved;
}

void refusePassword(const FidoAddress& address) {
  answerPrintf("Your password %s incorrect!\n", address.format());
  logPrintf("! Incorrect password from %s\n", address.format());
}

// A listed node is served only when its password was proved: given by the
// caller and equal to the node's (as the command line's password is
// compared), or by the mailer's session check when the caller presented
// one address alone. The mailer passes on, unchecked, every address that
// has no password there, even first in the list of a protected session, and
// every address that the program cannot read (2:40000/1) as well; so with
// several AKA lines, whatever they hold, "protected" proves none of them.
// An address of another domain than the site's (or one that cannot be read)
// is never a node of the configuration and is not served: the site's
// messages, flow files and hold lists are of its own domain. Otherwise the
// caller is public, served at an address of the site's domain that is not
// listed, when Public allows it; else refused.
Admission admit(const SrifInfo& info, const std::vector<RequestLine>& lines) {
  std::vector<ListedAka> listed;
  const SrifAka* firstUnlisted = nullptr;
  for (const SrifAka& aka : info.akas) {
    if (!isSiteAka(aka, run.siteDomain)) continue;
    if (Node* node = findNode(aka.address)) {
      listed.push_back(ListedAka{aka.address, node});
    } else if (!firstUnlisted) {
      firstUnlisted = &aka;
    }
  }
  const std::vector<GivenPassword> passwords = givenPasswords(info, lines);
  // Passwords are compared only where they could prove a listed address.
  if (!listed.empty()) {
    if (const ListedAka* proved = provedByPassword(listed, passwords)) {
      return Admission{true, proved->address, proved->node, "password"};
    }
  }
  if (!listed.empty() && info.akas.size() == 1 && info.remoteStatus == SessionProtection::Protected) {
    return Admission{true, listed[0].address, listed[0].node, "protected session"};
  }
  if (!listed.empty() && !passwords.empty()) {
    // A password given for a listed address that proves none of them.
    refusePassword(listed[0].address);
    return Admission();
  }
  if (run.publicAllowed && firstUnlisted) return Admission{true, firstUnlisted->address, nullptr, nullptr};
  if (!listed.empty() && info.remoteStatus != SessionProtection::Protected) {
    // No password at all, and none that the session could prove: the
    // caller learns how to give one.
    answerPrintf("Node %s is listed, but no password was given in this unprotected session\n",
                 listed[0].address.format());
    answerPrintf("Give your password on a request line to be served: FILENAME !password\n");
    logPrintf("! Incorrect password from %s\n", listed[0].address.format());
  } else if (!listed.empty()) {
    refusePassword(listed[0].address);
  } else if (firstUnlisted) {
    answerPrintf("Your address %s is unlisted in Quaymark config file\n", firstUnlisted->address.format());
    logPrintf("! Unlisted address %s\n", firstUnlisted->address.format());
  } else {
    // Nothing the site can serve: the first address as it was presented.
    const std::string& shown = info.akas[0].text;
    answerPrintf("Your address %s is unlisted in Quaymark config file\n", shownText(shown).c_str());
    logPrintf("! Unlisted address %s\n", shown.c_str());
  }
  return Admission();
}

// What the session keeps between the files of its request.
struct Session {
  std::vector<ResponseEntry> granted;      // for the response list
  const RequestLine* currentLine = nullptr;  // the line being served, for its update test
  // The files of the current line that its update test refused: how many,
  // and the first one's path.
  std::size_t notUpdated = 0;
  std::string firstNotUpdated;
  AttachMemo held;                           // the netmail scan that the hold list and cancel share
};

Session& sessionOf(const SendRequest& request) { return *static_cast<Session*>(request.frontEnd); }

bool admitsByTime(const SendRequest& request, const char* path) {
  Session& session = sessionOf(request);
  const RequestLine* line = session.currentLine;
  if (!line || passesUpdateTest(*line, platform::modifiedTime(path))) return true;
  if (session.notUpdated++ == 0) session.firstNotUpdated = path;
  return false;
}

// A line whose files are there but none newer (or older) than it asks: it
// says so, rather than that nothing matched.
bool answerNotUpdated(const SendRequest& request) {
  const Session& session = sessionOf(request);
  if (!session.currentLine || session.notUpdated == 0) return false;
  const char* than = session.currentLine->update == UpdateTest::Newer ? "newer" : "older";
  const std::string time = shownTime(session.currentLine->updateTime);
  if (session.notUpdated == 1) {
    answerPrintf("File %s is not %s than %s\n", shownText(session.firstNotUpdated).c_str(), than, time.c_str());
    logPrintf("! Not %s than %s: %s\n", than, time.c_str(), session.firstNotUpdated.c_str());
  } else {
    answerPrintf("None of the %llu matched files is %s than %s\n",
                 static_cast<unsigned long long>(session.notUpdated), than, time.c_str());
    logPrintf("! Not %s than %s: %llu files\n", than, time.c_str(),
              static_cast<unsigned long long>(session.notUpdated));
  }
  return true;
}

// Session delivery: the file goes into the response list, to be sent and
// kept, under the name the file system knows it by.
void deliverInSession(SendRequest& request, const char* path, std::int64_t size) {
  const std::string host = platform::hostPath(path);
  if (!mailerCanTake(host)) {
    answerPrintf("File %s can not be sent in this session (blank or control character in its path)\n", path);
    logPrintf("! Not offered to the mailer: %s\n", path);
    return;
  }
  // The mailer reads the file as this run's user: one that does not open
  // here would be offered and never sent.
  int error = 0;
  if (!opensForReading(host.c_str(), &error)) {
    answerUnreadable(path, error);
    return;
  }
  sessionOf(request).granted.push_back(ResponseEntry{ResponseAction::SendKeep, host});
  answerPrintf("Send file %s (%lld bytes)\n", path, static_cast<long long>(size));
  logPrintf("= Send %s [%lld bytes]\n", path, static_cast<long long>(size));
}

const Delivery sessionDelivery{deliverInSession};

// Where this run's report lies: the file, and the directory of its own
// that holds it (empty when it lies directly beside the response list).
struct Report {
  std::string path;
  std::string ownDirectory;
};

// ".FREQRPT.4711-1-083920174", a report directory of some run.
bool isReportDirectoryName(const std::string& name) {
  const std::size_t n = sizeof kReportDirPrefix - 1;
  return name.compare(0, n, kReportDirPrefix) == 0 && platform::isTempName(name.c_str() + n);
}

// FREQRPT.TXT, and FREQRP01.TXT to FREQRPFF.TXT of earlier versions.
bool isReportName(const std::string& name) {
  if (equalsNoCase(name.c_str(), kReportName)) return true;
  const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); };
  return name.size() == 12 && startsWithNoCase(name.c_str(), name.size(), "FREQRP", 6) && hex(name[6]) &&
         hex(name[7]) && equalsNoCase(name.c_str() + 8, ".TXT");
}

// Removes the reports beside the response list that have waited
// kStaleReportSeconds, the report directories left empty, and the response
// lists that killed runs left under their temporary names. A name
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
    if (isReportDirectoryName(name)) {
      const std::string report = path + platform::kDirSeparator + kReportName;
      const bool emptied = waited(report, kStaleReportSeconds) && platform::removeFile(report.c_str());
      // Only an empty one goes.
      if (emptied || waited(path, kEmptyReportDirSeconds)) platform::removeDirectory(path.c_str());
    } else if (isReportName(name) && platform::pathKind(path.c_str()) == platform::PathKind::File &&
               waited(path, kStaleReportSeconds)) {
      if (!lockTried) {
        lockTried = true;
        locked = lock.tryLock(dir);
      }
      if (locked && waited(path, kStaleReportSeconds)) platform::removeFile(path.c_str());
    }
  }
}

// Opens a new report beside the response list, never over another file;
// null when none can be made, with error telling why.
std::FILE* createReport(const std::string& dir, Report& report, int& error) {
  sweepStaleReports(dir);
  report = Report{dir + kReportName, std::string()};
  if (std::FILE* file = platform::openFile(report.path.c_str(), platform::Access::CreateNew, platform::Form::Text)) return file;
  error = platform::lastOpenError();
  // Another session's report waits there: a directory of this run's own.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string own = dir + kReportDirPrefix + platform::tempName("");
    if (!platform::createDirectory(own.c_str(), 0755, &error)) {
      if (error == EEXIST) continue;
      return nullptr;
    }
    report = Report{own + platform::kDirSeparator + kReportName, own};
    if (std::FILE* file = platform::openFile(report.path.c_str(), platform::Access::CreateNew, platform::Form::Text)) return file;
    error = platform::lastOpenError();
    platform::removeDirectory(own.c_str());
    return nullptr;
  }
  return nullptr;
}

void removeReport(const Report& report) {
  platform::removeFile(report.path.c_str());
  if (!report.ownDirectory.empty()) platform::removeDirectory(report.ownDirectory.c_str());
}

// The report as the answer file, closed: offered to be sent and erased when
// it was written whole and the mailer can take its path, else removed.
bool offerReport(const Report& report, std::vector<ResponseEntry>& entries) {
  const bool whole = closeOutputWhole();
  const std::string host = platform::hostPath(report.path.c_str());
  if (whole && mailerCanTake(host)) {
    entries.push_back(ResponseEntry{ResponseAction::SendErase, host});
    return true;
  }
  removeReport(report);
  logPrintf("! Report not offered: %s\n", report.path.c_str());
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

void closeRun() {
  run.streamsHeld = false;
  closeOutput();
  closeLog();
}

// Serves one request line through the send, the hold list or cancel.
void serveLine(SendRequest& request, const RequestLine& line) {
  answerPrintf("\nRequest %s\n", line.invalid ? "(invalid)" : line.shown.c_str());
  if (line.invalid) {
    answerPrintf("Invalid request name\n");
    logPrintf("! Invalid request name\n");
    return;
  }
  logPrintf("  Request %s\n", line.name.c_str());
  if (!line.unreadableTime.empty()) {
    // Served as a plain request, it would send what the caller asked to
    // have only when newer (or older).
    answerPrintf("Can not read the time %s: the request is not served\n", shownText(line.unreadableTime).c_str());
    logPrintf("! Unreadable update time %s\n", line.unreadableTime.c_str());
    return;
  }
  // However many lines the list holds, each area, the netmail directory
  // and each flow file are read once.
  platform::keepListings();
  outbound::rememberFlowFiles();
  const std::size_t cancelLength = sizeof kCancelName - 1;
  if (run.srifMagicNames && equalsNoCase(line.name.c_str(), kHoldListName)) {
    listHeldFilesWith(&sessionOf(request).held);
    return;
  }
  if (run.srifMagicNames && startsWithNoCase(line.name.c_str(), line.name.size(), kCancelName, cancelLength)) {
    run.request = line.name.c_str() + cancelLength;
    cancelFilesWith(&sessionOf(request).held);
    return;
  }
  if (!hasSearchArea(run.areaList)) {
    answerPrintf("There are no defined areas - contact SysOp, please!\n");
    logPrintf("! There are no defined areas!\n");
    return;
  }
  Session& session = sessionOf(request);
  session.currentLine = &line;
  session.notUpdated = 0;
  serveRequestText(request, resolveAlias(run.aliasList, line.name.c_str()));
  session.currentLine = nullptr;
}

// Writes the response list; when it cannot, the report goes too (it would
// wait for nobody), and the sysop is told.
bool respond(const SrifInfo& info, const std::vector<ResponseEntry>& entries, const Report* offered) {
  if (writeResponseList(info.responseList, entries)) return true;
  if (offered) removeReport(*offered);
  std::printf("Can not write response list %s\n", info.responseList.c_str());
  logPrintf("! Can not write response list %s\n", info.responseList.c_str());
  reportFailure(0, "Can not write response list %s", info.responseList.c_str());
  return false;
}

// The site cannot serve (its configuration or the settings every request
// needs are missing or faulty, its log cannot be opened): the caller still
// gets a report that says so, and the sysop has been told why.
int cannotServe(const SrifInfo& info) {
  std::vector<ResponseEntry> entries;
  Report report;
  int error = 0;
  run.outputFile = createReport(directoryPart(info.responseList), report, error);
  if (run.outputFile) {
    answerPrintf("Quaymark 1.1 file request report\n");
    answerPrintf("%s", kCannotServe);
    offerReport(report, entries);
  } else {
    reportFailure(error, "Can not create report beside %s", info.responseList.c_str());
  }
  respond(info, entries, entries.empty() ? nullptr : &report);
  closeRun();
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

int runSrif(int argc, char** argv) {
  reportFailuresAs("quaymark-srif");
  run.ownAddress.parse("*");
  // The run's log lines are written between its requests; concurrent runs
  // share the log.
  run.logInOneAppend = true;
  Session session;
  std::string configPath;
  const char* srifPath = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--config") == 0) {
      if (++i >= argc || !configPath.empty()) srifUsage();
      configPath = argv[i];
    } else if (!srifPath) {
      srifPath = argv[i];
    } else {
      srifUsage();
    }
  }
  if (!srifPath || !*srifPath) srifUsage();

  // The information file first: a faulty one touches nothing, not even the
  // log; with no response list known, nothing can reach the caller.
  std::string srifText;
  bool srifWhole = true;
  int error = 0;
  if (!readRegularFile(srifPath, kSrifReadLimit, srifText, &srifWhole, &error)) {
    std::printf("Can not read SRIF %s\n", srifPath);
    reportFailure(error, "Can not read SRIF %s", srifPath);
    return 1;
  }
  // A line cut by the limit would be taken for another (a response list
  // path cut short), and an AKA line behind it would go unseen.
  if (!srifWhole) {
    std::printf("SRIF %s is longer than %u bytes\n", srifPath, static_cast<unsigned>(kSrifReadLimit));
    reportFailure(0, "SRIF %s is longer than %u bytes", srifPath, static_cast<unsigned>(kSrifReadLimit));
    return 1;
  }
  SrifInfo info;
  if (const char* fault = srifFault(parseSrif(srifText, info))) {
    std::printf("%s in SRIF %s\n", fault, srifPath);
    reportFailure(0, "%s in SRIF %s", fault, srifPath);
    return 1;
  }

  // Without --config: quaymark.cfg, in any case, beside this program.
  if (configPath.empty()) configPath = directoryPart(platform::programPath(argv[0])) + "quaymark.cfg";
  run.configPath.assign(configPath.c_str());
  if (!loadConfiguration(run.configPath.text())) return cannotServe(info);

  logPrintf("-------- Quaymark 1.1 %s\n", logDateString());
  if (logMissingSetting()) return cannotServe(info);

  // A report that cannot be made does not keep the caller from its files.
  Report report;
  run.outputFile = createReport(directoryPart(info.responseList), report, error);
  int exitCode = 0;
  if (!run.outputFile) {
    std::printf("Can not create report beside %s\n", info.responseList.c_str());
    logPrintf("! Can not create report beside %s: %s; serving without a report\n", info.responseList.c_str(),
              std::strerror(error));
    reportFailure(error, "Can not create report beside %s", info.responseList.c_str());
    exitCode = 1;
  }
  run.streamsHeld = true;

  std::string listText;
  bool listWhole = true;
  const bool listRead = readRegularFile(info.requestList, kRequestListReadLimit, listText, &listWhole);
  RequestListCut cut = RequestListCut::None;
  const std::vector<RequestLine> lines =
      listRead ? parseRequestList(listText, listWhole, cut) : std::vector<RequestLine>();

  // Every address as the caller presented it, read or not.
  std::string akas;
  for (const SrifAka& aka : info.akas) akas += (akas.empty() ? "" : " ") + aka.text;
  logPrintf("+ SRIF %s, %s session, AKA %s\n", srifPath,
            info.remoteStatus == SessionProtection::Protected ? "protected" : "unprotected", akas.c_str());

  answerPrintf("Quaymark 1.1 file request report\n");
  const Admission admission = admit(info, lines);
  if (!admission.admitted) {
    exitCode = 1;
  } else {
    run.callerAddress = admission.served;
    run.callerNode = admission.node;
    run.publicCaller = admission.node == nullptr;
    if (admission.node) {
      answerPrintf("Served as listed node %s\n", admission.served.format());
      logPrintf("+ Node %s, listed, proved by %s\n", admission.served.format(), admission.proof);
    } else {
      answerPrintf("Served as public caller %s\n", admission.served.format());
      logPrintf("+ Node %s, public\n", admission.served.format());
    }
    if (!listRead) {
      bothPrintf("Can not read the request list\n");
      exitCode = 1;
    }
    // The whole list is one request: one Count and one Size, in list order.
    SendRequest request;
    beginSendRequest(request);
    if (!run.srifAttach) request.delivery = &sessionDelivery;
    request.laterSession = run.srifAttach;
    request.admits = admitsByTime;
    request.answerNoneAdmitted = answerNotUpdated;
    request.frontEnd = &session;
    for (const RequestLine& line : lines) serveLine(request, line);
    if (cut != RequestListCut::None) answerPrintf("\n");
    if (cut == RequestListCut::LineLimit)
      bothPrintf("More than %u requests: the rest is not served\n", static_cast<unsigned>(kRequestLineLimit));
    // The line that the limit cut is not served as a shorter name.
    if (cut == RequestListCut::ReadLimit)
      bothPrintf("More than %u bytes of requests: the rest is not served\n",
                 static_cast<unsigned>(kRequestListReadLimit));
  }

  // The report is offered only when written whole.
  std::vector<ResponseEntry> entries = session.granted;
  bool offered = false;
  if (run.outputFile) {
    offered = offerReport(report, entries);
    if (!offered) exitCode = 1;
  }
  if (!respond(info, entries, offered ? &report : nullptr)) exitCode = 1;
  closeRun();
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) { return runSrif(argc, argv); }
