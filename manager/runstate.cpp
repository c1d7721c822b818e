#include "manager/runstate.h"

#include <cstdarg>
#include <cstdlib>

RunState run;

const char* const productIdText = "Quaymark 1.1 (c) the Quaymark developers";

void resetRunState() {
  for (Node* n = run.nodeList; n;) {
    Node* next = n->next;
    std::free(n->password);
    delete n;
    n = next;
  }
  for (AreaEntry* a = run.areaList; a;) {
    AreaEntry* next = a->next;
    delete a;
    a = next;
  }
  for (AliasEntry* a = run.aliasList; a;) {
    AliasEntry* next = a->next;
    std::free(a->name);
    std::free(a->target);
    delete a;
    a = next;
  }
  if (run.outputFile) std::fclose(run.outputFile);
  if (run.logFile) std::fclose(run.logFile);
  delete run.netmailDir;
  if (run.fromName != kDefaultFromName) std::free(const_cast<char*>(run.fromName));
  run.runMode = RunMode::Send;
  run.request = nullptr;
  run.outputFile = nullptr;
  run.logFile = nullptr;
  run.ownAddress.parse("*");
  run.netmailDir = nullptr;
  run.fromName = kDefaultFromName;
  run.countLimit = 10;
  run.sizeLimit = 500000;
  run.pubCountLimit = 5;
  run.pubSizeLimit = 200000;
  run.publicAllowed = false;
  run.nodeList = nullptr;
  run.areaList = nullptr;
  run.aliasList = nullptr;
  run.callerAddress = FidoAddress();
  run.callerNode = nullptr;
  run.publicCaller = false;
  run.configPath.assign(static_cast<const char*>(nullptr));
}

static void vprint(std::FILE* stream, const char* format, va_list args) {
  if (stream) std::vfprintf(stream, format, args);
}

void answerPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vprint(run.outputFile, format, args);
  va_end(args);
}

void logPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vprint(run.logFile, format, args);
  va_end(args);
}

void bothPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  vprint(run.outputFile, format, args);
  vprint(run.logFile, format, copy);
  va_end(copy);
  va_end(args);
}

void closeOutput() {
  if (run.outputFile) std::fclose(run.outputFile);
  run.outputFile = nullptr;
}

void closeLog() {
  if (run.logFile) std::fclose(run.logFile);
  run.logFile = nullptr;
}
