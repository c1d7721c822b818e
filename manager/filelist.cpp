// The file list for a caller and the names near a miss: walks of the
// caller's areas through the send command's own rules.
#include "manager/filelist.h"

#include <algorithm>
#include <cstdarg>
#include <string>
#include <unordered_set>

#include "core/ascii.h"
#include "core/text.h"
#include "freq/filelist.h"
#include "freq/srif.h"
#include "manager/send.h"
#include "manager/texts.h"
#include "platform/platform.h"

namespace {

// Room kept behind the entries for the lines that close the list: an
// area's total, where the list ends, the total, each under 80 bytes.
constexpr std::size_t kClosingRoom = 256;

// The bytes that text takes in a text file of the host, which may write
// each line feed as CR LF.
std::int64_t hostBytes(const std::string& text) {
  static const std::size_t extra = std::char_traits<char>::length(textLineEnd(hostPathStyle())) - 1;
  if (extra == 0) return static_cast<std::int64_t>(text.size());
  const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  return static_cast<std::int64_t>(text.size() + lines * extra);
}

// The descriptions of the files of the area at dirPrefix. Each file is
// found by a search that reads the area's listing, which the walk of its
// files reads anyway, rather than by trying the spellings of its name.
Descriptions areaDescriptions(const std::string& dirPrefix) {
  Descriptions descriptions;
  std::string text;
  for (const char* name : {kFilesBbsName, kDescriptIonName}) {
    std::string pattern = dirPrefix + name;
    pattern.back() = '?';
    platform::DirSearch search;
    for (bool found = search.findFirst(pattern.c_str()); found; found = search.findNext()) {
      if (!equalsNoCase(search.name(), name)) continue;
      bool whole = true;
      if (!platform::readRegularFile(dirPrefix + search.name(), kDescriptionReadLimit, text, &whole)) break;
      if (name == kFilesBbsName) {
        readFilesBbs(text, whole, descriptions);
      } else {
        readDescriptIon(text, whole, descriptions);
      }
      break;
    }
  }
  return descriptions;
}

void appendText(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendText(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  out += formattedList(format, args);
  va_end(args);
}

}  // namespace

bool makeFileList(const Site& site, Request& request, const FileListAsk& ask, FileList& list) {
  list = FileList();
  std::string& text = list.text;
  const std::int64_t limit = std::min(ask.byteLimit, kFileListLimit);
  appendText(text, text::kListHead, site.ownAddress.format().c_str(), site.fromName.c_str(), ask.forWhom.c_str());
  appendText(text, text::kListMade, shownTime(ask.made).c_str(), static_cast<int>(request.countLimit),
             static_cast<long long>(request.sizeLimit));
  if (!ask.note.empty()) text += ask.note + "\n";
  text += "\n";
  list.size = hostBytes(text);
  const auto fits = [&](std::int64_t more) {
    return list.size + more + static_cast<std::int64_t>(kClosingRoom) <= limit;
  };
  if (!fits(0)) {
    list = FileList();
    return false;
  }
  const auto add = [&list](const std::string& piece) {
    list.text += piece;
    list.size += hostBytes(piece);
  };

  // Each directory once, however many areas name it.
  std::unordered_set<std::string> seen;
  std::string entry;
  std::string closing;
  for (const AreaEntry& area : site.areaList) {
    if (list.ended) break;
    if (!areaServes(request, area)) continue;
    std::string form = canonicalDirForm(area.path.c_str());
    for (char& c : form) c = asciiLower(c);
    if (!form.empty() && !seen.insert(form).second) continue;

    const Descriptions descriptions = areaDescriptions(area.path);
    std::uint64_t files = 0;
    std::int64_t bytes = 0;
    std::string heading;
    appendText(heading, text::kListArea, shownText(area.path).c_str());
    const std::int64_t headingBytes = hostBytes(heading);
    searchArea(site, request, area, "*", [&](const AreaHit& hit) {
      if (request.admits && !request.admits(request, hit.path.c_str())) return true;
      if (!canHandOn(site, request, hit)) return true;
      entry.clear();
      appendListEntry(entry, hit.name, hit.size, hit.search->modifiedTime(),
                      findDescription(descriptions, hit.name));
      const std::int64_t more = hostBytes(entry) + (files == 0 ? headingBytes : 0);
      if (!fits(more)) {
        list.ended = true;
        return false;
      }
      if (files == 0) add(heading);
      add(entry);
      ++files;
      bytes += hit.size;
      return true;
    });
    if (files == 0) continue;
    closing.clear();
    appendText(closing, text::kListAreaTotal, static_cast<unsigned long long>(files),
               static_cast<long long>(bytes));
    add(closing + "\n");
    list.files += files;
    list.bytes += bytes;
    ++list.areas;
  }
  closing.clear();
  if (list.areas == 0 && !list.ended) closing += std::string(text::kListNoFiles) + "\n";
  if (list.ended) {
    appendText(closing, text::kListEnds, static_cast<long long>(limit));
    closing += "\n";
  }
  appendText(closing, text::kListTotal, static_cast<unsigned long long>(list.files),
             static_cast<long long>(list.bytes), static_cast<unsigned long long>(list.areas));
  add(closing);
  return true;
}

std::vector<std::string> nearNames(const Site& site, Request& request, const std::string& name, std::size_t most) {
  struct Near {
    Nearness nearness;
    std::string name;
  };
  std::vector<Near> found;
  std::unordered_set<std::string> seen;
  for (const AreaEntry& area : site.areaList) {
    if (!areaServes(request, area)) continue;
    searchArea(
        site, request, area, "*",
        [&](const AreaHit& hit) {
          if (!canHandOn(site, request, hit)) return true;
          std::string key = hit.name;
          for (char& c : key) c = asciiLower(c);
          if (seen.insert(key).second) found.push_back(Near{nearness(name, hit.name), hit.name});
          return true;
        },
        [&name](const char* candidate) { return nearness(name, candidate) != Nearness::None; });
  }
  // The last found first within each kind, the same stem before the
  // version digits.
  std::reverse(found.begin(), found.end());
  std::stable_sort(found.begin(), found.end(), [](const Near& a, const Near& b) {
    return static_cast<int>(a.nearness) < static_cast<int>(b.nearness);
  });
  std::vector<std::string> names;
  for (std::size_t i = 0; i < found.size() && names.size() < most; ++i) names.push_back(found[i].name);
  return names;
}
