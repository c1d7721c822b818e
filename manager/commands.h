// The three commands, and the table that tells the run what each needs.
// Each command writes its answer and log lines, closes both files and
// returns the exit code of the run.
#pragma once

#include "manager/runstate.h"

int sendFiles();
int cancelFiles();
int listHeldFiles();

// The hold list and cancel for a front end that serves several of them in
// one request list: the first fills memo with what the netmail directory's
// scan selected, later ones work from it (subject.h).
struct AttachMemo;
int cancelFilesWith(AttachMemo* memo);
int listHeldFilesWith(AttachMemo* memo);

// One row per command: its letter on the command line (the first character
// of argument 1, in either case), its mode, whether argument 5 (the
// request) must be given, whether the caller is refused when no directory
// is configured, and the function that carries it out.
struct Command {
  char letter;  // upper case
  RunMode mode;
  bool takesRequest;
  bool needsAreas;
  int (*run)();
};

constexpr Command kCommands[] = {
    {'S', RunMode::Send, true, true, sendFiles},
    {'C', RunMode::Cancel, true, false, cancelFiles},
    {'H', RunMode::HoldList, false, false, listHeldFiles},
};

// The row whose letter begins arg, in either case ("send" => S, "Hold" =>
// H); null for any other first character, an empty argument included.
const Command* commandForLetter(const char* arg);

// The row of a mode.
const Command& commandOf(RunMode mode);
