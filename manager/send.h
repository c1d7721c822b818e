// The send command's own state and the path rules it decides by, open to
// the tests of this folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/profile.h"
#include "manager/runstate.h"

// Files queued by the request, in the order found; never freed.
extern SendEntry* sendList;
// Number of entries on sendList (the width of countLimit).
extern CountInt queuedCount;
// Sum of their sizes, 64-bit so that large files cannot wrap.
extern std::int64_t queuedBytes;

// What a front end serving several request texts in one run (the mailer's
// request list) changes in each send. Null members keep the command's own
// behaviour.
struct SendHooks {
  // Hands a granted file to the caller in place of a file-attach message,
  // writing its answer and log lines.
  void (*deliver)(const char* path, std::int64_t size) = nullptr;
  // Whether a found file may be queued at all (an update request's time test).
  bool (*accept)(const char* path) = nullptr;
  // Whether a full path counts against Count and Size with the files
  // queued before it, as one more file of the same request.
  bool countFullPaths = false;
};
extern SendHooks sendHooks;

// Frees sendList's entries and zeroes the counters; for tests that run
// several requests in one process. sendFiles itself goes on from whatever
// the counters hold (0 at program start).
void resetSendState();

// The most characters of a path that the subject field of a message holds.
constexpr std::size_t kSubjectLimit = 71;

// A request naming a full path: "C:\FILES\A.ZIP" on every host, and
// "/srv/files/a.zip" where a leading '/' starts a full path. "\FILES\A.ZIP"
// and "SUB\A.ZIP" are name searches.
bool isFullPathRequest(const char* request);

// The canonical full form of a path as the file system will open it: case
// resolved as openFile resolves it, then made absolute with '.', '..' and
// symbolic links resolved. Empty when the platform cannot form it.
std::string canonicalForm(const char* path);

// The canonical form of a directory prefix, ending in a separator:
// "priv\" => "/site/priv/". A bare drive "C:" names the drive's root rather
// than its current directory.
std::string canonicalDirForm(const char* dir);

// True when text begins with prefix over the prefix's whole length, the
// letters a to z matching A to Z.
bool startsWithNoCase(const std::string& text, const std::string& prefix);
