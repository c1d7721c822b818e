// Reading the request information file and the request list, and forming
// the response list, as text.
#include "freq/srif.h"

#include <cstdio>
#include <cstring>

#include "core/ascii.h"
#include "core/text.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Line without the blanks, TABs and CRs at either end.
std::string trimmed(const std::string& line) {
  std::size_t begin = 0;
  std::size_t end = line.size();
  while (begin < end && (isBlank(line[begin]) || line[begin] == '\r')) ++begin;
  while (end > begin && (isBlank(line[end - 1]) || line[end - 1] == '\r')) --end;
  return line.substr(begin, end - begin);
}

// The lengths are compared because word may hold a NUL, where c_str() ends: "AKA\0x" has 5 bytes,
// not 3, and so is no AKA.
bool sameWord(const std::string& word, const char* keyword) {
  return word.size() == std::strlen(keyword) && equalsNoCase(word.c_str(), keyword);
}

// A non-negative decimal of at most 18 digits, the whole text: "788918400".
bool readTime(const std::string& digits, std::int64_t& value) {
  // Eighteen nines stay below the largest int64_t, about 9.22e18, so the sum below cannot
  // overflow. Leading zeros count as digits.
  if (digits.empty() || digits.size() > 18) return false;
  // After a false return value may hold the digits before the bad one ("12x" leaves 12), so it
  // means something only after true.
  value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

}  // namespace

SrifResult parseSrif(const std::string& text, SrifInfo& info) {
  // Clears what an earlier call left, since akas is only appended to and hasPassword doubles as
  // the mark that a Password line was seen.
  info = SrifInfo();
  bool seenRequest = false, seenResponse = false, seenRemote = false, seenSystem = false;
  bool seenSysop = false, seenBaud = false, seenTime = false;
  for (const std::string& raw : lineTexts(text)) {
    const std::string line = trimmed(raw);
    std::size_t cut = 0;
    while (cut < line.size() && !isBlank(line[cut])) ++cut;
    const std::string keyword = line.substr(0, cut);
    const std::string value = trimmed(line.substr(cut));
    if (keyword.empty()) continue;

    if (sameWord(keyword, "AKA")) {
      info.akas.push_back(readPresentedAddress(value));
    } else if (sameWord(keyword, "RequestList")) {
      // The mark is set even for an empty value, so an empty first line is not made good by a
      // second one: the result is then NoRequestList.
      if (!seenRequest) info.requestList = value;
      seenRequest = true;
    } else if (sameWord(keyword, "ResponseList")) {
      if (!seenResponse) info.responseList = value;
      seenResponse = true;
    } else if (sameWord(keyword, "RemoteStatus")) {
      if (!seenRemote) {
        info.remoteStatus = sameWord(value, "PROTECTED")     ? SessionProtection::Protected
                            : sameWord(value, "UNPROTECTED") ? SessionProtection::Unprotected
                                                             : SessionProtection::Unknown;
      }
      seenRemote = true;
    } else if (sameWord(keyword, "SystemStatus")) {
      if (!seenSystem) {
        info.systemStatus = sameWord(value, "LISTED")     ? NodeListing::Listed
                            : sameWord(value, "UNLISTED") ? NodeListing::Unlisted
                                                          : NodeListing::Unknown;
      }
      seenSystem = true;
    } else if (sameWord(keyword, "Password")) {
      if (!info.hasPassword) {
        info.hasPassword = true;
        info.password = value;
      }
    } else if (sameWord(keyword, "Sysop")) {
      if (!seenSysop) info.sysop = value;
      seenSysop = true;
    } else if (sameWord(keyword, "Baud")) {
      if (!seenBaud) info.baud = value;
      seenBaud = true;
    } else if (sameWord(keyword, "Time")) {
      if (!seenTime) info.time = value;
      seenTime = true;
    }
  }
  // A path with a NUL in it would open another file than it names.
  if (info.requestList.find('\0') != std::string::npos) info.requestList.clear();
  if (info.responseList.find('\0') != std::string::npos) info.responseList.clear();
  // Checked in a fixed order, so a text lacking several things reports the first of them. What was
  // read stays in info on failure too.
  if (info.akas.empty()) return SrifResult::NoAka;
  if (info.requestList.empty()) return SrifResult::NoRequestList;
  if (info.responseList.empty()) return SrifResult::NoResponseList;
  return SrifResult::Ok;
}

