// The request processor that a mailer runs directly with the path of its
// request information file: the caller is admitted by what was proved, the
// whole request list is served as one request under the caller's limits,
// and the mailer is told in its response list what to send in the session:
// each granted file, and a report of the answers.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/ascii.h"
#include "manager/admission.h"
#include "manager/commands.h"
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

// The report's name, as the caller receives it; when a report of another
// session still waits there, the next free of FREQRP01.TXT to FREQRPFF.TXT.
constexpr char kReportName[] = "FREQRPT.TXT";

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
// (missing, a directory, a pipe, which would block) or cannot be read.
bool readRegularFile(const std::string& path, std::size_t limit, std::string& text) {
  text.clear();
  if (path.find('\0') != std::string::npos) return false;
  if (platform::pathKind(path.c_str()) != platform::PathKind::File) return false;
  std::FILE* file = platform::openFile(path.c_str(), "rb");
  if (!file) return false;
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

// Opens a new report beside the response list, never over another file.
std::FILE* createReport(const std::string& dir, std::string& path) {
  path = dir + kReportName;
  std::FILE* file = platform::openFile(path.c_str(), "wtx");
  for (unsigned i = 1; !file && i <= 0xFF; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "FREQRP%02X.TXT", i);
    path = dir + name;
    file = platform::openFile(path.c_str(), "wtx");
  }
  return file;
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

int runSrif(int argc, char** argv) {
  run.ownAddress.parse("*");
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

  // The information file first: a faulty one touches nothing, not even the log.
  std::string srifText;
  if (!readRegularFile(srifPath, kSrifReadLimit, srifText)) {
    std::printf("Can not read SRIF %s\n", srifPath);
    return 1;
  }
  SrifInfo info;
  switch (parseSrif(srifText, info)) {
    case SrifResult::Ok:
      break;
    case SrifResult::NoAka:
      std::printf("No AKA in SRIF %s\n", srifPath);
      return 1;
    case SrifResult::NoRequestList:
      std::printf("No RequestList in SRIF %s\n", srifPath);
      return 1;
    case SrifResult::NoResponseList:
      std::printf("No ResponseList in SRIF %s\n", srifPath);
      return 1;
  }

  // Without --config: quaymark.cfg, in any case, beside this program.
  if (configPath.empty()) configPath = directoryPart(platform::programPath(argv[0])) + "quaymark.cfg";
  run.configPath.assign(configPath.c_str());
  if (!loadConfiguration(run.configPath.text())) return 1;

  logPrintf("-------- Quaymark 1.1 %s\n", logDateString());
  if (const char* missing = missingSetting()) {
    logPrintf("%s", missing);
    return closeBoth(1);
  }

  std::string reportPath;
  run.outputFile = createReport(directoryPart(info.responseList), reportPath);
  if (!run.outputFile) {
    std::printf("Can not create report beside %s\n", info.responseList.c_str());
    logPrintf("! Can not create report beside %s\n", info.responseList.c_str());
    closeLog();
    return 1;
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
  int exitCode = 0;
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
  const bool reportWritten = std::fflush(run.outputFile) == 0 && std::ferror(run.outputFile) == 0;
  const bool reportClosed = std::fclose(run.outputFile) == 0;
  run.outputFile = nullptr;
  std::vector<ResponseEntry> entries = session.granted;
  if (reportWritten && reportClosed && mailerCanTake(platform::hostPath(reportPath.c_str()))) {
    entries.push_back(ResponseEntry{ResponseAction::SendErase, platform::hostPath(reportPath.c_str())});
  } else {
    platform::removeFile(reportPath.c_str());
    logPrintf("! Report not offered: %s\n", reportPath.c_str());
  }
  if (!writeResponseList(info.responseList, entries)) {
    platform::removeFile(reportPath.c_str());
    std::printf("Can not write response list %s\n", info.responseList.c_str());
    logPrintf("! Can not write response list %s\n", info.responseList.c_str());
    exitCode = 1;
  }
  closeRun();
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) { return runSrif(argc, argv); }
