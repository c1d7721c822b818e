// The descriptions of FILES.BBS and descript.ion, the file list's lines,
// and the names near a request, as text.
#include "freq/filelist.h"

#include <cstring>

#include "core/ascii.h"
#include "core/text.h"
#include "freq/srif.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string folded(const std::string& name) {
  std::string key = name;
  for (char& c : key) c = asciiLower(c);
  return key;
}

// The lines of text from 0 to end, each without its LF and a CR before it;
// when whole is false, the part after the last LF is no line.
template <typename OnLine>
void eachLine(const std::string& text, std::size_t end, bool whole, OnLine onLine) {
  if (!whole) {
    const std::size_t lastEnd = end == 0 ? std::string::npos : text.rfind('\n', end - 1);
    end = lastEnd == std::string::npos ? 0 : lastEnd + 1;
  }
  std::size_t at = 0;
  while (at < end) {
    std::size_t stop = text.find('\n', at);
    if (stop == std::string::npos || stop > end) stop = end;
    std::size_t last = stop;
    if (last > at && text[last - 1] == '\r') --last;
    onLine(text.data() + at, last - at);
    at = stop + 1;
  }
}

// A description line as the list shows it: at most kDescriptionWidth
// bytes, the blanks at its end (after the cut) dropped, a TAB as a blank,
// every other control character as '?'. An empty line adds nothing, nor
// does a line beyond kDescriptionLineLimit.
void addLine(std::vector<std::string>& lines, const char* text, std::size_t size) {
  if (lines.size() >= kDescriptionLineLimit) return;
  if (size > kDescriptionWidth) size = kDescriptionWidth;
  while (size > 0 && isBlank(text[size - 1])) --size;
  if (size == 0) return;
  std::string line(text, size);
  for (char& c : line) {
    if (c == '\t')
      c = ' ';
    else if (isControl(c))
      c = '?';
  }
  lines.push_back(std::move(line));
}

// The name that a line begins with, its first word or a name in double
// quotes, and where the text behind it begins (its blanks skipped). False
// when the line names nothing: it begins with a blank, or a quote is not
// closed.
bool leadingName(const char* line, std::size_t size, std::string& name, std::size_t& rest) {
  if (size == 0 || isBlank(line[0])) return false;
  std::size_t end;
  if (line[0] == '"') {
    const void* close = std::memchr(line + 1, '"', size - 1);
    if (!close) return false;
    end = static_cast<std::size_t>(static_cast<const char*>(close) - line);
    name.assign(line + 1, end - 1);
    ++end;
  } else {
    end = 0;
    while (end < size && !isBlank(line[end])) ++end;
    name.assign(line, end);
  }
  if (name.empty()) return false;
  while (end < size && isBlank(line[end])) ++end;
  rest = end;
  return true;
}

// The entry for name, new; null when the name has one already.
std::vector<std::string>* newEntry(Descriptions& into, const std::string& name) {
  auto [slot, made] = into.byName.try_emplace(folded(name));
  return made ? &slot->second : nullptr;
}

void appendNumber(std::string& out, std::int64_t value, std::size_t width) {
  char digits[24];
  std::size_t n = 0;
  const bool negative = value < 0;
  std::uint64_t v = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (negative) digits[n++] = '-';
  if (n < width) out.append(width - n, ' ');
  while (n > 0) out += digits[--n];
}

void appendTwoDigits(std::string& out, int value) {
  out += static_cast<char>('0' + value / 10 % 10);
  out += static_cast<char>('0' + value % 10);
}

// The stem of a name: up to its last '.', the whole name without one.
std::string stemOf(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// A folded stem without its digits: "Bink101" => "bink".
std::string versionKey(const std::string& stem) {
  std::string key;
  for (char c : stem) {
    if (c < '0' || c > '9') key += asciiLower(c);
  }
  return key;
}

// Width of the columns in front of a description: the name, a blank, the
// size (10), a blank, the date (10) and two blanks.
constexpr std::size_t kSizeWidth = 10;
constexpr std::size_t kDescriptionColumn = kListNameWidth + 1 + kSizeWidth + 1 + 10 + 2;

}  // namespace

