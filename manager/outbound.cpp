#include "manager/outbound.h"

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "core/ascii.h"
#include "platform/platform.h"

namespace outbound {

namespace {

// Outside the Windows style a backslash is an ordinary character of a name, so it must not count
// as a separator there.
bool isSeparator(char c, PathStyle style) { return c == '/' || (style == PathStyle::Windows && c == '\\'); }

char separatorOf(PathStyle style) { return style == PathStyle::Windows ? '\\' : '/'; }

// Four or eight lower-case hex digits of a 16-bit number.
std::string hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*x", digits, value);
  return text;
}

}  // namespace

std::string nodeBase(const std::string& outbound, int ownZone, const FidoAddress& address, PathStyle style) {
  if (outbound.empty() || address.zone < 0 || address.net < 0 || address.node < 0 || address.point < 0) {
    return std::string();
  }
  std::string dir = outbound;
  // "/srv/out/" and "/srv/out" name one directory; the zone goes behind
  // its name, not behind the separator.
  while (dir.size() > 1 && isSeparator(dir.back(), style)) dir.pop_back();
  // The width is a minimum: zone 1 gives ".001", while zone 4096 gives ".1000". Negative parts
  // were refused above, so the casts keep their values.
  if (address.zone != ownZone) dir += "." + hex(static_cast<unsigned>(address.zone), 3);
  const char sep = separatorOf(style);
  std::string base = dir + sep + hex(static_cast<unsigned>(address.net), 4) +
                     hex(static_cast<unsigned>(address.node), 4);
  if (address.point != 0) base += ".pnt" + std::string(1, sep) + "0000" + hex(static_cast<unsigned>(address.point), 4);
  return base;
}

std::string flowFileName(const std::string& base, char flavour) {
  return base + '.' + (flavour == 'f' ? std::string("f") : std::string(1, flavour)) + "lo";
}

std::string busyFileName(const std::string& base) { return base + ".bsy"; }

FlowLine parseFlowLine(const std::string& line) {
  // Blanks are cut before the action character is looked at: "^a.zip" with two blanks behind it
  // has size 8 and end 6, and the path is the 5 characters from index 1.
  std::size_t end = line.size();
  while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
  FlowLine parsed;
  if (end == 0) return parsed;
  // A lone "^" has end 1 and start 1, which gives an empty path; isWaiting then turns the line
  // down although its action is Delete.
  std::size_t start = 1;
  switch (line[0]) {
    case '~':
    case '!':
      parsed.action = FlowAction::Skip;
      break;
    case '^':
    case '-':
      parsed.action = FlowAction::Delete;
      break;
    case '#':
      parsed.action = FlowAction::Truncate;
      break;
    case ' ':
    case '\t':
      parsed.action = FlowAction::Keep;
      break;
    default:
      parsed.action = FlowAction::Keep;
      start = 0;
      break;
  }
  parsed.path = line.substr(start, end - start);
  return parsed;
}

