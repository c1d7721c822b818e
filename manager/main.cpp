/*
 * Names the console by profile, then exits with whatever runProgram returns.
 */
#include "core/profile.h"
#include "manager/console.h"
#include "manager/program.h"

int main(int argc, char** argv) {
  Console console = standardConsole(kDosProfile ? "quaymark-dos" : "quaymark");
  return runProgram(argc, argv, console);
}
