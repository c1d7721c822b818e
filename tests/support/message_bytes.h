// Stored messages laid out by hand for the tests, independent of the code
// under test: each header field at its offset, each word low byte first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/address.h"

namespace testing_support {

// A 16-bit word, low byte first.
std::string word(std::uint16_t value);
// text cut or padded with NULs to width bytes.
std::string fixed(const std::string& text, std::size_t width);

// The bytes of a text literal, NULs inside it included.
template <std::size_t N>
std::string bytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

FidoAddress addr(int zone, int net, int node, int point);

// The 190 header bytes of a stored message, field after field.
struct HeaderBytes {
  std::string fromUserName = "Sysop";
  std::string toUserName = "Caller";
  std::string subject;
  std::string dateTime = "05 Mar 95  14:07:09";
  std::uint16_t destNode = 68;
  std::uint16_t origNode = 10;
  std::uint16_t cost = 0;
  std::uint16_t origNet = 463;
  std::uint16_t destNet = 463;
  std::uint16_t attribute = 0;

  std::string bytes() const;
};

}  // namespace testing_support
