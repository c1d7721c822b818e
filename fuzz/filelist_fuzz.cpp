// Fuzz target: the FILES.BBS and descript.ion readers on any text, and the
// list's lines of what they read. Every description is as the list shows
// it: at most ten lines, none empty, none longer than its limit, without
// control characters or blanks at its end; every name is folded. Read cut
// anywhere (as by the read limit), each name's description is the start of
// the one that the whole text gives. An entry's lines end in a line feed
// and are as many as the list's form says.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/text.h"
#include "freq/filelist.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "file list: %s\n", what);
  std::abort();
}

void checkDescriptions(const Descriptions& d) {
  for (const auto& [name, lines] : d.byName) {
    if (name.empty()) fail("an empty name");
    if (std::any_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
      fail("a name not folded");
    if (lines.size() > kDescriptionLineLimit) fail("more lines than the limit");
    for (const std::string& line : lines) {
      if (line.empty()) fail("an empty line");
      if (line.size() > kDescriptionWidth) fail("a line longer than the limit");
      if (holdsControl(line)) fail("a control character in a line");
      if (line.back() == ' ') fail("a blank at a line's end");
    }
  }
}

// Each description of part is the start of whole's for the same name.
void checkPart(const Descriptions& part, const Descriptions& whole) {
  for (const auto& [name, lines] : part.byName) {
    const auto found = whole.byName.find(name);
    if (found == whole.byName.end()) fail("a name of the cut text that the whole text lacks");
    if (lines.size() > found->second.size() || !std::equal(lines.begin(), lines.end(), found->second.begin()))
      fail("a description of the cut text that does not begin the whole one");
  }
}

void checkEntries(const Descriptions& d, std::int64_t size, std::int64_t time) {
  for (const auto& [name, lines] : d.byName) {
    if (holdsControl(name)) continue;  // the list offers no such name
    std::string out;
    appendListEntry(out, name, size, time, &lines);
    if (out.empty() || out.back() != '\n') fail("an entry that does not end its line");
    const std::size_t want = std::max<std::size_t>(1, lines.size()) + (name.size() > kListNameWidth ? 1 : 0);
    if (static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n')) != want)
      fail("an entry of another number of lines");
    if (out.compare(0, name.size(), name) != 0) fail("an entry that does not begin with its name");
    if (nearness(name, name) == Nearness::None && name.find_first_of("*?") == std::string::npos && name[0] != '.')
      fail("a name not near itself");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  const std::string part = text.substr(0, cut);
  for (auto read : {readFilesBbs, readDescriptIon}) {
    Descriptions whole;
    read(text, true, whole);
    checkDescriptions(whole);
    Descriptions first;
    read(part, false, first);
    checkDescriptions(first);
    checkPart(first, whole);
    const std::int64_t value = size >= 9 ? static_cast<std::int64_t>(data[1]) << (data[2] % 56) : 0;
    checkEntries(whole, value, size >= 9 && (data[3] & 1) ? -value : value);
  }
  return 0;
}
