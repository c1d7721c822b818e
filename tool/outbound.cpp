// list --outbound: what waits in a node's flow files, line by line, with
// the size of each file as it is now and whether the node is busy. Reads
// only; takes no busy flag.
#include <cstdio>
#include <string>

#include "manager/outbound_files.h"
#include "platform/platform.h"
#include "tool/tool.h"

namespace {

// Each letter without a case here reads as "normal", so a flavour added to outbound::kFlavours
// needs its own case to be told apart.
const char* flavourName(char flavour) {
  switch (flavour) {
    case 'c':
      return "crash";
    case 'd':
      return "direct";
    case 'h':
      return "hold";
    case 'i':
      return "immediate";
    default:
      return "normal";
  }
}

const char* actionName(outbound::FlowAction action) {
  switch (action) {
    case outbound::FlowAction::Delete:
      return "delete";
    case outbound::FlowAction::Truncate:
      return "truncate";
    default:
      return "keep";
  }
}

}  // namespace

int listOutbound(const char* outboundDir, int ownZone, const FidoAddress& node) {
  const std::string dir = platform::hostPath(outboundDir);
  if (platform::pathKind(dir.c_str()) != platform::PathKind::Directory) {
    std::fprintf(stderr, "quaymark-tool: outbound %s is not a directory\n", readable(outboundDir).c_str());
    return kToolFailed;
  }
  // Net and node make the name in hexadecimal: 2:463/68 gives 01cf0044, as 463 is 0x1cf and 68 is
  // 0x44. With own zone 2, a node of zone 1 is looked up in out.001 instead of out.
  const std::string base = outbound::nodeBase(dir, ownZone, node);
  std::printf("Outbound files of %s: %s.*\n", addressText(node).c_str(), readable(base).c_str());
  std::string flag;
  // The line ends are cut off first, since readable would print them as ^M and ^J inside the
  // parentheses.
  if (outbound::readFlowFile(outbound::busyFileName(base), flag)) {
    while (!flag.empty() && (flag.back() == '\n' || flag.back() == '\r')) flag.pop_back();
    std::printf("busy: %s (%s)\n", readable(outbound::busyFileName(base)).c_str(), readable(flag).c_str());
  }

  // Mail in the lists is shown too, but counts as no waiting file.
  long files = 0;
  long long bytes = 0;
  platform::DirSearch lookup;
  std::string contents;
  for (char flavour : outbound::kFlavours) {
    // A flavour whose flow file does not read is passed over without a message.
    if (!outbound::readFlowFile(outbound::flowFileName(base, flavour), contents)) continue;
    for (const TextLine& raw : splitLines(contents)) {
      const outbound::FlowLine line = outbound::parseFlowLine(raw.text);
      if (!outbound::isWaiting(line)) continue;
      const bool mail = outbound::isMailFile(line.path);
      const bool found = lookup.findFirst(line.path.c_str());
      // The size is kept as text so that "missing" can stand in the same column.
      char size[32];
      if (found) {
        std::snprintf(size, sizeof size, "%lld", static_cast<long long>(lookup.size()));
      } else {
        std::snprintf(size, sizeof size, "missing");
      }
      std::printf("  %-9s %-8s %-4s %10s  %s\n", flavourName(flavour), actionName(line.action),
                  mail ? "mail" : "file", size, readable(line.path).c_str());
      // A file named in two lists is counted twice. Entries of 7 and 120 bytes beside a missing
      // one give 127 bytes in 2 files.
      if (!mail && found) {
        ++files;
        bytes += lookup.size();
      }
    }
  }
  // This can follow printed lines, when they name only mail or missing files.
  if (files == 0) {
    std::printf("(no files waiting)\n");
  } else {
    std::printf("%lld bytes in %ld file(s) waiting\n", bytes, files);
  }
  return kToolOk;
}
