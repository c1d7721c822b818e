// Failures that the sysop must hear of even when a daemon runs the program
// and discards what it prints: the reason of a fatal start-up error, and the
// log lines that could not be written, go to standard error and to the
// system log, beside what the program prints on standard output as always.
#pragma once

#include <string>

// Turns the reports on, for a program that a mailer or its host runs; ident
// is the program's name, which begins each line on standard error and names
// the program in the system log ("quaymark", "quaymark-srif"). Until then,
// as in the sysop's tool, which prints its own findings, reportFailure does
// nothing.
void reportFailuresAs(const char* ident);

// While the configuration at path is read, each report names it first;
// null ends that.
void reportFailuresIn(const char* path);

// One failure: "quaymark: /srv/fido/quaymark.cfg: Invalid Count x" or
// "quaymark: Can not open config /srv/fido/quaymark.cfg: Permission
// denied", formatted from format (without a line end), the configuration's
// path before it while one is read, the system's reason for error behind it
// (0: none). Control characters are shown as '?'. To standard error, and
// without the ident to the system log. Nothing waits.
void reportFailure(int error, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Log lines (text, whole lines) that could not be appended to the log, for
// the reason error: they follow a note on standard error, the first
// kLostLogBytes of them in a run, so that what the log missed is still told
// without flooding a pipe that nobody reads; the system log gets the note
// once a run.
void reportLostLogLines(int error, const std::string& text);
constexpr std::size_t kLostLogBytes = 16 * 1024;
