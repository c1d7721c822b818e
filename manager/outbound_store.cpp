#include "manager/outbound_store.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/path.h"
#include "core/text.h"
#include "core/wildcard.h"
#include "manager/outbound_files.h"
#include "manager/send.h"
#include "manager/store.h"
#include "manager/texts.h"
#include "msgbase/message.h"
#include "platform/platform.h"

namespace {

// What became of one file handed to the outbound: Due until the request's
// lines go into the flow file together, at its end.
enum class Listing { Due, Listed, NotListed, Unfit, Unreadable };
struct ListedFile {
  std::string path;
  std::int64_t size = 0;
  std::string line;  // the flow file's line for it
  std::string flow;  // the flow file it goes to
  Listing listing = Listing::Due;
  int error = 0;  // the error number of an Unreadable file
};

// What the outbound keeps between the files and the commands of one
// request.
struct OutboundState {
  bool busy = false;  // the caller's node stayed busy: not waited for again
  outbound::FlowMemo memo;
  std::vector<ListedFile> files;  // handed on, not yet told
};

OutboundState& stateOf(Request& request);

// The memo of a request: it remembers the flow files when the request
// serves several commands.
outbound::FlowMemo* memoOf(Request& request) {
  OutboundState& state = stateOf(request);
  state.memo.remember = request.servesSeveral;
  return &state.memo;
}

// A path a flow file can carry as it is: no control characters (a line
// end would start a line of its own), no first character that is an action
// mark or a blank, and no trailing blank, which mailers cut off.
bool fitsFlowLine(const std::string& path) {
  if (path.empty() || path.front() == ' ' || path.back() == ' ' || holdsControl(path)) return false;
  return outbound::parseFlowLine(path).action == outbound::FlowAction::Keep;
}

// True when the node's busy flag was had; otherwise answers for cancel.
bool answerTaking(Request& request, outbound::EditResult result, const std::string& base) {
  switch (result) {
    case outbound::EditResult::Done:
      return true;
    case outbound::EditResult::Busy:
      bothPrintf(request, text::kOutboundBusy);
      return false;
    case outbound::EditResult::Failed:
      break;
  }
  answerPrintf(request, text::kInternalError);
  logPrintf(request, text::kLogCannotLock, outbound::busyFileName(base).c_str());
  return false;
}

// Truncates the file at path to 0 bytes; a file already gone is fine.
void truncateFile(const std::string& path) {
  if (platform::pathKind(path.c_str()) != platform::PathKind::File) return;
  std::FILE* file = platform::openFile(path.c_str(), platform::Access::Write, platform::Form::Binary);
  if (file) std::fclose(file);
}

// Syncs the directory that holds path, for the names made and removed in it.
void syncDirectoryOf(const std::string& path) { platform::syncDirectory(directoryPrefix(path)); }

bool configured(const Site& site) { return site.outboundDir && !site.outboundDir->empty(); }

}  // namespace

std::string outboundBaseOf(const Site& site, const FidoAddress& node) {
  if (!configured(site)) return std::string();
  return outbound::nodeBase(platform::hostPath(site.outboundDir->c_str()), site.ownAddress.zone, node);
}

char flowFlavour(std::uint16_t attributes, std::uint16_t flags) {
  if (attributes & attr::Hold) return 'h';
  if (attributes & attr::Crash) return 'c';
  if (flags & flag::Dir) return 'd';
  return 'f';
}

