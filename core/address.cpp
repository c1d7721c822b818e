#include "core/address.h"

#include <cstdio>

#include "core/ascii.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Only the NUL and a blank end an address: a caller may pass a whole line
// remainder ("2:463/68 secret"), but a TAB or line end is a stray character.
bool isTerminator(char c) { return c == '\0' || c == ' '; }

// Reads the digits at s into value; false when the number exceeds 32767,
// which a 16-bit part cannot hold (a wrapped number could name another node).
bool readNumber(const char*& s, std::int16_t& value) {
  long n = 0;
  while (isDigit(*s)) {
    n = n * 10 + (*s - '0');
    if (n > 32767) return false;
    ++s;
  }
  value = static_cast<std::int16_t>(n);
  return true;
}

}  // namespace

void FidoAddress::parse(const char* text) {
  zone = net = node = point = 0;
  auto invalid = [this] { zone = net = node = point = -2; };
  if (!text) return invalid();

  // zone[:net[/node[.point]]], each level may be a '*' that makes it and
  // every later part a wildcard; whatever follows the '*' is not examined.
  std::int16_t* const parts[4] = {&zone, &net, &node, &point};
  const char separators[3] = {':', '/', '.'};
  const char* s = text;
  for (int level = 0; level < 4; ++level) {
    if (*s == '*') {
      for (int k = level; k < 4; ++k) *parts[k] = -1;
      return;
    }
    if (!readNumber(s, *parts[level])) return invalid();
    if (isTerminator(*s)) return;
    if (level == 3 || *s != separators[level]) return invalid();
    ++s;
  }
}

std::string FidoAddress::format() const {
  // Four parts of up to six characters, three separators and the NUL.
  char buffer[28];
  if (point != 0) {
    std::snprintf(buffer, sizeof buffer, "%d:%d/%d.%d", zone, net, node, point);
  } else {
    std::snprintf(buffer, sizeof buffer, "%d:%d/%d", zone, net, node);
  }
  return buffer;
}

bool FidoAddress::hasWildcard() const { return zone == -1 || net == -1 || node == -1 || point == -1; }

bool FidoAddress::isInvalid() const { return zone == -2 || net == -2 || node == -2 || point == -2; }

namespace {

// "2:5020/1@fidonet" => 2:5020/1; false when the text is no concrete
// address (a wildcard, an invalid text).
bool parseBare(const std::string& text, FidoAddress& address) {
  std::string bare = text.substr(0, text.find('@'));
  // The address reader stops at a blank; anything after one is no address.
  if (bare.empty() || bare.find_first_of(" \t") != std::string::npos) return false;
  if (bare.find('\0') != std::string::npos) return false;
  address.parse(bare.c_str());
  return !address.isInvalid() && !address.hasWildcard();
}

}  // namespace

PresentedAddress readPresentedAddress(const std::string& text) {
  PresentedAddress presented;
  presented.text = text;
  const std::size_t at = text.find('@');
  if (at != std::string::npos) presented.domain = text.substr(at + 1);
  presented.readable = parseBare(text, presented.address);
  return presented;
}

bool isOfDomain(const PresentedAddress& address, const std::string& domain) {
  if (!address.readable) return false;
  // 4D: no domain named. "2:5020/2@" names an empty one, which is not ours.
  if (address.text.find('@') == std::string::npos) return true;
  if (address.domain.size() != domain.size()) return false;
  for (std::size_t i = 0; i < domain.size(); ++i) {
    if (!sameCharNoCase(address.domain[i], domain[i])) return false;
  }
  return true;
}
