// The netmail directory as a store: a granted file becomes a file-attach
// message from this system to the caller, addressed to "SysOp" with the
// file's path as subject; what waits for the caller are the file attaches
// addressed to it; cancel detaches names from their subjects and writes
// each changed header back in place.
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/path.h"
#include "core/str.h"
#include "core/text.h"
#include "core/wildcard.h"
#include "manager/attach_scan.h"
#include "manager/send.h"
#include "manager/store.h"
#include "manager/texts.h"
#include "msgbase/message.h"
#include "msgbase/writer.h"
#include "platform/platform.h"

namespace {

// What became of one file handed to the store: Due until the request's
// messages are written together.
enum class Made { Due, Message, Failed, TooLong, Unfit, Gone, Unreadable };
struct MadeFile {
  std::string path;
  std::int64_t size = 0;
  Made made = Made::Failed;
  int error = 0;  // the error number of an Unreadable file
};

// What the netmail directory keeps between the files and the commands of
// one request.
struct NetmailState {
  MessageNumbering numbering;  // the messages the request writes
  std::vector<MadeFile> made;  // files handed on, not yet told
  AttachMemo held;             // the scan that the hold list and cancel share
};

NetmailState& stateOf(Request& request);

const char* netmailOf(const Site& site) { return site.netmailDir ? site.netmailDir->c_str() : nullptr; }

bool configured(const Site&) {
  // Every command needs it; a run without it ends before the command.
  return true;
}

void begin(const Site&, Request& request, std::size_t files) {
  // Messages about to be written take their MSGID serials at once.
  stateOf(request).numbering.messagesAhead = static_cast<std::uint32_t>(files);
}

// One message for one file, due to be written with the request's others,
// its lines held back. A path that the subject field cannot hold whole, or
// not as one name, would name a file the mail system never finds (or
// another one), so it gets none; nor does a file gone since the search, or
// one that cannot be read.
bool attachFile(const Site&, Request& request, const char* path, std::int64_t size) {
  NetmailState& state = stateOf(request);
  MadeFile file;
  file.path = path;
  file.size = size;
  if (std::strlen(path) > kSubjectLimit) {
    file.made = Made::TooLong;
  } else if (!readsAsOneName(path)) {
    file.made = Made::Unfit;
  } else if (platform::pathKind(path) != platform::PathKind::File) {
    file.made = Made::Gone;
  } else if (!opensForReading(path, &file.error)) {
    file.made = Made::Unreadable;
  } else {
    file.made = Made::Due;
  }
  const bool gone = file.made == Made::Gone;
  state.made.push_back(std::move(file));
  return !gone;
}

void tell(Request& request, const MadeFile& file) {
  const char* path = file.path.c_str();
  switch (file.made) {
    case Made::Message:
      answerDelivered(request, path, file.size);
      return;
    case Made::Due:
    case Made::Failed:
      answerNotDelivered(request);
      return;
    case Made::TooLong:
      answerPrintf(request, text::kInternalError);
      logPrintf(request, text::kLogPathTooLong, path);
      return;
    case Made::Unfit:
      answerPrintf(request, text::kUnfitPath, shownText(path).c_str());
      logPrintf(request, text::kLogUnfitPath, path);
      return;
    case Made::Gone:
      answerPrintf(request, text::kNotFound, shownText(path).c_str());
      logPrintf(request, text::kNotFound, path);
      return;
    case Made::Unreadable:
      answerUnreadable(request, path, file.error);
      return;
  }
}

// The file-attach message of a file, from this system to the caller.
NewMessage attachMessage(const Site& site, const Request& request, const char* path) {
  NewMessage message;
  message.dir = netmailOf(site);
  message.toName = "SysOp";
  message.fromName = site.fromName.c_str();
  message.dest = request.caller;
  message.orig = site.ownAddress;
  message.subject = path;
  message.attribute = request.words.attachAttributes;
  message.flags = request.words.attachFlags;
  message.productId = productIdText;
  message.body = "";
  return message;
}

// The messages of the request are written together; one sync of the
// netmail directory makes all their names durable, and only then are the
// lines told, in the request's order: a "Send file" line names a message
// that survives a power loss, at one wait for the disk per request, not
// one per file.
void finishAttaches(const Site& site, Request& request) {
  NetmailState& state = stateOf(request);
  std::vector<MadeFile>& made = state.made;
  std::vector<NewMessage> messages;
  std::vector<MadeFile*> due;
  for (MadeFile& file : made) {
    if (file.made != Made::Due) continue;
    messages.push_back(attachMessage(site, request, file.path.c_str()));
    due.push_back(&file);
  }
  std::vector<std::string> paths;
  writeMessages(messages, openMessageFile, &state.numbering, paths);
  bool anyMessage = false;
  for (std::size_t i = 0; i < due.size(); ++i) {
    due[i]->made = paths[i].empty() ? Made::Failed : Made::Message;
    anyMessage = anyMessage || !paths[i].empty();
  }
  if (anyMessage && !syncMessageDirectory(netmailOf(site))) {
    // Written but not known to be on the disk: not reported as sent.
    for (MadeFile& file : made) {
      if (file.made == Made::Message) file.made = Made::Failed;
    }
  }
  for (const MadeFile& file : made) tell(request, file);
  made.clear();
}

// The scan's memo, for a request that serves several commands.
AttachMemo* memoOf(Request& request) { return request.servesSeveral ? &stateOf(request).held : nullptr; }

void listHeld(const Site& site, Request& request, HeldTotals& totals) {
  AttachScan scan(site, request.caller, memoOf(request));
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
    totals.bytes += size;
    ++totals.files;
    bothPrintf(request, text::kHeldFile, static_cast<long long>(size), lookups.name(i));
  }
}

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
  bool wrote = false;  // a new header was written, and must be synced
  Rewrite result = Rewrite::Changed;
  SubjectWords words;
  bool matched[kSubjectWords] = {false, false, false};
  bool any = false;
  std::uint16_t flags = 0;
};

