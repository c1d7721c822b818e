// The Binkley-style outbound that mailers send from: where a node's flow
// files and busy flag lie, what each line of a flow file says, and which
// names are mail rather than files. The names and line rules here are pure
// text; reading and rewriting the files is in the functions at the end.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/address.h"
#include "core/str.h"

namespace outbound {

// The flavours of flow files: crash, direct, normal, hold, immediate.
// 'f' is the normal flavour, whose flow file ends in ".flo".
inline constexpr char kFlavours[] = {'c', 'd', 'f', 'h', 'i'};

// The directory and name, without extension, of a node's outbound files.
// outbound is this system's own zone's directory (with or without a
// trailing separator); other zones lie beside it with the zone in three
// hex digits, and a point's files in the node's ".pnt" directory:
//   ("/srv/out", 2, 2:5020/1)   => "/srv/out/139c0001"
//   ("/srv/out/", 2, 1:5020/1)  => "/srv/out.001/139c0001"
//   ("/srv/out", 2, 2:5020/1.7) => "/srv/out/139c0001.pnt/00000007"
// Names are in lower case. Empty when outbound is empty or the address has
// a negative part.
std::string nodeBase(const std::string& outbound, int ownZone, const FidoAddress& address,
                     PathStyle style = hostPathStyle());

// "/srv/out/139c0001" and 'd' => "/srv/out/139c0001.dlo".
std::string flowFileName(const std::string& base, char flavour);
// "/srv/out/139c0001" => "/srv/out/139c0001.bsy".
std::string busyFileName(const std::string& base);

// What the mailer does with a line's file.
enum class FlowAction {
  Keep,      // send and keep ("path", or " path")
  Delete,    // send, then delete ("^path", "-path")
  Truncate,  // send, then truncate to 0 bytes ("#path")
  Skip,      // not to be sent: already sent or marked ("~path", "!path"), or an empty line
};

struct FlowLine {
  FlowAction action = FlowAction::Skip;
  std::string path;  // without the action character and the line end
};

// One line without its line end (a CR before the LF is part of the end):
// "^/srv/out/a.zip" => {Delete, "/srv/out/a.zip"}. Trailing blanks belong
// to no path; a line of only blanks is an empty Skip line.
FlowLine parseFlowLine(const std::string& line);

// A line of a flow file as it stands, with its end, so that a rewrite
// keeps every line it does not change byte for byte.
struct RawLine {
  std::string text;  // without the end
  std::string end;   // "\r\n", "\n", or "" for a last line without one
};
// Splits a flow file's bytes into lines; LF and CR LF ends alike.
std::vector<RawLine> splitLines(const std::string& contents);
std::string joinLines(const std::vector<RawLine>& lines);

// True when a line still names a file to send (Keep, Delete or Truncate,
// with a path).
bool isWaiting(const FlowLine& line);

// Mail travels in packets and bundles, never as a waiting file: *.pkt,
// *.?ut, and bundle names whose extension is a weekday and one more
// character (*.mo? to *.su?: a.mo0, a.tu9, a.wea). The last component of path decides,
// without regard to case.
bool isMailFile(const std::string& path);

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
EditResult editFlowFiles(const std::string& base, std::vector<FlowEdit>& edits, int waitMilliseconds);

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
// be read adds nothing.
std::vector<WaitingFile> waitingFiles(const std::string& base);

// For a front end that serves several commands in one process (a request
// list): from now on waitingFiles reads each flow file once, and what
// editFlowFiles puts in place is remembered for it, rather than read again.
void rememberFlowFiles();

// contents with one more line, which sends filePath and keeps it. The line
// ends as the last line does, or as the host's text files end lines in a
// new file; a last line without an end gets one first.
std::string withKeepLine(const std::string& contents, const std::string& filePath);

}  // namespace outbound