std::vector<RawLine> splitLines(const std::string& contents) {
  std::vector<RawLine> lines;
  std::size_t pos = 0;
  while (pos < contents.size()) {
    // "a\r\nb" becomes {"a", "\r\n"} and {"b", ""}. A final LF adds no empty line after it,
    // because pos has then reached the size; joinLines therefore gives back the same bytes.
    const std::size_t lf = contents.find('\n', pos);
    RawLine line;
    if (lf == std::string::npos) {
      line.text = contents.substr(pos);
      pos = contents.size();
    } else {
      std::size_t textEnd = lf;
      if (textEnd > pos && contents[textEnd - 1] == '\r') --textEnd;
      line.text = contents.substr(pos, textEnd - pos);
      line.end = contents.substr(textEnd, lf + 1 - textEnd);
      pos = lf + 1;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string joinLines(const std::vector<RawLine>& lines) {
  std::string out;
  for (const RawLine& line : lines) out += line.text + line.end;
  return out;
}

bool isWaiting(const FlowLine& line) { return line.action != FlowAction::Skip && !line.path.empty(); }

bool isMailFile(const std::string& path) {
  std::size_t nameStart = path.find_last_of("/\\:");
  nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
  const std::size_t dot = path.rfind('.');
  // A dot before nameStart belongs to a directory, as in "139c0001.pnt/readme". The size test
  // demands exactly three characters after the dot, which keeps the three reads below inside the
  // string.
  if (dot == std::string::npos || dot < nameStart || path.size() - dot != 4) return false;
  const char e0 = asciiLower(path[dot + 1]);
  const char e1 = asciiLower(path[dot + 2]);
  const char e2 = asciiLower(path[dot + 3]);
  if (e0 == 'p' && e1 == 'k' && e2 == 't') return true;
  if (e1 == 'u' && e2 == 't') return true;
  static const char* const kWeekdays[] = {"mo", "tu", "we", "th", "fr", "sa", "su"};
  for (const char* day : kWeekdays) {
    // The third character is free, so "x.sum" matches "su" just as "x.su0" does.
    if (e0 == day[0] && e1 == day[1]) return true;
  }
  return false;
}

namespace {

// "/srv/out/139c0001.pnt/00000007" => "/srv/out/139c0001.pnt/".
std::string directoryPrefix(const std::string& path) {
  const std::size_t sep = path.find_last_of(platform::kWindowsHost ? "/\\" : "/");
  return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}

// Makes the directories that lead to path, from the first missing one on.
bool makeParents(const std::string& path) {
  // The trailing separators have to go before the recursion: directoryPrefix("/a/b/") is "/a/b/"
  // again, so the path would never get shorter.
  std::string dir = directoryPrefix(path);
  while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  if (dir.empty() || platform::pathKind(dir.c_str()) == platform::PathKind::Directory) return true;
  return makeParents(dir) && platform::makeDirectory(dir.c_str());
}

const char* hostLineEnd() { return platform::kWindowsHost ? "\r\n" : "\n"; }

// What this process's busy flag holds: its process id and a line feed.
std::string ownFlagText() { return std::to_string(platform::processId()) + "\n"; }

}  // namespace

namespace {

// "4711\n" => 4711; false for anything but digits (a line end and blanks
// around them allowed).
bool flagProcessId(const std::string& text, unsigned long& pid) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == '\n' || text[end - 1] == '\r' || text[end - 1] == ' ' ||
                         text[end - 1] == '\t'))
    --end;
  if (begin == end || end - begin > 10) return false;
  pid = 0;
  for (std::size_t i = begin; i < end; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    pid = pid * 10 + static_cast<unsigned long>(text[i] - '0');
  }
  return true;
}

bool isBlankText(const std::string& text) {
  for (char c : text) {
    if (c != '\n' && c != '\r' && c != ' ' && c != '\t') return false;
  }
  return true;
}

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
  if (isBlankText(text)) return true;
  unsigned long pid = 0;
  return flagProcessId(text, pid) && !platform::processMayHold(pid, changed);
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
  // Only Busy is tried again; Failed returns at once. A wait of 200 allows three tries with two
  // sleeps between them, and a wait of 0 a single try.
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
  for (const RawLine& line : splitLines(contents)) waiting = waiting || isWaiting(parseFlowLine(line.text));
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

// The flow files as read or written last, for rememberFlowFiles: path and
// contents, a file that is missing or cannot be read as an empty one.
struct Remembered {
  bool on = false;
  std::vector<std::pair<std::string, std::string>> files;

  std::string* find(const std::string& path) {
    for (auto& file : files) {
      if (file.first == path) return &file.second;
    }
    return nullptr;
  }
  void note(const std::string& path, const std::string& contents) {
    if (!on) return;
    if (std::string* known = find(path)) {
      *known = contents;
    } else {
      files.emplace_back(path, contents);
    }
  }
};
Remembered remembered;

// How often a flow file is read and decided again before it is given up,
// and how long a run waits for the flag again, or for a tosser that has it
// to be done.
constexpr int kEditAttempts = 4;
constexpr int kAgainMilliseconds = 1000;
constexpr int kStepMilliseconds = 20;

bool anyWaiting(const std::string& contents) {
  for (const RawLine& line : splitLines(contents)) {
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
// removed instead. The directory is synced, so that Done survives a power
// loss.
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
    return platform::removeFile(path.c_str()) && platform::syncDirectory(directoryPrefix(path)) ? Put::Done
                                                                                                 : Put::Failed;
  }
  platform::PutOptions put;
  put.placing = flow.missing ? platform::Placing::NoReplace : platform::Placing::Replace;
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
  if (!out.empty() && out.back() != '\n') out += hostLineEnd();
  return out + appended;
}

// Waits while someone holds the flag without saying who (a tosser's empty
// flag), for at most milliseconds.
void waitWhileUnnamed(const std::string& flagPath, int milliseconds) {
  for (int waited = 0; waited < milliseconds; waited += kStepMilliseconds) {
    std::string text;
    if (!readFlowFile(flagPath, text) || !isBlankText(text)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(kStepMilliseconds));
  }
}

// Removes the temporaries that killed runs left in the directory of path,
// once per directory and run.
void sweepTemporaries(const std::string& path) {
  static std::vector<std::string> swept;
  const std::string dir = directoryPrefix(path);
  for (const std::string& done : swept) {
    if (done == dir) return;
  }
  swept.push_back(dir);
  for (const std::string& name : platform::staleTemporaries(dir, platform::kStaleTempSeconds))
    platform::removeFile((dir + name).c_str());
}

}  // namespace

