#include "manager/commands.h"

#include "core/ascii.h"

const Command* commandForLetter(const char* arg) {
  if (!arg || arg[0] == '\0') return nullptr;
  for (const Command& command : kCommands) {
    if (sameCharNoCase(arg[0], command.letter)) return &command;
  }
  return nullptr;
}

const Command& commandOf(RunMode mode) {
  for (const Command& command : kCommands) {
    if (command.mode == mode) return command;
  }
  return kCommands[0];
}
