// FidoAddress: zone:net/node.point, each a 16-bit signed number.
// -1 in a part is a wildcard; -2 in all four marks an invalid text.
#pragma once

#include <cstdint>
#include <string>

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
  // "%d:%d/%d" plus ".%d" when point is not 0.
  std::string format() const;
  bool hasWildcard() const;
  bool isInvalid() const;

  bool operator==(const FidoAddress& o) const {
    return zone == o.zone && net == o.net && node == o.node && point == o.point;
  }
  bool operator!=(const FidoAddress& o) const { return !(*this == o); }
};

// An address as a caller presented it, 4D or 5D: "2:5020/1@fidonet" => the
// address 2:5020/1, the domain fidonet. A text that is no concrete address
// (a wildcard, a number above 32767, garbage) is kept, unreadable.
struct PresentedAddress {
  std::string text;  // as presented
  bool readable = false;
  FidoAddress address;  // when readable
  std::string domain;   // the text behind '@'; empty for a 4D address
};

// "2:5020/1.7@fidonet" => readable 2:5020/1.7 of the domain fidonet;
// "2:40000/1", "2:5020/*" => unreadable.
PresentedAddress readPresentedAddress(const std::string& text);

// True when the address can name a node of a site of domain: readable, and
// of that domain (compared without regard to case) or without one (4D).
// ("2:5020/2@FidoNet", "fidonet") => true; ("2:5020/2@othernet",
// "fidonet") => false.
bool isOfDomain(const PresentedAddress& address, const std::string& domain);
