#include "manager/runstate.h"

#include <cstdarg>
#include <cstdlib>
#include <string>

#include "manager/failures.h"
#include "platform/platform.h"

RunState run;

const char* const productIdText = "Quaymark 1.1 (c) the Quaymark developers";

bool hasSearchArea(const AreaEntry* list) {
  for (const AreaEntry* a = list; a; a = a->next) {
    if (a->kind != AreaKind::Lock) return true;
  }
  return false;
}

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
  closeOutput();
  closeLog();
  delete run.netmailDir;
  delete run.outboundDir;
  if (run.fromName != kDefaultFromName) std::free(const_cast<char*>(run.fromName));
  // The start values are RunState's own initialisers.
  run = RunState();
}

// The whole line, formatted: in one pass when it fits a line of the usual
// length, in two when it is longer.
static std::string formatLine(const char* format, va_list args) {
  char small[512];
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (length < 0) return std::string();
  if (static_cast<std::size_t>(length) < sizeof small) return std::string(small, static_cast<std::size_t>(length));
  std::string line(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(&line[0], line.size(), format, args);
  line.pop_back();
  return line;
}

namespace {

// Whole lines that wait for their file. Each line is formatted whole and
// reaches the file inside one append, together with the lines before it
// (a hold list of 10,000 files takes a few appends, not 20,000), so runs
// that share the answer file or the log never cut or mix each other's
// lines, whatever their length. Written when the batch is full, when the
// file is closed, and at the end of the process. An append that fails is
// remembered; the log's lines then go to standard error.
struct PendingLines {
  static constexpr std::size_t kBatchBytes = 64 * 1024;
  explicit PendingLines(bool log) : isLog(log) {}
  const bool isLog;
  std::FILE* stream = nullptr;
  std::string text;
  bool failed = false;  // since the stream was taken up

  void write(std::FILE* to, const char* bytes, std::size_t size) {
    int error = 0;
    if (platform::appendLine(to, bytes, size, &error)) return;
    failed = true;
    if (isLog) reportLostLogLines(error, std::string(bytes, size));
  }
  void flush() {
    if (stream && !text.empty()) write(stream, text.data(), text.size());
    text.clear();
  }
  void add(std::FILE* to, const std::string& line) {
    if (to != stream) {
      flush();
      stream = to;
      failed = false;
    }
    if (isLog && run.logInOneAppend) {
      text += line;
      return;
    }
    if (text.size() + line.size() > kBatchBytes) flush();
    // A stream held open for further requests (a request processor that
    // reads the answer between them) gets each line at once.
    if (line.size() >= kBatchBytes || run.streamsHeld) {
      write(to, line.data(), line.size());
      return;
    }
    text += line;
  }
  // Before the stream is closed.
  void close(std::FILE* closing) {
    if (closing != stream) return;
    flush();
    stream = nullptr;
  }
  ~PendingLines() { flush(); }
};

PendingLines pendingAnswer(false);
PendingLines pendingLog(true);

}  // namespace

static void printLine(std::FILE* stream, const std::string& line) {
  if (stream) pendingAnswer.add(stream, line);
}

// Whether the byte at i of line must be written as '?'.
static bool mayNotBeLogged(const std::string& line, std::size_t i) {
  const unsigned char c = static_cast<unsigned char>(line[i]);
  const bool lastLineFeed = c == '\n' && i + 1 == line.size();
  return (c < 0x20 && c != '\t' && !lastLineFeed) || c == 0x7F;
}

// Every log line ends in its one line feed, and a caller's text in it (a
// request, an address) may not hold another: "x\n= Send /etc/shadow" would
// forge a line of the sysop's log. Control characters other than TAB, and
// every line end but the last, are written as '?'. The line reaches the
// file inside one append, so that no other run's line can cut it either.
static void logLine(const std::string& line) {
  if (!run.logFile) return;
  std::size_t i = 0;
  while (i < line.size() && !mayNotBeLogged(line, i)) ++i;
  // Most lines are clean, and go as they are.
  if (i == line.size()) {
    pendingLog.add(run.logFile, line);
    return;
  }
  std::string safe = line;
  for (; i < safe.size(); ++i) {
    if (mayNotBeLogged(safe, i)) safe[i] = '?';
  }
  pendingLog.add(run.logFile, safe);
}

void answerPrintf(const char* format, ...) {
  if (!run.outputFile) return;
  va_list args;
  va_start(args, format);
  printLine(run.outputFile, formatLine(format, args));
  va_end(args);
}

void logPrintf(const char* format, ...) {
  if (!run.logFile) return;
  va_list args;
  va_start(args, format);
  logLine(formatLine(format, args));
  va_end(args);
}

// One line for both streams, formatted once.
void bothPrintf(const char* format, ...) {
  if (!run.outputFile && !run.logFile) return;
  va_list args;
  va_start(args, format);
  const std::string line = formatLine(format, args);
  va_end(args);
  printLine(run.outputFile, line);
  logLine(line);
}

void closeOutput() {
  if (run.streamsHeld) {
    pendingAnswer.flush();
    return;
  }
  pendingAnswer.close(run.outputFile);
  if (run.outputFile) std::fclose(run.outputFile);
  run.outputFile = nullptr;
}

bool closeOutputWhole() {
  if (!run.outputFile) return false;
  pendingAnswer.flush();
  const bool whole = !(pendingAnswer.stream == run.outputFile && pendingAnswer.failed);
  pendingAnswer.close(run.outputFile);
  const bool closed = std::fflush(run.outputFile) == 0 && !std::ferror(run.outputFile);
  const bool released = std::fclose(run.outputFile) == 0;
  run.outputFile = nullptr;
  return whole && closed && released;
}

void closeLog() {
  if (run.streamsHeld) {
    if (!run.logInOneAppend) pendingLog.flush();
    return;
  }
  pendingLog.close(run.logFile);
  if (run.logFile) std::fclose(run.logFile);
  run.logFile = nullptr;
}

int closeBoth(int exitCode) {
  closeOutput();
  closeLog();
  return exitCode;
}
