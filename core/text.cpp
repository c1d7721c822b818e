/*
 * Formats text printf-style, masks or detects control characters, and cuts text into lines and
 * words. The functions share no state and work on their arguments alone. formatted passes its
 * arguments on to formattedList, lineTexts builds on splitLines, and splitWords calls nextWord
 * until it finds no more.
 */
#include "core/text.h"

#include <cstdio>

#include "core/number.h"

// In one pass when the text fits a line of the usual length, in two when
// it is longer.
std::string formattedList(const char* format, va_list args) {
  char small[512];
  va_list copy;
  // vsnprintf uses up the list it is given, so the first pass gets a copy and args stays fresh for
  // a second one.
  va_copy(copy, args);
  const int length = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (length < 0) return std::string();
  // length leaves out the closing NUL, so 511 characters still fit the buffer and 512 need the
  // second pass.
  if (static_cast<std::size_t>(length) < sizeof small) return std::string(small, static_cast<std::size_t>(length));
  // One character more than the text, for the NUL that vsnprintf writes; it is taken off again
  // below.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(&text[0], text.size(), format, args);
  text.pop_back();
  return text;
}

std::string formatted(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = formattedList(format, args);
  va_end(args);
  return text;
}

bool holdsControl(const std::string& text) {
  for (char c : text) {
    if (isControl(c)) return true;
  }
  return false;
}

std::string shownText(std::string text) {
  for (char& c : text) {
    if (isControl(c)) c = '?';
  }
  return text;
}

std::string logLineText(std::string line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    // Only a line feed in the very last position is the line's own end: in "a\nb\n" the first
    // becomes '?' and the second stays.
    const bool lastLineFeed = line[i] == '\n' && i + 1 == line.size();
    if (isControl(line[i]) && line[i] != '\t' && !lastLineFeed) line[i] = '?';
  }
  return line;
}

bool readsAsOneName(const char* text) {
  if (!text) return true;
  for (const char* p = text; *p; ++p) {
    if (*p == ' ' || isControl(*p)) return false;
  }
  return true;
}

std::vector<TextLine> splitLines(const std::string& text) {
  std::vector<TextLine> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t lf = text.find('\n', pos);
    TextLine line;
    if (lf == std::string::npos) {
      line.text = text.substr(pos);
      pos = text.size();
    } else {
      std::size_t textEnd = lf;
      // The test against pos keeps an empty line from looking at the character before its start,
      // which at the beginning of the text does not exist.
      if (textEnd > pos && text[textEnd - 1] == '\r') --textEnd;
      line.text = text.substr(pos, textEnd - pos);
      line.end = text.substr(textEnd, lf + 1 - textEnd);
      pos = lf + 1;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string joinLines(const std::vector<TextLine>& lines) {
  std::string out;
  for (const TextLine& line : lines) out += line.text + line.end;
  return out;
}

std::vector<std::string> lineTexts(const std::string& text) {
  std::vector<std::string> texts;
  for (TextLine& line : splitLines(text)) {
    // A CR LF's CR is part of the end already.
    if (line.end.empty() && !line.text.empty() && line.text.back() == '\r') line.text.pop_back();
    texts.push_back(std::move(line.text));
  }
  return texts;
}

bool isWordSpace(char c, WordSpace space) {
  return space == WordSpace::Blanks ? c == ' ' || c == '\t' : isScanSpace(c);
}

bool nextWord(const char* text, std::size_t end, std::size_t& at, WordSpace space, std::string& word) {
  while (at < end && isWordSpace(text[at], space)) ++at;
  const std::size_t start = at;
  while (at < end && !isWordSpace(text[at], space)) ++at;
  // Also runs when only space was left: word is then emptied, not left at its former value, and
  // the result is false.
  word.assign(text + start, at - start);
  return at > start;
}

std::vector<std::string> splitWords(const std::string& text, WordSpace space) {
  std::vector<std::string> words;
  std::size_t at = 0;
  std::string word;
  while (nextWord(text.data(), text.size(), at, space, word)) words.push_back(word);
  return words;
}
