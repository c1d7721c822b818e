// Reading the configuration file and its list files into the run state.
#pragma once

#include <cstdio>
#include <functional>

#include "manager/runstate.h"

// Opens the file of the first Log line; null when it cannot be opened, with
// platform::lastOpenError() telling why.
using LogOpenFn = std::function<std::FILE*(const char* path)>;

// The program's log opener: appends to the log and creates it when missing
// ("a+t"). A checker that may create nothing passes its own, one that only
// tells whether the log could be opened.
std::FILE* openLogForAppending(const char* path);

// Reads every line of the open configuration; false after a fatal line,
// whose message is on standard output. The first Log line's file is opened
// with openLog.
bool readConfiguration(std::FILE* config, const LogOpenFn& openLog = openLogForAppending);

// Appends one AreaEntry of kind for the first word of each line of the list
// file; a list file that cannot be opened adds nothing.
void readAreaList(const char* path, AreaKind kind);
