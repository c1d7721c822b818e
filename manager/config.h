// Reading the configuration file and its list files into the run state.
#pragma once

#include <cstdio>

#include "manager/runstate.h"

// Reads every line of the open configuration; false after a fatal line,
// whose message is on standard output.
bool readConfiguration(std::FILE* config);

// Appends one AreaEntry of kind for the first word of each line of the list
// file; a list file that cannot be opened adds nothing.
void readAreaList(const char* path, AreaKind kind);

// Opens the file of the first Log line; null when it cannot be opened, with
// platform::lastOpenError() telling why. The program appends to its log and
// creates it when missing ("a+t"); a checker that may create nothing sets a
// probe here that only tells whether the log could be opened.
using LogOpenFn = std::FILE* (*)(const char* path);
extern LogOpenFn logOpener;
