#include "manager/outbound_files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "core/ascii.h"
#include "platform/platform.h"

namespace outbound {

namespace {

// Makes the directories that lead to path, from the first missing one on.
bool makeParents(const std::string& path) {
  const std::string dir = withoutTrailingSeparators(directoryPrefix(path));
  if (dir.empty() || platform::pathKind(dir.c_str()) == platform::PathKind::Directory) return true;
  return makeParents(dir) && platform::makeDirectory(dir.c_str());
}

// What this process's busy flag holds: its process id and a line feed.
std::string ownFlagText() { return busyFlagText(platform::processId()); }

// Moves a stale flag aside and removes it, unless what was moved is no
// longer stale: another run took the flag over first and put its own in
// place, which goes back (linked, so that a flag made meanwhile is never
// replaced).
void takeOver(const std::string& path) {
  const std::string aside = platform::tempName(directoryPrefix(path));
  if (!platform::replaceFile(path.c_str(), aside.c_str())) return;
  if (!isStaleBusy(aside)) platform::linkNew(aside.c_str(), path.c_str());
  platform::removeFile(aside.c_str());
}

}  // namespace

bool isStaleBusy(const std::string& flagPath) {
  std::string text;
  if (!readFlowFile(flagPath, text)) return false;
  const std::int64_t changed = platform::modifiedTime(flagPath.c_str());
  if (changed < 0 || platform::calendarTime() - changed < kStaleBusySeconds) return false;
  if (isBlankFlag(text)) return true;
  unsigned long pid = 0;
  return busyFlagProcessId(text, pid) && !platform::processMayHold(pid, changed);
}

namespace {

// How often a create that failed on a name that is gone right after is
// tried again before it counts as a failure.
constexpr int kCreateRetries = 3;

}  // namespace

BusyResult takeBusy(const std::string& base) {
  if (base.empty()) return BusyResult::Failed;
  const std::string path = busyFileName(base);
  if (!makeParents(path)) return BusyResult::Failed;
  std::FILE* flag = platform::openFile(path.c_str(), platform::Access::CreateNew, platform::Form::Binary);
  if (!flag && platform::lastOpenError() == EEXIST && isStaleBusy(path)) {
    takeOver(path);
    flag = platform::openFile(path.c_str(), platform::Access::CreateNew, platform::Form::Binary);
  }
  // Windows refuses a create over a name whose delete is still under way
  // (the holder letting go) with an access error, and the name is gone a
  // moment later: that is a flag given back, so the create is tried again.
  for (int retry = 0; !flag && retry < kCreateRetries && platform::lastOpenError() != EEXIST &&
                      platform::pathKind(path.c_str()) == platform::PathKind::Missing;
       ++retry) {
    flag = platform::openFile(path.c_str(), platform::Access::CreateNew, platform::Form::Binary);
  }
  if (!flag) {
    // The holder may let go between the failed create and a look at the
    // name: a flag that existed at the create means busy, not a failure.
    if (platform::lastOpenError() == EEXIST) return BusyResult::Busy;
    return platform::pathKind(path.c_str()) == platform::PathKind::Missing ? BusyResult::Failed : BusyResult::Busy;
  }
  const bool written = std::fputs(ownFlagText().c_str(), flag) >= 0;
  if (std::fclose(flag) != 0 || !written) {
    platform::removeFile(path.c_str());
    return BusyResult::Failed;
  }
  return BusyResult::Taken;
}

BusyResult takeBusyWaiting(const std::string& base, int waitMilliseconds) {
  constexpr int kStepMilliseconds = 100;
  for (int waited = 0;; waited += kStepMilliseconds) {
    const BusyResult result = takeBusy(base);
    if (result != BusyResult::Busy || waited >= waitMilliseconds) return result;
    std::this_thread::sleep_for(std::chrono::milliseconds(kStepMilliseconds));
  }
}

namespace {

bool flagIsOurs(const std::string& flagPath) {
  std::string flag;
  return readFlowFile(flagPath, flag) && flag == ownFlagText();
}

}  // namespace

void clearStaleBusy(const std::string& base) {
  if (!base.empty() && isStaleBusy(busyFileName(base)) && takeBusy(base) == BusyResult::Taken) releaseBusy(base);
}

void releaseBusy(const std::string& base) {
  if (base.empty()) return;
  // Only a flag that is still ours goes: a mailer that took ours for a
  // stale one and made its own holds the node now.
  const std::string path = busyFileName(base);
  if (flagIsOurs(path)) platform::removeFile(path.c_str());
}

bool readFlowFile(const std::string& path, std::string& contents, bool* missing) {
  contents.clear();
  if (missing) *missing = false;
  std::FILE* flow = platform::openRegularFile(path.c_str(), platform::Access::Read, platform::Form::Binary);
  if (!flow) {
    if (missing) *missing = platform::pathKind(path.c_str()) == platform::PathKind::Missing;
    return false;
  }
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, flow)) > 0) contents.append(buffer, got);
  const bool ok = !std::ferror(flow);
  std::fclose(flow);
  return ok;
}

