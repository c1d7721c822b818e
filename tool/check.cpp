// check: reads a configuration exactly as the program does, with the same
// fatal messages and exit code, and tells what it understood and what a
// sysop should look at. It creates and changes nothing: the log is only
// probed, and the netmail directory only tested with a file that is removed
// again.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "core/str.h"
#include "manager/config.h"
#include "manager/outbound.h"
#include "manager/program.h"
#include "manager/runstate.h"
#include "manager/send.h"
#include "platform/platform.h"
#include "tool/tool.h"

namespace {

// An attach subject holds the area's path and an 8.3 file name.
constexpr std::size_t kShortFileName = 12;

struct LogProbe {
  bool given = false;
  bool exists = false;
  std::string path;       // as written on the Log line
  std::string probeFile;  // made in the log's directory for a missing log
};

}  // namespace

std::string directoryPrefix(const std::string& path, PathStyle style) {
  const char* separators = style == PathStyle::Windows ? "/\\:" : "/\\";
  const std::size_t end = path.find_last_of(separators);
  return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

namespace {

// Stands in for the program's "a+t" open of the log without creating it:
// an existing log must open for update; for a missing one its directory
// must take a new file. Fails with the error number the program's open
// would give. The stream returned is never written. What it finds goes
// into logProbe, for the report.
std::FILE* probeLog(LogProbe& logProbe, const char* path) {
  logProbe.given = true;
  logProbe.path = path;
  if (std::FILE* log = platform::openFile(path, "r+b")) {
    logProbe.exists = true;
    return log;
  }
  if (platform::lastOpenError() != ENOENT) return nullptr;
  const std::string probe = platform::tempName(directoryPrefix(path));
  std::FILE* stream = platform::openFile(probe.c_str(), "wbx");
  if (stream) logProbe.probeFile = probe;
  return stream;
}

void endLogProbe(const LogProbe& logProbe) {
  closeLog();
  if (!logProbe.probeFile.empty() && !platform::removeFile(logProbe.probeFile.c_str()))
    std::printf("warning: the test file %s could not be removed\n", readable(logProbe.probeFile).c_str());
}

const char* kindName(AreaKind kind) {
  switch (kind) {
    case AreaKind::SDir:
      return "SDir";
    case AreaKind::LDir:
      return "LDir";
    case AreaKind::Dir:
      break;
  }
  return "Dir";
}

std::string shown(const char* text) { return readable(text ? text : ""); }

void printReport(const char* configPath, const LogProbe& logProbe) {
  std::printf("Configuration: %s\n", shown(platform::hostPath(configPath).c_str()).c_str());
  std::printf("Address:       %s\n", run.ownAddress.format());
  std::printf("NetMail:       %s\n", shown(run.netmailDir->text()).c_str());
  if (!logProbe.given) {
    std::printf("Log:           none (nothing is logged)\n");
  } else {
    std::printf("Log:           %s (%s)\n", shown(logProbe.path.c_str()).c_str(),
                logProbe.exists ? "exists" : "does not exist yet: the first run creates it");
  }
  if (run.outboundDir) {
    std::printf("Outbound:      %s (%s)\n", shown(run.outboundDir->text()).c_str(),
                run.attachToOutbound ? "send lists files in flow files there"
                                     : "send attaches to messages; hold list and cancel look there too");
  }
  std::printf("Name:          %s\n", shown(run.fromName).c_str());
  std::printf("Listed nodes:  at most %ld files and %ld bytes per request\n",
              static_cast<long>(run.countLimit), static_cast<long>(run.sizeLimit));
  if (run.publicAllowed) {
    std::printf("Public:        admitted, at most %ld files and %ld bytes per request\n",
                static_cast<long>(run.pubCountLimit), static_cast<long>(run.pubSizeLimit));
  } else {
    std::printf("Public:        not admitted (no Public line); else at most %ld files and %ld bytes\n",
                static_cast<long>(run.pubCountLimit), static_cast<long>(run.pubSizeLimit));
  }

  int count = 0;
  for (const Node* n = run.nodeList; n; n = n->next) ++count;
  std::printf("Nodes:         %d\n", count);
  for (const Node* n = run.nodeList; n; n = n->next) {
    // The password is never shown, not even its length.
    std::printf("  %-15s password set, attributes %s, FLAGS %s\n", n->address.format(),
                attributeNames(n->attributes).c_str(), flagWordNames(n->flags).c_str());
  }

  count = 0;
  for (const AreaEntry* a = run.areaList; a; a = a->next) ++count;
  std::printf("Areas:         %d\n", count);
  for (const AreaEntry* a = run.areaList; a; a = a->next)
    std::printf("  %-5s %s\n", kindName(a->kind), shown(a->path.text()).c_str());

  count = 0;
  for (const AliasEntry* a = run.aliasList; a; a = a->next) ++count;
  std::printf("Aliases:       %d\n", count);
  for (const AliasEntry* a = run.aliasList; a; a = a->next)
    std::printf("  %-15s %s\n", shown(a->name).c_str(), shown(a->target).c_str());
}

// Warnings for the directory of a NetMail or Outbound line: missing, not
// a directory, unreadable, or not taking new files, each with what it
// means for the program. True when it can be searched.
bool warnDirectory(const char* keyword, const char* setting, const char* consequence) {
  const std::string written = shown(setting);
  DosStr dir(setting);
  dir.addDirSeparator();
  const std::string prefix = dir.text() ? dir.text() : "";
  int error = 0;
  switch (probeDirectory(prefix, error)) {
    case DirState::Missing:
      std::printf("warning: %s directory %s does not exist: %s\n", keyword, written.c_str(), consequence);
      return false;
    case DirState::NotDirectory:
      std::printf("warning: %s directory %s is not a directory: %s\n", keyword, written.c_str(), consequence);
      return false;
    case DirState::Unreadable:
      std::printf("warning: %s directory %s cannot be read (Err %d)\n", keyword, written.c_str(), error);
      return false;
    case DirState::Readable:
      break;
  }
  if (!directoryTakesNewFile(prefix, error)) {
    std::printf("warning: %s directory %s cannot be written (Err %d): %s\n", keyword, written.c_str(), error,
                consequence);
  }
  return true;
}

void warnNetmail() {
  if (!warnDirectory("NetMail", run.netmailDir->text(), "no message can be created")) return;
  DosStr dir(run.netmailDir->text());
  dir.addDirSeparator();
  const std::string prefix = dir.text() ? dir.text() : "";
  // Killed runs leave their hidden temporaries behind; a writer at work
  // holds its own for milliseconds, so only those unchanged for the stale
  // age are reported.
  std::vector<std::string> stale = platform::staleTemporaries(prefix, platform::kStaleTempSeconds);
  std::sort(stale.begin(), stale.end());
  if (!stale.empty()) {
    std::printf("warning: NetMail directory %s holds %zu temporary file%s of killed runs, such as %s: the next "
                "send that creates a message removes them\n",
                shown(run.netmailDir->text()).c_str(), stale.size(), stale.size() == 1 ? "" : "s",
                shown(stale[0].c_str()).c_str());
  }
  platform::DirSearch search;
  if (!search.findFirst((prefix + "*.MSG").c_str(), platform::kAttrArchive, false)) {
    std::printf(
        "warning: NetMail directory %s holds no message: the first one created will be 1.msg, which a "
        "tosser that keeps its highwater mark in 1.msg never sends; keep a placeholder 1.msg there\n",
        shown(run.netmailDir->text()).c_str());
  }
}

// What runs that died left in the outbound: busy flags that no live
// process holds (the next run for the node takes one over) and hidden
// temporaries (the next change of a flow file there removes them).
void warnOutboundLeftovers(const char* setting) {
  DosStr dir(setting);
  dir.addDirSeparator();
  const std::string prefix = dir.text() ? dir.text() : "";
  std::vector<std::string> flags;
  platform::DirSearch search;
  for (bool found = search.findFirst((prefix + "*.bsy").c_str(), platform::kAttrArchive); found;
       found = search.findNext()) {
    if (outbound::isStaleBusy(prefix + search.name())) flags.emplace_back(search.name());
  }
  if (!flags.empty()) {
    std::printf("warning: Outbound directory %s holds %zu busy flag%s of runs that are gone, such as %s: the next "
                "run for that node takes it over\n",
                shown(setting).c_str(), flags.size(), flags.size() == 1 ? "" : "s", shown(flags[0].c_str()).c_str());
  }
  std::vector<std::string> stale = platform::staleTemporaries(prefix, platform::kStaleTempSeconds);
  std::sort(stale.begin(), stale.end());
  if (!stale.empty()) {
    std::printf("warning: Outbound directory %s holds %zu temporary file%s of killed runs, such as %s: the next "
                "change of a flow file there removes them\n",
                shown(setting).c_str(), stale.size(), stale.size() == 1 ? "" : "s", shown(stale[0].c_str()).c_str());
  }
}

// The outbound is where the mailer looks: send makes flow files and busy
// flags in it, cancel replaces flow files.
void warnOutbound() {
  if (run.outboundDir && warnDirectory("Outbound", run.outboundDir->text(), "no flow file can be made or changed"))
    warnOutboundLeftovers(run.outboundDir->text());
}

void warnNodes() {
  for (const Node* n = run.nodeList; n; n = n->next) {
    for (const Node* m = run.nodeList; m != n; m = m->next) {
      if (m->address != n->address) continue;
      std::printf("warning: Node %s is given again: only its first Node line is ever used\n",
                  n->address.format());
      break;
    }
  }
}

void warnAreas() {
  for (const AreaEntry* a = run.areaList; a; a = a->next) {
    const char* kind = kindName(a->kind);
    const std::string path = a->path.text() ? a->path.text() : "";
    const std::string written = readable(path);
    int error = 0;
    switch (probeDirectory(path, error)) {
      case DirState::Missing:
        if (a->kind == AreaKind::LDir) {
          std::printf("warning: LDir %s does not exist: it locks nothing, check its spelling\n", written.c_str());
        } else {
          std::printf("warning: %s %s does not exist\n", kind, written.c_str());
        }
        break;
      case DirState::NotDirectory:
        std::printf("warning: %s %s is not a directory\n", kind, written.c_str());
        break;
      case DirState::Unreadable:
        std::printf("warning: %s %s cannot be read (Err %d)\n", kind, written.c_str(), error);
        break;
      case DirState::Readable:
        break;
    }
    if (path.size() + kShortFileName > kSubjectLimit) {
      std::printf(
          "warning: %s %s is %zu characters long: with an 8.3 file name (%zu characters) an attach "
          "subject would need %zu, more than its %zu\n",
          kind, written.c_str(), path.size(), kShortFileName, path.size() + kShortFileName, kSubjectLimit);
    }
  }
}

}  // namespace

int checkConfiguration(const char* configPath) {
  // What the program does, up to the settings every command needs; the
  // messages that the program writes to its log go to standard output here.
  run.configPath.assign(configPath);
  LogProbe logProbe;
  const bool loaded =
      loadConfiguration(configPath, [&logProbe](const char* path) { return probeLog(logProbe, path); });
  endLogProbe(logProbe);
  if (!loaded) return kToolFailed;
  if (const char* missing = missingSetting()) {
    std::printf("%s", missing);
    return kToolFailed;
  }

  printReport(configPath, logProbe);
  warnNetmail();
  warnOutbound();
  warnNodes();
  warnAreas();
  return kToolOk;
}
