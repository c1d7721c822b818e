// Str: a string that owns one heap copy of its text, which may be null.
// DosStr: a Str with operations on DOS path components.
#pragma once

#include <cstddef>
#include <string>

#include "core/path.h"
#include "core/profile.h"
#include "core/text.h"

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
