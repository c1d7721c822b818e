// init: makes a working site in one step. The site directory gets the
// program under the name quaymark (the configuration is read beside the
// name the program is called by), a commented configuration for the
// address given, the netmail directory with its placeholder 1.msg, the
// log's directory and a files area. Nothing that exists is changed: init
// refuses when any of its names is taken, and removes what it made when a
// step fails.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tool/tool.h"

namespace {

// The configuration, with "@DIR@" for the site directory ("/srv/fido"),
// "@SITE@" for it with its separator ("/srv/fido/"), "@SEP@" for the
// separator alone, "@ROOT@" for the root of its file system and
// "@ADDRESS@" for this system's address, "@PROGRAM@" for the program's
// place in the site ("/srv/fido/quaymark"). doc/quaymark.cfg is this text for
// /srv/fido and 2:463/1, and a test keeps the two alike.
const char kConfigTemplate[] = R"(; Quaymark's configuration for the site in @DIR@, made by
; quaymark-tool init. See quaymark.cfg(5) for every keyword.
;
; The program reads the file beside the name it is called by, with the
; extension .CFG (found in any letter case), so the site directory holds
; the program under the name quaymark and this file beside it:
;
;   @PROGRAM@        the program (a link to the installed one)
;   @SITE@quaymark.cfg    this file
;   @SITE@netmail         the messages it creates; 1.msg stays there
;   @SITE@log             its log
;   @SITE@files           the files that callers may request by name
;
; The mail system calls @PROGRAM@ by that path, as the user
; that the site belongs to, never as root: a run can send every file that
; its user can read, outside the locked trees below.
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
;Outbound @SITE@outb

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
; line counts); it works for Dir, SDir and LDir alike.
;SDir     @SITE@members

; LDir: a locked tree: a request by full path into it is refused. Without
; a lock a listed node may request by full path every file that the
; site's user can read. The line below locks every full path, the
; configuration and the system's own directories included, so callers
; get files by name from the areas only. An LDir is also searched by name
; like a Dir, for every caller: keep no file directly in @ROOT@ that
; callers may not have. To offer full paths into one tree, lock others
; instead, each by a directory that holds no files of its own.
LDir     @ROOT@

; ---- Aliases ----------------------------------------------------------

; Alias: a name that stands for a file name, a pattern or a full path.
; For example, a request for "nodelist", in any case, sends the current
; nodelist:
;Alias    nodelist @SITE@files@SEP@nodelist.zip

; ---- Requests from binkd (quaymark-srif) ------------------------------

; SrifDelivery: Session (the default) lets binkd send the granted files
; in the same session; Attach makes file attaches as "quaymark s" does.
SrifDelivery   Session

; SrifMagicNames: Yes (the default) serves the request names <HOLD> (the
; hold list) and <CANCEL>pattern (cancel); No makes them plain names.
SrifMagicNames Yes

; Domain: the domain of this system's addresses, as binkd's domain line
; names it (default fidonet). A caller's address of another domain is no
; node of this file and is not served.
;Domain         fidonet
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

std::string replaced(std::string text, const char* key, const std::string& value) {
  const std::size_t keyLength = std::strlen(key);
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, keyLength, value);
  return text;
}

struct Site {
  std::string dir;      // full path, no trailing separator: /srv/fido
  std::string prefix;   // with it: /srv/fido/
  std::string root;     // the root of its file system: / (C:\ on Windows)
  std::string address;  // as formatted: 2:463/1
  std::string user;     // " (fido)" with --user fido, else empty
  std::string bin;      // where the programs are: /usr/bin/

  std::string filled(const char* text) const {
    std::string out = replaced(text, "@DIR@", dir);
    out = replaced(out, "@PROGRAM@", program());
    out = replaced(out, "@SITE@", prefix);
    out = replaced(out, "@ROOT@", root);
    out = replaced(out, "@SEP@", std::string(1, platform::kDirSeparator));
    out = replaced(out, "@ADDRESS@", address);
    out = replaced(out, "@BIN@", bin);
    return replaced(out, "@USER@", user);
  }
  std::string path(const char* name) const { return prefix + name; }
  // Where the program goes: the configuration is read beside that name.
  std::string program() const { return path(platform::kWindowsHost ? "quaymark.exe" : "quaymark"); }
};

bool isSeparator(char c) { return c == '/' || c == '\\'; }

std::string rootOf(const std::string& full) {
  if (platform::kWindowsHost && full.size() >= 3 && full[1] == ':') return full.substr(0, 3);
  return std::string(1, platform::kDirSeparator);
}

