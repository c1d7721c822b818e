#include "manager/outbound_commands.h"

#include <cstdio>
#include <string>
#include <vector>

#include "core/wildcard.h"
#include "manager/outbound.h"
#include "manager/runstate.h"
#include "manager/send.h"
#include "msgbase/message.h"
#include "platform/platform.h"

namespace {

// Ordinary files, whatever their read-only and archive bits.

// "/srv/out/a.zip" => "a.zip", "C:\OUT\A.ZIP" => "A.ZIP".
const char* lastComponent(const std::string& path) {
  const std::size_t sep = path.find_last_of("/\\:");
  return path.c_str() + (sep == std::string::npos ? 0 : sep + 1);
}

// A path a flow file can carry as it is: no control characters (a line
// end would start a line of its own), no first character that is an action
// mark or a blank, and no trailing blank, which mailers cut off.
bool fitsFlowLine(const std::string& path) {
  if (path.empty() || path.front() == ' ' || path.back() == ' ') return false;
  for (char c : path) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return outbound::parseFlowLine(path).action == outbound::FlowAction::Keep;
}

void answerBusy() { bothPrintf("Outbound busy - try later, please\n"); }

// True when the node's busy flag was had; otherwise answers for cancel.
bool answerTaking(outbound::EditResult result, const std::string& base) {
  switch (result) {
    case outbound::EditResult::Done:
      return true;
    case outbound::EditResult::Busy:
      answerBusy();
      return false;
    case outbound::EditResult::Failed:
      break;
  }
  answerPrintf("Internal error - contact SysOp, please\n");
  logPrintf("! Can not lock %s\n", outbound::busyFileName(base).c_str());
  return false;
}

// Truncates the file at path to 0 bytes; a file already gone is fine.
void truncateFile(const std::string& path) {
  if (platform::pathKind(path.c_str()) != platform::PathKind::File) return;
  std::FILE* file = platform::openFile(path.c_str(), platform::Access::Write, platform::Form::Binary);
  if (file) std::fclose(file);
}

// Syncs the directory that holds path, for the names made and removed in it.
void syncDirectoryOf(const std::string& path) {
  const std::size_t sep = path.find_last_of(platform::kWindowsHost ? "/\\" : "/");
  platform::syncDirectory(sep == std::string::npos ? std::string() : path.substr(0, sep + 1));
}

}  // namespace

std::string outboundBaseOf(const FidoAddress& node) {
  if (!run.outboundDir || !run.outboundDir->text() || !run.outboundDir->text()[0]) return std::string();
  return outbound::nodeBase(platform::hostPath(run.outboundDir->text()), run.ownAddress.zone, node);
}

char flowFlavour(std::uint16_t attributes, std::uint16_t flags) {
  if (attributes & attr::Hold) return 'h';
  if (attributes & attr::Crash) return 'c';
  if (flags & flag::Dir) return 'd';
  return 'f';
}

void listOutboundFiles(std::int64_t& totalBytes, CountInt& fileCount) {
  const std::string base = outboundBaseOf(run.callerAddress);
  if (base.empty()) return;
  platform::DirSearch lookup;
  for (const outbound::WaitingFile& waiting : outbound::waitingFiles(base)) {
    if (!lookup.findFirst(waiting.line.path.c_str())) continue;
    const std::int64_t size = lookup.size();
    totalBytes += size;
    ++fileCount;
    bothPrintf("%9lld bytes in file %s\n", static_cast<long long>(size), lookup.name());
  }
}

