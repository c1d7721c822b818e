/*
 * Reports failures and lost log lines straight to standard error and the system log, with its
 * state in globals of the process. reportFailuresAs has to come first, since reportFailure is
 * silent without an ident; reportFailuresIn sets and clears the path put before each failure.
 * Nothing here locks the globals, so calls are expected from one thread at a time.
 */
#include "manager/failures.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/text.h"
#include "platform/platform.h"

namespace {

const char* gIdent = nullptr;
const char* gConfigPath = nullptr;
std::size_t gLostBytesShown = 0;
bool gLostLogNoted = false;

// The longest text handed to the system log; a caller's text (an SRIF's
// path) may be longer than any log daemon keeps.
constexpr std::size_t kSystemLogText = 2048;

// To standard error as one write, so that the line is not cut by another
// program's output there.
void toStandardError(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void toSystemLog(const std::string& text) {
  platform::systemLog(gIdent, text.substr(0, kSystemLogText).c_str());
}

}  // namespace

// Only the pointer is kept, so the string must live as long as reports may follow; the same holds
// for the path below.
void reportFailuresAs(const char* ident) { gIdent = ident; }

void reportFailuresIn(const char* path) { gConfigPath = path; }

void reportFailure(int error, const char* format, ...) {
  if (!gIdent) return;
  char small[512];
  va_list args;
  va_start(args, format);
  // The first attempt uses up its argument list, so it works on a copy and leaves args for a
  // second one.
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  std::string text;
  // The length leaves out the closing null: 511 characters fit the buffer, 512 do not and are
  // formatted again into a string of 513, whose last byte is then dropped. A negative length, a
  // format error, leaves the text empty.
  if (length >= 0 && static_cast<std::size_t>(length) < sizeof small) {
    text.assign(small, static_cast<std::size_t>(length));
  } else if (length >= 0) {
    text.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(&text[0], text.size(), format, args);
    text.pop_back();
  }
  va_end(args);
  if (gConfigPath) text = std::string(gConfigPath) + ": " + text;
  if (error != 0) text += std::string(": ") + std::strerror(error);
  text = shownText(text);
  toStandardError(std::string(gIdent) + ": " + text + "\n");
  toSystemLog(text);
}

void reportLostLogLines(int error, const std::string& text) {
  const char* ident = gIdent ? gIdent : "quaymark";
  const std::string note = std::string("Can not write to the log: ") + std::strerror(error);
  if (!gLostLogNoted) {
    gLostLogNoted = true;
    // The system log needs a name, so without an ident the note goes to standard error alone.
    if (gIdent) toSystemLog(note);
  }
  std::string out = std::string(ident) + ": " + note + "; its lines follow\n";
  const std::size_t room = kLostLogBytes > gLostBytesShown ? kLostLogBytes - gLostBytesShown : 0;
  if (text.size() <= room) {
    out += text;
  } else {
    out += text.substr(0, room);
    // A cut in the middle of a line is closed here, so that the count starts on a line of its own.
    if (!out.empty() && out.back() != '\n') out += '\n';
    out += std::string(ident) + ": " + std::to_string(text.size() - room) + " more bytes of log lines not shown\n";
  }
  gLostBytesShown += text.size() < room ? text.size() : room;
  toStandardError(out);
}
