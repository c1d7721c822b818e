// init: makes a working site in one step. The site directory gets the
// program under the name quaymark (the configuration is read beside the
// name the program is called by), a commented configuration for the
// address given, the netmail directory with its placeholder 1.msg, the
// log's directory and a files area; for binkd also its request processor
// beside quaymark, and binkd's address, outbound and user. Nothing that
// exists is changed: init refuses when any of its names is taken, and
// removes what it made when a step fails. Every file and directory gets
// its mode as it is made, whatever the umask.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/path.h"
#include "core/text.h"
#include "platform/platform.h"
#include "tool/binkd.h"
#include "tool/tool.h"

namespace {

// The configuration, with "@DIR@" for the site directory ("/srv/fido"),
// "@SITE@" for it with its separator ("/srv/fido/"), "@SEP@" for the
// separator alone, "@ROOT@" for the root of its file system and
// "@ADDRESS@" for this system's address, "@PROGRAM@" for the program's
// place in the site ("/srv/fido/quaymark"), "@OUTBOUND@" for binkd's
// outbound and "@DOMAIN@" for the domain of binkd's address. A line that begins with "@F@" is the plain layout's
// only, one with "@B@" binkd's only. doc/quaymark.cfg is this text for /srv/fido and 2:463/1 in the plain layout,
// and a test keeps the two alike.
const char kConfigTemplate[] = R"(; Quaymark's configuration for the site in @DIR@, made by
; quaymark-tool init. See quaymark.cfg(5) for every keyword.
;
; The program reads the file beside the name it is called by, with the
; extension .CFG (found in any letter case), so the site directory holds
; the program under the name quaymark and this file beside it:
;
;   @PROGRAM@        the program (a link to the installed one)
@B@;   @SITE@quaymark-srif   binkd's request processor (a link too)
;   @SITE@quaymark.cfg    this file
;   @SITE@netmail         the messages it creates; 1.msg stays there
;   @SITE@log             its log
;   @SITE@files           the files that callers may request by name
;
@F@; The mail system calls @PROGRAM@ by that path, as the user
@F@; that the site belongs to, never as root: a run can send every file that
@F@; its user can read, outside the locked trees below.
@B@; binkd runs @SITE@quaymark-srif for every file request (the exec
@B@; line of its configuration), as the user it runs as, who owns the site;
@B@; never as root: a run can send every file that its user can read,
@B@; outside the locked trees below. The site lies where binkd's systemd
@B@; unit lets binkd write, beside its inbound and outbound.
;
; Format: one keyword per line, in any letter case, then a blank or TAB
; and the value. Lines that begin with ';' or '#' are comments. A comment
; never goes behind a value: there the ';' or '#' is part of the value.
; Paths are full paths: a relative one would be taken from the mail
; system's current directory. A faulty line stops every run with a message
; on standard output; `quaymark-tool check` shows what this file means
; without running a request.

; ---- This system ------------------------------------------------------

; Address: this system's FidoNet address (a point, 2:463/1.5, is fine).
; Required. The messages created come from it.
Address  @ADDRESS@

; NetMail: the netmail directory, in which the messages N.msg are created
; and read. Required. The site's tosser must scan it for *.msg. The
; placeholder 1.msg stays there: a tosser that keeps its highwater mark in
; 1.msg never sends that message, so the first attach must not be 1.msg.
NetMail  @SITE@netmail

; Log: the log file, appended to (created when missing); a log that cannot
; be opened stops the run. Without a Log line nothing is logged.
Log      @SITE@log@SEP@quaymark.log

; Name: the from-name of the messages created (default: Quaymark).
;Name     John Smith

; Outbound: the mailer's Binkley-style outbound of this zone (binkd: the
; directory of its domain line). With it the hold list and cancel also see
; the files that wait in the caller's flow files. Never made by Quaymark.
@F@;Outbound @SITE@outb
@B@Outbound @OUTBOUND@

; AttachTo: NetMail (default) attaches each file to a message for the
; tosser; Outbound lists it straight in the caller's flow file instead, no
; tosser needed (needs Outbound). See mailer-recipes.md.
;AttachTo Outbound

; ---- Nodes ------------------------------------------------------------

