/*
 * Checks the command table while compiling and looks up a row by an argument's first character,
 * where the first match is the only one because no two rows share a letter.
 */
#include "manager/commands.h"

#include "core/ascii.h"

namespace {

// Each mode has exactly one row, and no two rows share a letter.
constexpr bool oneRowEach() {
  for (RunMode mode : {RunMode::Cancel, RunMode::Send, RunMode::HoldList}) {
    int rows = 0;
    for (const Command& command : kCommands) rows += command.mode == mode ? 1 : 0;
    if (rows != 1) return false;
  }
  for (const Command& a : kCommands) {
    for (const Command& b : kCommands) {
      // Compared by address, so a row is not held against itself.
      if (&a != &b && a.letter == b.letter) return false;
    }
  }
  return true;
}
static_assert(oneRowEach(), "one row per command");

}  // namespace

const Command* commandForLetter(const char* arg) {
  if (!arg || arg[0] == '\0') return nullptr;
  for (const Command& command : kCommands) {
    if (sameCharNoCase(arg[0], command.letter)) return &command;
  }
  return nullptr;
}
