/*
 * Formats messages, failures and lost log lines and hands them to the callbacks of a Console; a
 * null callback drops its text. standardConsole ties the callbacks to the process's streams and
 * the host's system log, and the other functions reach the outside through them alone. The
 * allowance for lost lines is counted in the Console itself, so it lasts as long as that object
 * does.
 */
#include "manager/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/text.h"
#include "manager/texts.h"
#include "platform/platform.h"

namespace {

// The longest text handed to the system log; a caller's text (an SRIF's
// path) may be longer than any log daemon keeps.
constexpr std::size_t kSystemLogText = 2048;

// To a stream as one write, so that the line is not cut by another
// program's output there.
void writeWhole(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

void toSystemLog(Console& console, const std::string& text) {
  if (console.toSystemLog) console.toSystemLog(text.substr(0, kSystemLogText));
}

void toStandardError(Console& console, const std::string& text) {
  if (console.toStandardError) console.toStandardError(text);
}

}  // namespace

Console standardConsole(const char* ident) {
  Console console;
  console.ident = ident ? ident : "";
  console.toStandardOutput = [](const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); };
  console.toStandardError = [](const std::string& text) { writeWhole(stderr, text); };
  const std::string name = console.ident;
  // The name is captured by value, so the callback outlives this function; a later change of ident
  // shows on standard error but not here.
  console.toSystemLog = [name](const std::string& text) { platform::systemLog(name.c_str(), text.c_str()); };
  return console;
}

void say(Console& console, const std::string& text) {
  if (console.toStandardOutput) console.toStandardOutput(text);
}

void sayf(Console& console, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = formattedList(format, args);
  va_end(args);
  say(console, text);
}

void reportFailure(Console& console, int error, const char* format, ...) {
  if (console.ident.empty()) return;
  va_list args;
  va_start(args, format);
  std::string text = formattedList(format, args);
  va_end(args);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (error != 0) text += std::string(": ") + std::strerror(error);
  // Done before the closing line feed is added, which would otherwise be shown as '?' too.
  text = shownText(text);
  toStandardError(console, console.ident + ": " + text + "\n");
  toSystemLog(console, text);
}

void reportLostLogLines(Console& console, int error, const std::string& text) {
  // Unlike reportFailure, lost lines are told even without an ident, though then on standard error
  // only.
  const std::string ident = console.ident.empty() ? "quaymark" : console.ident;
  const std::string note = formatted(text::kLostLog, std::strerror(error));
  if (!console.lostLogNoted) {
    console.lostLogNoted = true;
    if (!console.ident.empty()) toSystemLog(console, note);
  }
  std::string out = formatted(text::kLostLogFollow, ident.c_str(), note.c_str());
  const std::size_t shown = console.lostBytesShown;
  // The test keeps the unsigned difference from wrapping. Two calls of 10000 bytes: the first has
  // room for 16384 and shows all; the second has 6384 left, shows that much and counts 3616 as not
  // shown.
  const std::size_t room = kLostLogBytes > shown ? kLostLogBytes - shown : 0;
  if (text.size() <= room) {
    out += text;
  } else {
    out += text.substr(0, room);
    if (!out.empty() && out.back() != '\n') out += '\n';
    out += formatted(text::kLostLogMore, ident.c_str(), static_cast<unsigned long long>(text.size() - room));
  }
  console.lostBytesShown += text.size() < room ? text.size() : room;
  toStandardError(console, out);
}
