// The command-line program, in the order of its run: arguments,
// configuration, log header, answer file, the two required settings,
// admission, and one command.
#include "manager/program.h"

#include <cstdio>
#include <string>

#include "core/str.h"
#include "manager/commands.h"
#include "manager/startup.h"
#include "manager/texts.h"
#include "platform/platform.h"

namespace {}  // namespace

AdmissionAsk commandLineAsk(const char* address, const char* password) {
  PresentedAddress presented;
  presented.text = address;
  presented.address.parse(address);
  presented.readable = !presented.address.hasWildcard() && !presented.address.isInvalid();
  AdmissionAsk ask;
  ask.addresses.push_back(presented);
  ask.passwords.push_back(Proof{password, std::string()});
  ask.strictAddress = true;
  return ask;
}

namespace {

// The configuration lies beside the program: quaymark -> quaymark.CFG.
std::string configPathOf(const char* argv0) {
  DosStr path(platform::programPath(argv0).c_str());
  path.setExtension("CFG");
  return path.text() ? path.text() : "";
}

}  // namespace

Admission admitCommandLine(const Site& site, Request& request, const char* address, const char* password) {
  const Admission admission = decideAdmission(site, commandLineAsk(address, password));
  tellAdmission(admission, request);
  if (admission.admitted) {
    admitTo(site, request, admission.served, admission.node);
    logPrintf(request, text::kLogNode, address);
  }
  return admission;
}

int runProgram(int argc, char** argv, Console& console) {
  // Arguments: the letter, the answer file, the caller's address and
  // password, and for send and cancel the request. More are ignored.
  const int given = argc - 1;
  const Command* command = given >= 4 ? commandForLetter(argv[1]) : nullptr;
  if (!command || (command->takesRequest && given < 5)) {
    say(console, text::kUsage);
    return 1;
  }

  Site site;
  std::FILE* log = nullptr;
  const std::string configPath = configPathOf(argv[0]);
  if (!loadSite(configPath, programReading(console, configPath), site, log)) {
    // A log opened before the faulty line stays as it was.
    if (log) std::fclose(log);
    return 1;
  }
  Request request(console);
  request.log.open(log);
  logRunHeader(request);

  const char* answerPath = argv[2];
  std::FILE* answer = platform::openFile(answerPath, platform::Access::Append, platform::Form::Text);
  if (!answer) {
    const int error = platform::lastOpenError();
    sayf(console, text::kCannotOpenOutput, answerPath);
    reportFailure(console, error, text::kCannotOpenOutput, answerPath);
    logPrintf(request, text::kLogCannotOpenOutput, answerPath);
    return 1;
  }
  // From here the answer file stays open, and empty, until the run ends.
  request.answer.open(answer);
  if (logMissingSetting(site, request)) return 1;

  if (!admitCommandLine(site, request, argv[3], argv[4]).admitted) return 1;
  if (command->needsAreas && !haveAreas(site, request)) return 1;
  if (command->takesRequest) request.text = argv[5];
  // The one password the caller presented is the request's password for
  // an alias or an area too.
  request.password = argv[4];
  return command->serve(site, request);
}
