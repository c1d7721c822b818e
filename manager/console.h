// Where a run's messages for the person at the console go, and the
// failures that the sysop must hear of even when a daemon runs the program
// and discards what it prints. The engine writes through a Console; only a
// front end decides what is behind it (standardConsole for a program, a
// Console of its own for a checker or a test).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

struct Console {
  // Standard output: the usage text, the configuration's messages, the
  // failures before the caller can be answered. Null: said nowhere.
  std::function<void(const std::string& text)> toStandardOutput;
  // Standard error and the system log, for failures: each gets whole
  // lines. Null: not told there.
  std::function<void(const std::string& text)> toStandardError;
  std::function<void(const std::string& text)> toSystemLog;
  // The program's name, which begins each failure on standard error and
  // names the program in the system log ("quaymark", "quaymark-srif").
  // Empty: failures are not reported at all, as in the sysop's tool,
  // which prints its own findings.
  std::string ident;

  // How much of the log's lost lines standard error has shown, and whether
  // the system log has heard of them: a run tells the first kLostLogBytes.
  std::size_t lostBytesShown = 0;
  bool lostLogNoted = false;
};

// A console for a program called ident: standard output, standard error
// and the host's system log.
Console standardConsole(const char* ident);

// Writes text on the console's standard output.
void say(Console& console, const std::string& text);
void sayf(Console& console, const char* format, ...) __attribute__((format(printf, 2, 3)));

// One failure: "quaymark: /srv/fido/quaymark.cfg: Invalid Count x" or
// "quaymark: Can not open config /srv/fido/quaymark.cfg: Permission
// denied", formatted from format (a line end at its end is dropped), the
// system's reason for error behind it (0: none). Control characters are
// shown as '?'. To standard error, and without the ident to the system
// log. Nothing waits. Nothing at all without an ident.
void reportFailure(Console& console, int error, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Log lines (text, whole lines) that could not be appended to the log, for
// the reason error: they follow a note on standard error, the first
// kLostLogBytes of them in a run, so that what the log missed is still told
// without flooding a pipe that nobody reads; the system log gets the note
// once a run.
void reportLostLogLines(Console& console, int error, const std::string& text);
constexpr std::size_t kLostLogBytes = 16 * 1024;
