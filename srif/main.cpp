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
#include "manager/srif.h"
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

// At most limit bytes of a regular file; false when path is no regular file
// (missing, a directory, a pipe, which would block) or cannot be read, and
// error, when given, gets the system's error number for why.
bool readRegularFile(const std::string& path, std::size_t limit, std::string& text, int* error = nullptr) {
  text.clear();
  int kindError = 0;
  const platform::PathKind kind =
      path.find('\0') != std::string::npos ? platform::PathKind::Missing : platform::pathKind(path.c_str(), &kindError);
  if (kind != platform::PathKind::File) {
    if (error) *error = kind == platform::PathKind::Missing ? ENOENT
                        : kind == platform::PathKind::Directory ? EISDIR
                        : kind == platform::PathKind::Unreachable ? kindError : EINVAL;
    return false;
  }
  std::FILE* file = platform::openFile(path.c_str(), "rb");
  if (!file) {
    if (error) *error = platform::lastOpenError();
    return false;
  }
  text.resize(limit);
  std::size_t got = 0;
  while (got < limit) {
    const std::size_t n = std::fread(&text[got], 1, limit - got, file);
    if (n == 0) break;
    got += n;
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  text.resize(got);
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

// Every password the caller gave: the information file's Password line and
// the "!password" words of its request lines.
std::vector<std::string> givenPasswords(const SrifInfo& info, const std::vector<RequestLine>& lines) {
  std::vector<std::string> out;
  if (info.hasPassword) out.push_back(info.password);
  for (const RequestLine& line : lines) {
    if (line.hasPassword) out.push_back(line.password);
  }
  return out;
}

// A listed node is served only when its password was proved: given by the
// caller and equal to the node's (as the command line's password is
// compared), or by the mailer's session check when the caller presented
// that one address alone. The mailer passes on, unchecked, every address
// that has no password there, even first in the list of a protected
// session; so with several addresses "protected" proves none of them.
// Otherwise the caller is public, served at an address that is not listed,
// when Public allows it; else refused.
Admission admit(const SrifInfo& info, const std::vector<RequestLine>& lines) {
  Admission a;
  const std::vector<std::string> passwords = givenPasswords(info, lines);
  Node* firstListed = nullptr;
  for (const FidoAddress& aka : info.akas) {
    Node* node = findNode(aka);
    if (!node) continue;
    if (!firstListed) firstListed = node;
    for (const std::string& password : passwords) {
      if (password.find('\0') == std::string::npos && equalsNoCase(node->password, password.c_str())) {
        a = Admission{true, aka, node, "password"};
        return a;
      }
    }
  }
  if (firstListed && info.akas.size() == 1 && info.remoteStatus == SessionProtection::Protected) {
    return Admission{true, info.akas[0], firstListed, "protected session"};
  }
  if (firstListed && !passwords.empty()) {
    // A password given for a listed address that proves none of them.
    answerPrintf("Your password %s incorrect!\n", firstListed->address.format());
    logPrintf("! Incorrect password from %s\n", firstListed->address.format());
    return a;
  }
  if (run.publicAllowed) {
    for (const FidoAddress& aka : info.akas) {
      if (!findNode(aka)) return Admission{true, aka, nullptr, nullptr};
    }
  }
  if (firstListed) {
    answerPrintf("Your password %s incorrect!\n", firstListed->address.format());
    logPrintf("! Incorrect password from %s\n", firstListed->address.format());
  } else {
    answerPrintf("Your address %s is unlisted in Quaymark config file\n", info.akas[0].format());
    logPrintf("! Unlisted address %s\n", info.akas[0].format());
  }
  return a;
}

// What the session keeps between the files of its request.
struct Session {
  std::vector<ResponseEntry> granted;      // for the response list
  const RequestLine* currentLine = nullptr;  // the line being served, for its update test
};

Session& sessionOf(const SendRequest& request) { return *static_cast<Session*>(request.frontEnd); }

bool admitsByTime(const SendRequest& request, const char* path) {
  const RequestLine* line = sessionOf(request).currentLine;
  return !line || passesUpdateTest(*line, platform::modifiedTime(path));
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
// kStaleReportSeconds, and the report directories left empty. A name
// directly beside it is taken again by the next run that finds it free, so
// only one run at a time removes those (the others leave them to it): none
// can remove a new report that took an old one's name meanwhile. A report
// directory's name is never taken again.
void sweepStaleReports(const std::string& dir) {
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
  if (std::FILE* file = platform::openFile(report.path.c_str(), "wtx")) return file;
  error = platform::lastOpenError();
  // Another session's report waits there: a directory of this run's own.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string own = dir + kReportDirPrefix + platform::tempName("");
    if (!platform::createDirectory(own.c_str(), &error)) {
      if (error == EEXIST) continue;
      return nullptr;
    }
    report = Report{own + platform::kDirSeparator + kReportName, own};
    if (std::FILE* file = platform::openFile(report.path.c_str(), "wtx")) return file;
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
// its directory, flushed, and renamed over it.
bool writeResponseList(const std::string& responsePath, const std::vector<ResponseEntry>& entries) {
  const std::string temp = platform::tempName(directoryPart(responsePath));
  std::FILE* file = platform::openFile(temp.c_str(), "wtx");
  if (!file) return false;
  const std::string text = responseListText(entries);
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const bool synced = platform::syncFile(file);
  const bool closed = std::fclose(file) == 0;
  if (written && synced && closed && platform::replaceFile(temp.c_str(), responsePath.c_str())) return true;
  platform::removeFile(temp.c_str());
  return false;
}

void closeRun() {
  run.streamsHeld = false;
  closeOutput();
  closeLog();
}

// Serves one request line through the send, the hold list or cancel.
void serveLine(SendRequest& request, const RequestLine& line) {
  answerPrintf("\nRequest %s\n", line.invalid ? "(invalid)" : line.name.c_str());
  if (line.invalid) {
    answerPrintf("Invalid request name\n");
    logPrintf("! Invalid request name\n");
    return;
  }
  logPrintf("  Request %s\n", line.name.c_str());
  const std::size_t cancelLength = sizeof kCancelName - 1;
  if (run.srifMagicNames && equalsNoCase(line.name.c_str(), kHoldListName)) {
    listHeldFiles();
    return;
  }
  if (run.srifMagicNames && startsWithNoCase(line.name.c_str(), line.name.size(), kCancelName, cancelLength)) {
    run.request = line.name.c_str() + cancelLength;
    cancelFiles();
    return;
  }
  if (!run.areaList) {
    answerPrintf("There are no defined areas - contact SysOp, please!\n");
    logPrintf("! There are no defined areas!\n");
    return;
  }
  sessionOf(request).currentLine = &line;
  serveRequestText(request, resolveAlias(run.aliasList, line.name.c_str()));
  sessionOf(request).currentLine = nullptr;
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
  int error = 0;
  if (!readRegularFile(srifPath, kSrifReadLimit, srifText, &error)) {
    std::printf("Can not read SRIF %s\n", srifPath);
    reportFailure(error, "Can not read SRIF %s", srifPath);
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
  const bool listRead = readRegularFile(info.requestList, kRequestListReadLimit, listText);
  bool cut = false;
  const std::vector<RequestLine> lines = listRead ? parseRequestList(listText, cut) : std::vector<RequestLine>();

  std::string akas;
  for (const FidoAddress& aka : info.akas) akas += std::string(akas.empty() ? "" : " ") + aka.format();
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
    request.admits = admitsByTime;
    request.frontEnd = &session;
    for (const RequestLine& line : lines) serveLine(request, line);
    if (cut) {
      answerPrintf("\n");
      bothPrintf("More than %u requests: the rest is not served\n", static_cast<unsigned>(kRequestLineLimit));
    }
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
