// Text rules every layer shares: what a control character is and what each
// purpose makes of one, the one line reader and the one word splitter.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <vector>

#include "core/path.h"

// The text that format and its arguments give, whatever its length:
// formatted("%d files", 3) => "3 files". Empty when the format is faulty.
std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formattedList(const char* format, va_list args);

// A control character: the bytes below 0x20 and DEL.
constexpr bool isControl(char c) {
  return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7F;
}

// True when text holds a control character (a NUL included): a name that a
// line-based list or a file cannot carry as it is.
bool holdsControl(const std::string& text);

// A caller's or a file's text as a person is shown it (the answer, a
// report, standard error, the system log): every control character as
// '?', so that it cannot start a line of its own there. "a\rb" => "a?b".
std::string shownText(std::string text);

// A log line (its one line end last) as the log gets it: control
// characters other than TAB, and every line end but the last, as '?', so
// that a caller's text cannot forge a line of the sysop's log
// ("x\n= Send /etc/shadow\n" => "x?= Send /etc/shadow\n").
std::string logLineText(std::string line);

// True when a list whose names are parted by blanks reads text as one name:
// no blank and no control character (TAB, CR and LF part such lists too).
// "a.zip" yes; "x \etc\passwd", "t\tab" no. The empty text counts as one.
bool readsAsOneName(const char* text);

// The line end of the host's text files: "\n" POSIX, "\r\n" Windows.
constexpr const char* textLineEnd(PathStyle style) { return style == PathStyle::Windows ? "\r\n" : "\n"; }

// One line of a text as it stands, with its end, so that a rewrite keeps
// every line it does not change byte for byte.
struct TextLine {
  std::string text;  // without the end
  std::string end;   // "\r\n", "\n", or "" for a last line without one
};
// Splits text into lines; LF and CR LF ends alike. "a\r\nb" => {"a",
// "\r\n"}, {"b", ""}; "" => no line.
std::vector<TextLine> splitLines(const std::string& text);
// The lines joined again: joinLines(splitLines(text)) == text.
std::string joinLines(const std::vector<TextLine>& lines);
// The lines' texts, a CR at the end of each taken off too (a last line
// without its LF included): "a\r\nb\r" => {"a", "b"}.
std::vector<std::string> lineTexts(const std::string& text);

// Which characters part words.
enum class WordSpace {
  Blanks,  // blank and TAB: a request line's words
  Scan,    // white space as the standard "%s" input skips it: blank, TAB, LF, VT, FF, CR
};
// True when c parts words by space.
bool isWordSpace(char c, WordSpace space);
// The next word of the text from at up to end: space skipped, then the run
// of other characters; at moves behind it. False when only space is left.
// ("  A.ZIP\tB", Scan) => "A.ZIP", then "B", then none.
bool nextWord(const char* text, std::size_t end, std::size_t& at, WordSpace space, std::string& word);
// Every word of text.
std::vector<std::string> splitWords(const std::string& text, WordSpace space);