void readFilesBbs(const std::string& text, bool whole, Descriptions& into) {
  // A ^Z ends the text; what stands before it is whole.
  std::size_t end = text.find('\x1a');
  if (end == std::string::npos) {
    end = text.size();
  } else {
    whole = true;
  }
  std::vector<std::string>* current = nullptr;
  bool inEntry = false;  // a continuation belongs to the entry above (null: one given twice)
  std::string name;
  eachLine(text, end, whole, [&](const char* line, std::size_t size) {
    std::size_t first = 0;
    while (first < size && isBlank(line[first])) ++first;
    if (first == size) {
      inEntry = false;
      return;
    }
    if (first > 0) {
      if (!inEntry || !current) return;
      if (line[first] == '|' || line[first] == '+') {
        ++first;
        while (first < size && isBlank(line[first])) ++first;
      }
      addLine(*current, line + first, size - first);
      return;
    }
    std::size_t rest = 0;
    inEntry = leadingName(line, size, name, rest);
    if (!inEntry) return;
    current = newEntry(into, name);
    if (current) addLine(*current, line + rest, size - rest);
  });
}

void readDescriptIon(const std::string& text, bool whole, Descriptions& into) {
  std::string name;
  eachLine(text, text.size(), whole, [&](const char* line, std::size_t size) {
    std::size_t rest = 0;
    if (!leadingName(line, size, name, rest)) return;
    std::vector<std::string>* entry = newEntry(into, name);
    if (!entry) return;
    const char* description = line + rest;
    std::size_t length = size - rest;
    const void* marker = std::memchr(description, '\x04', length);
    bool severalLines = false;
    if (marker) {
      const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(marker) - description);
      severalLines = at + 1 < length && description[at + 1] == '\xC2';
      length = at;
    }
    if (!severalLines) {
      addLine(*entry, description, length);
      return;
    }
    std::size_t start = 0;
    for (std::size_t i = 0; i + 1 < length; ++i) {
      if (description[i] != '\\' || description[i + 1] != 'n') continue;
      addLine(*entry, description + start, i - start);
      start = i + 2;
      ++i;
    }
    addLine(*entry, description + start, length - start);
  });
}

const std::vector<std::string>* findDescription(const Descriptions& descriptions, const std::string& name) {
  if (descriptions.byName.empty()) return nullptr;
  const auto found = descriptions.byName.find(folded(name));
  return found == descriptions.byName.end() ? nullptr : &found->second;
}

void appendListEntry(std::string& list, const std::string& name, std::int64_t size, std::int64_t modified,
                     const std::vector<std::string>* description) {
  list += name;
  if (name.size() > kListNameWidth) {
    list += '\n';
    list.append(kListNameWidth, ' ');
  } else {
    list.append(kListNameWidth - name.size(), ' ');
  }
  list += ' ';
  appendNumber(list, size, kSizeWidth);
  list += ' ';
  list += shownDate(modified);
  const bool described = description && !description->empty();
  if (!described) {
    list += '\n';
    return;
  }
  list += "  ";
  for (std::size_t i = 0; i < description->size(); ++i) {
    if (i > 0) list.append(kDescriptionColumn, ' ');
    list += (*description)[i];
    list += '\n';
  }
}

std::string shownDate(std::int64_t time) {
  CivilTime c;
  if (!civilTime(time, c)) return "----------";
  std::string date;
  date.reserve(10);
  appendTwoDigits(date, c.year / 100);
  appendTwoDigits(date, c.year % 100);
  date += '-';
  appendTwoDigits(date, c.month);
  date += '-';
  appendTwoDigits(date, c.day);
  return date;
}

Nearness nearness(const std::string& request, const std::string& name) {
  if (request.find_first_of("*?") != std::string::npos) return Nearness::None;
  const std::string requestStem = stemOf(request);
  const std::string nameStem = stemOf(name);
  if (requestStem.empty()) return Nearness::None;
  if (folded(requestStem) == folded(nameStem)) return Nearness::Extension;
  const std::string key = versionKey(requestStem);
  if (key.empty()) return Nearness::None;
  return key == versionKey(nameStem) ? Nearness::Version : Nearness::None;
}
