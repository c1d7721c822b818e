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

// What became of one file handed to the store.
enum class Made { Message, Failed, TooLong, Unfit, Gone, Unreadable };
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

// One message for one file, its lines held back. A path that the subject
// field cannot hold whole, or not as one name, would name a file the mail
// system never finds (or another one), so it gets none; nor does a file
// gone since the search, or one that cannot be read.
bool attachFile(const Site& site, Request& request, const char* path, std::int64_t size) {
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
    file.made = writeMessage(message, openMessageFile, &state.numbering) ? Made::Message : Made::Failed;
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

// The messages of the request are made; one sync of the netmail directory
// makes all their names durable, and only then are the lines told, in the
// request's order: a "Send file" line names a message that survives a
// power loss, at one directory sync per request, not one per file.
void finishAttaches(const Site& site, Request& request) {
  std::vector<MadeFile>& made = stateOf(request).made;
  bool anyMessage = false;
  for (const MadeFile& file : made) anyMessage = anyMessage || file.made == Made::Message;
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
  // One lookup for every attached file, run while the scan stays open.
  platform::DirSearch lookup;
  while (scan.next()) {
    SubjectWords words;
    splitSubject(scan.subject, words);
    for (int i = 0; i < words.count; ++i) {
      if (!lookup.findFirst(words.word[i])) continue;
      const std::int64_t size = lookup.size();
      totals.bytes += size;
      ++totals.files;
      bothPrintf(request, text::kHeldFile, static_cast<long long>(size), lookup.name());
    }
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

// Detaches the names of the scan's current message that fit pattern:
// decided, and the header written back, again while another program
// changes it meanwhile. matched tells which of its words went.
Rewrite detach(AttachScan& scan, const char* pattern, SubjectWords& words, bool matched[kSubjectWords],
               bool& any) {
  Rewrite result = Rewrite::Changed;
  for (int attempt = 0; attempt < kAttempts && result == Rewrite::Changed; ++attempt) {
    // No longer a file attach for the caller: nothing to cancel.
    if (attempt > 0 && !scan.reread()) return Rewrite::Gone;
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
  return result;
}

void cancelHeld(const Site& site, Request& request, const char* pattern, CancelTotals& totals) {
  AttachScan scan(site, request.caller, memoOf(request));
  while (scan.next()) {
    SubjectWords words;
    bool matched[kSubjectWords] = {false, false, false};
    bool any = false;
    const Rewrite result = detach(scan, pattern, words, matched, any);
    if (result == Rewrite::Changed || result == Rewrite::Failed) {
      // The message keeps every file, and the caller is not told they were
      // cancelled. A rewrite that only tidied the subject is not worth a word.
      if (!any) continue;
      answerPrintf(request, text::kInternalError);
      logPrintf(request, text::kLogCannotRewrite, scan.path());
      totals.answered = true;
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
      bothPrintf(request, text::kCancelled, words.word[i]);
      ++totals.cancelled;
    }
  }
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