; Node: address, password and flag word. The password is compared without
; regard to case and has fewer than 40 characters. The flag word is
; required; its letters set the attributes of the file attaches created
; for the node: P private, C crash, K kill/sent, L local, H hold, D DIR
; (in the FLAGS line); '-' sets none. Some tossers export only messages
; with the Local bit: give such a site's nodes the letter L. For example,
; a node whose attaches are sent at once (crash) and local:
;Node 2:463/68    Secret   CL

; ---- Limits of one send request ---------------------------------------

; Count: the most files that one request by name may queue (default 10).
; Size: the most bytes that one request may queue in all (default 500000).
; A request over either limit is refused whole: no message is created.
Count    10
Size     500000

; Public: admit callers that have no Node line, with any password. They
; get the PubCount and PubSize limits, no full paths, no SDir areas, and
; messages that are hold, local and kill/sent, with DIR. Put a ';' before
; the next line to serve listed nodes only.
Public

; PubCount, PubSize: Count and Size of a public caller (defaults 5 and
; 200000).
PubCount 5
PubSize  200000

; ---- Areas ------------------------------------------------------------

; Dir: a directory whose files every admitted caller may request by name.
Dir      @SITE@files

; SDir: a directory for listed nodes only. A '+' directly before a path
; names a list file with one directory on each line (the first word of a
; line counts); it works for Dir, SDir, LDir and Lock alike.
;SDir     @SITE@members

; A last word !PASSWORD on a Dir, SDir or LDir line: the area's files go
; only to a request that gives that password ("beta.zip !tester").
;Dir      @SITE@beta !tester

; LDir: a locked area: a request by full path into its tree is refused,
; and its own files are searched by name as a Dir's are, for every caller.
;LDir     @SITE@pub

; Lock: a locked tree that is no area: a request by full path into it is
; refused, and no name is looked up there. Without a lock a listed node
; may request by full path every file that the site's user can read. The
; line below locks every full path, the configuration and the system's
; own directories included, so callers get files by name from the areas
; only. To offer full paths into one tree, lock the others instead.
Lock     @ROOT@

; ---- Aliases ----------------------------------------------------------

; Alias: a name that stands for a file name, a pattern or a full path.
; A '>' before the target sends only the newest file it finds: a request
; for "nodelist", in any case, sends the latest of the nodelists. A last
; word !PASSWORD serves the alias only to a request that gives it.
;Alias    nodelist >nodelist.*
;Alias    beta     beta*.zip !tester

; ---- Requests from binkd (quaymark-srif) ------------------------------

; SrifDelivery: Session (the default) lets binkd send the granted files
; in the same session; Attach makes file attaches as "quaymark s" does.
SrifDelivery   Session

; SrifMagicNames: Yes (the default) serves the request names <HOLD> (the
; hold list) and <CANCEL>pattern (cancel); No makes them plain names.
SrifMagicNames Yes

; SrifReport: how the caller gets its report: Text (FREQRPT.TXT, read
; by hand), NetMail (a netmail message from this system in a packet,
; which the caller's tosser puts into its netmail area) or Both (the
; default). The packet carries the caller's Node password below, none for
; a public caller: the caller's tosser must keep that password for this
; system's address (its first 8 characters), or none, or it refuses the
; packet. See mailer-recipes.md.
SrifReport     Both

; SrifFilesName: the request name answered with a list of the files that
; the caller may request, made for it at once (default FILES), when no
; alias and no area file has that name. The keyword alone turns the list
; off. quaymark-tool filelist writes the same list.
;SrifFilesName  FILES

; Domain: the domain of this system's addresses, as binkd's domain line
; names it (default fidonet). A caller's address of another domain is no
; node of this file and is not served.
@F@;Domain         fidonet
@B@Domain         @DOMAIN@
)";