namespace {

// Every file still to be sent in the caller's flow files of every flavour
// (mail bundles and packets aside), with its size, answered and logged as a
// message's file is.
void listHeld(const Site& site, Request& request, HeldTotals& totals) {
  const std::string base = outboundBaseOf(site, request.caller);
  if (base.empty()) return;
  platform::DirSearch lookup;
  for (const outbound::WaitingFile& waiting : outbound::waitingFiles(base, memoOf(request))) {
    if (!lookup.findFirst(waiting.line.path.c_str())) continue;
    const std::int64_t size = lookup.size();
    totals.bytes += size;
    ++totals.files;
    bothPrintf(request, text::kHeldFile, static_cast<long long>(size), lookup.name());
  }
}

using FlowFits = std::function<bool(const outbound::FlowLine& line)>;

// One edit per flavour of the node's flow files: the lines that fit go (into
// dropped, for the flavour), every other line stays byte for byte.
std::vector<outbound::FlowEdit> droppingEdits(const std::string& base, const FlowFits& fits,
                                              std::vector<std::vector<outbound::FlowLine>>& dropped) {
  std::vector<outbound::FlowEdit> edits;
  dropped.assign(sizeof outbound::kFlavours, {});
  for (char flavour : outbound::kFlavours) {
    const std::size_t index = edits.size();
    outbound::FlowEdit edit;
    edit.path = outbound::flowFileName(base, flavour);
    edit.decide = [fits, &dropped, index](const std::string& contents, std::string& next) {
      std::vector<TextLine> kept;
      dropped[index].clear();
      for (TextLine& raw : splitLines(contents)) {
        outbound::FlowLine line = outbound::parseFlowLine(raw.text);
        if (fits(line)) {
          dropped[index].push_back(std::move(line));
        } else {
          kept.push_back(std::move(raw));
        }
      }
      next = joinLines(kept);
      return !dropped[index].empty();
    };
    edits.push_back(std::move(edit));
  }
  return edits;
}

// The new lists are in place: what the mailer would have done with each
// dropped line's file after sending it is done now, unless another flow
// file still sends that very file (a tosser lists one copy for every node
// whose message attached it). A keep line leaves the file. A list that
// could not be rewritten is answered. The paths cancelled, in order.
std::vector<std::string> settleDropped(Request& request, const std::string& outboundDir,
                                       const std::vector<outbound::FlowEdit>& edits,
                                       std::vector<std::vector<outbound::FlowLine>>& dropped,
                                       CancelTotals& totals) {
  std::vector<std::string> cancelled;
  for (std::size_t i = 0; i < edits.size(); ++i) {
    if (edits[i].outcome == outbound::FlowEdit::Outcome::Failed) {
      answerPrintf(request, text::kInternalError);
      logPrintf(request, text::kLogCannotRewrite, edits[i].path.c_str());
      totals.answered = true;
      continue;
    }
    if (edits[i].outcome != outbound::FlowEdit::Outcome::Written) continue;
    for (outbound::FlowLine& line : dropped[i]) {
      const bool done =
          line.action == outbound::FlowAction::Delete || line.action == outbound::FlowAction::Truncate;
      if (done && !outbound::listedInOutbound(outboundDir, line.path)) {
        if (line.action == outbound::FlowAction::Delete) platform::removeFile(line.path.c_str());
        if (line.action == outbound::FlowAction::Truncate) truncateFile(line.path);
      }
      cancelled.push_back(std::move(line.path));
    }
  }
  return cancelled;
}

// The lines whose file name fits pattern are taken out of the caller's flow
// files, each rewritten whole under the node's busy flag; a delete or
// truncate line gets that done once the new list is in place. A node busy
// beyond the wait is left alone, and answered so.
void cancelHeld(const Site& site, Request& request, const char* pattern, CancelTotals& totals) {
  const std::string base = outboundBaseOf(site, request.caller);
  if (base.empty()) return;
  const FlowFits fits = [pattern](const outbound::FlowLine& line) {
    return outbound::isWaiting(line) && !outbound::isMailFile(line.path) &&
           matchWildcard(pattern, lastComponent(line.path.c_str()));
  };
  // A first look without the flag: a node with nothing to cancel is
  // neither locked nor told to wait.
  bool any = false;
  for (const outbound::WaitingFile& waiting : outbound::waitingFiles(base, memoOf(request)))
    any = any || fits(waiting.line);
  if (!any) {
    outbound::clearStaleBusy(base);
    return;
  }
  // Read again under the flag: the mailer may have sent lines meanwhile.
  std::vector<std::vector<outbound::FlowLine>> dropped;
  std::vector<outbound::FlowEdit> edits = droppingEdits(base, fits, dropped);
  if (!answerTaking(request, outbound::editFlowFiles(base, edits, kOutboundWaitMilliseconds, memoOf(request)),
                    base)) {
    totals.answered = true;
    return;
  }
  const std::vector<std::string> cancelled =
      settleDropped(request, platform::hostPath(site.outboundDir->c_str()), edits, dropped, totals);
  // The copies removed and the flag given back are made durable before
  // the lines are told.
  syncDirectoryOf(outbound::busyFileName(base));
  for (const std::string& path : cancelled) {
    bothPrintf(request, text::kCancelled, path.c_str());
    ++totals.cancelled;
  }
}

// One file's keep line, due to be appended to the caller's flow file with
// the request's others. The line names the file by its canonical form, so
// that a mailer working in another directory finds it.
bool listInOutbound(const Site& site, Request& request, const char* path, std::int64_t size) {
  ListedFile file;
  file.path = path;
  file.size = size;
  file.line = canonicalForm(path);
  const std::string base = outboundBaseOf(site, request.caller);
  if (!fitsFlowLine(file.line)) {
    file.listing = Listing::Unfit;
  } else if (!opensForReading(path, &file.error)) {
    // The mailer would fail to read it: it is never listed.
    file.listing = Listing::Unreadable;
  } else if (base.empty() || platform::pathKind(site.outboundDir->c_str()) != platform::PathKind::Directory) {
    // The outbound itself is the sysop's to make; only a point's or another
    // zone's directory below or beside it is made here.
    file.listing = Listing::NotListed;
  } else {
    file.flow =
        outbound::flowFileName(base, flowFlavour(request.words.attachAttributes, request.words.attachFlags));
  }
  stateOf(request).files.push_back(std::move(file));
  return true;
}

// The answer and log lines of a file handed to the outbound.
void tell(Request& request, const ListedFile& file) {
  const char* path = file.path.c_str();
  switch (file.listing) {
    case Listing::Due:
    case Listing::NotListed:
      answerNotDelivered(request);
      return;
    case Listing::Listed:
      answerDelivered(request, path, file.size);
      return;
    case Listing::Unfit:
      answerPrintf(request, text::kInternalError);
      logPrintf(request, text::kLogUnfitFlowLine, path);
      return;
    case Listing::Unreadable:
      answerUnreadable(request, path, file.error);
      return;
  }
}

// The due lines of the request go into their flow files together: each
// rewritten once under the node's busy flag, its directory synced once,
// and only then are the lines told, in the request's order. A node busy
// beyond the wait lists none of them.
void finishInOutbound(const Site& site, Request& request) {
  OutboundState& state = stateOf(request);
  std::vector<outbound::FlowEdit> edits;
  for (const ListedFile& file : state.files) {
    if (file.listing != Listing::Due) continue;
    bool known = false;
    for (const outbound::FlowEdit& edit : edits) known = known || edit.path == file.flow;
    if (known) continue;
    outbound::FlowEdit edit;
    edit.path = file.flow;
    const std::vector<ListedFile>* files = &state.files;
    edit.decide = [files, flow = file.flow](const std::string& contents, std::string& next) {
      next = contents;
      for (const ListedFile& f : *files) {
        if (f.listing == Listing::Due && f.flow == flow) next = outbound::withKeepLine(next, f.line);
      }
      return true;
    };
    edits.push_back(std::move(edit));
  }
  const std::string base = outboundBaseOf(site, request.caller);
  outbound::EditResult taken = outbound::EditResult::Done;
  if (!edits.empty()) {
    // A node found busy once in this request is not waited for again.
    taken = outbound::editFlowFiles(base, edits, state.busy ? 0 : kOutboundWaitMilliseconds, memoOf(request));
  }
  // Why, once a request, the node's lines were not listed: a mailer holds
  // the flag for the whole of a session with the node, the session in
  // which its request processor runs.
  bool busyToTell = !state.busy && taken == outbound::EditResult::Busy;
  state.busy = state.busy || taken == outbound::EditResult::Busy;
  for (ListedFile& file : state.files) {
    const bool due = file.listing == Listing::Due;
    if (due) {
      bool written = false;
      for (const outbound::FlowEdit& edit : edits)
        written = written || (edit.path == file.flow && edit.outcome == outbound::FlowEdit::Outcome::Written);
      file.listing = taken == outbound::EditResult::Done && written ? Listing::Listed : Listing::NotListed;
    }
    tell(request, file);
    if (due && busyToTell) {
      logPrintf(request, text::kLogBusyFlagHeld, outbound::busyFileName(base).c_str());
      busyToTell = false;
    }
  }
  state.files.clear();
}

// What a flow file can list: a line may hold blanks, so a name with blanks
// is listed, and counted, as any other.
bool listsInOutbound(const Site&, const char* path) {
  return fitsFlowLine(canonicalForm(path)) && opensForReading(path);
}

// The files that the caller's flow files still send, of every flavour.
void waitingHeld(const Site& site, Request& request, std::vector<std::string>& paths) {
  const std::string base = outboundBaseOf(site, request.caller);
  if (base.empty()) return;
  for (const outbound::WaitingFile& waiting : outbound::waitingFiles(base, memoOf(request)))
    paths.push_back(waiting.line.path);
}

}  // namespace

extern const Store kOutboundStore;
const Store kOutboundStore{"Outbound",      configured, nullptr,    listInOutbound, finishInOutbound,
                           listsInOutbound, listHeld,   cancelHeld, waitingHeld};

namespace {

OutboundState& stateOf(Request& request) { return storeState<OutboundState>(request, kOutboundStore); }

}  // namespace