RequestLine parseRequestLine(const std::string& line) {
  RequestLine out;
  const std::vector<std::string> w = splitWords(line, WordSpace::Blanks);
  if (w.empty()) return out;
  out.name = w[0];
  out.invalid = holdsControl(out.name) || out.name.size() > kRequestNameLimit;
  out.shown = shownText(out.name);
  bool timeSeen = false;
  for (std::size_t i = 1; i < w.size(); ++i) {
    const std::string& word = w[i];
    if (word[0] == '!') {
      if (!out.hasPassword) {
        out.hasPassword = true;
        out.password = word.substr(1);
      }
      continue;
    }
    out.shown += ' ' + shownText(word);
    if ((word[0] == '+' || word[0] == '-') && !timeSeen) {
      // The first time word decides; one that cannot be read is never
      // taken for no test at all.
      timeSeen = true;
      std::int64_t t = 0;
      if (readTime(word.substr(1), t)) {
        out.update = word[0] == '+' ? UpdateTest::Newer : UpdateTest::Older;
        out.updateTime = t;
      } else {
        // update stays None here, and passesUpdateTest lets None through, so a caller has to look
        // at unreadableTime before that test.
        out.unreadableTime = word;
      }
    }
  }
  return out;
}

std::vector<RequestLine> parseRequestList(const std::string& text, bool whole, RequestListCut& cut) {
  std::vector<RequestLine> out;
  cut = whole ? RequestListCut::None : RequestListCut::ReadLimit;
  const std::size_t lastEnd = text.rfind('\n');
  // The last LF is kept: in "a.zip\r\nbeta.z" it is at 6, so 7 bytes stay. Without any LF nothing
  // stays.
  const std::string lines = whole ? text : text.substr(0, lastEnd == std::string::npos ? 0 : lastEnd + 1);
  for (const std::string& raw : lineTexts(lines)) {
    RequestLine line = parseRequestLine(raw);
    // Skipped before the limit test, so empty lines after the hundredth request do not set
    // LineLimit.
    if (line.name.empty()) continue;
    // Reached only when one more request turns up; LineLimit then replaces ReadLimit, as the line
    // limit was met first.
    if (out.size() == kRequestLineLimit) {
      cut = RequestListCut::LineLimit;
      break;
    }
    out.push_back(std::move(line));
  }
  return out;
}

bool passesUpdateTest(const RequestLine& line, std::int64_t mtime) {
  switch (line.update) {
    case UpdateTest::None:
      return true;
    case UpdateTest::Newer:
      return mtime >= 0 && mtime > line.updateTime;
    case UpdateTest::Older:
      // -1 is below any positive time, so without the mtime >= 0 test an unknown time would pass
      // as older.
      return mtime >= 0 && mtime < line.updateTime;
  }
  return false;
}

bool civilTime(std::int64_t time, CivilTime& civil) {
  constexpr std::int64_t kLastSecondOf9999 = 253402300799;
  // The divisions below round toward zero and rely on a time that is not negative. On false civil
  // is left untouched.
  if (time < 0 || time > kLastSecondOf9999) return false;
  // Days since 1970-01-01 to the civil date, in eras of 400 years.
  const std::int64_t days = time / 86400;
  const std::int64_t second = time % 86400;
  // Moves day 0 to 0000-03-01. With years starting in March a leap day comes last and shifts no
  // other date. For 978307300: days 11323, second 100, z 730791, era 5, dayOfEra 306, yearOfEra 0,
  // dayOfYear 306, shifted 10, so day 1, month 1, year 2001.
  const std::int64_t z = days + 719468;
  const std::int64_t era = z / 146097;
  const std::int64_t dayOfEra = z - era * 146097;
  // Takes out one leap day for every 4 years, puts back one for every 100 and takes out that of
  // the 400th, so that dividing by 365 gives whole years.
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t shifted = (5 * dayOfYear + 2) / 153;  // March is 0
  civil.day = static_cast<int>(dayOfYear - (153 * shifted + 2) / 5 + 1);
  civil.month = static_cast<int>(shifted < 10 ? shifted + 3 : shifted - 9);
  // January and February close the March year, so they belong to the next civil one.
  civil.year = static_cast<int>(yearOfEra + era * 400 + (civil.month <= 2 ? 1 : 0));
  civil.hour = static_cast<int>(second / 3600);
  civil.minute = static_cast<int>(second / 60 % 60);
  civil.second = static_cast<int>(second % 60);
  return true;
}

std::string shownTime(std::int64_t time) {
  CivilTime c;
  if (!civilTime(time, c)) return std::to_string(time);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d UTC", c.year, c.month, c.day, c.hour, c.minute,
                c.second);
  return text;
}

bool mailerCanTake(const std::string& path) { return !path.empty() && readsAsOneName(path.c_str()); }

std::string responseListText(const std::vector<ResponseEntry>& entries) {
  std::string text;
  for (const ResponseEntry& e : entries) {
    text += e.action == ResponseAction::SendErase ? '=' : '+';
    // Written as it is, with no look for a blank or LF, so a path has to pass mailerCanTake
    // beforehand.
    text += e.path;
    text += '\n';
  }
  return text;
}
