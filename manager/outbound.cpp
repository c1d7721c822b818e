/*
 * Turns a node's address into the names of its outbound files, reads and rewrites the flow files
 * there, and guards them with a flag file. nodeBase gives the base name that the flow file names,
 * the busy flag and waitingFiles all build on. Reading goes from readFlowFile through splitLines
 * to parseFlowLine, and isWaiting and isMailFile then judge the result. A change runs between
 * takeBusy and releaseBusy: read the file, edit the text, for example with withKeepLine, and hand
 * it to replaceFlowFile. No state is kept in memory between calls; the lock is the flag on disk.
 */
#include "manager/outbound.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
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

BusyResult takeBusy(const std::string& base) {
  // nodeBase returns an empty base for an address it refuses; without this test the flag would be
  // a file named just ".bsy".
  if (base.empty()) return BusyResult::Failed;
  const std::string path = busyFileName(base);
  if (!makeParents(path)) return BusyResult::Failed;
  // The "x" makes the create fail when the name exists, so looking and taking are one step. With
  // two steps, two processes could both find the node free.
  std::FILE* flag = platform::openFile(path.c_str(), "wbx");
  if (!flag) {
    // The holder may let go between the failed create and a look at the
    // name: a flag that existed at the create means busy, not a failure.
    if (platform::lastOpenError() == EEXIST) return BusyResult::Busy;
    return platform::pathKind(path.c_str()) == platform::PathKind::Missing ? BusyResult::Failed : BusyResult::Busy;
  }
  const bool written = std::fputs(ownFlagText().c_str(), flag) >= 0;
  // Buffered text may fail to reach the file only at the close, so both results count, and the
  // close comes first so that it runs even after a failed write. A flag without the full id would
  // not match in releaseBusy and would keep the node busy, hence the removal.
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

void releaseBusy(const std::string& base) {
  if (base.empty()) return;
  // Only a flag that is still ours goes: a mailer that took ours for a
  // stale one and made its own holds the node now.
  const std::string path = busyFileName(base);
  std::string flag;
  if (readFlowFile(path, flag) && flag == ownFlagText()) platform::removeFile(path.c_str());
}

bool readFlowFile(const std::string& path, std::string& contents, bool* missing) {
  // Cleared first, so that a caller reusing one string, as waitingFiles does, never sees the
  // previous file's text after a failed open.
  contents.clear();
  if (missing) *missing = false;
  std::FILE* flow = platform::openFile(path.c_str(), "rb");
  if (!flow) {
    if (missing) *missing = platform::pathKind(path.c_str()) == platform::PathKind::Missing;
    return false;
  }
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, flow)) > 0) contents.append(buffer, got);
  // fread returns 0 both at the end and on an error; only ferror tells a whole file from a part of
  // one.
  const bool ok = !std::ferror(flow);
  std::fclose(flow);
  return ok;
}

ReplaceResult replaceFlowFile(const std::string& path, const std::string& contents) {
  bool waiting = false;
  // Mail counts here too, unlike in waitingFiles: a flow file that lists only packets or bundles
  // is kept.
  for (const RawLine& line : splitLines(contents)) waiting = waiting || isWaiting(parseFlowLine(line.text));
  const std::string dir = directoryPrefix(path);
  // The new name (or the name gone) is made durable before the caller
  // answers for it, as a message's is.
  if (!waiting) {
    return platform::removeFile(path.c_str()) && platform::syncDirectory(dir) ? ReplaceResult::Removed
                                                                              : ReplaceResult::Failed;
  }

  // The temporary file lies in the target's own directory, so the rename does not have to cross
  // file systems.
  const std::string temp = platform::tempName(dir);
  std::FILE* out = platform::openFile(temp.c_str(), "wbx");
  if (!out) return ReplaceResult::Failed;
  bool ok = std::fwrite(contents.data(), 1, contents.size(), out) == contents.size();
  // The call stands before "&& ok" here and at the close, so both run even after a failed write
  // and the stream is not leaked. The rename has ok in front, so a partly written file never
  // replaces the old list.
  ok = platform::syncFile(out) && ok;
  ok = std::fclose(out) == 0 && ok;
  ok = ok && platform::replaceFile(temp.c_str(), path.c_str());
  if (!ok) {
    platform::removeFile(temp.c_str());
    return ReplaceResult::Failed;
  }
  return platform::syncDirectory(dir) ? ReplaceResult::Written : ReplaceResult::Failed;
}

std::vector<WaitingFile> waitingFiles(const std::string& base) {
  std::vector<WaitingFile> files;
  if (base.empty()) return files;
  std::string contents;
  for (char flavour : kFlavours) {
    const std::string flow = flowFileName(base, flavour);
    if (!readFlowFile(flow, contents)) continue;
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
