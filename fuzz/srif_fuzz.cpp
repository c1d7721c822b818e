// Fuzz target: parseSrif on any text. The result is checked against what
// the reader promises: a usable file has an AKA line, a request list and a
// response list; every address read is concrete, and only a read one can
// be the site's; no value holds a line end,
// a NUL in a path, or blanks at its ends; the status words are only the
// ones written.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "freq/srif.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "parseSrif: %s\n", what);
  std::abort();
}

void checkValue(const std::string& value, bool path) {
  if (value.find('\n') != std::string::npos) fail("a value holds a line feed");
  if (path && value.find('\0') != std::string::npos) fail("a path holds a NUL");
  if (!value.empty()) {
    const char first = value.front();
    const char last = value.back();
    if (first == ' ' || first == '\t' || last == ' ' || last == '\t' || last == '\r')
      fail("a value is not trimmed");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  SrifInfo info;
  const SrifResult result = parseSrif(text, info);
  for (const SrifAka& aka : info.akas) {
    if (aka.readable && (aka.address.hasWildcard() || aka.address.isInvalid()))
      fail("an AKA read that is no concrete address");
    checkValue(aka.text, false);
    const std::size_t at = aka.text.find('@');
    if (aka.domain != (at == std::string::npos ? std::string() : aka.text.substr(at + 1)))
      fail("an AKA's domain is not the text behind its '@'");
    if (isOfDomain(aka, "fidonet") && !aka.readable) fail("an unreadable AKA taken for the site's");
  }
  checkValue(info.requestList, true);
  checkValue(info.responseList, true);
  checkValue(info.sysop, false);
  checkValue(info.password, false);
  if (!info.hasPassword && !info.password.empty()) fail("a password without a Password line");
  switch (result) {
    case SrifResult::Ok:
      if (info.akas.empty() || info.requestList.empty() || info.responseList.empty()) fail("Ok without a field");
      break;
    case SrifResult::NoAka:
      if (!info.akas.empty()) fail("NoAka with an AKA");
      break;
    case SrifResult::NoRequestList:
      if (info.akas.empty() || !info.requestList.empty()) fail("NoRequestList out of order");
      break;
    case SrifResult::NoResponseList:
      if (info.akas.empty() || info.requestList.empty() || !info.responseList.empty()) {
        fail("NoResponseList out of order");
      }
      break;
  }
  // Reading the same text again gives the same result: no state is kept.
  SrifInfo again;
  if (parseSrif(text, again) != result || again.akas.size() != info.akas.size() ||
      again.requestList != info.requestList) {
    fail("a second reading differs");
  }
  return 0;
}