// What to do once the site is made, one step a paragraph: printed in this
// order after "Site made in DIR for ADDRESS."; "@DIR@", "@SITE@" and "@SEP@" as in
// the configuration, "@BIN@" the directory of the installed programs
// ("/usr/bin/"), "@USER@" the user given (" (fido)") or nothing.
const char* const kNextSteps[] = {
    "Put the files that callers may request into @SITE@files.",
    "Add your nodes to @SITE@quaymark.cfg (Node lines; without them every\n"
    "   caller is served as a public one), then check what it means:\n"
    "     quaymark-tool check @SITE@quaymark.cfg",
    "Let the mail system start these command lines for its service requests,\n"
    "   as the user that the site belongs to@USER@, never as root:\n"
    "     @PROGRAM@ s @f @a @j @s\n"
    "     @PROGRAM@ c @f @a @j @s\n"
    "     @PROGRAM@ h @f @a @j",
    "Let the tosser scan @SITE@netmail for *.msg and keep the placeholder\n"
    "   1.msg there; the log is @SITE@log@SEP@quaymark.log.",
    "With binkd as the mailer, put its request processor beside quaymark,\n"
    "   where it reads the same configuration, and give binkd.cfg its line:\n"
    "     ln -s @BIN@quaymark-srif @SITE@quaymark-srif\n"
    "     exec \"@SITE@quaymark-srif *S\" *.req",
};

// The steps of a binkd site; "@BINKD@" is binkd's configuration, "@NAME@"
// the site's user, "@EXEC@" the exec line, "@CHECKBINKD@" check's options
// for binkd's configuration and unit where they are not the default ones.
const char* const kBinkdSteps[] = {
    "Put the files that callers may request into @SITE@files.",
    "Add your nodes, each with the same password in both files, for example\n"
    "   in @SITE@quaymark.cfg:\n"
    "     Node 2:463/68 Secret -\n"
    "   and in binkd's configuration (@BINKD@ or the file it includes):\n"
    "     node 2:463/68@fidonet - Secret",
    "Add this line to @BINKD@, so that binkd runs the request\n"
    "   processor for every file request:\n"
    "     @EXEC@",
    "binkd, started with -C as Debian starts it, reads its changed\n"
    "   configuration by itself. To restart it: systemctl restart binkd; where\n"
    "   systemd does not run, kill $(cat /run/ftn/binkd.pid), then\n"
    "   /etc/init.d/binkd start (Debian's init script cannot stop binkd: its\n"
    "   start-stop-daemon refuses the pid file that binkd writes as ftn).",
    "Check the site as binkd's user, against binkd's configuration:\n"
    "     runuser -u @NAME@ -- quaymark-tool check @CHECKBINKD@@SITE@quaymark.cfg",
};

std::string replaced(std::string text, const char* key, const std::string& value) {
  const std::size_t keyLength = std::strlen(key);
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, keyLength, value);
  return text;
}

// The template's lines for one layout, their "@F@" or "@B@" taken off.
std::string layoutLines(const char* text, bool binkd) {
  std::string out;
  const char* keep = binkd ? "@B@" : "@F@";
  const char* drop = binkd ? "@F@" : "@B@";
  for (const char* line = text; *line;) {
    const char* end = std::strchr(line, '\n');
    const std::string one(line, end ? static_cast<std::size_t>(end - line + 1) : std::strlen(line));
    line += one.size();
    if (one.compare(0, 3, drop) == 0) continue;
    out += one.compare(0, 3, keep) == 0 ? one.substr(3) : one;
  }
  return out;
}

// Modes of what init makes, whatever the umask: the configuration holds
// the nodes' passwords and is kept from other users.
constexpr unsigned kDirectoryMode = 0755;
constexpr unsigned kConfigMode = 0640;
constexpr unsigned kPlaceholderMode = 0644;

// The longest line that the configuration's reader takes whole.
constexpr std::size_t kConfigLineLimit = 254;

struct NewSite {
  std::string dir;       // full path, no trailing separator: /srv/fido
  std::string prefix;    // with it: /srv/fido/
  std::string root;      // the root of its file system: / (C:\ on Windows)
  std::string address;   // as formatted: 2:463/1
  std::string user;      // " (fido)" with --user fido, else empty
  std::string bin;       // where the programs are: /usr/bin/
  std::string outbound;  // binkd's outbound, for a binkd site
  std::string domain;    // and the domain of binkd's address
  bool binkd = false;