// At most this many messages wait to be settled at once; each may hold its
// file open.
constexpr std::size_t kBatchSize = 64;

// Detaches the names of the scan's current message that fit pattern:
// decided, and the new header written (not yet synced), again while
// another program changes it meanwhile.
void detach(AttachScan& scan, const char* pattern, Decided& d) {
  for (int attempt = 0; attempt < kAttempts && d.result == Rewrite::Changed; ++attempt) {
    // No longer a file attach for the caller: nothing to cancel.
    if (attempt > 0 && !scan.reread()) {
      d.result = Rewrite::Gone;
      return;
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
}

// Makes the batch's written headers durable together (the write-back of
// all started, then each synced, so that their writes reach the disk at
// once), then tells the caller of each message in scan order, as each
// message would have been told alone.
void settle(Request& request, std::vector<Decided>& batch, CancelTotals& totals) {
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
      answerPrintf(request, text::kInternalError);
      logPrintf(request, text::kLogCannotRewrite, d.path.c_str());
      totals.answered = true;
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
      bothPrintf(request, text::kCancelled, d.words.word[i]);
      ++totals.cancelled;
    }
  }
  batch.clear();
}

// The rewritten headers of up to kBatchSize messages are made durable
// together before their caller is told.
void cancelHeld(const Site& site, Request& request, const char* pattern, CancelTotals& totals) {
  AttachScan scan(site, request.caller, memoOf(request));
  std::vector<Decided> batch;
  batch.reserve(kBatchSize);
  while (scan.next()) {
    Decided d;
    detach(scan, pattern, d);
    // A message that neither changed nor has anything to tell is done.
    if (d.result == Rewrite::Gone || (!d.wrote && !d.any && d.result == Rewrite::Written)) continue;
    d.path = scan.path();
    d.flags = scan.flags;
    d.file = std::move(scan.file());
    batch.push_back(std::move(d));
    if (batch.size() == kBatchSize) settle(request, batch, totals);
  }
  settle(request, batch, totals);
}

// The files that the caller's file attaches name: every name of each
// subject as the hold list reads it.
void waitingHeld(const Site& site, Request& request, std::vector<std::string>& paths) {
  AttachScan scan(site, request.caller, memoOf(request));
  while (scan.next()) {
    SubjectWords words;
    splitSubject(scan.subject, words);
    for (int i = 0; i < words.count; ++i) paths.emplace_back(words.word[i]);
  }
}

}  // namespace

extern const Store kNetmailStore;
const Store kNetmailStore{"NetMail", configured, begin,      attachFile, finishAttaches,
                          nullptr,   listHeld,   cancelHeld, waitingHeld};

namespace {

NetmailState& stateOf(Request& request) { return storeState<NetmailState>(request, kNetmailStore); }

}  // namespace