OutboundCancel cancelOutboundFiles(const char* pattern) {
  OutboundCancel result;
  const std::string base = outboundBaseOf(run.callerAddress);
  if (base.empty()) return result;
  auto fits = [pattern](const outbound::FlowLine& line) {
    return outbound::isWaiting(line) && !outbound::isMailFile(line.path) &&
           matchWildcard(pattern, lastComponent(line.path));
  };
  // A first look without the flag: a node with nothing to cancel is
  // neither locked nor told to wait.
  bool any = false;
  for (const outbound::WaitingFile& waiting : outbound::waitingFiles(base)) any = any || fits(waiting.line);
  if (!any) {
    outbound::clearStaleBusy(base);
    return result;
  }
  // Read again under the flag: the mailer may have sent lines meanwhile.
  std::vector<outbound::FlowEdit> edits;
  std::vector<std::vector<outbound::FlowLine>> dropped(sizeof outbound::kFlavours);
  for (char flavour : outbound::kFlavours) {
    const std::size_t index = edits.size();
    outbound::FlowEdit edit;
    edit.path = outbound::flowFileName(base, flavour);
    edit.decide = [&fits, &dropped, index](const std::string& contents, std::string& next) {
      std::vector<outbound::RawLine> kept;
      dropped[index].clear();
      for (outbound::RawLine& raw : outbound::splitLines(contents)) {
        outbound::FlowLine line = outbound::parseFlowLine(raw.text);
        if (fits(line)) {
          dropped[index].push_back(std::move(line));
        } else {
          kept.push_back(std::move(raw));
        }
      }
      next = outbound::joinLines(kept);
      return !dropped[index].empty();
    };
    edits.push_back(std::move(edit));
  }
  if (!answerTaking(outbound::editFlowFiles(base, edits, kOutboundWaitMilliseconds), base)) {
    result.answered = true;
    return result;
  }
  const std::string outboundDir = platform::hostPath(run.outboundDir->text());
  std::vector<std::string> cancelledPaths;
  for (std::size_t i = 0; i < edits.size(); ++i) {
    if (edits[i].outcome == outbound::FlowEdit::Outcome::Failed) {
      answerPrintf("Internal error - contact SysOp, please\n");
      logPrintf("! Can not rewrite %s\n", edits[i].path.c_str());
      result.answered = true;
      continue;
    }
    if (edits[i].outcome != outbound::FlowEdit::Outcome::Written) continue;
    // The new list is in place: what the mailer would have done with the
    // file after sending it is done now, unless another flow file still
    // sends that very file (a tosser lists one copy for every node whose
    // message attached it). A keep line leaves the file.
    for (outbound::FlowLine& line : dropped[i]) {
      const bool done = line.action == outbound::FlowAction::Delete || line.action == outbound::FlowAction::Truncate;
      if (done && !outbound::listedInOutbound(outboundDir, line.path)) {
        if (line.action == outbound::FlowAction::Delete) platform::removeFile(line.path.c_str());
        if (line.action == outbound::FlowAction::Truncate) truncateFile(line.path);
      }
      cancelledPaths.push_back(std::move(line.path));
    }
  }
  // The copies removed and the flag given back are made durable before
  // the lines are told.
  syncDirectoryOf(outbound::busyFileName(base));
  for (const std::string& path : cancelledPaths) {
    bothPrintf("File %s cancelled\n", path.c_str());
    ++result.cancelled;
  }
  return result;
}

namespace {

// One file's keep line, appended to the caller's flow file under the node's
// busy flag. The line names the file by its canonical form, so that a
// mailer working in another directory finds it.
void listInOutbound(SendRequest& request, const char* path, std::int64_t size) {
  const std::string line = canonicalForm(path);
  if (!fitsFlowLine(line)) {
    answerPrintf("Internal error - contact SysOp, please\n");
    logPrintf("! Path unfit for flow file: %s\n", path);
    return;
  }
  // The mailer would fail to read it: it is never listed.
  int error = 0;
  if (!opensForReading(path, &error)) {
    answerUnreadable(path, error);
    return;
  }
  const std::string base = outboundBaseOf(request.caller);
  // The outbound itself is the sysop's to make; only a point's or another
  // zone's directory below or beside it is made here.
  if (base.empty() || platform::pathKind(run.outboundDir->text()) != platform::PathKind::Directory) {
    answerNotDelivered();
    return;
  }
  // A node found busy once in this request is not waited for again.
  const int wait = request.outboundBusy ? 0 : kOutboundWaitMilliseconds;
  outbound::FlowEdit edit;
  edit.path = outbound::flowFileName(base, flowFlavour(request.words.attachAttributes, request.words.attachFlags));
  edit.decide = [&line](const std::string& contents, std::string& next) {
    next = outbound::withKeepLine(contents, line);
    return true;
  };
  std::vector<outbound::FlowEdit> edits{std::move(edit)};
  const outbound::EditResult taken = outbound::editFlowFiles(base, edits, wait);
  if (taken != outbound::EditResult::Done) {
    const bool firstBusy = !request.outboundBusy && taken == outbound::EditResult::Busy;
    request.outboundBusy = request.outboundBusy || taken == outbound::EditResult::Busy;
    answerNotDelivered();
    // Why, once a request: a mailer holds the flag for the whole of a
    // session with the node, the session in which its request processor runs.
    if (firstBusy)
      logPrintf("! Busy flag %s held by another process (a mailer in session with the node holds it)\n",
                outbound::busyFileName(base).c_str());
    return;
  }
  const bool listed = edits[0].outcome == outbound::FlowEdit::Outcome::Written;
  request.outboundFlag = outbound::busyFileName(base);
  if (listed) {
    answerDelivered(request, path, size);
  } else {
    answerNotDelivered();
  }
}

// The flags given back in the request are made durable once at its end;
// the lists themselves were, before their lines were told.
void finishInOutbound(SendRequest& request) {
  if (!request.outboundFlag.empty()) syncDirectoryOf(request.outboundFlag);
  request.outboundFlag.clear();
}

// What a flow file can list: a line may hold blanks, so a name with blanks
// is listed, and counted, as any other.
bool listsInOutbound(const char* path) { return fitsFlowLine(canonicalForm(path)) && opensForReading(path); }

}  // namespace

const Delivery outboundDelivery{listInOutbound, finishInOutbound, listsInOutbound};