ReplaceResult replaceFlowFile(const std::string& path, const std::string& contents) {
  bool waiting = false;
  for (const TextLine& line : splitLines(contents)) waiting = waiting || isWaiting(parseFlowLine(line.text));
  const std::string dir = directoryPrefix(path);
  // The new name (or the name gone) is made durable before the caller
  // answers for it, as a message's is.
  if (!waiting) {
    return platform::removeFile(path.c_str()) && platform::syncDirectory(dir) ? ReplaceResult::Removed
                                                                              : ReplaceResult::Failed;
  }

  std::string placed = path;
  return platform::putWholeFile(placed, contents) == platform::PutResult::Placed ? ReplaceResult::Written
                                                                                 : ReplaceResult::Failed;
}

namespace {

// How often a flow file is read and decided again before it is given up,
// and how long a run waits for the flag again, or for a tosser that has it
// to be done.
constexpr int kEditAttempts = 4;
constexpr int kAgainMilliseconds = 1000;
constexpr int kStepMilliseconds = 20;

bool anyWaiting(const std::string& contents) {
  for (const TextLine& line : splitLines(contents)) {
    if (isWaiting(parseFlowLine(line.text))) return true;
  }
  return false;
}

// Everything from offset to the end of an open file.
bool readFrom(platform::UpdateFile& file, std::int64_t offset, std::string& out) {
  out.clear();
  char buffer[4096];
  for (;;) {
    const std::size_t got = file.readAt(offset, buffer, sizeof buffer);
    if (got == 0) return true;
    out.append(buffer, got);
    offset += static_cast<std::int64_t>(got);
  }
}

// A flow file as read for an edit, kept open: whether it is still the
// file read, and what another writer appended to it, can be learned later.
struct OpenFlow {
  platform::UpdateFile file;
  bool missing = false;
  std::string contents;

  // False when the file exists and cannot be read.
  bool read(const std::string& path) {
    contents.clear();
    missing = false;
    if (!file.open(path.c_str(), false)) {
      missing = platform::pathKind(path.c_str()) == platform::PathKind::Missing;
      return missing;
    }
    return file.isRegular() && readFrom(file, 0, contents);
  }