int failed(const std::string& why) {
  std::fprintf(stderr, "quaymark-tool init: %s\n", why.c_str());
  return kToolFailed;
}

std::string withError(const std::string& what, int error) { return what + " (" + std::strerror(error) + ")"; }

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
  if (!platform::createDirectory(dir.c_str(), &error)) {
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

bool writeNew(const std::string& path, const char* mode, const std::string& bytes, Made& made, std::string& why) {
  std::FILE* stream = platform::openFile(path.c_str(), mode);
  if (!stream) {
    why = withError("cannot create " + readable(path), platform::lastOpenError());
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

// The program that the site runs: quaymark beside this tool.
std::string programBeside(const char* argv0) {
  const std::string self = platform::programPath(argv0);
  std::size_t end = self.size();
  while (end > 0 && !isSeparator(self[end - 1]) && !(platform::kWindowsHost && self[end - 1] == ':')) --end;
  std::string dir = platform::fullPath(end > 0 ? self.substr(0, end).c_str() : ".");
  if (!dir.empty() && !isSeparator(dir.back())) dir += platform::kDirSeparator;
  return dir + (platform::kWindowsHost ? "quaymark.exe" : "quaymark");
}

}  // namespace

int initSite(const char* argv0, const char* dirArg, const FidoAddress& own, const char* userArg) {
  Site site;
  site.dir = platform::fullPath(dirArg);
  while (site.dir.size() > rootOf(site.dir).size() && isSeparator(site.dir.back())) site.dir.pop_back();
  site.prefix = site.dir;
  if (!isSeparator(site.prefix.back())) site.prefix += platform::kDirSeparator;
  site.root = rootOf(site.dir);
  site.address = own.format();

  platform::UserIds ids;
  const bool giveAway = userArg != nullptr;
  if (giveAway) {
    if (platform::kWindowsHost)
      return failed("--user is for POSIX hosts: on Windows a site has no owner of its own");
    if (!platform::findUser(userArg, ids)) return failed(std::string("no user ") + readable(userArg));
    site.user = std::string(" (") + userArg + ")";
  }

  const std::string program = programBeside(argv0);
  site.bin = program.substr(0, program.find_last_of("/\\") + 1);
  if (platform::pathKind(program.c_str()) != platform::PathKind::File)
    return failed("the program " + readable(program) +
                  " is missing: init gives the site the quaymark beside quaymark-tool");

  // Nothing that exists is overwritten, in any letter case.
  const platform::PathKind kind = platform::pathKind(site.dir.c_str());
  if (kind != platform::PathKind::Missing && kind != platform::PathKind::Directory)
    return failed(readable(site.dir) + " exists and is not a directory");
  const char* const names[] = {"quaymark", "quaymark.exe", "quaymark.cfg", "netmail", "log", "files"};
  for (const char* name : names) {
    if (platform::pathKind(site.path(name).c_str()) != platform::PathKind::Missing)
      return failed(readable(site.path(name)) + " exists: init changes nothing that exists");
  }

  Made made;
  std::string why;
  const std::string config = site.path("quaymark.cfg");
  // 1.msg: a header of zeros and the NUL that ends the text; no file attach for anyone.
  const std::string placeholder(191, '\0');
  const std::string netmail = site.path("netmail");
  const bool ok = makeDirectories(site.dir, made, why) && makeOne(netmail, made, why) &&
                  writeNew(netmail + platform::kDirSeparator + "1.msg", "wbx", placeholder, made, why) &&
                  makeOne(site.path("log"), made, why) && makeOne(site.path("files"), made, why) &&
                  writeNew(config, "wtx", site.filled(kConfigTemplate), made, why);
  if (!ok) {
    made.undo();
    return failed(why);
  }
  int error = 0;
  if (!platform::keepFromOthers(config.c_str(), &error)) {
    made.undo();
    return failed(withError("cannot keep " + readable(config) + " from other users", error));
  }
  const std::string link = site.program();
  if (!platform::placeProgram(program.c_str(), link.c_str(), &error)) {
    made.undo();
    return failed(withError("cannot put the program at " + readable(link), error));
  }
  made.file(link);
  if (giveAway) {
    for (const std::string& path : made.within(site.dir)) {
      if (!platform::giveToUser(path.c_str(), ids, &error)) {
        made.undo();
        return failed(withError("cannot give " + readable(path) + " to " + readable(userArg), error));
      }
    }
  }

  std::printf("Site made in %s for %s.\n\nNext steps:\n", readable(site.dir).c_str(), site.address.c_str());
  int step = 0;
  for (const char* text : kNextSteps) std::printf("%d. %s\n", ++step, site.filled(text).c_str());
  return kToolOk;
}
