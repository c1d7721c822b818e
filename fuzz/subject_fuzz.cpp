// Fuzz target: the cancel command's split of an attach subject and its
// rebuild of the header. The first input byte gives the three stay marks,
// the next 190 bytes the header (zero bytes where the input is shorter).
// Checked against a plain reading of the rules: the kept names among the
// first three, one blank between them, then the rest behind the third name
// without its leading white space; FIL cleared only when nothing is left;
// no byte outside the subject field and the attribute word changes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "manager/attach_scan.h"
#include "msgbase/message.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& subject) {
  std::fprintf(stderr, "subject \"%s\": %s\n", subject.c_str(), what);
  std::abort();
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bool stay[kSubjectWords] = {false, false, false};
  if (size > 0) {
    for (int i = 0; i < kSubjectWords; ++i) stay[i] = (data[0] >> i) & 1;
  }
  // The header on the heap, exactly 190 bytes, so that a write beyond it is seen.
  std::unique_ptr<unsigned char[]> header(new unsigned char[kHeaderSize]);
  std::memset(header.get(), 0, kHeaderSize);
  if (size > 1) std::memcpy(header.get(), data + 1, size - 1 < kHeaderSize ? size - 1 : kHeaderSize);
  std::vector<unsigned char> before(header.get(), header.get() + kHeaderSize);

  const char* field = reinterpret_cast<const char*>(before.data() + hdr::subject);
  std::size_t n = 0;
  while (n < hdr::subjectSize && field[n] != '\0') ++n;
  const std::string subject(field, n);

  // The split, on the subject as the reader hands it out (the field and a NUL).
  std::vector<std::string> words;
  std::size_t i = 0;
  while (words.size() < static_cast<std::size_t>(kSubjectWords)) {
    while (i < n && isSpace(subject[i])) ++i;
    if (i == n) break;
    std::size_t start = i;
    while (i < n && !isSpace(subject[i])) ++i;
    words.push_back(subject.substr(start, i - start));
  }
  std::string rest;
  if (words.size() == static_cast<std::size_t>(kSubjectWords)) {
    std::size_t r = i;
    while (r < n && isSpace(subject[r])) ++r;
    rest = subject.substr(r);
  }

  std::unique_ptr<char[]> readOut(new char[kSubjectBufferSize]);
  std::memcpy(readOut.get(), subject.c_str(), subject.size() + 1);
  SubjectWords got;
  splitSubject(readOut.get(), got);
  if (got.count != static_cast<int>(words.size())) fail("word count differs", subject);
  for (int w = 0; w < got.count; ++w) {
    if (std::memchr(got.word[w], 0, kSubjectWordSize) == nullptr) fail("word without NUL", subject);
    if (words[w] != got.word[w]) fail("word differs", subject);
  }
  if (got.count == kSubjectWords && got.end != i) fail("end offset differs", subject);

  std::string kept;
  for (std::size_t w = 0; w < words.size(); ++w) {
    if (!stay[w]) continue;
    if (!kept.empty()) kept += ' ';
    kept += words[w];
  }
  if (!rest.empty()) {
    if (!kept.empty()) kept += ' ';
    kept += rest;
  }

  std::vector<unsigned char> want = before;
  std::uint16_t attribute = static_cast<std::uint16_t>(want[hdr::attribute] | (want[hdr::attribute + 1] << 8));
  if (kept.empty()) {
    attribute = static_cast<std::uint16_t>(attribute & ~attr::FileAttached);
    want[hdr::attribute] = static_cast<unsigned char>(attribute & 0xFF);
    want[hdr::attribute + 1] = static_cast<unsigned char>(attribute >> 8);
  } else {
    if (kept.size() > hdr::subjectSize) fail("rebuilt subject longer than the field", subject);
    std::memcpy(want.data() + hdr::subject, kept.data(), kept.size());
    if (kept.size() < hdr::subjectSize) want[hdr::subject + kept.size()] = 0;
  }

  rebuildAttachHeader(header.get(), stay);
  for (std::size_t b = 0; b < kHeaderSize; ++b) {
    if (header[b] != want[b]) {
      std::fprintf(stderr, "byte %zu: got 0x%02x, want 0x%02x (stay %d%d%d)\n", b, header[b], want[b], stay[0],
                   stay[1], stay[2]);
      fail("rebuilt header differs", subject);
    }
  }
  return 0;
}