  // True while path is the very file read, holding what was read.
  bool unchanged(const std::string& path) {
    if (missing) return platform::pathKind(path.c_str()) == platform::PathKind::Missing;
    std::string now;
    return file.stillNamed(path.c_str()) && readFrom(file, 0, now) && now == contents;
  }
};

enum class Put { Done, Changed, Failed };

// next in place of the flow file read as flow, only while the flag is ours
// and the file unchanged: written whole under a hidden name, flushed, then
// renamed over it (or linked, where there was no file, so that one made
// meanwhile is never replaced); with nothing left to send the file is
// removed instead. The directory is synced once the flag is given back
// (syncEdited), so that Done survives a power loss.
Put putChecked(const std::string& flagPath, const std::string& path, OpenFlow& flow, const std::string& next) {
  // Still ours and unchanged, checked once the new file is on disk, just
  // before it is put in place.
  const auto stillOurs = [&flagPath, &path, &flow] {
    if (!flagIsOurs(flagPath) || !flow.unchanged(path)) return false;
    // Where an open file cannot be replaced, nothing can be read back from
    // the old one afterwards either.
    if (!platform::kReplacesOpenFiles) flow.file.close();
    return true;
  };
  if (!anyWaiting(next)) {
    if (!stillOurs()) return Put::Changed;
    if (flow.missing) return Put::Done;
    return platform::removeFile(path.c_str()) ? Put::Done : Put::Failed;
  }
  platform::PutOptions put;
  put.placing = flow.missing ? platform::Placing::NoReplace : platform::Placing::Replace;
  put.syncDirectory = false;
  put.stillWanted = stillOurs;
  std::string placed = path;
  switch (platform::putWholeFile(placed, next, put)) {
    case platform::PutResult::Placed:
      return Put::Done;
    case platform::PutResult::Taken:
    case platform::PutResult::Withdrawn:
      return Put::Changed;
    case platform::PutResult::Failed:
      break;
  }
  return Put::Failed;
}

// contents, then the bytes another writer appended, on a line of their own.
std::string withAppended(const std::string& contents, const std::string& appended) {
  std::string out = contents;
  if (!out.empty() && out.back() != '\n') out += textLineEnd(hostPathStyle());
  return out + appended;
}

// Waits while someone holds the flag without saying who (a tosser's empty
// flag), for at most milliseconds.
void waitWhileUnnamed(const std::string& flagPath, int milliseconds) {
  for (int waited = 0; waited < milliseconds; waited += kStepMilliseconds) {
    std::string text;
    if (!readFlowFile(flagPath, text) || !isBlankFlag(text)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(kStepMilliseconds));
  }
}

// Removes the temporaries that killed runs left in the directory of path,
// once per directory and memo (without one, every time).
void sweepTemporaries(const std::string& path, FlowMemo* memo) {
  const std::string dir = directoryPrefix(path);
  if (memo) {
    for (const std::string& done : memo->swept) {
      if (done == dir) return;
    }
    memo->swept.push_back(dir);
  }
  for (const std::string& name : platform::staleTemporaries(dir, platform::kStaleTempSeconds))
    platform::removeFile((dir + name).c_str());
}

}  // namespace

namespace {

// One editFlowFiles call over its attempts: which edits are settled, and
// what another writer appended to a file after it was read and replaced,
// still to be added to the file now in place; and of the current attempt,
// each file as read, whether it was replaced, and what was put in place
// where there was no file (a tosser that found none a moment before
// creates the file truncating it).
struct EditRun {
  explicit EditRun(std::vector<FlowEdit>& edits)
      : edits(edits), settled(edits.size(), false), appended(edits.size()) {}

  void beginAttempt() {
    opened = std::vector<OpenFlow>(edits.size());
    replaced.assign(edits.size(), false);
    created.assign(edits.size(), std::string());
  }
  // The files read in the attempt are closed before the flag is taken again.
  void endAttempt() { opened.clear(); }

