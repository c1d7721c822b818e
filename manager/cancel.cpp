// The cancel command: the caller's pattern detaches matching files from the
// file attaches that wait for it, and each changed header is written back in
// place.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/str.h"
#include "core/wildcard.h"
#include "manager/commands.h"
#include "manager/outbound_commands.h"
#include "manager/runstate.h"
#include "manager/subject.h"
#include "msgbase/message.h"
#include "msgbase/writer.h"
#include "platform/platform.h"

// Writes the 190 header bytes over the start of the message file; the text
// behind them stays untouched. A file that does not open keeps its header.
static void writeHeaderBack(const char* path, const unsigned char* header) {
  std::FILE* file = openMessageFile(path, "r+b");
  if (!file) return;
  if (std::fseek(file, 0, SEEK_SET) == 0) {
    (void)std::fwrite(header, 1, kHeaderSize, file);
  }
  std::fclose(file);
}

int cancelFiles() {
  // C:\FILES\*.ZIP cancels by file name: *.ZIP from whatever directory.
  DosStr requestName(run.request ? run.request : "");
  if (requestName.text()) requestName.toFileName();
  const char* pattern = requestName.text() ? requestName.text() : "";
  std::int32_t cancelled = 0;

  AttachScan scan;
  while (scan.next()) {
    SubjectWords words;
    splitSubject(reinterpret_cast<const char*>(scan.header + hdr::subject), words);
    bool stay[kSubjectWords] = {false, false, false};
    for (int i = 0; i < words.count; ++i) {
      if (!matchWildcard(pattern, words.word[i])) {
        stay[i] = true;
        continue;
      }
      // The file would be killed or truncated after sending anyway.
      if (scan.flags & (flag::KillFileSent | flag::TruncFileSent)) {
        platform::removeFile(words.word[i]);
      }
      bothPrintf("File %s cancelled\n", words.word[i]);
      ++cancelled;
    }
    unsigned char before[kHeaderSize];
    std::memcpy(before, scan.header, kHeaderSize);
    rebuildAttachHeader(scan.header, stay);
    // A header that comes out as it was needs no write: the file ends up
    // the same, and a change that another program made meanwhile stays.
    if (std::memcmp(before, scan.header, kHeaderSize) != 0) {
      writeHeaderBack(scan.path(), scan.header);
    }
  }

  // Then the caller's flow files; a busy node has had its answer.
  const OutboundCancel fromOutbound = cancelOutboundFiles(pattern);
  cancelled += fromOutbound.cancelled;
  if (cancelled == 0 && !fromOutbound.answered) {
    bothPrintf("No files for wildcard \"%s\"\n", run.request ? run.request : "");
  }
  return closeBoth(0);
}
