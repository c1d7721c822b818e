// Path texts by the rules of a host's style: separators, directory
// prefixes, the last component, DOS-style splitting. Every rule that
// depends on the host takes a PathStyle, so that both hosts' rules are
// tested on either; only hostPathStyle() reads the host.
#pragma once

#include <cstddef>
#include <string>

#include "core/profile.h"

// Which host's rules a path follows.
enum class PathStyle { Posix, Windows };

// The host's path style (platform constant).
PathStyle hostPathStyle();

// The separator a style writes: '/' POSIX, '\' Windows.
constexpr char separatorOf(PathStyle style) { return style == PathStyle::Windows ? '\\' : '/'; }

// '/' and '\' separate components in both styles: on POSIX every '\' of a
// path handed to the OS is read as '/', so that "netmail\" works.
constexpr bool isSeparator(char c) { return c == '/' || c == '\\'; }

// The directory prefix of a path as written, up to its last separator:
// "log/quaymark.log" => "log/", "log\quaymark.log" => "log\" in both
// styles; "C:quaymark.log" => "C:" in the Windows style only, where a drive
// ends a prefix; "quaymark.log" => "".
std::string directoryPrefix(const std::string& path, PathStyle style = hostPathStyle());

// What follows directoryPrefix: "/srv/out/a.zip" => "a.zip",
// "C:\OUT\A.ZIP" => "A.ZIP", "C:A.ZIP" => "A.ZIP" (Windows) or "C:A.ZIP"
// (POSIX).
const char* lastComponent(const char* path, PathStyle style = hostPathStyle());

// True when a name that a directory search returned holds a separator of
// the style: on POSIX a '\' in a name is a separator to every later step,
// and to a mail system given the path ("sub\..\x"). Windows names hold none.
bool nameHoldsSeparator(const char* name, PathStyle style = hostPathStyle());

// A directory made usable as a prefix, the rule that addDirSeparator
// applies: null or "" => the style's separator; a text ending in ':' or
// '\' stays, and so does one ending in '/' in the POSIX style; any other
// gets the style's separator appended. "netmail" => "netmail/" (POSIX),
// "netmail\" (Windows); "C:" => "C:".
std::string dirPrefix(const char* dir, PathStyle style = hostPathStyle());
// True when dirPrefix appends a separator to a text that is not empty.
bool needsSeparator(const char* dir, PathStyle style);

// dir without the separators at its end, a root of one character kept:
// "/srv/out//" => "/srv/out", "/" => "/".
std::string withoutTrailingSeparators(std::string dir);

// A request naming a full path: "C:\FILES\A.ZIP" in both styles, and
// "/srv/files/a.zip" in the POSIX style, where a leading '/' starts a full
// path. "\FILES\A.ZIP" and "SUB\A.ZIP" are name searches.
bool isFullPathRequest(const char* request, PathStyle style = hostPathStyle());

// How a path is split: the 32-bit profile's wide rules (260 characters take
// part, directory, name and extension cut to 255) or the 16-bit profile's
// narrow ones (leading blanks skipped, 80 characters, components cut to 2,
// 65, 8 and 4, joined path at most 79).
enum class SplitRules { Wide, Narrow };
constexpr SplitRules kProfileSplitRules = kDosProfile ? SplitRules::Narrow : SplitRules::Wide;

struct PathParts {
  std::string drive;  // "C:" or empty
  std::string dir;    // up to and including the last '\' or '/'
  std::string name;
  std::string ext;  // with its '.', or empty
};

// C:\FIDO\QUAYMARK.EXE => {"C:", "\FIDO\", "QUAYMARK", ".EXE"}
// A last component of "." or ".." belongs to the directory: A\.. => dir
// "A\..". '*' and '?' are ordinary characters; null gives empty parts.
PathParts splitPath(const char* path, SplitRules rules = kProfileSplitRules);
// The name and extension that splitPath takes of path, joined, written
// into out (which has room for kFileNameRoom bytes) with their NUL, and
// nothing allocated: C:\FILES\README.TXT => README.TXT, C:\FILES\ => "".
constexpr std::size_t kFileNameRoom = 255 + 255 + 1;
void fileNameOf(const char* path, char* out, SplitRules rules = kProfileSplitRules);
// True when splitPath takes the name and extension of path as written: the
// text is within the rules' length (260 or 80 characters) and, in the wide
// rules, its name and extension within their 255. A request beyond that
// would be matched cut ("255 '*' then x" as 255 '*') and so matches nothing.
// The narrow rules' cut to 8 and 4 characters is how DOS reads a name and
// does not count. Null has nothing to cut.
bool splitKeepsName(const char* path, SplitRules rules = kProfileSplitRules);
// Joins components: a '\' after a directory that does not end in '\' or '/',
// a '.' before an extension that lacks one.
std::string joinPath(const PathParts& parts, SplitRules rules = kProfileSplitRules);
