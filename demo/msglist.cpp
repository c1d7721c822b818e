// qm-msglist: a short, readable listing of the stored messages of a netmail
// directory, for the sample site: file name, origin and destination,
// attribute word and subject of each message.
//
//   qm-msglist NETMAIL-DIR [DEFAULT-ZONE]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/address.h"
#include "core/str.h"
#include "msgbase/reader.h"
#include "msgbase/writer.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::printf("Usage: qm-msglist NETMAIL-DIR [DEFAULT-ZONE]\n");
    return 1;
  }
  const auto zone = static_cast<std::int16_t>(argc > 2 ? std::atoi(argv[2]) : 0);
  DosStr dir(argv[1]);
  dir.addDirSeparator();
  const std::string prefix = dir.text() ? dir.text() : "";

  platform::DirSearch search;
  int count = 0;
  for (bool found = search.findFirst((prefix + "*.msg").c_str(), platform::kAttrArchive); found;
       found = search.findNext()) {
    const std::string name = search.name();
    char subject[73];
    FidoAddress dest, orig;
    std::uint16_t attribute = 0, flags = 0;
    const int result = readMessage((prefix + name).c_str(), nullptr, nullptr, nullptr, subject, nullptr,
                                   nullptr, dest, orig, attribute, flags, openMessageFile, zone);
    if (result != kReadOk) {
      std::printf("%-8s (unreadable)\n", name.c_str());
      continue;
    }
    const std::string from = orig.format();  // format() reuses one buffer
    std::printf("%-8s from %-14s to %-14s attr 0x%04X  %s\n", name.c_str(), from.c_str(), dest.format(),
                static_cast<unsigned>(attribute), subject);
    ++count;
  }
  if (count == 0) std::printf("(no messages)\n");
  return 0;
}
