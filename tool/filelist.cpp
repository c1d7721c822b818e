// filelist: the list of the files that a caller could get by name, as the
// request processor makes it for a request of FILES, written for the sysop
// or as the target of an alias.
#include <cstdio>
#include <string>

#include "manager/filelist.h"
#include "manager/request.h"
#include "manager/startup.h"
#include "manager/texts.h"
#include "platform/platform.h"
#include "tool/tool.h"

int writeFileList(const FileListOptions& options) {
  Site site;
  std::FILE* log = nullptr;
  ConfigReading how;
  // The list is no run: it writes no log.
  how.openLog = nullptr;
  bool faulty = false;
  how.onMessage = [&](const ConfigMessage& m) {
    if (!m.fatal) return;
    faulty = true;
    std::string text = m.text;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    std::fprintf(stderr, "quaymark-tool: %s%s: %s\n", readable(options.configPath).c_str(),
                 m.line > 0 ? (":" + std::to_string(m.line)).c_str() : "", readable(text).c_str());
  };
  if (!loadSite(options.configPath, how, site, log) || faulty) {
    std::fprintf(stderr, "quaymark-tool: filelist: the configuration does not load\n");
    return kToolFailed;
  }

  // The caller's tier: a public caller, or a node that proved itself.
  Console quiet;
  Request request(quiet);
  const Node listed;
  admitTo(site, request, FidoAddress("*"), options.listed ? &listed : nullptr);
  // Whatever the request processor hands on in the session, the list shows;
  // with SrifDelivery Attach, what the store that AttachTo names takes.
  if (!site.srifAttach) request.handOn = [](Request&, const char*, std::int64_t) {};

  // Each area's directory read once, for its descriptions and its files.
  platform::keepListings();
  FileListAsk ask;
  ask.forWhom = options.listed ? text::kListForListed : text::kListForPublic;
  ask.made = platform::calendarTime();
  FileList list;
  makeFileList(site, request, ask, list);

  if (!options.out) {
    if (std::fwrite(list.text.data(), 1, list.text.size(), stdout) != list.text.size() ||
        std::fflush(stdout) != 0) {
      std::fprintf(stderr, "quaymark-tool: filelist: can not write to standard output\n");
      return kToolFailed;
    }
    return kToolOk;
  }
  // In one step over the old list, which an alias may be serving now.
  platform::PutOptions put;
  put.form = platform::Form::Text;
  std::string placed = options.out;
  if (platform::putWholeFile(placed, list.text, put) != platform::PutResult::Placed) {
    std::fprintf(stderr, "quaymark-tool: filelist: can not write %s\n", readable(options.out).c_str());
    return kToolFailed;
  }
  return kToolOk;
}
