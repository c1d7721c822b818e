// Fuzz target: FidoAddress::parse on any text, and format of what it parsed.
// The result is checked against an independent reading of the address
// grammar: zone[:net[/node[.point]]], '*' as a tail wildcard, a blank or the
// end of the text as the only terminators, numbers above 32767 invalid.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/address.h"

namespace {

struct Parts {
  int v[4];
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isEnd(char c) { return c == '\0' || c == ' '; }

Parts referenceParse(const char* s) {
  Parts r{{0, 0, 0, 0}};
  const Parts invalid{{-2, -2, -2, -2}};
  const char seps[3] = {':', '/', '.'};
  for (int level = 0; level < 4; ++level) {
    if (*s == '*') {
      for (int k = level; k < 4; ++k) r.v[k] = -1;
      return r;
    }
    long value = 0;
    while (isDigit(*s)) {
      value = value * 10 + (*s - '0');
      if (value > 32767) return invalid;
      ++s;
    }
    r.v[level] = static_cast<int>(value);
    if (isEnd(*s)) return r;
    if (level == 3 || *s != seps[level]) return invalid;
    ++s;
  }
  return r;
}

void fail(const char* what, const std::string& text, const FidoAddress& a) {
  std::fprintf(stderr, "%s for \"%s\": got %d:%d/%d.%d\n", what, text.c_str(), a.zone, a.net, a.node, a.point);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The text ends at the first NUL, as a C string passed by the host does.
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();

  FidoAddress a;
  a.parse(text.c_str());
  Parts want = referenceParse(text.c_str());
  if (a.zone != want.v[0] || a.net != want.v[1] || a.node != want.v[2] || a.point != want.v[3])
    fail("parse differs from the address grammar", text, a);

  // The constructor is the same operation.
  if (FidoAddress(text.c_str()) != a) fail("constructor differs from parse", text, a);

  // Only the first word counts.
  FidoAddress tail((text + " 9:9/9.9 trailing words").c_str());
  if (text.find(' ') == std::string::npos && tail != a) fail("a blank did not end the address", text, tail);

  bool wildcard = a.zone == -1 || a.net == -1 || a.node == -1 || a.point == -1;
  bool invalid = a.zone == -2 || a.net == -2 || a.node == -2 || a.point == -2;
  if (a.hasWildcard() != wildcard || a.isInvalid() != invalid) fail("predicate mismatch", text, a);

  // Format: the shape "%d:%d/%d" with ".%d" only for a non-zero point,
  // never longer than the longest address.
  char want_text[64];
  if (a.point != 0)
    std::snprintf(want_text, sizeof want_text, "%d:%d/%d.%d", a.zone, a.net, a.node, a.point);
  else
    std::snprintf(want_text, sizeof want_text, "%d:%d/%d", a.zone, a.net, a.node);
  const std::string got = a.format();
  if (got != want_text) fail("format differs", text, a);
  if (got.size() > 27) fail("format longer than the longest address", text, a);

  // A concrete address survives format and parse unchanged.
  if (!wildcard && !invalid) {
    FidoAddress back(got.c_str());
    if (back != a) fail("format does not parse back", text, back);
  }

  // The widest possible text comes out whole.
  FidoAddress widest;
  widest.zone = widest.net = widest.node = widest.point = -32768;
  if (widest.format() != "-32768:-32768/-32768.-32768") fail("widest address formatted wrongly", text, widest);
  return 0;
}
