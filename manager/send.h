// The send command's request, its collecting under the limits, the ways of
// delivering what was collected, and the path rules it decides by.
//
// The flow of one request (runSendRequest, which sendFiles calls for the
// command line, is this for one name):
//   SendRequest request;                  // one per request, owns its state
//   beginSendRequest(request);            // caller, limits, words from the run state
//   collect(request, run.areaList, name); // once per name: "*.zip", then the next
//   ... a refusal for SendLimit::Count or SendLimit::Size ...
//   deliverQueued(request);               // each queued file, by request.delivery
// A front end with several names in one request calls collect once for each:
// their files add up against the one Count and Size of the request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/address.h"
#include "core/profile.h"
#include "core/str.h"
#include "manager/runstate.h"
#include "msgbase/writer.h"

// The words that every message of a request carries.
struct AttachWords {
  std::uint16_t attachAttributes = 0;
  std::uint16_t attachFlags = 0;
};

struct SendRequest;

// One way of handing the caller a file that the request may have. It gets
// the file's full path and size, writes that file's answer and log lines,
// and keeps whatever it needs between files in the request (the message
// numbering, for one). Plain data: a new way is one more record beside
// fileAttachDelivery, and collecting and the limits stay as they are.
struct Delivery {
  void (*deliverFile)(SendRequest& request, const char* path, std::int64_t size);
  // Called once after the request's last file (none: nothing to do): a way
  // that holds its lines back until the whole request is durable tells
  // them here.
  void (*finishRequest)(SendRequest& request) = nullptr;
  // Whether this way can hand on the file at path at all. A file that it
  // cannot is still answered, when its turn comes, but takes nothing of the
  // request's Count and Size; every file it hands on counts. Null: a path
  // that reads as one name (no blank, no control character), of a file that
  // the run can open for reading.
  bool (*canHandOn)(const char* path) = nullptr;
};

// A file-attach netmail message per file, from this system to the caller,
// addressed to "SysOp" with the file's path as subject. A path that the
// subject field cannot hold whole, or not as one name (a blank, a control
// character), gets no message, nor does a file gone since it was found or
// one that the run cannot open for reading.
// The lines are told once every message of the request is durable: one
// sync of the netmail directory when the request is finished.
extern const Delivery fileAttachDelivery;
// A line per file in the caller's flow file of the mailer's outbound, of
// the flavour the words give (AttachTo Outbound); in outbound_commands.cpp.
extern const Delivery outboundDelivery;

// The answer and log lines of a file handed on to the mail system, and of
// one that could not be. A request whose files come in a later session of
// the mailer than the one it was made in says so.
void answerDelivered(const SendRequest& request, const char* path, std::int64_t size);
void answerNotDelivered();

// Whether the run can open the file at path for reading now; when it
// cannot, error (when given) receives the system's error number. The mail
// system reads a file as the run's user does, so one that fails here would
// be answered as sent and never arrive: no way hands it on.
bool opensForReading(const char* path, int* error = nullptr);
// The answer and log lines of a file that could not be opened for reading,
// with that error number.
void answerUnreadable(const char* path, int error);

// What became of one file handed to fileAttachDelivery.
enum class Made { Message, Failed, TooLong, Unfit, Gone, Unreadable };
struct MadeFile {
  std::string path;
  std::int64_t size = 0;
  Made made = Made::Failed;
  int error = 0;  // the error number of an Unreadable file
};

// One send request: who asks, what it may have, what it has collected, and
// how the files reach it. Owns its list; not copied.
struct SendRequest {
  SendRequest() = default;
  SendRequest(const SendRequest&) = delete;
  SendRequest& operator=(const SendRequest&) = delete;
  ~SendRequest();

  FidoAddress caller;           // the messages' destination
  bool publicRequest = true;    // unlisted: no full path, no SDir, public words
  CountInt countLimit = 0;      // most files, over every name of the request
  std::int32_t sizeLimit = 0;   // most bytes, over every name of the request
  AttachWords words;
  // The configuration's canonical form, empty when it has none: that file
  // is never sent, whatever area or full path names it.
  std::string neverSent;

