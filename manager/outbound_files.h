// The mailer's outbound on disk: a node's busy flag taken and given back
// the way mailers do, its flow files read and changed under that flag, and
// what waits in them. The names and line rules are bso/outbound.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bso/outbound.h"
#include "core/address.h"

namespace outbound {
// How long a busy flag must have gone unchanged before a run takes it over
// from a holder that is gone. A mailer in session keeps its flag with its
// live process id, which is never taken over however old; a tosser holds an
// empty one for the milliseconds of an append; a run of ours holds its own
// for a few seconds at most.
constexpr std::int64_t kStaleBusySeconds = 600;

// True for a busy flag that no live process can hold: unchanged for
// kStaleBusySeconds and either empty or holding the id of a process that no
// longer runs on this host (or that started only after the flag was
// written, its id used again). A flag with any other text, or one that is
// not a regular file, is never taken for stale.
bool isStaleBusy(const std::string& flagPath);

// The node's busy flag, taken the way mailers take it: base + ".bsy"
// created exclusively, holding this process's id and a line feed; whoever
// holds it alone touches the node's outbound files. Its directory (a
// point's ".pnt", another zone's) is made when missing. A stale flag
// (isStaleBusy) is taken over: moved aside under a hidden name, judged
// again there (a run that took it over first has put a fresh one in its
// place, which goes back), and removed.
enum class BusyResult { Taken, Busy, Failed };
BusyResult takeBusy(const std::string& base);
// As takeBusy, trying again while the node is busy, for at most
// waitMilliseconds in all.
BusyResult takeBusyWaiting(const std::string& base, int waitMilliseconds);
// Removes the node's busy flag when it is stale (isStaleBusy), taken over
// as takeBusy does: a run that died no longer keeps the mailer from the
// node, even when nothing else is to be done there.
void clearStaleBusy(const std::string& base);
// Removes the node's busy flag when it still holds this process's id.
void releaseBusy(const std::string& base);

// The whole of the flow file at path, read without waiting: a name that is
// not a regular file (a FIFO, a device) cannot be read. False when it cannot
// be read; a missing file then sets missing, when given.
bool readFlowFile(const std::string& path, std::string& contents, bool* missing = nullptr);

enum class ReplaceResult { Written, Removed, Failed };
// Puts contents in place of the flow file at path, for a caller that holds
// the node's busy flag: written whole under a hidden temporary name beside
// it, flushed to disk, then renamed over it, so that a mailer reads the
// old list or the new one. When no line of contents names a file to send,
// the flow file is removed instead. Either way the directory is synced, so
// that Written and Removed survive a power loss. Failed leaves the old file
// as it was, unless only that sync failed.
ReplaceResult replaceFlowFile(const std::string& path, const std::string& contents);

// One flow file to change under the node's busy flag (editFlowFiles).
// decide gets the file's contents (empty for a file that does not exist),
// sets next to what the file is to hold and returns true, or returns false
// to leave the file as it is. It is asked again whenever the file or the
// flag turns out to have changed since the file was read, so whatever it
// keeps of its decision is that of its last call.
struct FlowEdit {
  std::string path;
  std::function<bool(const std::string& contents, std::string& next)> decide;
  enum class Outcome {
    Untouched,   // decide left it as it was
    Written,     // next is in place (or, holding nothing to send, the file is gone), on disk
    Unreadable,  // it exists but cannot be read: left as it was
    Failed,      // it could not be changed: left as it was
  } outcome = Outcome::Untouched;
};

// Applies the edits in order, under the node's busy flag (taken waiting up
// to waitMilliseconds; Busy or Failed when it cannot be had, nothing
// changed). Each file is written whole under a hidden name, flushed, and
// put in place only while the flag is still this run's and the file still
// holds what was read; otherwise it is read and decided again, a bounded
// number of times, or left as it was (Failed). A tosser that takes the flag
// without looking (truncating it) and appends in place may still have
// appended to the file just replaced: when the flag is found not to be
// ours any more before it is given back, what was appended to the old file
// is added to the new one once the tosser is done; and a file made where
// there was none, which such a tosser (having found none) creates afresh
// truncating it, is decided again on what it then holds. The flag is given back
// only while it is ours. Old temporaries in the files' directories (those
// of killed runs, unchanged for platform::kStaleTempSeconds) are removed.
enum class EditResult { Done, Busy, Failed };
// What one request keeps of the outbound between its commands: with
// remember (a request that serves several commands), the flow files as read
// or written last, path and contents, a file that is missing or cannot be
// read as an empty one, so that each is read once; and the directories
// already swept of old temporaries.
struct FlowMemo {
  bool remember = false;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> swept;

  std::string* find(const std::string& path);
  void note(const std::string& path, const std::string& contents);
};

EditResult editFlowFiles(const std::string& base, std::vector<FlowEdit>& edits, int waitMilliseconds,
                         FlowMemo* memo = nullptr);

// The directories of the outbound outboundDir that hold flow files, each
// with a trailing separator: its own zone's, then each of its points'
// ".pnt" directories, then each other zone's beside it with its points':
// "/srv/out" => {"/srv/out/", "/srv/out/139c0001.pnt/", "/srv/out.001/"}.
std::vector<std::string> outboundDirectories(const std::string& outboundDir);

// True when a flow file of the outbound (the directory outboundDir, its
// points' ".pnt" directories and the other zones' directories beside it)
// still has a line that sends path. A copy that one such line names must
// stay, whoever else cancels it.
bool listedInOutbound(const std::string& outboundDir, const std::string& path);

// A line of one of a node's flow files that still sends a file.
struct WaitingFile {
  char flavour;
  std::string flowFile;
  FlowLine line;
};
// The lines of the node's flow files, flavour by flavour in kFlavours'
// order, that still send a file other than mail. A flow file that cannot
// be read adds nothing. With a memo that remembers, each flow file is read
// once, and what editFlowFiles put in place is taken from it.
std::vector<WaitingFile> waitingFiles(const std::string& base, FlowMemo* memo = nullptr);

}  // namespace outbound
