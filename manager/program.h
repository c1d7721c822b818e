// The program entry and the run from start to exit.
#pragma once

#include "manager/config.h"

// Runs one request; returns the exit code, 0 or 1.
int runProgram(int argc, char** argv);

// Writes the usage text to standard output and ends the process with 1.
[[noreturn]] void usage();

// "Tue, 07 Mar 1995 09:05:41", in one buffer that the next call overwrites.
const char* logDateString();

// The start that the program and the checker share. Opens the
// configuration at configPath, reads it into the run state (the log opened
// with openLog) and closes it; false when it cannot be opened ("Can not
// open config %s\n" on standard output) or holds a fatal line (its message
// written).
bool loadConfiguration(const char* configPath, const LogOpenFn& openLog = openLogForAppending);
// The same, read as how says; "Can not open config %s\n" is a message of
// the file as a whole (line 0) with the error number of the failed open.
bool loadConfiguration(const char* configPath, const ConfigReading& how);

// The log line for the first of the two settings that every command needs
// and the configuration lacks, NetMail tested before Address:
// "! Not defined NETMAIL\n" or "! Not defined ADDRESS\n"; null when both are set.
const char* missingSetting();
// When missingSetting names one: its line written to the log, and the
// failure reported (standard error, system log); true then.
bool logMissingSetting();
