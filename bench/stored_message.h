// The stored-message layout as the benchmark's generator and baselines
// write and read it: the 190-byte header field by field, words low byte
// first, and kludge lines. Offsets, widths and attribute bits come from
// msgbase's header, which is all declarations and constants: nothing of the
// product is linked, so the baselines stay programs of the least work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "msgbase/message.h"

namespace qmbench {

constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The signed 16-bit word at offset.
inline int wordAt(const unsigned char* header, std::size_t offset) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(header[offset] | (header[offset + 1] << 8)));
}

// The fields that the benchmark's messages fill; the rest stay zero.
struct HeaderFields {
  std::string from;
  std::string to;
  std::string subject;
  std::string dateTime;  // "05 Mar 95  14:07:09"
  int destNet = 0;
  int destNode = 0;
  int origNet = 0;
  int origNode = 0;
  std::uint16_t attribute = 0;
};

// The 190 header bytes; each text is cut so that its field ends in a NUL.
inline std::string headerBytes(const HeaderFields& f) {
  unsigned char h[kHeaderSize] = {};
  auto text = [&](std::size_t offset, std::size_t width, const std::string& t) {
    std::memcpy(h + offset, t.data(), t.size() < width ? t.size() : width - 1);
  };
  auto word = [&](std::size_t offset, int value) {
    const unsigned v = static_cast<unsigned>(value) & 0xFFFFu;
    h[offset] = static_cast<unsigned char>(v & 0xFF);
    h[offset + 1] = static_cast<unsigned char>(v >> 8);
  };
  text(hdr::fromUserName, hdr::fromUserNameSize, f.from);
  text(hdr::toUserName, hdr::toUserNameSize, f.to);
  text(hdr::subject, hdr::subjectSize, f.subject);
  text(hdr::dateTime, hdr::dateTimeSize, f.dateTime);
  word(hdr::destNode, f.destNode);
  word(hdr::origNode, f.origNode);
  word(hdr::origNet, f.origNet);
  word(hdr::destNet, f.destNet);
  word(hdr::attribute, f.attribute);
  return std::string(reinterpret_cast<const char*>(h), sizeof h);
}

// Appends one kludge line: SOH, the line, CR.
inline void appendKludge(std::string& text, const std::string& line) {
  text += '\x01';
  text += line;
  text += '\r';
}

}  // namespace qmbench