  std::string filled(const char* text) const {
    std::string out = replaced(text, "@DIR@", dir);
    out = replaced(out, "@PROGRAM@", program());
    out = replaced(out, "@SITE@", prefix);
    out = replaced(out, "@ROOT@", root);
    out = replaced(out, "@SEP@", std::string(1, separatorOf(hostPathStyle())));
    out = replaced(out, "@ADDRESS@", address);
    out = replaced(out, "@OUTBOUND@", outbound);
    out = replaced(out, "@DOMAIN@", domain);
    out = replaced(out, "@BIN@", bin);
    return replaced(out, "@USER@", user);
  }
  std::string path(const char* name) const { return prefix + name; }
  // Where the program goes: the configuration is read beside that name.
  std::string program() const { return path(platform::kWindowsHost ? "quaymark.exe" : "quaymark"); }
  std::string srif() const { return path(platform::kWindowsHost ? "quaymark-srif.exe" : "quaymark-srif"); }
};

std::string rootOf(const std::string& full) {
  if (platform::kWindowsHost && full.size() >= 3 && full[1] == ':') return full.substr(0, 3);
  return std::string(1, separatorOf(hostPathStyle()));
}

int failed(const std::string& why) {
  std::fprintf(stderr, "quaymark-tool init: %s\n", why.c_str());
  return kToolFailed;
}

void warn(const std::string& what) { std::fprintf(stderr, "quaymark-tool init: warning: %s\n", what.c_str()); }

std::string withError(const std::string& what, int error) { return what + " (" + std::strerror(error) + ")"; }

// Why a path cannot stand in the configuration, or in a site at all; empty
// when it can. The reader makes TABs blanks and cuts lines at their ends,
// so no control character comes back. Attach subjects and binkd's
// response lists are parted by blanks, so a site whose path holds one
// could send no file.
std::string unfitPath(const std::string& path, bool site) {
  for (char c : path) {
    if (isControl(c)) return "holds a control character, which the configuration cannot hold";
    if (site && c == ' ') return "holds a blank: no file of its areas could be attached or sent by binkd";
  }
  return std::string();
}

// What init made, undone in reverse order when a later step fails.
class Made {
 public:
  void file(const std::string& path) { entries_.push_back({path, false}); }
  void directory(const std::string& path) { entries_.push_back({path, true}); }
  void undo() {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
      if (it->directory) {
        platform::removeDirectory(it->path.c_str());
      } else {
        platform::removeFile(it->path.c_str());
      }
    }
    entries_.clear();
  }
  // The paths at and below the site directory, for giving them to its user.
  std::vector<std::string> within(const std::string& dir) const {
    std::vector<std::string> out;
    for (const Entry& e : entries_)
      if (e.path.compare(0, dir.size(), dir) == 0) out.push_back(e.path);
    return out;
  }

 private:
  struct Entry {
    std::string path;
    bool directory;
  };
  std::vector<Entry> entries_;
};

bool makeOne(const std::string& dir, Made& made, std::string& why) {
  int error = 0;
  if (!platform::createDirectory(dir.c_str(), kDirectoryMode, &error)) {
    why = withError("cannot make the directory " + readable(dir), error);
    return false;
  }
  made.directory(dir);
  return true;
}

// Makes the directory and those missing above it, as mkdir -p does.
bool makeDirectories(const std::string& dir, Made& made, std::string& why) {
  if (platform::pathKind(dir.c_str()) == platform::PathKind::Directory) return true;
  std::size_t end = dir.size();
  while (end > 0 && !isSeparator(dir[end - 1])) --end;
  while (end > 1 && isSeparator(dir[end - 1])) --end;
  const std::string parent = dir.substr(0, end);
  const bool drive = platform::kWindowsHost && parent.size() == 2 && parent[1] == ':';
  if (!parent.empty() && parent != dir && !drive && !makeDirectories(parent, made, why)) return false;
  return makeOne(dir, made, why);
}

bool writeNew(const std::string& path, bool text, unsigned mode, const std::string& bytes, Made& made,
              std::string& why) {
  int error = 0;
  std::FILE* stream =
      platform::createFile(path.c_str(), text ? platform::Form::Text : platform::Form::Binary, mode, &error);
  if (!stream) {
    why = withError("cannot create " + readable(path), error);
    return false;
  }
  made.file(path);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
  const bool synced = platform::syncFile(stream);
  const bool closed = std::fclose(stream) == 0;
  if (!written || !synced || !closed) {
    why = "cannot write " + readable(path);
    return false;
  }
  return true;
}

