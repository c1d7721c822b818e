// The hold-list command: the files that wait for the caller, each with its
// current size, and their total.
#include <cstdint>

#include "core/profile.h"
#include "manager/commands.h"
#include "manager/outbound_commands.h"
#include "manager/runstate.h"
#include "manager/subject.h"
#include "platform/platform.h"

// The closing ruler: 39 horizontal lines of code page 437, written as they are.
static const char kRuler[] =
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4";
static_assert(sizeof kRuler == 39 + 1, "the ruler is 39 bytes");

int listHeldFiles() { return listHeldFilesWith(nullptr); }

int listHeldFilesWith(AttachMemo* memo) {
  answerPrintf("File attaches for You:\n");
  std::int64_t totalBytes = 0;
  CountInt fileCount = 0;

  AttachScan scan(memo);
  // One lookup for every attached file, run while the scan stays open;
  // the names not there as written are looked for in other cases once
  // all of them are known, so that each directory is searched the
  // cheapest way for all its names, and the lines follow in scan order.
  platform::FileLookups lookups;
  while (scan.next()) {
    SubjectWords words;
    splitSubject(scan.subject, words);
    for (int i = 0; i < words.count; ++i) lookups.add(words.word[i]);
  }
  lookups.finish();
  for (std::size_t i = 0; i < lookups.count(); ++i) {
    if (!lookups.found(i)) continue;
    const std::int64_t size = lookups.size(i);
    totalBytes += size;
    ++fileCount;
    bothPrintf("%9lld bytes in file %s\n", static_cast<long long>(size), lookups.name(i));
  }
  // Then what waits in the caller's flow files.
  listOutboundFiles(totalBytes, fileCount);

  if (fileCount == 0) {
    bothPrintf("No attaches\n");
  } else {
    bothPrintf("%s\n", kRuler);
    bothPrintf("There are %9lld bytes in %d file(s)\n", static_cast<long long>(totalBytes),
               static_cast<int>(fileCount));
  }
  return closeBoth(0);
}
