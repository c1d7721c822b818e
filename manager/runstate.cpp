#include "manager/runstate.h"

#include <cstdarg>
#include <cstdlib>
#include <string>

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
  delete run.outboundDir;
  if (run.fromName != kDefaultFromName) std::free(const_cast<char*>(run.fromName));
  // The start values are RunState's own initialisers.
  run = RunState();
}

static void vprint(std::FILE* stream, const char* format, va_list args) {
  if (stream) std::vfprintf(stream, format, args);
}

// Every log line ends in its one line feed, and a caller's text in it (a
// request, an address) may not hold another: "x\n= Send /etc/shadow" would
// forge a line of the sysop's log. Control characters other than TAB, and
// every line end but the last, are written as '?'.
static void vlog(const char* format, va_list args) {
  if (!run.logFile) return;
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length < 0) return;
  std::string line(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(&line[0], line.size(), format, args);
  line.pop_back();
  for (std::size_t i = 0; i < line.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    const bool lastLineFeed = c == '\n' && i + 1 == line.size();
    if ((c < 0x20 && c != '\t' && !lastLineFeed) || c == 0x7F) line[i] = '?';
  }
  std::fwrite(line.data(), 1, line.size(), run.logFile);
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
  vlog(format, args);
  va_end(args);
}

void bothPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  vprint(run.outputFile, format, args);
  vlog(format, copy);
  va_end(copy);
  va_end(args);
}

void closeOutput() {
  if (run.streamsHeld) return;
  if (run.outputFile) std::fclose(run.outputFile);
  run.outputFile = nullptr;
}

void closeLog() {
  if (run.streamsHeld) return;
  if (run.logFile) std::fclose(run.logFile);
  run.logFile = nullptr;
}

int closeBoth(int exitCode) {
  closeOutput();
  closeLog();
  return exitCode;
}
