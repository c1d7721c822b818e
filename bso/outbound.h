// The Binkley-style outbound that mailers send from, as text: where a
// node's flow files and busy flag lie, what each line of a flow file says,
// which names are mail rather than files, and what a busy flag holds. Pure
// text rules, free of files, so that every one is tested and fuzzed on
// bytes; reading and changing the files is manager/outbound_files.h.
#pragma once

#include <cstdint>
#include <string>

#include "core/address.h"
#include "core/path.h"
#include "core/text.h"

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

// A flow file's lines are read with splitLines (core/text.h), which keeps
// each line's end, so that a rewrite keeps every line it does not change
// byte for byte.

// True when a line still names a file to send (Keep, Delete or Truncate,
// with a path).
bool isWaiting(const FlowLine& line);

// Mail travels in packets and bundles, never as a waiting file: *.pkt,
// *.?ut, and bundle names whose extension is a weekday and one more
// character (*.mo? to *.su?: a.mo0, a.tu9, a.wea). The last component of path decides,
// without regard to case.
bool isMailFile(const std::string& path);

// contents with one more line, which sends filePath and keeps it. The line
// ends as the last line does, or as the style's text files end lines in a
// new file; a last line without an end gets one first.
std::string withKeepLine(const std::string& contents, const std::string& filePath,
                         PathStyle style = hostPathStyle());

// What a busy flag of this process holds: its process id and a line feed.
// 4711 => "4711\n".
std::string busyFlagText(unsigned long pid);
// The process id a flag's text names: "4711\n" => 4711; false for anything
// but digits (a line end and blanks around them allowed).
bool busyFlagProcessId(const std::string& text, unsigned long& pid);
// True for a flag's text of blanks and line ends only, as a tosser's is.
bool isBlankFlag(const std::string& text);

}  // namespace outbound
