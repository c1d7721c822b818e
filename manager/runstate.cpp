#include "manager/runstate.h"

#include <string>

#include "manager/admission.h"
#include "manager/program.h"
#include "manager/request.h"
#include "manager/send.h"

RunState run;

namespace {

// These entries say their messages on standard output, as the program
// does; failures have no program to name.
Console runConsole() {
  Console console;
  console.toStandardOutput = [](const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); };
  console.toStandardError = [](const std::string& text) { std::fwrite(text.data(), 1, text.size(), stderr); };
  return console;
}

// A request over the run state's files, for the admitted caller.
void takeRun(Request& request) {
  request.answer.open(run.outputFile, LineSink::Batching::Batched, false);
  request.log.open(run.logFile, LineSink::Batching::Batched, false);
}

void admitRunCaller(Request& request) {
  admitTo(run, request, run.callerAddress, run.publicCaller ? nullptr : run.callerNode);
}

// A command's end: both files closed, the exit code given back.
int closeRun(Request& request, int exitCode) {
  request.answer.close();
  request.log.close();
  run.outputFile = nullptr;
  run.logFile = nullptr;
  return exitCode;
}

// One command over the run state's files and caller.
template <typename Serve>
int runCommand(Serve serve) {
  Console console = runConsole();
  Request request(console);
  takeRun(request);
  admitRunCaller(request);
  request.text = run.request ? run.request : "";
  if (run.callerPassword) request.password = run.callerPassword;
  return closeRun(request, serve(request));
}

}  // namespace

void resetRunState() {
  if (run.outputFile) std::fclose(run.outputFile);
  if (run.logFile) std::fclose(run.logFile);
  // The start values are RunState's own initialisers.
  run = RunState();
}

bool readConfiguration(std::FILE* config, const LogOpenFn& openLog) {
  ConfigReading how;
  how.openLog = openLog;
  return readConfiguration(config, how);
}

bool readConfiguration(std::FILE* config, const ConfigReading& how) {
  ConfigReading reading = how;
  if (!reading.onMessage) {
    reading.onMessage = [](const ConfigMessage& message) {
      std::fwrite(message.text.data(), 1, message.text.size(), stdout);
    };
  }
  return readSite(config, reading, run, run.logFile);
}

bool admitCaller(const char* address, const char* password) {
  Console console = runConsole();
  Request request(console);
  takeRun(request);
  run.callerAddress.parse(address);
  run.callerPassword = password;
  const Admission admission = admitCommandLine(run, request, address, password);
  if (!admission.admitted) {
    // After an invalid address the answer file stays open, and empty.
    if (admission.refusal != Refusal::InvalidAddress) {
      request.answer.close();
      run.outputFile = nullptr;
    }
    request.log.close();
    run.logFile = nullptr;
    return false;
  }
  run.callerNode = admission.node;
  run.publicCaller = admission.node == nullptr;
  bool needsAreas = false;
  for (const Command& command : kCommands)
    needsAreas = needsAreas || (command.mode == run.runMode && command.needsAreas);
  if (needsAreas && !haveAreas(run, request)) {
    closeRun(request, 1);
    return false;
  }
  return true;
}

int sendFiles() {
  if (run.publicCaller || !run.callerNode) {
    run.sizeLimit = run.pubSizeLimit;
    run.countLimit = run.pubCountLimit;
  }
  if (!run.request) run.request = "";
  // One alias step, which the run state keeps: the target is not looked up again.
  const AliasEntry* alias = findAlias(run, run.request);
  if (alias) run.request = alias->target.c_str();
  return runCommand([alias](Request& request) { return runSendRequest(run, request, run.request, alias); });
}

int cancelFiles() {
  return runCommand([](Request& request) { return serveCancel(run, request); });
}

int listHeldFiles() {
  return runCommand([](Request& request) { return serveHoldList(run, request); });
}
