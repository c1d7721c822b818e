// Fuzz target: parseRequestList on any text, read whole or in part, then
// the update test and the response list of what it read. Checked: at most
// the line limit, cut only at it; a list read in part told so, and no line
// served from behind its last line end; every name non-empty and free of blanks and line ends; a name is
// invalid exactly when it holds a control character or is too long; the
// update test never passes an unknown time; a line's time is read or
// unreadable, not both; the request as shown holds no line end and no
// password; the response list has one line for each entry and nothing but
// them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "freq/srif.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "parseRequestList: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // The text as a list read whole, and as the first bytes of a longer one.
  const bool whole = size == 0 || data[0] % 2 == 0;
  RequestListCut cut = RequestListCut::None;
  const std::vector<RequestLine> lines = parseRequestList(text, whole, cut);
  if (lines.size() > kRequestLineLimit) fail("more lines than the limit");
  if (cut == RequestListCut::LineLimit && lines.size() != kRequestLineLimit) fail("cut before the limit");
  if (whole && cut == RequestListCut::ReadLimit) fail("read whole, and told it was read in part");
  if (!whole && cut == RequestListCut::None) fail("read in part, and not told so");
  if (!whole) {
    // Read in part, the list is its whole lines: none from behind the last line end.
    const std::size_t lastEnd = text.rfind('\n');
    RequestListCut wholeCut = RequestListCut::None;
    const std::vector<RequestLine> wholeLines =
        parseRequestList(text.substr(0, lastEnd == std::string::npos ? 0 : lastEnd + 1), true, wholeCut);
    if (wholeLines.size() != lines.size()) fail("a line served from behind the last line end");
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].name != wholeLines[i].name) fail("a line served from behind the last line end");
    }
    if ((wholeCut == RequestListCut::LineLimit) != (cut == RequestListCut::LineLimit)) fail("cut otherwise");
  }

  std::vector<ResponseEntry> entries;
  for (const RequestLine& line : lines) {
    if (line.name.empty()) fail("an empty name");
    if (line.name.find_first_of(" \t\n") != std::string::npos) fail("a blank or line feed in a name");
    bool control = line.name.size() > kRequestNameLimit;
    for (char c : line.name) {
      const unsigned char u = static_cast<unsigned char>(c);
      if (u < 0x20 || u == 0x7F) control = true;
    }
    if (control != line.invalid) fail("invalid does not match the name");
    if (!line.hasPassword && !line.password.empty()) fail("a password without '!'");
    if (!line.unreadableTime.empty() && line.update != UpdateTest::None) fail("a time both read and unreadable");
    if (line.shown.find_first_of("\r\n") != std::string::npos) fail("a line end in the shown request");
    // Passwords are the '!' words behind the name: none of them is shown.
    if (line.shown.find(" !") != std::string::npos) fail("a password shown");
    if (line.update != UpdateTest::None) {
      if (line.updateTime < 0) fail("a negative update time");
      if (passesUpdateTest(line, -1)) fail("an unknown time passes an update test");
      if (line.update == UpdateTest::Newer && !passesUpdateTest(line, line.updateTime + 1)) fail("newer fails");
      if (line.update == UpdateTest::Older && passesUpdateTest(line, line.updateTime)) fail("older passes equal");
    }
    if (mailerCanTake(line.name)) entries.push_back(ResponseEntry{ResponseAction::SendKeep, line.name});
  }
  const std::string list = responseListText(entries);
  std::size_t lineCount = 0;
  for (char c : list) lineCount += c == '\n';
  if (lineCount != entries.size()) fail("the response list has other lines than its entries");
  for (std::size_t at = 0; at < list.size(); at = list.find('\n', at) + 1) {
    if (list[at] != '+') fail("a response line without its action");
  }
  return 0;
}
