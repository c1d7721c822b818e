#include "tests/support/faults.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/address.h"
#include "manager/runstate.h"
#include "msgbase/message.h"
#include "tests/support/message_bytes.h"

namespace fs = std::filesystem;


namespace testing_support {

RunResult runSite(const Site& site, const std::vector<std::string>& args, const ChildSetup& setup) {
  return runProcessWith(site.program(), site.program(), args, site.dir(), setup);
}

static std::string formatAddress(int zone, int net, int node, int point) {
  std::string s = std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(node);
  if (point != 0) s += "." + std::to_string(point);
  return s;
}

std::string attachBytes(const AttachParts& parts) {
  // Each text field holds its text and at least one NUL.
  HeaderBytes h;
  h.fromUserName = parts.fromName.substr(0, 35);
  h.toUserName = parts.toName.substr(0, 35);
  h.subject = parts.subject.substr(0, 71);
  h.dateTime = parts.dateTime.substr(0, 19);
  h.destNode = static_cast<std::uint16_t>(parts.destNode);
  h.origNode = static_cast<std::uint16_t>(parts.origNode);
  h.origNet = static_cast<std::uint16_t>(parts.origNet);
  h.destNet = static_cast<std::uint16_t>(parts.destNet);
  h.attribute = parts.attribute;
  std::string m = h.bytes();
  auto kludge = [&](const std::string& text) { m += '\x01' + text + '\r'; };
  if (parts.destPoint != 0) kludge("TOPT " + std::to_string(parts.destPoint));
  if (parts.origPoint != 0) kludge("FMPT " + std::to_string(parts.origPoint));
  kludge("INTL " + formatAddress(parts.destZone, parts.destNet, parts.destNode, 0) + " " +
         formatAddress(parts.origZone, parts.origNet, parts.origNode, 0));
  if (parts.flags != 0) {
    std::string line = "FLAGS";
    for (int i = 0; i < 16; ++i)
      if ((parts.flags >> i) & 1 && i < kFlagNameCount) line += std::string(" ") + flagNames[i].name;
    kludge(line);
  }
  kludge("MSGID: " + formatAddress(parts.origZone, parts.origNet, parts.origNode, parts.origPoint) + " " +
         parts.serial);
  kludge("PID: " + (parts.productId.empty() ? std::string(productIdText) : parts.productId));
  m += '\0';
  return m;
}

static bool isDateTime(const std::string& f) {
  // "05 Mar 95  14:07:09" and its NUL.
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (f.size() != 20 || f[19] != '\0') return false;
  auto digits = [&](std::size_t at) { return std::isdigit(static_cast<unsigned char>(f[at])) &&
                                             std::isdigit(static_cast<unsigned char>(f[at + 1])); };
  bool month = false;
  for (const char* mo : months) month = month || f.compare(3, 3, mo) == 0;
  return digits(0) && f[2] == ' ' && month && f[6] == ' ' && digits(7) && f.compare(9, 2, "  ") == 0 &&
         digits(11) && f[13] == ':' && digits(14) && f[16] == ':' && digits(17);
}

std::string compareAttach(const std::string& bytes, const AttachParts& parts, std::string* dateTime,
                          std::string* serial) {
  if (bytes.size() < kHeaderSize) return "shorter than a header (" + std::to_string(bytes.size()) + " bytes)";
  AttachParts actual = parts;
  std::string field = bytes.substr(hdr::dateTime, hdr::dateTimeSize);
  if (!isDateTime(field)) return "date and time field of the wrong shape";
  actual.dateTime = field.substr(0, 19);
  const std::string key = "\x01MSGID: " +
                          formatAddress(parts.origZone, parts.origNet, parts.origNode, parts.origPoint) + " ";
  std::size_t at = bytes.find(key);
  if (at == std::string::npos || at + key.size() + 8 > bytes.size()) return "no MSGID line of the origin";
  actual.serial = bytes.substr(at + key.size(), 8);
  for (char c : actual.serial)
    if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'a' || c > 'f'))
      return "MSGID serial is not eight lower-case hexadecimal digits";
  std::string want = attachBytes(actual);
  if (dateTime) *dateTime = actual.dateTime;
  if (serial) *serial = actual.serial;
  if (bytes == want) return "";
  std::size_t i = 0;
  while (i < bytes.size() && i < want.size() && bytes[i] == want[i]) ++i;
  auto show = [](const std::string& s, std::size_t from) {
    std::string out;
    for (std::size_t k = from; k < s.size() && k < from + 24; ++k) {
      unsigned char c = static_cast<unsigned char>(s[k]);
      char buf[8];
      if (c >= 32 && c < 127) {
        out += static_cast<char>(c);
      } else {
        std::snprintf(buf, sizeof buf, "\\x%02x", c);
        out += buf;
      }
    }
    return out;
  };
  return "differs at byte " + std::to_string(i) + " (size " + std::to_string(bytes.size()) +
         ", expected " + std::to_string(want.size()) + "): got \"" + show(bytes, i) + "\", want \"" +
         show(want, i) + "\"";
}

std::vector<std::string> allNames(const std::string& dir) { return listDir(dir); }

}  // namespace testing_support
