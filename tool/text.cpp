// Helpers shared by the tool's commands: texts fit for a terminal, the
// names of attribute and FLAGS bits, addresses, and directory probes that
// change nothing.
#include <cstdio>
#include <cstring>

#include "core/text.h"
#include "msgbase/message.h"
#include "platform/platform.h"
#include "tool/tool.h"

std::string readable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    if (isControl(ch)) {
      // A foreign message could hold terminal escapes: none reaches the screen.
      out += '^';
      out += static_cast<char>(static_cast<unsigned char>(ch) ^ 0x40);
    } else {
      out += ch;
    }
  }
  return out;
}

std::string fieldText(const char* field, std::size_t width) {
  std::size_t n = 0;
  while (n < width && field[n]) ++n;
  return std::string(field, n);
}

namespace {

// The names of the bits set in a header's attribute word or a FLAGS word,
// in bit order, from the profile's table; a bit without a name in hex.
std::string bitNames(std::uint16_t word, bool attributeWord) {
  std::string out;
  for (int i = 0; i < 16; ++i) {
    const auto bit = static_cast<std::uint16_t>(1u << i);
    if (!(word & bit)) continue;
    std::string name;
    for (const FlagName& row : flagNames) {
      if (row.attributeWord == attributeWord && row.bit == bit) name = row.name;
    }
    if (name.empty() && attributeWord && bit == attr::Local) name = "Local";
    if (name.empty()) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(bit));
      name = hex;
    }
    if (!out.empty()) out += ' ';
    out += name;
  }
  return out.empty() ? "-" : out;
}

}  // namespace

std::string errorReason(int error) { return "Err " + std::to_string(error) + ": " + std::strerror(error); }

std::string attributeNames(std::uint16_t attribute) { return bitNames(attribute, true); }

std::string flagWordNames(std::uint16_t flags) { return bitNames(flags, false); }

std::string addressText(const FidoAddress& a) {
  char text[40];
  if (a.zone == kZoneUnknown) {
    std::snprintf(text, sizeof text, "%d/%d", a.net, a.node);
  } else {
    std::snprintf(text, sizeof text, "%d:%d/%d", a.zone, a.net, a.node);
  }
  std::string out = text;
  if (a.point != 0) out += "." + std::to_string(a.point);
  return out;
}

DirState probeDirectory(const std::string& dir, int& error) {
  error = 0;
  // What the name is comes first, without opening it: on some hosts a
  // directory does not open as a file whether it can be read or not.
  switch (platform::pathKind(dir.c_str(), &error)) {
    case platform::PathKind::Missing:
      return DirState::Missing;
    case platform::PathKind::File:
    case platform::PathKind::Other:
      return DirState::NotDirectory;
    case platform::PathKind::Unreachable:
      return DirState::Unreadable;
    case platform::PathKind::Directory:
      break;
  }
  return platform::canListDirectory(dir.c_str(), &error) ? DirState::Readable : DirState::Unreadable;
}

bool directoryTakesNewFile(const std::string& prefix, int& error) {
  error = 0;
  const std::string probe = platform::tempName(prefix);
  std::FILE* f = platform::openFile(probe.c_str(), platform::Access::CreateNew, platform::Form::Binary);
  if (!f) {
    error = platform::lastOpenError();
    return false;
  }
  std::fclose(f);
  if (!platform::removeFile(probe.c_str()))
    std::printf("warning: the test file %s could not be removed\n", readable(probe).c_str());
  return true;
}
