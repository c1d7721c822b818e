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
#include "manager/failures.h"
#include "manager/runstate.h"
#include "msgbase/message.h"
#include "platform/platform.h"

namespace {

// The PID text is the product name followed by the maker's credit; the
// usage text shows the same credit.
const char* makersCredit() {
  static const char kProduct[] = "Quaymark 1.1 ";
  const std::size_t n = sizeof kProduct - 1;
  return std::strncmp(productIdText, kProduct, n) == 0 ? productIdText + n : productIdText;
}

}  // namespace

void usage() {
  std::printf("Quaymark 1.1 for Tavorn %s\nUsage: Quaymark {s|c|h} @f @a @j [@s]\n", makersCredit());
  std::printf("\n");
  std::exit(1);
}

const char* logDateString() {
  static const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static char text[64];
  const platform::LocalTime t = platform::localTime();
  const int weekday = t.weekday >= 0 && t.weekday < 7 ? t.weekday : 0;
  const int month = t.month >= 1 && t.month <= 12 ? t.month : 1;
  std::snprintf(text, sizeof text, "%s, %02d %s %d %02d:%02d:%02d", kWeekdays[weekday], t.day,
                kMonthNames[month - 1], t.year, t.hour, t.minute, t.second);
  return text;
}

bool loadConfiguration(const char* configPath, const LogOpenFn& openLog) {
  ConfigReading how;
  how.openLog = openLog;
  return loadConfiguration(configPath, how);
}

bool loadConfiguration(const char* configPath, const ConfigReading& how) {
  std::FILE* config = platform::openFile(configPath, platform::Access::Read, platform::Form::Text);
  if (!config) {
    ConfigMessage message;
    message.error = platform::lastOpenError();
    message.text = std::string("Can not open config ") + configPath + "\n";
    passOn(how, message);
    return false;
  }
  reportFailuresIn(configPath);
  const bool configured = readConfiguration(config, how);
  reportFailuresIn(nullptr);
  std::fclose(config);
  return configured;
}

const char* missingSetting() {
  if (!run.netmailDir) return "! Not defined NETMAIL\n";
  const FidoAddress& own = run.ownAddress;
  if (own.zone == -1 || own.net == -1 || own.node == -1 || own.point == -1) return "! Not defined ADDRESS\n";
  return nullptr;
}

bool logMissingSetting() {
  const char* missing = missingSetting();
  if (!missing) return false;
  logPrintf("%s", missing);
  // "! Not defined NETMAIL\n" => "Not defined NETMAIL"
  const std::string text = missing;
  reportFailure(0, "%s: %s", run.configPath.text() ? run.configPath.text() : "",
                text.substr(2, text.size() - 3).c_str());
  return true;
}

int runProgram(int argc, char** argv) {
  reportFailuresAs(kDosProfile ? "quaymark-dos" : "quaymark");
  run.ownAddress.parse("*");

  // Arguments: the letter, the answer file, the caller's address and
  // password, and for send and cancel the request. More are ignored.
  const int given = argc - 1;
  if (given < 4) usage();
  const Command* command = commandForLetter(argv[1]);
  if (!command) usage();
  if (command->takesRequest) {
    if (given < 5) usage();
    run.request = argv[5];
  }
  run.runMode = command->mode;

  // The configuration lies beside the program: quaymark -> quaymark.CFG.
  run.configPath.assign(platform::programPath(argv[0]).c_str());
  run.configPath.setExtension("CFG");
  if (!loadConfiguration(run.configPath.text())) return 1;

  logPrintf("-------- Quaymark 1.1 %s\n", logDateString());

  const char* answerPath = argv[2];
  run.outputFile = platform::openFile(answerPath, platform::Access::Append, platform::Form::Text);
  if (!run.outputFile) {
    std::printf("Can not open output file %s\n", answerPath);
    reportFailure(platform::lastOpenError(), "Can not open output file %s", answerPath);
    logPrintf("! Can not open output file %s\n", answerPath);
    closeLog();
    return 1;
  }

  // The answer file stays open, and empty, until the process ends.
  if (logMissingSetting()) {
    closeLog();
    return 1;
  }

  if (!admitCaller(argv[3], argv[4])) return 1;
  return command->run();
}
