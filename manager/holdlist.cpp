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
  // One lookup for every attached file, run while the scan stays open.
  platform::DirSearch lookup;
  while (scan.next()) {
    SubjectWords words;
    splitSubject(scan.subject, words);
    for (int i = 0; i < words.count; ++i) {
      if (!lookup.findFirst(words.word[i])) continue;
      const std::int64_t size = lookup.size();
      totalBytes += size;
      ++fileCount;
      bothPrintf("%9lld bytes in file %s\n", static_cast<long long>(size), lookup.name());
    }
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
