// Str: a string that owns one heap copy of its text, which may be null.
// DosStr: a Str with operations on DOS path components.
#pragma once

#include <cstddef>
#include <string>

#include "core/profile.h"

// A heap copy of text (malloc'd, released with std::free); null for null
// text or when memory is short (the 32-bit profile ends abnormally instead
// of returning null). "" gives an empty text, never null.
char* dupText(const char* text);

// For tests only: the next count allocations of dupText and the Str and
// DosStr operations fail as if memory were exhausted (0 ends it). The
// 16-bit profile then gives its null results; the 32-bit profile prints
// "Out of memory" to standard output and aborts.
void failNextAllocations(int count);

class Str {
 public:
  Str(const char* text = nullptr);
  Str(const Str& other);
  Str& operator=(const Str& other);
  ~Str();

  // Frees the old text and takes a copy of text (which may lie inside the
  // old one); null when memory is short.
  void assign(const char* text);
  // Nothing when other is this Str; otherwise as assign(other.text()).
  void assign(const Str& other);
  // Appends text; on a null Str it becomes a copy of text. A null text
  // changes nothing; when memory is short the old text stays.
  void append(const char* text);
  // A new Str holding a's text followed by b (a copy of b when a is null);
  // a is unchanged. Null when memory is short, never b alone.
  static Str concat(const Str& a, const char* b);

  // Remove trailing / leading blanks, TABs, CRs and LFs, in place (the
  // buffer is kept); a null text stays null.
  Str& trimRight();
  Str& trimLeft();
  // Deletes the first n characters in place; n <= 0 changes nothing, n at
  // or beyond the length leaves the empty text.
  Str& cutLeft(long n);

  // The owned text, possibly null; the caller may change it in place.
  char* text() const { return text_; }

 protected:
  char* text_;
};

// Which host's directory rule addDirSeparator follows.
enum class PathStyle { Posix, Windows };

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
  std::string ext;    // with its '.', or empty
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
// True when a list whose names are parted by blanks reads text as one name:
// no blank and no control character (TAB, CR and LF part such lists too).
// "a.zip" yes; "x \etc\passwd", "t\tab" no. The empty text counts as one.
bool readsAsOneName(const char* text);
// Joins components: a '\' after a directory that does not end in '\' or '/',
// a '.' before an extension that lacks one.
std::string joinPath(const PathParts& parts, SplitRules rules = kProfileSplitRules);

class DosStr : public Str {
 public:
  using Str::Str;

  // C:\FIDO\QUAYMARK.EXE + "CFG" (or ".CFG") => C:\FIDO\QUAYMARK.CFG; a
  // null extension or a null text changes nothing.
  DosStr& setExtension(const char* ext, SplitRules rules = kProfileSplitRules);
  // C:\FILES\README.TXT => README.TXT, C:\FILES\ => "", in the text's own
  // buffer; a null text changes nothing.
  DosStr& toFileName(SplitRules rules = kProfileSplitRules);
  // Makes the text usable as a directory prefix, by the host's rule.
  DosStr& addDirSeparator();
  // null or "" => the style's separator; a text ending in ':' or '\' stays,
  // and so does one ending in '/' in the POSIX style; any other gets the
  // style's separator ('/' POSIX, '\' Windows) appended.
  DosStr& addDirSeparator(PathStyle style);
};

// The host's path style (platform constant).
PathStyle hostPathStyle();