  std::vector<FlowEdit>& edits;
  std::vector<bool> settled;
  std::vector<std::string> appended;
  std::vector<OpenFlow> opened;
  std::vector<bool> replaced;
  std::vector<std::string> created;
};

// Reads, decides and puts in place edit i, under the flag; true when the
// file or the flag changed meanwhile, so that every edit is read and
// decided again under the flag taken anew.
bool editOne(const std::string& flagPath, EditRun& run, std::size_t i, FlowMemo* memo) {
  using Outcome = FlowEdit::Outcome;
  FlowEdit& edit = run.edits[i];
  OpenFlow& flow = run.opened[i];
  if (!flow.read(edit.path)) {
    if (!run.settled[i]) edit.outcome = Outcome::Unreadable;
    run.settled[i] = true;
    return false;
  }
  std::string next;
  if (!run.appended[i].empty()) {
    next = withAppended(flow.contents, run.appended[i]);
  } else if (!edit.decide(flow.contents, next)) {
    edit.outcome = Outcome::Untouched;
    run.settled[i] = true;
    return false;
  }
  switch (putChecked(flagPath, edit.path, flow, next)) {
    case Put::Changed:
      return true;
    case Put::Failed:
      if (!run.settled[i]) edit.outcome = Outcome::Failed;
      run.settled[i] = true;
      run.appended[i].clear();
      return false;
    case Put::Done:
      if (memo) memo->note(edit.path, anyWaiting(next) ? next : std::string());
      if (!run.settled[i]) edit.outcome = Outcome::Written;
      run.settled[i] = true;
      run.appended[i].clear();
      run.replaced[i] = !flow.missing;
      if (flow.missing && anyWaiting(next)) run.created[i] = next;
      return false;
  }
  return false;
}

// After the flag was taken from us, once its taker is done: what it
// appended to a file that was replaced since is to be added, and a file
// made here that it created afresh over is to be decided again on what it
// holds now. True when either asks for another pass.
bool catchUpAfterTaker(const std::string& flagPath, EditRun& run) {
  waitWhileUnnamed(flagPath, kAgainMilliseconds);
  bool again = false;
  for (std::size_t i = 0; i < run.edits.size(); ++i) {
    std::string tail;
    const std::int64_t read = static_cast<std::int64_t>(run.opened[i].contents.size());
    if (!run.replaced[i] || !readFrom(run.opened[i].file, read, tail) || tail.empty()) continue;
    run.appended[i] += tail;
    again = true;
  }
  for (std::size_t i = 0; i < run.edits.size(); ++i) {
    std::string now;
    const std::string& made = run.created[i];
    if (made.empty() || !readFlowFile(run.edits[i].path, now) || now.compare(0, made.size(), made) == 0) continue;
    run.settled[i] = false;
    again = true;
  }
  return again;
}

// Once the flag is given back: one sync of each directory that the edits
// and the flag changed makes the new lists and the flag's going durable
// together. An edit whose directory cannot be synced is Failed (its file is
// in place, but may not survive a power loss).
EditResult syncEdited(const std::string& flagPath, std::vector<FlowEdit>& edits) {
  std::vector<std::string> dirs{directoryPrefix(flagPath)};
  for (const FlowEdit& edit : edits) {
    const std::string dir = directoryPrefix(edit.path);
    if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
  }
  for (const std::string& dir : dirs) {
    if (platform::syncDirectory(dir)) continue;
    for (FlowEdit& edit : edits) {
      if (edit.outcome == FlowEdit::Outcome::Written && directoryPrefix(edit.path) == dir)
        edit.outcome = FlowEdit::Outcome::Failed;
    }
  }
  return EditResult::Done;
}

}  // namespace

EditResult editFlowFiles(const std::string& base, std::vector<FlowEdit>& edits, int waitMilliseconds,
                         FlowMemo* memo) {
  const std::string flagPath = busyFileName(base);
  EditRun run(edits);
  for (int attempt = 0; attempt < kEditAttempts; ++attempt) {
    const BusyResult taken =
        takeBusyWaiting(base, attempt == 0 ? waitMilliseconds : std::max(waitMilliseconds, kAgainMilliseconds));
    if (taken != BusyResult::Taken) {
      if (attempt == 0) return taken == BusyResult::Busy ? EditResult::Busy : EditResult::Failed;
      break;
    }
    if (attempt == 0) {
      for (const FlowEdit& edit : edits) sweepTemporaries(edit.path, memo);
    }
    run.beginAttempt();
    bool again = false;
    for (std::size_t i = 0; i < edits.size() && !again; ++i) {
      if (run.settled[i] && run.appended[i].empty()) continue;
      again = editOne(flagPath, run, i, memo);
    }
    if (flagIsOurs(flagPath)) {
      // Nobody took the flag meanwhile, so nobody wrote to a file before it
      // was replaced.
      platform::removeFile(flagPath.c_str());
      if (!again) return syncEdited(flagPath, edits);
      run.endAttempt();
      continue;
    }
    // The flag was taken from us: whoever did may have written to a file
    // that was replaced or made since.
    again = catchUpAfterTaker(flagPath, run) || again;
    if (!again) return syncEdited(flagPath, edits);
    run.endAttempt();
  }
  // Out of attempts: what is not settled stays as it was.
  for (std::size_t i = 0; i < edits.size(); ++i) {
    if (!run.settled[i] || !run.appended[i].empty()) edits[i].outcome = FlowEdit::Outcome::Failed;
  }
  return syncEdited(flagPath, edits);
}