EditResult editFlowFiles(const std::string& base, std::vector<FlowEdit>& edits, int waitMilliseconds) {
  using Outcome = FlowEdit::Outcome;
  const std::string flagPath = busyFileName(base);
  std::vector<bool> settled(edits.size(), false);
  // What another writer appended to a file after it was read and replaced,
  // still to be added to the file now in place.
  std::vector<std::string> appended(edits.size());
  for (int attempt = 0; attempt < kEditAttempts; ++attempt) {
    const BusyResult taken =
        takeBusyWaiting(base, attempt == 0 ? waitMilliseconds : std::max(waitMilliseconds, kAgainMilliseconds));
    if (taken != BusyResult::Taken) {
      if (attempt == 0) return taken == BusyResult::Busy ? EditResult::Busy : EditResult::Failed;
      break;
    }
    if (attempt == 0) {
      for (const FlowEdit& edit : edits) sweepTemporaries(edit.path);
    }
    std::vector<OpenFlow> opened(edits.size());
    std::vector<bool> replaced(edits.size(), false);
    // What was put in place where there was no file: a tosser that found
    // none a moment before creates the file truncating it.
    std::vector<std::string> created(edits.size());
    bool again = false;
    for (std::size_t i = 0; i < edits.size() && !again; ++i) {
      if (settled[i] && appended[i].empty()) continue;
      FlowEdit& edit = edits[i];
      OpenFlow& flow = opened[i];
      if (!flow.read(edit.path)) {
        if (!settled[i]) edit.outcome = Outcome::Unreadable;
        settled[i] = true;
        continue;
      }
      std::string next;
      if (!appended[i].empty()) {
        next = withAppended(flow.contents, appended[i]);
      } else if (!edit.decide(flow.contents, next)) {
        edit.outcome = Outcome::Untouched;
        settled[i] = true;
        continue;
      }
      switch (putChecked(flagPath, edit.path, flow, next)) {
        case Put::Changed:
          // Read and decided again, with the rest, under the flag taken anew.
          again = true;
          break;
        case Put::Failed:
          if (!settled[i]) edit.outcome = Outcome::Failed;
          settled[i] = true;
          appended[i].clear();
          break;
        case Put::Done:
          remembered.note(edit.path, anyWaiting(next) ? next : std::string());
          if (!settled[i]) edit.outcome = Outcome::Written;
          settled[i] = true;
          appended[i].clear();
          replaced[i] = !flow.missing;
          if (flow.missing && anyWaiting(next)) created[i] = next;
          break;
      }
    }
    if (flagIsOurs(flagPath)) {
      // Nobody took the flag meanwhile, so nobody wrote to a file before it
      // was replaced.
      platform::removeFile(flagPath.c_str());
      if (!again) return EditResult::Done;
      continue;
    }
    // The flag was taken from us: whoever did may have appended to a file
    // that was replaced since. Once it is done, what it appended is added.
    waitWhileUnnamed(flagPath, kAgainMilliseconds);
    for (std::size_t i = 0; i < edits.size(); ++i) {
      std::string tail;
      if (!replaced[i] || !readFrom(opened[i].file, static_cast<std::int64_t>(opened[i].contents.size()), tail) ||
          tail.empty())
        continue;
      appended[i] += tail;
      again = true;
    }
    for (std::size_t i = 0; i < edits.size(); ++i) {
      std::string now;
      if (created[i].empty() || !readFlowFile(edits[i].path, now) || now.compare(0, created[i].size(), created[i]) == 0)
        continue;
      // The tosser made the file afresh over the one made here: decided
      // again on what it holds now.
      settled[i] = false;
      again = true;
    }
    if (!again) return EditResult::Done;
  }
  // Out of attempts: what is not settled stays as it was.
  for (std::size_t i = 0; i < edits.size(); ++i) {
    if (!settled[i]) edits[i].outcome = Outcome::Failed;
    if (!appended[i].empty()) edits[i].outcome = Outcome::Failed;
  }
  return EditResult::Done;
}

