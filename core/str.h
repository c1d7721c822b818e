// Str: a string that owns one heap copy of its text, which may be null.
// DosStr: a Str with operations on DOS path components.
#pragma once

#include <cstddef>
#include <string>

#include "core/profile.h"

// A heap copy of text; null for null text or when memory is short (the
// 32-bit profile ends abnormally instead of returning null).
char* dupText(const char* text);

class Str {
 public:
  Str(const char* text = nullptr);
  Str(const Str& other);
  Str& operator=(const Str& other);
  ~Str();

  void assign(const char* text);
  void assign(const Str& other);
  // Appends text; on a null Str it becomes a copy of text.
  void append(const char* text);
  // A new Str holding a's text followed by b; a is unchanged.
  static Str concat(const Str& a, const char* b);

  // Remove trailing / leading blanks, TABs, CRs and LFs, in place.
  Str& trimRight();
  Str& trimLeft();
  // Deletes the first n characters in place; n <= 0 changes nothing.
  Str& cutLeft(long n);

  // The owned text, possibly null; the caller may change it in place.
  char* text() const { return text_; }

 protected:
  char* text_;
};

// Which host's directory rule addDirSeparator follows.
enum class PathStyle { Posix, Windows };

// How a path is split: the 32-bit profile's wide rules or the 16-bit
// profile's narrow ones (leading blanks skipped, 80 characters, components
// cut to 2, 65, 8 and 4, joined path at most 79).
enum class SplitRules { Wide, Narrow };
constexpr SplitRules kProfileSplitRules = kDosProfile ? SplitRules::Narrow : SplitRules::Wide;

struct PathParts {
  std::string drive;  // "C:" or empty
  std::string dir;    // up to and including the last '\' or '/'
  std::string name;
  std::string ext;    // with its '.', or empty
};

// C:\FIDO\QUAYMARK.EXE => {"C:", "\FIDO\", "QUAYMARK", ".EXE"}
PathParts splitPath(const char* path, SplitRules rules = kProfileSplitRules);
// Joins components: a '\' after a directory that does not end in '\' or '/',
// a '.' before an extension that lacks one.
std::string joinPath(const PathParts& parts, SplitRules rules = kProfileSplitRules);

class DosStr : public Str {
 public:
  using Str::Str;

  // C:\FIDO\QUAYMARK.EXE + "CFG" => C:\FIDO\QUAYMARK.CFG; null changes nothing.
  DosStr& setExtension(const char* ext, SplitRules rules = kProfileSplitRules);
  // C:\FILES\README.TXT => README.TXT
  DosStr& toFileName(SplitRules rules = kProfileSplitRules);
  // Makes the text usable as a directory prefix, by the host's rule.
  DosStr& addDirSeparator();
  DosStr& addDirSeparator(PathStyle style);
};

// The host's path style (platform constant).
PathStyle hostPathStyle();
