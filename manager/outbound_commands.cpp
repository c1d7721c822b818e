#include "manager/outbound_commands.h"

#include <cstdio>

#include "core/wildcard.h"
#include "manager/outbound.h"
#include "manager/runstate.h"
#include "manager/send.h"
#include "msgbase/message.h"
#include "platform/platform.h"

namespace {

// Ordinary files, whatever their read-only and archive bits.
constexpr unsigned kLookupMask = platform::kAttrReadOnly | platform::kAttrArchive;

// "/srv/out/a.zip" => "a.zip", "C:\OUT\A.ZIP" => "A.ZIP".
const char* lastComponent(const std::string& path) {
  const std::size_t sep = path.find_last_of("/\\:");
  return path.c_str() + (sep == std::string::npos ? 0 : sep + 1);
}

// A path a flow file can carry: one line, no control characters that a
// mailer would read as the end of it, and a first character that is no
// action mark.
bool fitsFlowLine(const std::string& path) {
  if (path.empty()) return false;
  for (char c : path) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return outbound::parseFlowLine(path).action == outbound::FlowAction::Keep && path[0] != ' ';
}

void cannotCreate() {
  answerPrintf("Internal error - contact SysOp, please\n");
  logPrintf("! Can not create FileAttach!\n");
}

void answerBusy() { bothPrintf("Outbound busy - try later, please\n"); }

// Takes the node's busy flag, waiting a little for a mailer or another run
// that has it. Answers for cancel when the flag cannot be had.
bool takeForCancel(const std::string& base) {
  switch (outbound::takeBusyWaiting(base, kOutboundWaitMilliseconds)) {
    case outbound::BusyResult::Taken:
      return true;
    case outbound::BusyResult::Busy:
      answerBusy();
      return false;
    case outbound::BusyResult::Failed:
      break;
  }
  answerPrintf("Internal error - contact SysOp, please\n");
  logPrintf("! Can not lock %s\n", outbound::busyFileName(base).c_str());
  return false;
}

// Truncates the file at path to 0 bytes; a file already gone is fine.
void truncateFile(const std::string& path) {
  if (platform::pathKind(path.c_str()) != platform::PathKind::File) return;
  std::FILE* file = platform::openFile(path.c_str(), "wb");
  if (file) std::fclose(file);
}

}  // namespace

std::string callerOutboundBase() {
  if (!run.outboundDir || !run.outboundDir->text() || !run.outboundDir->text()[0]) return std::string();
  return outbound::nodeBase(platform::hostPath(run.outboundDir->text()), run.ownAddress.zone, run.callerAddress);
}

char flowFlavour(std::uint16_t attributes, std::uint16_t flags) {
  if (attributes & attr::Hold) return 'h';
  if (attributes & attr::Crash) return 'c';
  if (flags & flag::Dir) return 'd';
  return 'f';
}

void listOutboundFiles(std::int64_t& totalBytes, CountInt& fileCount) {
  const std::string base = callerOutboundBase();
  if (base.empty()) return;
  platform::DirSearch lookup;
  for (const outbound::WaitingFile& waiting : outbound::waitingFiles(base)) {
    if (!lookup.findFirst(waiting.line.path.c_str(), kLookupMask)) continue;
    const std::int64_t size = lookup.size();
    totalBytes += size;
    ++fileCount;
    bothPrintf("%9lld bytes in file %s\n", static_cast<long long>(size), lookup.name());
  }
}

OutboundCancel cancelOutboundFiles(const char* pattern) {
  OutboundCancel result;
  const std::string base = callerOutboundBase();
  if (base.empty()) return result;
  auto fits = [pattern](const outbound::FlowLine& line) {
    return outbound::isWaiting(line) && !outbound::isMailFile(line.path) &&
           matchWildcard(pattern, lastComponent(line.path));
  };
  // A first look without the flag: a node with nothing to cancel is
  // neither locked nor told to wait.
  bool any = false;
  for (const outbound::WaitingFile& waiting : outbound::waitingFiles(base)) any = any || fits(waiting.line);
  if (!any) return result;
  if (!takeForCancel(base)) {
    result.answered = true;
    return result;
  }

  // Read again under the flag: the mailer may have sent lines meanwhile.
  std::string contents;
  for (char flavour : outbound::kFlavours) {
    const std::string flow = outbound::flowFileName(base, flavour);
    if (!outbound::readFlowFile(flow, contents)) continue;
    std::vector<outbound::RawLine> kept;
    std::vector<outbound::FlowLine> dropped;
    for (outbound::RawLine& raw : outbound::splitLines(contents)) {
      outbound::FlowLine line = outbound::parseFlowLine(raw.text);
      if (fits(line)) {
        dropped.push_back(std::move(line));
      } else {
        kept.push_back(std::move(raw));
      }
    }
    if (dropped.empty()) continue;
    if (outbound::replaceFlowFile(flow, outbound::joinLines(kept)) == outbound::ReplaceResult::Failed) {
      answerPrintf("Internal error - contact SysOp, please\n");
      logPrintf("! Can not rewrite %s\n", flow.c_str());
      result.answered = true;
      continue;
    }
    // The new list is in place: what the mailer would have done with the
    // file after sending it is done now. A keep line leaves the file.
    for (const outbound::FlowLine& line : dropped) {
      if (line.action == outbound::FlowAction::Delete) platform::removeFile(line.path.c_str());
      if (line.action == outbound::FlowAction::Truncate) truncateFile(line.path);
      bothPrintf("File %s cancelled\n", line.path.c_str());
      ++result.cancelled;
    }
  }
  outbound::releaseBusy(base);
  return result;
}

void deliverToOutbound(const std::vector<GrantedFile>& files, std::uint16_t attributes, std::uint16_t flags) {
  const std::string base = callerOutboundBase();
  // Each file's line: its canonical form, so that a mailer working in
  // another directory finds it. Empty for a file that cannot be listed.
  std::vector<std::string> lines;
  bool anyLine = false;
  for (const GrantedFile& file : files) {
    std::string line = canonicalForm(file.path);
    if (!fitsFlowLine(line)) line.clear();
    anyLine = anyLine || !line.empty();
    lines.push_back(line);
  }

  // The outbound itself is the sysop's to make; only a point's or another
  // zone's directory below or beside it is made here.
  const bool outboundThere =
      !base.empty() && platform::pathKind(run.outboundDir->text()) == platform::PathKind::Directory;
  bool listed = false;
  if (anyLine && outboundThere &&
      outbound::takeBusyWaiting(base, kOutboundWaitMilliseconds) == outbound::BusyResult::Taken) {
    const std::string flow = outbound::flowFileName(base, flowFlavour(attributes, flags));
    std::string contents;
    bool missing = false;
    if (outbound::readFlowFile(flow, contents, &missing) || missing) {
      for (const std::string& line : lines) {
        if (!line.empty()) contents = outbound::withKeepLine(contents, line);
      }
      listed = outbound::replaceFlowFile(flow, contents) == outbound::ReplaceResult::Written;
    }
    outbound::releaseBusy(base);
  }

  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!listed || lines[i].empty()) {
      cannotCreate();
      continue;
    }
    answerPrintf("Send file %s (%lld bytes)\n", files[i].path, static_cast<long long>(files[i].size));
    logPrintf("= Send %s [%lld bytes]\n", files[i].path, static_cast<long long>(files[i].size));
  }
}
