// The cancel command: the caller's pattern detaches matching files from the
// file attaches that wait for it, and each changed header is written back in
// place.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/str.h"
#include "core/wildcard.h"
#include "manager/commands.h"
#include "manager/outbound_commands.h"
#include "manager/runstate.h"
#include "manager/subject.h"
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
// it, since the mailer takes none. The write counts once it is synced
// (settle).
Rewrite writeHeader(platform::UpdateFile& file, const unsigned char* read, const unsigned char* header) {
  unsigned char now[kHeaderSize];
  if (file.readAt(0, now, kHeaderSize) != kHeaderSize || std::memcmp(now, read, kHeaderSize) != 0)
    return Rewrite::Changed;
  return file.write(0, header, kHeaderSize) ? Rewrite::Written : Rewrite::Failed;
}

// A message that the cancel has decided, with what its caller is told once
// its new header is on disk.
struct Decided {
  platform::UpdateFile file;  // open while a written header waits for its sync
  std::string path;
  bool wrote = false;         // a new header was written, and must be synced
  Rewrite result = Rewrite::Changed;
  SubjectWords words;
  bool matched[kSubjectWords] = {false, false, false};
  bool any = false;
  std::uint16_t flags = 0;
};

// At most this many messages wait to be settled at once; each may hold its
// file open.
constexpr std::size_t kBatchSize = 64;

// The directory part of a path, its separator included: "files/a.zip" =>
// "files/", "C:A.ZIP" => "C:", "a.zip" => "".
std::string directoryPrefix(const char* path) {
  const std::string p(path);
  const std::size_t end = p.find_last_of(platform::kWindowsHost ? "\\/:" : "\\/");
  return end == std::string::npos ? std::string() : p.substr(0, end + 1);
}

// Makes the batch's written headers durable together (the write-back of
// all started, then each synced, so that their writes reach the disk at
// once), then tells the caller of each message in scan order, as each
// message would have been told alone.
void settle(std::vector<Decided>& batch, std::int32_t& cancelled, bool& failed) {
  for (Decided& d : batch) {
    if (d.wrote) d.file.startWriteBack();
  }
  for (Decided& d : batch) {
    if (d.wrote) {
      if (!d.file.sync()) {
        d.result = Rewrite::Failed;
      } else if (!d.file.stillNamed(d.path.c_str())) {
        // Deleted or replaced since it was opened: what was written
        // reached a file that no longer counts, and nothing of the new
        // one was touched.
        d.result = Rewrite::Gone;
      }
    }
    if (!d.file.close() && d.result == Rewrite::Written) d.result = Rewrite::Failed;
    if (d.result == Rewrite::Changed || d.result == Rewrite::Failed) {
      // The message keeps every file, and the caller is not told they were
      // cancelled. A rewrite that only tidied the subject is not worth a word.
      if (!d.any) continue;
      answerPrintf("Internal error - contact SysOp, please\n");
      logPrintf("! Can not rewrite %s\n", d.path.c_str());
      failed = true;
      continue;
    }
    if (d.result != Rewrite::Written) continue;
    // Only now that the message no longer names them may its files go:
    // the file would be killed or truncated after sending anyway.
    // Each deletion is made durable before the caller hears of it.
    for (int i = 0; i < d.words.count; ++i) {
      if (!d.matched[i] || !(d.flags & (flag::KillFileSent | flag::TruncFileSent))) continue;
      if (platform::removeFile(d.words.word[i])) platform::syncDirectory(directoryPrefix(d.words.word[i]));
    }
    for (int i = 0; i < d.words.count; ++i) {
      if (!d.matched[i]) continue;
      bothPrintf("File %s cancelled\n", d.words.word[i]);
      ++cancelled;
    }
  }
  batch.clear();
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
  std::vector<Decided> batch;
  batch.reserve(kBatchSize);
  while (matchable && scan.next()) {
    Decided d;
    for (int attempt = 0; attempt < kAttempts && d.result == Rewrite::Changed; ++attempt) {
      if (attempt > 0 && !scan.reread()) {
        // No longer a file attach for the caller: nothing to cancel.
        d.result = Rewrite::Gone;
        break;
      }
      splitSubject(reinterpret_cast<const char*>(scan.header + hdr::subject), d.words);
      bool stay[kSubjectWords] = {false, false, false};
      d.any = false;
      for (int i = 0; i < d.words.count; ++i) {
        d.matched[i] = matchWildcard(pattern, d.words.word[i]);
        stay[i] = !d.matched[i];
        d.any = d.any || d.matched[i];
      }
      unsigned char header[kHeaderSize];
      std::memcpy(header, scan.header, kHeaderSize);
      rebuildAttachHeader(header, stay);
      // A header that comes out as it was needs no write: the file ends up
      // the same, and a change that another program made meanwhile stays.
      if (std::memcmp(header, scan.header, kHeaderSize) == 0) {
        d.result = Rewrite::Written;
      } else {
        d.result = writeHeader(scan.file(), scan.header, header);
        d.wrote = d.result == Rewrite::Written;
      }
    }
    // A message that neither changed nor has anything to tell is done.
    if (!d.wrote && !d.any && d.result == Rewrite::Written) continue;
    if (d.result == Rewrite::Gone) continue;
    d.path = scan.path();
    d.flags = scan.flags;
    d.file = std::move(scan.file());
    batch.push_back(std::move(d));
    if (batch.size() == kBatchSize) settle(batch, cancelled, failed);
  }
  settle(batch, cancelled, failed);

  // Then the caller's flow files; a busy node has had its answer.
  const OutboundCancel fromOutbound = cancelOutboundFiles(pattern);
  cancelled += fromOutbound.cancelled;
  if (cancelled == 0 && !failed && !fromOutbound.answered) {
    bothPrintf("No files for wildcard \"%s\"\n", run.request ? run.request : "");
  }
  return closeBoth(0);
}
