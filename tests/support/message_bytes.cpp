#include "tests/support/message_bytes.h"

namespace testing_support {

std::string word(std::uint16_t value) {
  return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

std::string fixed(const std::string& text, std::size_t width) {
  std::string f = text.substr(0, width);
  f.resize(width, '\0');
  return f;
}

FidoAddress addr(int zone, int net, int node, int point) {
  FidoAddress a;
  a.zone = static_cast<std::int16_t>(zone);
  a.net = static_cast<std::int16_t>(net);
  a.node = static_cast<std::int16_t>(node);
  a.point = static_cast<std::int16_t>(point);
  return a;
}

std::string HeaderBytes::bytes() const {
  std::string b;
  b += fixed(fromUserName, 36);  // 0
  b += fixed(toUserName, 36);    // 36
  b += fixed(subject, 72);       // 72
  b += fixed(dateTime, 20);      // 144
  b += word(0);                  // 164 timesRead
  b += word(destNode);           // 166
  b += word(origNode);           // 168
  b += word(cost);               // 170
  b += word(origNet);            // 172
  b += word(destNet);            // 174
  b += std::string(8, '\0');     // 176 reserved
  b += word(0);                  // 184 replyTo
  b += word(attribute);          // 186
  b += word(0);                  // 188 nextReply
  return b;
}

}  // namespace testing_support
