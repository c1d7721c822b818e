#include "bso/outbound.h"

#include <cstdio>
#include <string>
#include <vector>

#include "core/ascii.h"

namespace outbound {

namespace {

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
  // "/srv/out/" and "/srv/out" name one directory; the zone goes behind
  // its name, not behind the separator.
  std::string dir = withoutTrailingSeparators(outbound);
  if (address.zone != ownZone) dir += "." + hex(static_cast<unsigned>(address.zone), 3);
  const char sep = separatorOf(style);
  std::string base =
      dir + sep + hex(static_cast<unsigned>(address.net), 4) + hex(static_cast<unsigned>(address.node), 4);
  if (address.point != 0)
    base += ".pnt" + std::string(1, sep) + "0000" + hex(static_cast<unsigned>(address.point), 4);
  return base;
}

std::string flowFileName(const std::string& base, char flavour) {
  return base + '.' + (flavour == 'f' ? std::string("f") : std::string(1, flavour)) + "lo";
}

std::string busyFileName(const std::string& base) { return base + ".bsy"; }

FlowLine parseFlowLine(const std::string& line) {
  std::size_t end = line.size();
  while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
  FlowLine parsed;
  if (end == 0) return parsed;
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

bool isWaiting(const FlowLine& line) { return line.action != FlowAction::Skip && !line.path.empty(); }

bool isMailFile(const std::string& path) {
  const std::size_t nameStart = static_cast<std::size_t>(lastComponent(path.c_str()) - path.c_str());
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < nameStart || path.size() - dot != 4) return false;
  const char e0 = asciiLower(path[dot + 1]);
  const char e1 = asciiLower(path[dot + 2]);
  const char e2 = asciiLower(path[dot + 3]);
  if (e0 == 'p' && e1 == 'k' && e2 == 't') return true;
  if (e1 == 'u' && e2 == 't') return true;
  static const char* const kWeekdays[] = {"mo", "tu", "we", "th", "fr", "sa", "su"};
  for (const char* day : kWeekdays) {
    if (e0 == day[0] && e1 == day[1]) return true;
  }
  return false;
}

std::string withKeepLine(const std::string& contents, const std::string& filePath, PathStyle style) {
  std::vector<TextLine> lines = splitLines(contents);
  std::string end = textLineEnd(style);
  if (!lines.empty()) {
    if (lines.back().end.empty()) lines.back().end = end;
    end = lines.back().end;
  }
  lines.push_back(TextLine{filePath, end});
  return joinLines(lines);
}

std::string busyFlagText(unsigned long pid) { return std::to_string(pid) + "\n"; }

bool busyFlagProcessId(const std::string& text, unsigned long& pid) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin &&
         (text[end - 1] == '\n' || text[end - 1] == '\r' || text[end - 1] == ' ' || text[end - 1] == '\t'))
    --end;
  if (begin == end || end - begin > 10) return false;
  pid = 0;
  for (std::size_t i = begin; i < end; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    pid = pid * 10 + static_cast<unsigned long>(text[i] - '0');
  }
  return true;
}

bool isBlankFlag(const std::string& text) {
  for (char c : text) {
    if (c != '\n' && c != '\r' && c != ' ' && c != '\t') return false;
  }
  return true;
}

}  // namespace outbound
