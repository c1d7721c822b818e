// The three commands, and the table that tells a front end what each
// needs. Each command is a function of the site and one admitted request:
// it writes its answer and log lines and returns its exit code; closing the
// answer file and the log is the front end's.
#pragma once

#include "manager/request.h"
#include "manager/site.h"

// s: the request text's files (after the alias step), held to the
// caller's limits, handed to the store that AttachTo names.
int serveSend(const Site& site, Request& request);
// c: the caller's files that fit the request text's pattern, detached in
// every store.
int serveCancel(const Site& site, Request& request);
// h: what waits for the caller in every store, with its size and the total.
int serveHoldList(const Site& site, Request& request);

// The command of a run, as the command line names it.
enum class RunMode { Cancel = 0, Send = 1, HoldList = 2 };

// One row per command: its letter on the command line (the first character
// of argument 1, in either case), its mode, whether argument 5 (the
// request) must be given, whether the caller is refused when no directory
// is configured, and the function that carries it out.
struct Command {
  char letter;  // upper case
  RunMode mode;
  bool takesRequest;
  bool needsAreas;
  int (*serve)(const Site& site, Request& request);
};

constexpr Command kCommands[] = {
    {'S', RunMode::Send, true, true, serveSend},
    {'C', RunMode::Cancel, true, false, serveCancel},
    {'H', RunMode::HoldList, false, false, serveHoldList},
};

// The row whose letter begins arg, in either case ("send" => S, "Hold" =>
// H); null for any other first character, an empty argument included.
const Command* commandForLetter(const char* arg);