// A program beside this tool: quaymark or quaymark-srif.
std::string programBeside(const char* argv0, const char* name) {
  const std::string self = platform::programPath(argv0);
  std::size_t end = self.size();
  while (end > 0 && !isSeparator(self[end - 1]) && !(platform::kWindowsHost && self[end - 1] == ':')) --end;
  std::string dir = platform::fullPath(end > 0 ? self.substr(0, end).c_str() : ".");
  if (!dir.empty() && !isSeparator(dir.back())) dir += separatorOf(hostPathStyle());
  return dir + name + (platform::kWindowsHost ? ".exe" : "");
}

// The first line of text longer than the configuration's reader takes
// whole; empty when there is none.
std::string overlongLine(const std::string& text) {
  for (const TextLine& line : splitLines(text)) {
    // The reader takes a CR LF's CR as a character of the line.
    const std::string read = line.end == "\r\n" ? line.text + '\r' : line.text;
    if (read.size() > kConfigLineLimit) return read;
  }
  return std::string();
}

// For a binkd site: binkd's address (unless one is given), its outbound
// and inbound, the user it runs as (unless given), and the sandbox of its
// systemd unit, which must let binkd write the site. Fails with the reason.
struct BinkdSide {
  BinkdConfig config;
  BinkdSandbox sandbox;
  std::string owner;  // the user binkd runs as: its outbound's owner
};

bool readBinkdSide(const InitOptions& options, NewSite& site, BinkdSide& side, std::string& why) {
  const std::string configPath = options.binkdConfig ? options.binkdConfig : kBinkdConfig;
  std::string reason;
  if (!readBinkdConfig(configPath, side.config, reason)) {
    why = "cannot read binkd's configuration " + readable(configPath) + " (" + reason +
          "): install binkd, or give --binkd-config FILE";
    return false;
  }
  for (const std::string& file : side.config.unreadable)
    warn("binkd's configuration includes " + readable(file) + ", which cannot be read");
  if (!options.addressGiven) {
    if (side.config.addresses.empty()) {
      why = readable(configPath) + " has no address line: give --address ZONE:NET/NODE[.POINT]";
      return false;
    }
    const FidoAddress& own = side.config.addresses[0].address;
    if (own.isInvalid() || own.hasWildcard()) {
      why = "binkd's address in " + readable(configPath) + " cannot be read: give --address";
      return false;
    }
    site.address = own.format();
  }
  const FidoAddress own(site.address.c_str());
  site.outbound = side.config.outboundFor(own.zone);
  const BinkdDomain* domain = side.config.mainDomain();
  site.domain = domain ? domain->name : "fidonet";
  if (const std::string unfit = unfitPath(site.domain, false); !unfit.empty()) {
    why = "binkd's domain " + readable(site.domain) + " " + unfit;
    return false;
  }
  if (site.outbound.empty()) {
    why = readable(configPath) + " has no domain line with binkd's outbound";
    return false;
  }
  if (const std::string unfit = unfitPath(site.outbound, false); !unfit.empty()) {
    why = "binkd's outbound " + readable(site.outbound) + " " + unfit;
    return false;
  }
  if (platform::pathKind(site.outbound.c_str()) != platform::PathKind::Directory) {
    why = "binkd's outbound " + readable(site.outbound) + " does not exist: binkd's package makes it";
    return false;
  }
  side.owner = outboundOwner(site.outbound);
  for (const std::string& inbound : {side.config.inbound, side.config.inboundNonsecure}) {
    if (!inbound.empty() && platform::pathKind(inbound.c_str()) != platform::PathKind::Directory)
      warn("binkd's inbound " + readable(inbound) + " does not exist: binkd stops at once");
  }
  side.sandbox = readBinkdSandbox(options.binkdUnit ? options.binkdUnit : "");
  for (const std::string& why2 : {side.sandbox.refusesWrite(site.dir), side.sandbox.hides(site.dir)}) {
    if (why2.empty()) continue;
    why = readable(site.dir) + " lies where binkd's systemd unit " + readable(side.sandbox.unit) +
          " does not let binkd write (" + why2 + "): put the site where it may write (" +
          side.sandbox.writableText() + "), such as beside binkd's outbound";
    return false;
  }
  return true;
}