namespace {

bool flowFileNamed(const char* name) {
  const std::size_t n = std::strlen(name);
  if (n < 5 || name[n - 4] != '.') return false;
  const char f = asciiLower(name[n - 3]);
  return (f == 'c' || f == 'd' || f == 'f' || f == 'h' || f == 'i') && asciiLower(name[n - 2]) == 'l' &&
         asciiLower(name[n - 1]) == 'o';
}

// Whether a flow file in the directory at prefix has a waiting line for path.
bool listedInDirectory(const std::string& prefix, const std::string& path, const std::string& full) {
  platform::DirSearch search;
  std::string contents;
  for (bool found = search.findFirst((prefix + "*.?lo").c_str(), false); found; found = search.findNext()) {
    if (!flowFileNamed(search.name()) || !readFlowFile(prefix + search.name(), contents)) continue;
    for (const TextLine& raw : splitLines(contents)) {
      const FlowLine line = parseFlowLine(raw.text);
      if (!isWaiting(line)) continue;
      if (line.path == path) return true;
      // The same file by another spelling: only a line for a file of that
      // name is worth resolving.
      if (equalsNoCase(lastComponent(line.path.c_str()), lastComponent(path.c_str())) &&
          platform::fullPath(line.path.c_str()) == full)
        return true;
    }
  }
  return false;
}

}  // namespace

std::vector<std::string> outboundDirectories(const std::string& outboundDir) {
  std::vector<std::string> dirs;
  if (outboundDir.empty()) return dirs;
  const std::string own = withoutTrailingSeparators(outboundDir);
  // The zones' directories: this one, and those beside it named after it
  // with a dot and three hex digits.
  std::vector<std::string> zones{dirPrefix(own.c_str())};
  const std::string parent = directoryPrefix(own);
  const std::string ownName = own.substr(parent.size());
  for (const std::string& name : platform::subdirectories(parent)) {
    if (name.size() == ownName.size() + 4 &&
        equalsNoCase(name.substr(0, ownName.size() + 1).c_str(), (ownName + ".").c_str()))
      zones.push_back(dirPrefix((parent + name).c_str()));
  }
  for (const std::string& zone : zones) {
    dirs.push_back(zone);
    for (const std::string& name : platform::subdirectories(zone)) {
      if (name.size() > 4 && equalsNoCase(name.c_str() + name.size() - 4, ".pnt"))
        dirs.push_back(dirPrefix((zone + name).c_str()));
    }
  }
  return dirs;
}

bool listedInOutbound(const std::string& outboundDir, const std::string& path) {
  const std::string full = platform::fullPath(path.c_str());
  for (const std::string& dir : outboundDirectories(outboundDir)) {
    if (listedInDirectory(dir, path, full)) return true;
  }
  return false;
}

std::string* FlowMemo::find(const std::string& path) {
  for (auto& file : files) {
    if (file.first == path) return &file.second;
  }
  return nullptr;
}

void FlowMemo::note(const std::string& path, const std::string& contents) {
  if (!remember) return;
  if (std::string* known = find(path)) {
    *known = contents;
  } else {
    files.emplace_back(path, contents);
  }
}

std::vector<WaitingFile> waitingFiles(const std::string& base, FlowMemo* memo) {
  std::vector<WaitingFile> files;
  if (base.empty()) return files;
  std::string contents;
  for (char flavour : kFlavours) {
    const std::string flow = flowFileName(base, flavour);
    if (const std::string* known = memo && memo->remember ? memo->find(flow) : nullptr) {
      contents = *known;
    } else {
      // A file that cannot be read lists nothing, now and later.
      if (!readFlowFile(flow, contents)) contents.clear();
      if (memo) memo->note(flow, contents);
    }
    for (const TextLine& raw : splitLines(contents)) {
      FlowLine line = parseFlowLine(raw.text);
      if (isWaiting(line) && !isMailFile(line.path)) files.push_back(WaitingFile{flavour, flow, std::move(line)});
    }
  }
  return files;
}

}  // namespace outbound
