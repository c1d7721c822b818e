// The send command's collecting under the limits, its full paths and
// locks, and the handing on of what was collected, whatever store or front
// end takes it.
//
// The flow of one request (serveSend, the command line's, is this for one
// name):
//   Request request(console);             // one per request, owns its state
//   admitTo(site, request, caller, node); // caller, limits, words
//   collect(site, request, "*.zip");      // once per name: "*.zip", then the next
//   ... a refusal for SendLimit::Count or SendLimit::Size ...
//   deliverQueued(site, request);         // each queued file, to the store AttachTo names
// A front end with several names in one request calls serveRequestText
// for each: their files add up against the one Count and Size of the
// request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/path.h"
#include "manager/request.h"
#include "manager/site.h"
#include "platform/platform.h"

// What collecting left: every file within both limits, or the limit that
// the last file queued broke (the count is tested first).
enum class SendLimit { Within, Count, Size };

// Whether the request may have the files of area by name, as its tier and
// its password say: never a Lock's, never an SDir's for a public caller,
// and an area's with a password only when the request gave that password
// (Request::password). The one rule of which areas a caller's names
// reach: the file list and the names near a miss ask it, so that a list
// of what the caller may fetch shows the areas that this lets through, and
// no other; the send command applies the same rule, and logs what an
// area's password withheld (an alias with a password of its own opens the
// areas for its target).
bool areaServes(const Request& request, const AreaEntry& area);

// A file that a name search found in an area: its path (the area's path and
// the name as stored) and size, and the search, which can tell more of it.
struct AreaHit {
  std::string path;
  const char* name = "";  // the name as stored, valid while onHit runs
  std::int64_t size = 0;
  const platform::DirSearch* search = nullptr;
};

// Walks the files of area whose name fits requestName ("*.ZIP"; no
// directory), in the directory search's order, and gives onHit each one
// that is a file of the area at all: never the configuration file, nor a
// file gone since the directory was read, nor (on POSIX) a name holding a
// '\'. wants, when given, is asked first for each name found, so that a
// walk for a few names looks closer at no other. onHit returns false to end
// the walk; searchArea then returns false.
bool searchArea(const Site& site, Request& request, const AreaEntry& area, const char* requestName,
                const std::function<bool(const AreaHit& hit)>& onHit,
                const std::function<bool(const char* name)>& wants = nullptr);

// Whether the request's way of handing files on (its front end's, or the
// store that AttachTo names) can hand on the file of a hit at all: a file
// that it cannot is answered when its turn comes, but takes nothing of the
// request's limits. Each way opens the file again when it hands it on.
bool canHandOn(const Site& site, const Request& request, const AreaHit& hit);

// Queues every file of the site's areas whose name fits requestName
// ("*.ZIP", "README"; no directory), area by area in their order and
// within an area in the directory search's order, skipping SDir areas for
// a public caller and the configuration file. Both limits are tested after
// each file; the first one broken ends the collecting (the file that broke
// it stays on sendList; a broken Count leaves queuedCount at the limit),
// and such a request is refused, never delivered. Files and counts add up
// over the calls on one request.
SendLimit collect(const Site& site, Request& request, const char* requestName);

// Hands every queued file on, in the order queued, then finishes the
// delivery.
void deliverQueued(const Site& site, Request& request);

// One request text (after the alias step: alias is the alias it came
// through, null for none) on an admitted request: a full path or a name
// search, the refusals, and the delivery. Writes the answer and log lines
// and returns the exit code of the send command.
//
// An alias with a password serves only a request that gave it
// (Request::password), and then asks no area's password; without it the
// request reads as a name that found nothing. A newest alias's target
// ('>' in the configuration) brings, of every file that it finds under the
// rules of any target (tier, areas and their passwords, locks), only the
// newest by modification time, ties to the later name in the search's
// order; that one then meets the update test and the limits. A full path's
// file lies in the innermost area whose tree holds it, and asks for that
// area's password.
int runSendRequest(const Site& site, Request& request, const char* text, const AliasEntry* alias = nullptr);

// One more request text (after the alias step, as for runSendRequest) of a
// request that serves several, as the mailer's request list does: what
// runSendRequest does for it, but the files of every text add up against
// the one Count and Size, a full path counts as one more file, and a text
// that breaks a limit is refused alone (what it queued is taken back, the
// texts before it keep theirs). Only this text's files are delivered, and
// those found again (Request::sendsOnce) answered. True when it found a
// file: delivered, or answered as one sent already or waiting.
bool serveRequestText(const Site& site, Request& request, const char* text, const AliasEntry* alias = nullptr);

// Takes a file of size bytes that the front end makes and offers itself
// (the file list) from the request's Count and Size, as a queued file
// takes them; when it would break a limit, that limit, and nothing is
// taken.
SendLimit countMade(Request& request, std::int64_t size);

// The answer and log lines of a broken limit ("You exceeded COUNT limit -
// %d files"), and of a name search that found nothing ("There are no
// matched files!").
void answerLimit(Request& request, SendLimit limit);
void answerNoMatch(Request& request);

// The answer and log lines of a file handed on to the mail system, and of
// one that could not be. A request whose files come in a later session of
// the mailer than the one it was made in says so.
void answerDelivered(Request& request, const char* path, std::int64_t size);
void answerNotDelivered(Request& request);

// Whether the run can open the file at path for reading now; when it
// cannot, error (when given) receives the system's error number. The mail
// system reads a file as the run's user does, so one that fails here would
// be answered as sent and never arrive: no way hands it on.
bool opensForReading(const char* path, int* error = nullptr);
// The answer and log lines of a file that could not be opened for reading,
// with that error number.
void answerUnreadable(Request& request, const char* path, int error);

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