// binkd's exec line for the site's request processor.
std::string execLine(const NewSite& site) { return "exec \"" + site.srif() + " *S\" *.req"; }

}  // namespace

namespace {

// The owner the site is given: --user, or binkd's user for a binkd site;
// none (empty) otherwise. Empty why when it can be had.
struct Owner {
  std::string name;
  platform::UserIds ids;
  bool giveAway() const { return !name.empty(); }
};

bool chooseOwner(const InitOptions& options, const BinkdSide& binkd, NewSite& site, Owner& owner,
                 std::string& why) {
  owner.name = options.user ? options.user : "";
  if (owner.name.empty() && site.binkd) owner.name = binkd.owner;
  if (!owner.giveAway()) return true;
  if (platform::kWindowsHost) {
    why = "--user is for POSIX hosts: on Windows a site has no owner of its own";
    return false;
  }
  if (!platform::findUser(owner.name.c_str(), owner.ids)) {
    why = "no user " + readable(owner.name);
    return false;
  }
  site.user = " (" + owner.name + ")";
  return true;
}

// The programs beside this tool that the site gets: quaymark, and
// quaymark-srif for a binkd site.
bool findPrograms(const char* argv0, NewSite& site, std::string& program, std::string& srif, std::string& why) {
  program = programBeside(argv0, "quaymark");
  site.bin = program.substr(0, program.find_last_of("/\\") + 1);
  if (platform::pathKind(program.c_str()) != platform::PathKind::File) {
    why =
        "the program " + readable(program) + " is missing: init gives the site the quaymark beside quaymark-tool";
    return false;
  }
  srif = programBeside(argv0, "quaymark-srif");
  if (site.binkd && platform::pathKind(srif.c_str()) != platform::PathKind::File) {
    why = "the request processor " + readable(srif) +
          " is missing: init gives a binkd site the quaymark-srif beside quaymark-tool";
    return false;
  }
  return true;
}

// Nothing that exists is overwritten, in any letter case.
bool nothingThere(const NewSite& site, std::string& why) {
  const platform::PathKind kind = platform::pathKind(site.dir.c_str());
  if (kind != platform::PathKind::Missing && kind != platform::PathKind::Directory) {
    why = readable(site.dir) + " exists and is not a directory";
    return false;
  }
  const char* const names[] = {"quaymark",     "quaymark.exe", "quaymark-srif", "quaymark-srif.exe",
                               "quaymark.cfg", "netmail",      "log",           "files"};
  for (const char* name : names) {
    if (platform::pathKind(site.path(name).c_str()) != platform::PathKind::Missing) {
      why = readable(site.path(name)) + " exists: init changes nothing that exists";
      return false;
    }
  }
  return true;
}

// The site's directories and files, its programs, and, for an owner, all
// of it given to the owner; on failure everything made is removed again.
bool makeSite(const NewSite& site, const std::string& configText, const std::string& program,
              const std::string& srif, const Owner& owner, std::string& why) {
  Made made;
  const std::string config = site.path("quaymark.cfg");
  // 1.msg: a header of zeros and the NUL that ends the text; no file attach for anyone.
  const std::string placeholder(191, '\0');
  const std::string netmail = site.path("netmail");
  const bool ok = makeDirectories(site.dir, made, why) && makeOne(netmail, made, why) &&
                  writeNew(netmail + separatorOf(hostPathStyle()) + "1.msg", false, kPlaceholderMode, placeholder,
                           made, why) &&
                  makeOne(site.path("log"), made, why) && makeOne(site.path("files"), made, why) &&
                  writeNew(config, true, kConfigMode, configText, made, why);
  if (!ok) {
    made.undo();
    return false;
  }
  int error = 0;
  struct Link {
    std::string target;
    std::string at;
  };
  std::vector<Link> links{{program, site.program()}};
  if (site.binkd) links.push_back({srif, site.srif()});
  for (const Link& link : links) {
    if (!platform::placeProgram(link.target.c_str(), link.at.c_str(), &error)) {
      made.undo();
      why = withError("cannot put the program at " + readable(link.at), error);
      return false;
    }
    made.file(link.at);
  }
  if (!owner.giveAway()) return true;
  for (const std::string& path : made.within(site.dir)) {
    if (!platform::giveToUser(path.c_str(), owner.ids, &error)) {
      made.undo();
      why = withError("cannot give " + readable(path) + " to " + readable(owner.name), error);
      return false;
    }
  }
  return true;
}

// What the sysop does next, step by step; for a binkd site also which of
// binkd's exec lines to put a '#' before.
void printNextSteps(const InitOptions& options, const NewSite& site, const BinkdSide& binkd, const Owner& owner) {
  std::printf("Site made in %s for %s.\n\nNext steps:\n", readable(site.dir).c_str(), site.address.c_str());
  int step = 0;
  if (!site.binkd) {
    for (const char* text : kNextSteps) std::printf("%d. %s\n", ++step, site.filled(text).c_str());
    return;
  }
  const std::string binkdConfig = options.binkdConfig ? options.binkdConfig : kBinkdConfig;
  for (const char* text : kBinkdSteps) {
    std::string line = replaced(text, "@BINKD@", binkdConfig);
    line = replaced(line, "@NAME@", owner.name.empty() ? std::string("ftn") : owner.name);
    line = replaced(line, "@EXEC@", execLine(site));
    std::string checkOptions = options.binkdConfig ? "--binkd-config " + binkdConfig + " " : "";
    if (options.binkdUnit) checkOptions += "--binkd-unit " + std::string(options.binkdUnit) + " ";
    line = replaced(line, "@CHECKBINKD@", checkOptions);
    std::printf("%d. %s\n", ++step, site.filled(line.c_str()).c_str());
    // binkd runs every exec line whose mask takes the list: the others go.
    if (step != 3) continue;
    for (const BinkdExec& e : binkd.config.execs) {
      if (!e.takesRequestLists()) continue;
      std::string shown = "exec \"" + e.command + "\"";
      for (const std::string& mask : e.masks) shown += " " + mask;
      std::printf(
          "   and put a '#' before the exec line for *.req that is there already\n"
          "   (%s):\n     %s\n",
          readable(e.place.text()).c_str(), readable(shown).c_str());
    }
  }
}

}  // namespace