namespace {

// "/srv/out" => "/srv/out/" (a trailing separator kept, not doubled).
std::string asPrefix(const std::string& dir) {
  if (dir.empty()) return dir;
  const char last = dir.back();
  return last == '/' || (platform::kWindowsHost && last == '\\') ? dir : dir + platform::kDirSeparator;
}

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
  for (bool found = search.findFirst((prefix + "*.?lo").c_str(), false);
       found; found = search.findNext()) {
    if (!flowFileNamed(search.name()) || !readFlowFile(prefix + search.name(), contents)) continue;
    for (const RawLine& raw : splitLines(contents)) {
      const FlowLine line = parseFlowLine(raw.text);
      if (!isWaiting(line)) continue;
      if (line.path == path) return true;
      // The same file by another spelling: only a line for a file of that
      // name is worth resolving.
      const std::size_t a = line.path.find_last_of("/\\:");
      const std::size_t b = path.find_last_of("/\\:");
      const char* lineName = line.path.c_str() + (a == std::string::npos ? 0 : a + 1);
      const char* pathName = path.c_str() + (b == std::string::npos ? 0 : b + 1);
      if (equalsNoCase(lineName, pathName) && platform::fullPath(line.path.c_str()) == full) return true;
    }
  }
  return false;
}

}  // namespace

std::vector<std::string> outboundDirectories(const std::string& outboundDir) {
  std::vector<std::string> dirs;
  if (outboundDir.empty()) return dirs;
  std::string own = outboundDir;
  while (own.size() > 1 && (own.back() == '/' || (platform::kWindowsHost && own.back() == '\\'))) own.pop_back();
  // The zones' directories: this one, and those beside it named after it
  // with a dot and three hex digits.
  std::vector<std::string> zones{asPrefix(own)};
  const std::string parent = directoryPrefix(own);
  const std::string ownName = own.substr(parent.size());
  for (const std::string& name : platform::subdirectories(parent)) {
    if (name.size() == ownName.size() + 4 && equalsNoCase(name.substr(0, ownName.size() + 1).c_str(), (ownName + ".").c_str()))
      zones.push_back(asPrefix(parent + name));
  }
  for (const std::string& zone : zones) {
    dirs.push_back(zone);
    for (const std::string& name : platform::subdirectories(zone)) {
      if (name.size() > 4 && equalsNoCase(name.c_str() + name.size() - 4, ".pnt")) dirs.push_back(asPrefix(zone + name));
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

void rememberFlowFiles() { remembered.on = true; }

std::vector<WaitingFile> waitingFiles(const std::string& base) {
  std::vector<WaitingFile> files;
  if (base.empty()) return files;
  std::string contents;
  for (char flavour : kFlavours) {
    const std::string flow = flowFileName(base, flavour);
    if (const std::string* known = remembered.on ? remembered.find(flow) : nullptr) {
      contents = *known;
    } else {
      // A file that cannot be read lists nothing, now and later.
      if (!readFlowFile(flow, contents)) contents.clear();
      remembered.note(flow, contents);
    }
    for (const RawLine& raw : splitLines(contents)) {
      FlowLine line = parseFlowLine(raw.text);
      if (isWaiting(line) && !isMailFile(line.path)) files.push_back(WaitingFile{flavour, flow, std::move(line)});
    }
  }
  return files;
}

std::string withKeepLine(const std::string& contents, const std::string& filePath) {
  std::vector<RawLine> lines = splitLines(contents);
  std::string end = hostLineEnd();
  if (!lines.empty()) {
    // Without an end the new path would be glued to the last one: "a.zip" and "b.zip" would read
    // as "a.zipb.zip". On a host with LF ends the result is "a.zip\nb.zip\n".
    if (lines.back().end.empty()) lines.back().end = end;
    end = lines.back().end;
  }
  lines.push_back(RawLine{filePath, end});
  return joinLines(lines);
}

}  // namespace outbound
