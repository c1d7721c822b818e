// The command-line program's run state by its names, and the entries that
// take no arguments besides it: thin wrappers over the engine, whose
// commands take the site and a request as arguments (manager/commands.h). The program itself (manager/program.h)
// keeps its site and request as locals; these entries serve whoever works with the run state by its names.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/address.h"
#include "core/profile.h"
#include "manager/commands.h"
#include "manager/config.h"
#include "manager/site.h"
#include "manager/texts.h"

// The process-wide values: the site as read (settings, nodes, areas,
// aliases), then the command, the request, the two files and the caller.
struct RunState : Site {
  RunMode runMode = RunMode::Send;
  const char* request = nullptr;    // argument 5; the send command may put an alias target in its place
  std::FILE* outputFile = nullptr;  // the answer for the caller, open for appending
  std::FILE* logFile = nullptr;     // the log, opened by the configuration's Log line
  FidoAddress callerAddress;
  const Node* callerNode = nullptr;  // borrowed from nodeList; null for a public caller
  bool publicCaller = false;
  const char* callerPassword = nullptr;  // argument 4, also the password of an alias or an area
};

extern RunState run;

// Back to the start values, RunState's initialisers, closing the files;
// for tests that run several configurations in one process.
void resetRunState();

// Reads every line of the open configuration into the run state; false
// after a fatal line, whose message is on standard output. The first Log
// line's file is opened with openLog (or how's) as logFile.
bool readConfiguration(std::FILE* config, const LogOpenFn& openLog = openLogForAppending);
bool readConfiguration(std::FILE* config, const ConfigReading& how);

// Arguments 3 and 4 of the command line. True when admitted; on refusal the
// caller's and the log's lines are written and the streams closed: the log
// after an invalid address, the answer file and the log otherwise.
bool admitCaller(const char* address, const char* password);

// The three commands over the run state: each writes its lines, closes
// both files and returns the exit code. A public caller's limits replace
// countLimit and sizeLimit when it sends, for the rest of the run.
int sendFiles();
int cancelFiles();
int listHeldFiles();
