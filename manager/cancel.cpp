// The cancel command: the caller's pattern detaches matching files from the
// file attaches that wait for it, and each changed header is written back in
// place.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/path.h"
#include "core/str.h"
#include "core/wildcard.h"
#include "manager/commands.h"
#include "manager/outbound_commands.h"
#include "manager/runstate.h"
#include "manager/attach_scan.h"
#include "msgbase/message.h"
#include "msgbase/writer.h"
#include "platform/platform.h"

namespace {

// How often a message whose header changed under the cancel is read again
// and decided anew before it is given up.
constexpr int kAttempts = 4;

enum class Rewrite {
  Written,  // the new header is on disk
  Changed,  // another program changed the header since it was read: nothing written
  Gone,     // the message was deleted or replaced meanwhile: nothing left to cancel
  Failed,   // a write, flush or sync failed
};

// Writes header over the first 190 bytes of the open message, only while
// they still are the bytes read: a mailer that set Sent, or another cancel,
// is never written over. The window left is the one between this
// comparison and the write, two system calls wide; a lock would not close
// it, since the mailer takes none. The write is synced before it counts.
Rewrite rewriteHeader(platform::UpdateFile& file, const char* path, const unsigned char* read,
                      const unsigned char* header) {
  unsigned char now[kHeaderSize];
  if (file.readAt(0, now, kHeaderSize) != kHeaderSize || std::memcmp(now, read, kHeaderSize) != 0)
    return Rewrite::Changed;
  if (!file.writeAndSync(0, header, kHeaderSize)) return Rewrite::Failed;
  // Deleted or replaced since it was opened: what was written reached a
  // file that no longer counts, and nothing of the new one was touched.
  if (!file.stillNamed(path)) return Rewrite::Gone;
  return Rewrite::Written;
}

}  // namespace

int cancelFiles() { return cancelFilesWith(nullptr); }

int cancelFilesWith(AttachMemo* memo) {
  // C:\FILES\*.ZIP cancels by file name: *.ZIP from whatever directory.
  DosStr requestName(run.request ? run.request : "");
  if (requestName.text()) requestName.toFileName();
  const char* pattern = requestName.text() ? requestName.text() : "";
  std::int32_t cancelled = 0;
  bool failed = false;

  // A request too long to be matched as given matches nothing, rather than
  // what its cut form would ("255 '*' then x" is not "*").
  const bool matchable = splitKeepsName(run.request);

  AttachScan scan(memo);
  while (matchable && scan.next()) {
    SubjectWords words;
    bool matched[kSubjectWords] = {false, false, false};
    bool any = false;
    Rewrite result = Rewrite::Changed;
    for (int attempt = 0; attempt < kAttempts && result == Rewrite::Changed; ++attempt) {
      if (attempt > 0 && !scan.reread()) {
        // No longer a file attach for the caller: nothing to cancel.
        result = Rewrite::Gone;
        break;
      }
      splitSubject(reinterpret_cast<const char*>(scan.header + hdr::subject), words);
      bool stay[kSubjectWords] = {false, false, false};
      any = false;
      for (int i = 0; i < words.count; ++i) {
        matched[i] = matchWildcard(pattern, words.word[i]);
        stay[i] = !matched[i];
        any = any || matched[i];
      }
      unsigned char header[kHeaderSize];
      std::memcpy(header, scan.header, kHeaderSize);
      rebuildAttachHeader(header, stay);
      // A header that comes out as it was needs no write: the file ends up
      // the same, and a change that another program made meanwhile stays.
      if (std::memcmp(header, scan.header, kHeaderSize) == 0) {
        result = Rewrite::Written;
      } else {
        result = rewriteHeader(scan.file(), scan.path(), scan.header, header);
      }
    }
    if (result == Rewrite::Written && !scan.file().close()) result = Rewrite::Failed;
    if (result == Rewrite::Changed || result == Rewrite::Failed) {
      // The message keeps every file, and the caller is not told they were
      // cancelled. A rewrite that only tidied the subject is not worth a word.
      if (!any) continue;
      answerPrintf("Internal error - contact SysOp, please\n");
      logPrintf("! Can not rewrite %s\n", scan.path());
      failed = true;
      continue;
    }
    if (result != Rewrite::Written) continue;
    // Only now that the message no longer names them may its files go:
    // the file would be killed or truncated after sending anyway.
    // Each deletion is made durable before the caller hears of it.
    for (int i = 0; i < words.count; ++i) {
      if (!matched[i] || !(scan.flags & (flag::KillFileSent | flag::TruncFileSent))) continue;
      if (platform::removeFile(words.word[i])) platform::syncDirectory(directoryPrefix(words.word[i]));
    }
    for (int i = 0; i < words.count; ++i) {
      if (!matched[i]) continue;
      bothPrintf("File %s cancelled\n", words.word[i]);
      ++cancelled;
    }
  }

  // Then the caller's flow files; a busy node has had its answer.
  const OutboundCancel fromOutbound = cancelOutboundFiles(pattern);
  cancelled += fromOutbound.cancelled;
  if (cancelled == 0 && !failed && !fromOutbound.answered) {
    bothPrintf("No files for wildcard \"%s\"\n", run.request ? run.request : "");
  }
  return closeBoth(0);
}