int initSite(const char* argv0, const InitOptions& options) {
  NewSite site;
  site.binkd = options.binkd;
  site.dir = platform::fullPath(options.dir);
  while (site.dir.size() > rootOf(site.dir).size() && isSeparator(site.dir.back())) site.dir.pop_back();
  if (const std::string unfit = unfitPath(site.dir, true); !unfit.empty())
    return failed("the site's path " + readable(site.dir) + " " + unfit);
  site.prefix = site.dir;
  if (!isSeparator(site.prefix.back())) site.prefix += separatorOf(hostPathStyle());
  site.root = rootOf(site.dir);
  site.address = options.address.format();

  std::string why;
  BinkdSide binkd;
  if (site.binkd && !readBinkdSide(options, site, binkd, why)) return failed(why);
  Owner owner;
  if (!chooseOwner(options, binkd, site, owner, why)) return failed(why);
  std::string program, srif;
  if (!findPrograms(argv0, site, program, srif, why)) return failed(why);

  const std::string configText = site.filled(layoutLines(kConfigTemplate, site.binkd).c_str());
  if (const std::string line = overlongLine(configText); !line.empty())
    return failed("the site's path " + readable(site.dir) + " is too long: the configuration's line \"" +
                  readable(line) + "\" would be longer than the " + std::to_string(kConfigLineLimit) +
                  " characters its reader takes");
  if (!nothingThere(site, why)) return failed(why);
  if (!makeSite(site, configText, program, srif, owner, why)) return failed(why);

  printNextSteps(options, site, binkd, owner);
  platform::UserIds self;
  if (owner.giveAway() ? owner.ids.uid == 0 : platform::currentUser(self) && self.uid == 0)
    warn(
        "the site belongs to root: give it to the user the mail system runs it as (--user NAME); "
        "a site run as root can send every file of the system");
  return kToolOk;
}
