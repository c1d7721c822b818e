// The process-wide run state that the request manager's parts share, and
// the records on its lists. Nothing on the lists is freed before the
// process ends.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/address.h"
#include "core/profile.h"
#include "core/str.h"

// The command of the run; what each needs is its row of kCommands
// (manager/commands.h).
enum class RunMode { Cancel = 0, Send = 1, HoldList = 2 };

struct Node {
  FidoAddress address;
  char* password = nullptr;       // heap text, at most 39 characters
  std::uint16_t attributes = 0;   // attribute bits of its file attaches
  std::uint16_t flags = 0;        // FLAGS-word bits of its file attaches
  Node* next = nullptr;
};

// Dir, SDir and LDir are searched by name (SDir for listed callers only);
// LDir and Lock refuse full-path requests into their trees, and a Lock is
// never searched.
enum class AreaKind : std::int32_t { Dir = 0, SDir = 1, LDir = 2, Lock = 3 };

struct AreaEntry {
  DosStr path;                    // ends in a separator or ':'
  AreaEntry* next = nullptr;
  std::int32_t size = 0;          // unused; the layout of SendEntry
  AreaKind kind = AreaKind::Dir;
};

// True when list holds an entry that a name search looks into: any but a
// Lock.
bool hasSearchArea(const AreaEntry* list);

struct AliasEntry {
  char* name = nullptr;
  char* target = nullptr;
  AliasEntry* next = nullptr;
};

struct SendEntry {
  Str path;                       // the area's path and the found name
  SendEntry* next = nullptr;
  std::int64_t size = 0;          // 64-bit on every host
};

// The from-name of created messages when no Name line sets one. An array,
// so that it has one address in every source file and fromName can be
// told apart from a configured heap copy by comparing pointers.
inline constexpr char kDefaultFromName[] = "Quaymark";

// The site's domain when no Domain line names one.
inline constexpr char kDefaultDomain[] = "fidonet";

struct RunState {
  RunMode runMode = RunMode::Send;
  const char* request = nullptr;
  std::FILE* outputFile = nullptr;
  std::FILE* logFile = nullptr;
  FidoAddress ownAddress{"*"};
  Str* netmailDir = nullptr;      // null until NetMail sets it
  const char* fromName = kDefaultFromName;  // else a heap copy
  CountInt countLimit = 10;
  std::int32_t sizeLimit = 500000;
  CountInt pubCountLimit = 5;
  std::int32_t pubSizeLimit = 200000;
  bool publicAllowed = false;
  Node* nodeList = nullptr;
  AreaEntry* areaList = nullptr;
  AliasEntry* aliasList = nullptr;
  FidoAddress callerAddress;
  Node* callerNode = nullptr;
  bool publicCaller = false;
  DosStr configPath;              // the configuration file's path
  // For the mailer's request processor: the deferred way (file-attach
  // messages) in place of sending in the session, and whether the request
  // names for the hold list and cancel are served.
  bool srifAttach = false;
  bool srifMagicNames = true;
  // The FidoNet domain of this site's addresses (Domain): a caller's
  // address of another domain is never a node of the configuration.
  std::string siteDomain = kDefaultDomain;
  // Set by a front end that runs several commands in one process: the
  // commands' closing of the answer file and the log is then left to it.
  bool streamsHeld = false;
  // Set by a front end whose runs may share the log with concurrent ones
  // and write lines between their commands: the run's log, its start line
  // first, reaches the file in one append when the log is closed, whatever
  // its length, so that no line of another run comes between two of its.
  bool logInOneAppend = false;
  Str* outboundDir = nullptr;     // the mailer's outbound; null until Outbound sets it
  bool attachToOutbound = false;  // AttachTo Outbound: s lists files in flow files
};

extern RunState run;

// Back to the start values, RunState's initialisers, freeing the lists and
// closing the files; for tests that run several configurations in one
// process.
void resetRunState();

// Answer and log output. A run without a Log line skips every log write;
// a log line shows control characters of a caller's text as '?'.
void answerPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same line to the answer file, then to the log.
void bothPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void closeOutput();
void closeLog();
// Closes the answer file even while the streams are held, and tells whether
// every line written to it reached it and the close succeeded: a report
// that the disk refused part of is not to be offered.
bool closeOutputWhole();
// Closes the answer file, then the log, and gives back exitCode, so that a
// command ends with "return closeBoth(1);".
int closeBoth(int exitCode);

// "Quaymark 1.1" and the maker's credit, as in the usage text and PID line.
extern const char* const productIdText;
