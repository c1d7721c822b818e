// The run from the command line to the exit code: arguments, configuration,
// log header, answer file, the two required settings, admission, and one
// command.
#include "manager/program.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "manager/admission.h"
#include "manager/commands.h"
#include "manager/config.h"
#include "manager/runstate.h"
#include "platform/platform.h"

namespace {

// The PID text is the product name followed by the maker's credit; the
// usage text shows the same credit.
const char* makersCredit() {
  static const char kProduct[] = "Quaymark 1.1 ";
  const std::size_t n = sizeof kProduct - 1;
  return std::strncmp(productIdText, kProduct, n) == 0 ? productIdText + n : productIdText;
}

// The command letter: the first character of argument 1, in either case;
// '\0' for any other.
char commandLetter(const char* arg) {
  switch (arg[0]) {
    case 's':
    case 'S':
      return 'S';
    case 'c':
    case 'C':
      return 'C';
    case 'h':
    case 'H':
      return 'H';
    default:
      return '\0';
  }
}

}  // namespace

void usage() {
  std::printf("Quaymark 1.1 for Tavorn %s\nUsage: Quaymark {s|c|h} @f @a @j [@s]\n", makersCredit());
  std::printf("\n");
  std::exit(1);
}

const char* logDateString() {
  static const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static char text[64];
  const platform::LocalTime t = platform::localTime();
  const int weekday = t.weekday >= 0 && t.weekday < 7 ? t.weekday : 0;
  const int month = t.month >= 1 && t.month <= 12 ? t.month : 1;
  std::snprintf(text, sizeof text, "%s, %02d %s %d %02d:%02d:%02d", kWeekdays[weekday], t.day,
                kMonths[month - 1], t.year, t.hour, t.minute, t.second);
  return text;
}

int runProgram(int argc, char** argv) {
  run.ownAddress.parse("*");

  // Arguments: the letter, the answer file, the caller's address and
  // password, and for send and cancel the request. More are ignored.
  const int given = argc - 1;
  if (given < 4) usage();
  const char letter = commandLetter(argv[1]);
  if (letter == '\0') usage();
  if (letter != 'H') {
    if (given < 5) usage();
    run.request = argv[5];
  }
  run.runMode = letter == 'S' ? RunMode::Send : letter == 'C' ? RunMode::Cancel : RunMode::HoldList;

  // The configuration lies beside the program: quaymark -> quaymark.CFG.
  run.configPath.assign(platform::programPath(argv[0]).c_str());
  run.configPath.setExtension("CFG");
  std::FILE* config = platform::openFile(run.configPath.text(), "rt");
  if (!config) {
    std::printf("Can not open config %s\n", run.configPath.text());
    return 1;
  }
  const bool configured = readConfiguration(config);
  std::fclose(config);
  if (!configured) return 1;

  logPrintf("-------- Quaymark 1.1 %s\n", logDateString());

  const char* answerPath = argv[2];
  run.outputFile = platform::openFile(answerPath, "at");
  if (!run.outputFile) {
    std::printf("Can not open output file %s\n", answerPath);
    logPrintf("! Can not open output file %s\n", answerPath);
    closeLog();
    return 1;
  }

  // The answer file stays open, and empty, until the process ends.
  if (!run.netmailDir) {
    logPrintf("! Not defined NETMAIL\n");
    closeLog();
    return 1;
  }
  if (run.ownAddress.zone == -1 || run.ownAddress.net == -1 || run.ownAddress.node == -1 ||
      run.ownAddress.point == -1) {
    logPrintf("! Not defined ADDRESS\n");
    closeLog();
    return 1;
  }

  if (!admitCaller(argv[3], argv[4])) return 1;

  switch (run.runMode) {
    case RunMode::Cancel:
      return cancelFiles();
    case RunMode::HoldList:
      return listHeldFiles();
    case RunMode::Send:
      break;
  }
  return sendFiles();
}