  SendEntry* sendList = nullptr;  // queued files, in the order found
  SendEntry** sendTail = &sendList;
  CountInt queuedCount = 0;       // entries on sendList
  std::int64_t queuedBytes = 0;   // their sizes, 64-bit so that large files cannot wrap

  const Delivery* delivery = &fileAttachDelivery;
  MessageNumbering numbering;     // for deliveries that write messages
  std::vector<MadeFile> made;     // files delivered, not yet told
  // A further test that a found file must pass to be queued or sent (an
  // update request's time); null: none.
  bool (*admits)(const SendRequest& request, const char* path) = nullptr;
  // Answers a request text whose files the admits test all refused, in
  // place of "There are no matched files!" (for a full path, "%s not
  // found"); false leaves that answer. Null: that answer.
  bool (*answerNoneAdmitted)(const SendRequest& request) = nullptr;
  // Set by a front end that takes the request in a mailer's session while
  // its files come in a later one: the answers say so.
  bool laterSession = false;
  // What a front end's delivery and admits test keep between the files of
  // the request (its list of granted files, the line being served); the
  // request neither reads nor owns it.
  void* frontEnd = nullptr;
  bool outboundBusy = false;      // the caller's node stayed busy: not waited for again
  std::string outboundFlag;       // a busy flag given back in the request, synced at its end
};

// Fills a request for the admitted caller from the run state: listed or
// public (a caller without a node record is public), its limits (a public
// caller's replace countLimit and sizeLimit of the run state too, as they
// do for the rest of the run), its words, and the configuration that is
// never sent. The request's queue is left as it is.
void beginSendRequest(SendRequest& request);

// What collecting left: every file within both limits, or the limit that
// the last file queued broke (the count is tested first).
enum class SendLimit { Within, Count, Size };

// Queues every file of areas whose name fits requestName ("*.ZIP",
// "README"; no directory), area by area in their order and within an area
// in the directory search's order, skipping SDir areas for a public request
// and the configuration file. Both limits are tested after each file; the
// first one broken ends the collecting (the file that broke it stays on
// sendList; a broken Count leaves queuedCount at the limit), and such a
// request is refused, never delivered. Files and counts add up over the
// calls on one request.
SendLimit collect(SendRequest& request, const AreaEntry* areas, const char* requestName);

// Hands every queued file to request.delivery, in the order queued, then
// finishes the request.
void deliverQueued(SendRequest& request);

// Ends a delivered request: its delivery's finishRequest, where it has one.
void finishDelivery(SendRequest& request);

// The alias target of the first alias whose name is request as a whole text
// without regard to case; request itself when none is. One replacement only.
const char* resolveAlias(const AliasEntry* aliases, const char* request);

// One request text (after the alias step) on a begun request: a full path
// or a name search, the refusals, and the delivery. Writes the answer and
// log lines, closes both files and returns the exit code, as sendFiles.
int runSendRequest(SendRequest& request, const char* text);

// One more request text (after the alias step) of a request that serves
// several, as the mailer's request list does: what runSendRequest does for
// it, but the files of every text add up against the one Count and Size, a
// full path counts as one more file, a text that breaks a limit is refused
// alone (what it queued is taken back, the texts before it keep theirs),
// and the answer file and the log stay open. Only this text's files are
// delivered. True when it delivered a file.
bool serveRequestText(SendRequest& request, const char* text);

// The canonical full form of a path as the file system will open it: case
// resolved as openFile resolves it, then made absolute with '.', '..' and
// symbolic links resolved. Empty when the platform cannot form it.
std::string canonicalForm(const char* path);

// The canonical form of a directory prefix, ending in a separator:
// "priv\" => "/site/priv/". A bare drive "C:" names the drive's root rather
// than its current directory: "C:" is canonicalised as "C:\" in the Windows
// style, "C:/" in the POSIX style. A form that does not end in '/' or '\'
// gets the style's separator.
std::string canonicalDirForm(const char* dir, PathStyle style = hostPathStyle());

// True when text begins with prefix over the prefix's whole length, the
// letters a to z matching A to Z.
bool startsWithNoCase(const std::string& text, const std::string& prefix);
