// check's binkd side: binkd's configuration and the sandbox of its systemd
// unit beside the configuration just loaded. It reads and changes nothing
// else.
#include <cstdio>
#include <string>
#include <vector>

#include "core/ascii.h"
#include "core/path.h"
#include "core/str.h"
#include "manager/send.h"
#include "manager/store.h"
#include "platform/platform.h"
#include "tool/binkd.h"
#include "tool/tool.h"

namespace {

// Cuts at the last '/' or '\' whatever the host, so a Windows path in a configuration read
// elsewhere still works: "d:\fido\allfix.exe" gives "allfix.exe". A path without a separator comes
// back whole.
std::string fileNameOf(const std::string& path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The separator stays at the end, so a file name can be appended directly: "/site/quaymark-srif"
// gives "/site/". A bare program name gives an empty string, and the appended name then stays
// relative.
std::string directoryOf(const std::string& path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// Both name the same file or directory, as the file system resolves them.
bool samePath(const std::string& a, const std::string& b, bool directories) {
  std::string ca = directories ? canonicalDirForm(a.c_str()) : canonicalForm(a.c_str());
  std::string cb = directories ? canonicalDirForm(b.c_str()) : canonicalForm(b.c_str());
  // A path without a canonical form is compared as it is written. Without this, two different
  // paths that both resolve to nothing would count as the same.
  if (ca.empty()) ca = a;
  if (cb.empty()) cb = b;
  // The prefix test alone would take "/srv/ab" for "/srv/a"; with equal lengths it becomes a
  // comparison of the whole path that ignores case.
  return ca.size() == cb.size() && startsWithNoCase(ca, cb);
}

// A request processor's program as binkd starts it: "!" (at once) and "@"
// (a console of its own) in front are binkd's marks, not the path's.
std::string programOf(const BinkdExec& e) {
  const std::vector<std::string> words = e.words();
  // An empty command gives an empty program, which isSrif then rejects. The marks are removed in
  // whatever number and order they come, so "!@/bin/x" gives "/bin/x".
  std::string program = words.empty() ? std::string() : words[0];
  while (!program.empty() && (program[0] == '!' || program[0] == '@')) program.erase(0, 1);
  return program;
}

// Judges by the file name alone, without regard to case or a trailing ".exe":
// "D:\site\Quaymark-SRIF.EXE" matches. Whether the program exists, and which site it reads, are
// separate questions that warnExecLines asks.
bool isSrif(const std::string& program) {
  std::string name = fileNameOf(program);
  if (name.size() > 4 && equalsNoCase(name.c_str() + name.size() - 4, ".exe")) name.resize(name.size() - 4);
  return equalsNoCase(name.c_str(), "quaymark-srif");
}

// The configuration that quaymark-srif reads when binkd starts it so:
// --config FILE, else quaymark.cfg beside the program's path.
std::string srifConfigOf(const BinkdExec& e) {
  const std::vector<std::string> words = e.words();
  // Starts at 1 to pass over the program itself and stops one word early so that words[i + 1]
  // exists. A "--config" at the very end has no value and leads to the default below; of several,
  // the first counts.
  for (std::size_t i = 1; i + 1 < words.size(); ++i) {
    if (words[i] == "--config") return words[i + 1];
  }
  return directoryOf(programOf(e)) + "quaymark.cfg";
}

// The mark must be a word by itself, as in "quaymark-srif *S"; a longer word that merely contains
// it does not count.
bool passesSrif(const BinkdExec& e) {
  for (const std::string& word : e.words()) {
    if (word == "*S" || word == "*s") return true;
  }
  return false;
}

// The line is put together again from its parsed parts, so its spacing can differ from the file's.
// readable goes over the finished text, masks included.
std::string shownExec(const BinkdExec& e) {
  std::string text = "exec \"" + e.command + "\"";
  for (const std::string& mask : e.masks) text += " " + mask;
  return readable(text);
}

// binkd serves this site when one of its request processors reads this
// configuration, or when its outbound is the site's Outbound.
bool servesThisSite(const Site& site, const BinkdConfig& config) {
  // One matching exec line is enough. A line that runs quaymark-srif for another configuration
  // does not decide against this site: the outbound is still compared below.
  for (const BinkdExec& e : config.execs) {
    if (e.takesRequestLists() && isSrif(programOf(e)) && samePath(srifConfigOf(e), site.configPath.c_str(), false))
      return true;
  }
  const std::string outbound = config.outboundFor(site.ownAddress.zone);
  // Without an outbound on either side there is nothing to compare, and the answer is no.
  return site.outboundDir && !outbound.empty() && samePath(site.outboundDir->c_str(), outbound, true);
}

// Looks at each exec line that takes request lists instead of stopping at the first, since binkd's
// configuration may hold several. One line can earn up to three warnings: a missing program,
// another configuration and no *S.
void warnExecLines(const Site& site, const BinkdConfig& config) {
  bool any = false;
  for (const BinkdExec& e : config.execs) {
    if (!e.takesRequestLists()) continue;
    // Set before the program is known, so a foreign processor counts too. A configuration with
    // just the allfix line is told to put that line out, not that it has no line for *.req.
    any = true;
    const std::string program = programOf(e);
    const std::string place = readable(e.place.text());
    if (!isSrif(program)) {
      std::printf("warning: binkd's exec line for *.req at %s runs %s, not quaymark-srif: put a '#' before it\n",
                  place.c_str(), readable(program).c_str());
      continue;
    }
    if (platform::pathKind(program.c_str()) != platform::PathKind::File) {
      std::printf("warning: binkd's exec line at %s runs %s, which does not exist\n", place.c_str(),
                  readable(program).c_str());
    }
    // From here to the end of the loop body this name hides the BinkdConfig parameter and means
    // the path of the file quaymark-srif would read.
    const std::string config = srifConfigOf(e);
    if (!samePath(config, site.configPath.c_str(), false)) {
      std::printf("warning: binkd's exec line at %s runs quaymark-srif with the configuration %s, not this one\n",
                  place.c_str(), readable(config).c_str());
    }
    if (!passesSrif(e)) {
      std::printf(
          "warning: binkd's exec line at %s passes no *S: quaymark-srif gets no request information "
          "file\n",
          place.c_str());
    }
  }
  if (!any) {
    // The advice names quaymark-srif in the directory of the loaded configuration, because
    // srifConfigOf looks beside the program when no --config is passed. For /site/quaymark.cfg it
    // reads: exec "/site/quaymark-srif *S" *.req
    std::string dir = directoryOf(canonicalForm(site.configPath.c_str()));
    if (dir.empty() || !isSeparator(dir.back())) dir += separatorOf(hostPathStyle());
    std::printf(
        "warning: binkd's configuration has no exec line for *.req: binkd never runs quaymark-srif; add\n"
        "  exec \"%squaymark-srif *S\" *.req\n",
        readable(dir).c_str());
  }
}

void warnDirectories(const Site& site, const BinkdConfig& config) {
  const std::string outbound = config.outboundFor(site.ownAddress.zone);
  if (site.outboundDir && !outbound.empty() && !samePath(site.outboundDir->c_str(), outbound, true)) {
    std::printf(
        "warning: Outbound %s is not binkd's outbound %s: the hold list and cancel do not see what "
        "binkd sends, and AttachTo Outbound lists files where binkd never looks\n",
        readable(site.outboundDir->c_str()).c_str(), readable(outbound).c_str());
  }
  // An empty entry is a setting that binkd's configuration leaves out. A path that exists but is
  // no directory is reported as well, and a missing directory named by two settings is reported
  // twice.
  for (const std::string& inbound : {config.inbound, config.inboundNonsecure, config.tempInbound}) {
    if (inbound.empty() || platform::pathKind(inbound.c_str()) == platform::PathKind::Directory) continue;
    std::printf("warning: binkd's inbound %s does not exist: binkd stops at once (\"incorrect directory\")\n",
                readable(inbound).c_str());
  }
}

// Passwords are compared, never shown.
void warnPasswords(const Site& site, const BinkdConfig& config) {
  for (const Node& node : site.nodeList) {
    const Node* n = &node;
    const BinkdNode* b = config.findNode(n->address);
    // A node that binkd does not list is passed over in silence, and nodes that only binkd knows
    // are not looked at.
    if (!b) continue;
    const std::string place = readable(b->place.text());
    if (!b->hasPassword) {
      std::printf(
          "warning: Node %s has no password in binkd's configuration (%s): its sessions are never "
          "protected, so it proves itself only with !password on its request lines\n",
          n->address.format().c_str(), place.c_str());
    } else if (b->password != n->password) {
      std::printf(
          "warning: Node %s has another password in binkd's configuration (%s) than in this one: "
          "give it the same in both\n",
          n->address.format().c_str(), place.c_str());
    }
  }
  // Nodes in such a file are unknown to findNode, so the loop above skips them without a word.
  // This warning keeps that silence from being read as agreement.
  for (const std::string& file : config.unreadable) {
    std::printf(
        "warning: binkd's configuration includes %s, which cannot be read here: its nodes are not "
        "compared\n",
        readable(file).c_str());
  }
}

void warnSandbox(const Site& site, const BinkdSandbox& box, const std::string& logPath) {
  if (!box.found) return;
  const std::string unit = readable(box.unit);
  // Asks first whether the sandbox refuses the write and only then whether it hides the path, so a
  // path gets at most one warning here. Under ProtectHome=yes /home/sysop/files is both, and the
  // refusal is printed. Under PrivateTmp=yes /tmp/quaymark.log can be written, but lands in a /tmp
  // that others do not see, so the second branch speaks.
  auto written = [&](const char* what, const std::string& path, const char* consequence) {
    const std::string why = box.refusesWrite(path);
    if (!why.empty()) {
      std::printf(
          "warning: %s %s cannot be written under binkd's systemd unit %s (%s; binkd may write %s): "
          "%s\n",
          what, readable(path).c_str(), unit.c_str(), why.c_str(), box.writableText().c_str(), consequence);
    } else if (const std::string hidden = box.hides(path); !hidden.empty()) {
      std::printf("warning: %s %s is not what binkd sees under its systemd unit %s (%s)\n", what,
                  readable(path).c_str(), unit.c_str(), hidden.c_str());
    }
  };
  if (site.netmailDir) written("NetMail directory", site.netmailDir->c_str(), "no message can be created");
  if (!logPath.empty()) written("Log", logPath, "quaymark-srif, which binkd runs, cannot open its log");
  if (site.outboundDir) written("Outbound", site.outboundDir->c_str(), "no flow file can be made or changed");
  // For paths that binkd's child has to read: a read-only mount does no harm there, so
  // refusesWrite is not asked.
  auto seen = [&](const char* what, const char* path) {
    if (const std::string hidden = box.hides(path); !hidden.empty())
      std::printf("warning: %s %s is not what binkd sees under its systemd unit %s (%s)\n", what,
                  readable(path).c_str(), unit.c_str(), hidden.c_str());
  };
  seen("configuration", site.configPath.c_str());
  for (const AreaEntry& a : site.areaList) {
    // Lock entries are left out. The rest are named in the warning by their keyword, with Dir for
    // a kind that is neither SDir nor LDir.
    if (a.kind != AreaKind::Lock)
      seen(a.kind == AreaKind::SDir ? "SDir" : a.kind == AreaKind::LDir ? "LDir" : "Dir", a.path.c_str());
  }
}

void printBinkd(const Site& site, const BinkdConfig& config, const BinkdSandbox& box) {
  std::printf("binkd:         %s\n", readable(config.path).c_str());
  // Shows the first address alone, even when binkd has several.
  if (!config.addresses.empty()) std::printf("  address       %s\n", config.addresses[0].address.format().c_str());
  const std::string outbound = config.outboundFor(site.ownAddress.zone);
  if (!outbound.empty()) std::printf("  outbound      %s\n", readable(outbound).c_str());
  if (!config.inbound.empty()) std::printf("  inbound       %s\n", readable(config.inbound).c_str());
  for (const BinkdExec& e : config.execs) {
    if (e.takesRequestLists())
      std::printf("  requests      %s (%s)\n", shownExec(e).c_str(), readable(e.place.text()).c_str());
  }
  // An empty ProtectSystem is printed as "no", systemd's own default.
  if (box.found) {
    std::printf("  systemd unit  %s (ProtectSystem=%s; binkd may write %s)\n", readable(box.unit).c_str(),
                box.protectSystem.empty() ? "no" : box.protectSystem.c_str(), box.writableText().c_str());
  }
}

}  // namespace

// Whether the user named a binkd configuration decides how much is said. A named file that cannot
// be read is reported, and its contents are checked even if nothing in them points to this site.
// The default file is dropped silently when it is absent, unreadable or some other site's.
void checkBinkd(const Site& site, const CheckOptions& options, const std::string& logPath) {
  const bool given = options.binkdConfig != nullptr;
  const std::string path = given ? options.binkdConfig : kBinkdConfig;
  if (!given && platform::pathKind(path.c_str()) != platform::PathKind::File) return;
  BinkdConfig config;
  std::string why;
  if (!readBinkdConfig(path, config, why)) {
    if (given)
      std::printf("warning: binkd's configuration %s cannot be read (%s)\n", readable(path).c_str(), why.c_str());
    return;
  }
  // A binkd found in its default place may serve other sites, not this one.
  if (!given && !servesThisSite(site, config)) return;
  // Read after the checks that may end the function, and before printing, because both the summary
  // and warnSandbox need it.
  const BinkdSandbox box = readBinkdSandbox(options.binkdUnit ? options.binkdUnit : "");
  printBinkd(site, config, box);
  warnExecLines(site, config);
  warnDirectories(site, config);
  warnPasswords(site, config);
  warnSandbox(site, box, logPath);
  // Needs both settings: Attach into another store brings no warning here.
  if (site.srifAttach && site.attachTo == findStore("Outbound")) {
    std::printf(
        "warning: SrifDelivery Attach with AttachTo Outbound cannot work under binkd: binkd holds the "
        "caller's busy flag for the whole session in which quaymark-srif runs, so every file gets "
        "\"Internal error\" (use SrifDelivery Session)\n");
  }
}
