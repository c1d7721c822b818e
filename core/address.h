// FidoAddress: zone:net/node.point, each a 16-bit signed number.
// -1 in a part is a wildcard; -2 in all four marks an invalid text.
#pragma once

#include <cstdint>

struct FidoAddress {
  std::int16_t zone = 0;
  std::int16_t net = 0;
  std::int16_t node = 0;
  std::int16_t point = 0;

  FidoAddress() = default;
  explicit FidoAddress(const char* text) { parse(text); }

  // Sets all four parts from text (null gives invalid). A blank or the NUL
  // ends the address. A number above 32767 makes the text invalid.
  void parse(const char* text);
  // "%d:%d/%d" plus ".%d" when point is not 0, in one buffer that the next
  // call overwrites.
  const char* format() const;
  bool hasWildcard() const;
  bool isInvalid() const;

  bool operator==(const FidoAddress& o) const {
    return zone == o.zone && net == o.net && node == o.node && point == o.point;
  }
  bool operator!=(const FidoAddress& o) const { return !(*this == o); }
};
