// Fuzz target: a flow file's bytes as a mailer may leave them. Split into
// lines and joined again they give the same bytes; every line is parsed
// without a fault, and a line that names a file to send has a path without
// trailing blanks; adding a keep line keeps every byte before it and adds
// exactly that line.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bso/outbound.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "flow file: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string contents(reinterpret_cast<const char*>(data), size);
  const std::vector<TextLine> lines = splitLines(contents);
  if (joinLines(lines) != contents) fail("split and join differ");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const TextLine& line = lines[i];
    if (line.text.find('\n') != std::string::npos) fail("a line holds a line feed");
    if (line.end != "\n" && line.end != "\r\n" && !(line.end.empty() && i + 1 == lines.size())) {
      fail("a line end that is not LF or CR LF");
    }
    const outbound::FlowLine parsed = outbound::parseFlowLine(line.text);
    if (outbound::isWaiting(parsed)) {
      if (parsed.path.empty()) fail("a waiting line without a path");
      const char last = parsed.path.back();
      if (last == ' ' || last == '\t') fail("a path that ends in a blank");
    }
    if (parsed.path.size() > line.text.size()) fail("a path longer than its line");
  }
  const std::string added = outbound::withKeepLine(contents, "/files/x.zip");
  if (added.compare(0, contents.size(), contents) != 0) fail("adding a line changed the bytes before it");
  const std::vector<TextLine> after = splitLines(added);
  if (after.size() != lines.size() + 1 || after.back().text != "/files/x.zip" || after.back().end.empty()) {
    fail("the keep line was not added as one whole line");
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // A last line without an end gets one: after a CR that it ends in, the
    // LF makes the two its CR LF end ("^/out/a.zip\r" => "^/out/a.zip").
    std::string text = lines[i].text;
    if (i + 1 == lines.size() && lines[i].end.empty() && !text.empty() && text.back() == '\r') text.pop_back();
    if (after[i].text != text) fail("adding a line changed another");
  }
  return 0;
}
