// binkd's side of the tool: its configuration and its systemd unit read as
// binkd and systemd read them, a site that init makes for binkd, and
// check's warnings about what keeps binkd from serving a site.
#include "tool/binkd.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/faults.h"
#include "tests/support/support.h"

namespace fs = std::filesystem;

namespace {

using testing_support::kWindowsHost;
using testing_support::readFile;
using testing_support::runProcess;
using testing_support::RunResult;
using testing_support::ScopedTempDir;
using testing_support::splitLines;
using testing_support::writeFile;

// The build supplies the path. The site test also expects quaymark and quaymark-srif in the same
// directory, as the targets of the links that init makes.
const std::string kTool = QUAYMARK_TOOL_BIN;

// A path as a binkd configuration writes it: '\' doubled.
std::string binkdPath(const std::string& path) {
  std::string out;
  // The reader takes '\' as an escape, so a Windows temporary path would lose its separators if
  // written as it is. Paths with '/' pass through unchanged.
  for (char c : path) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return out;
}

TEST(BinkdConfig, ReadAsBinkdSplitsItsWords) {
  ScopedTempDir dir;
  const std::string include = dir.file("binkd.inc");
  writeFile(include, "node 2:463/73@fidonet - inc\n");
  const std::string config = dir.file("binkd.cfg");
  // Later checks depend on the order of these lines: the first exec line must stay the eighth, and
  // the nodes are compared by index. A '#' after a space starts a comment, as on the first domain
  // line, while the one inside pw3#x belongs to the word.
  writeFile(config,
            "# binkd's own\n"
            "domain fidonet \"/spool/outb\" 2   # the outbound\n"
            "domain fido alias-for fidonet\n"
            "domain other /other/outb 3\n"
            "address 2:463/1@fido 2:5020/999.1\n"
            "Inbound /spool/inb\n"
            "inbound-nonsecure /spool/in\"bu\"\n"
            "exec \"/site/quaymark-srif --config '/site/q.cfg' *S\" *.req *.REQ\n"
            "exec !/bin/true *.pkt\n"
            "exec \"d:\\\\fido\\\\allfix.exe RP *S\" d:\\\\in\\\\*.req\n"
            "node 2:463/68@fidonet - Secret\n"
            "node 463/69 -md -bw 8k host.example \"pw2,pkt\" c\n"
            "node 2:463/70 - pw3#x\n"
            "node 2:463/71 host -\n"
            "node 2:463/72\n"
            "include " +
                binkdPath(include) +
                "\n"
                "include " +
                binkdPath(dir.file("missing.inc")) + "\n");
  BinkdConfig c;
  std::string why;
  ASSERT_TRUE(readBinkdConfig(config, c, why)) << why;
  ASSERT_EQ(c.addresses.size(), 2u);
  EXPECT_EQ(c.addresses[0].address, FidoAddress("2:463/1"));
  // The address keeps the domain name as it is written, here the alias; resolving it is left to
  // mainDomain.
  EXPECT_EQ(c.addresses[0].domain, "fido");
  EXPECT_EQ(c.addresses[1].address, FidoAddress("2:5020/999.1"));
  ASSERT_NE(c.mainDomain(), nullptr);
  // The main address is in fido, which is merely an alias. The domain that comes back is fidonet,
  // the one that has an outbound and a zone.
  EXPECT_EQ(c.mainDomain()->name, "fidonet");
  // Zones 2 and 3 are the zones of the two domain lines, so each gets that line's path unchanged.
  // No line names zone 1, so it gets the main domain's path with the zone in three digits as its
  // extension: /spool/outb.001.
  EXPECT_EQ(c.outboundFor(2), "/spool/outb");
  EXPECT_EQ(c.outboundFor(3), "/other/outb");
  EXPECT_EQ(c.outboundFor(1), "/spool/outb.001");
  EXPECT_EQ(c.inbound, "/spool/inb");
  // Quotes may open in the middle of a word and are dropped while the word goes on: in"bu" becomes
  // inbu.
  EXPECT_EQ(c.inboundNonsecure, "/spool/inbu");
  ASSERT_EQ(c.execs.size(), 3u);
  EXPECT_TRUE(c.execs[0].takesRequestLists());
  // The command is split a second time, after the outer double quotes are gone: the single quotes
  // around /site/q.cfg group a word and vanish, and *S stays as it is for binkd to fill in.
  EXPECT_EQ(c.execs[0].words(),
            (std::vector<std::string>{"/site/quaymark-srif", "--config", "/site/q.cfg", "*S"}));
  EXPECT_EQ(c.execs[0].place.line, 8);
  EXPECT_FALSE(c.execs[1].takesRequestLists());
  // The "!" is kept in the command. Code that needs the bare path has to strip it, as check does
  // in programOf.
  EXPECT_EQ(c.execs[1].command, "!/bin/true");
  // The mask is d:\in\*.req, so a directory in front of *.req does not keep the line from taking
  // request lists.
  EXPECT_TRUE(c.execs[2].takesRequestLists());
  EXPECT_EQ(c.execs[2].words()[0], "d:\\fido\\allfix.exe");

  struct Expected {
    const char* address;
    bool hasPassword;
    // Compared only where hasPassword is true; for the other nodes the value is a filler.
    const char* password;
  };
  // What each node line tries: 463/69 has no zone and gets 2, its options -md and -bw 8k (one with
  // a value) must not be taken for the host, and "pw2,pkt" is cut at the comma to pw2. A "-" in
  // the password's place means no password, and so does a line that ends after the address. Node
  // 2:463/73 stands last because its include line follows the others.
  const Expected nodes[] = {{"2:463/68", true, "Secret"}, {"2:463/69", true, "pw2"}, {"2:463/70", true, "pw3#x"},
                            {"2:463/71", false, ""},      {"2:463/72", false, ""},   {"2:463/73", true, "inc"}};
  // An ASSERT, since the loop below indexes both lists by the same number.
  ASSERT_EQ(c.nodes.size(), std::size(nodes));
  for (std::size_t i = 0; i < std::size(nodes); ++i) {
    SCOPED_TRACE(nodes[i].address);
    EXPECT_EQ(c.nodes[i].address, FidoAddress(nodes[i].address));
    EXPECT_EQ(c.nodes[i].hasPassword, nodes[i].hasPassword);
    if (nodes[i].hasPassword) {
      EXPECT_EQ(c.nodes[i].password, nodes[i].password);
    }
  }
  // A node from an included file carries that file's name and its line there, not the place of the
  // include line, so a warning leads to the line to edit.
  EXPECT_EQ(c.nodes[5].place.text(), include + " line 1");
  // A missing include does not make the read fail. It is noted as the path followed by the reason
  // in parentheses, and the nodes around it are still read.
  ASSERT_EQ(c.unreadable.size(), 1u);
  EXPECT_NE(c.unreadable[0].find("missing.inc ("), std::string::npos) << c.unreadable[0];

  // Only the top file is required: without it the read fails and gives a reason.
  EXPECT_FALSE(readBinkdConfig(dir.file("none.cfg"), c, why));
  EXPECT_FALSE(why.empty());
}

// The nodes and passwords as binkd itself reads them (binkd -d dumps its
// parsed configuration), where binkd is installed.
TEST(BinkdConfig, NodesAgreeWithBinkdsOwnReading) {
  if (kWindowsHost) GTEST_SKIP() << "binkd is a peer of the POSIX tests";
  std::string binkd;
  for (const char* path : {"/usr/sbin/binkd", "/usr/bin/binkd"}) {
    // The loop does not stop at a match, so /usr/bin/binkd is used when both exist.
    if (fs::exists(path)) binkd = path;
  }
  if (binkd.empty()) {
    // Where this variable is set, a missing binkd fails the test instead of skipping it, so a
    // machine meant to run the comparison cannot pass without it.
    if (std::getenv("QUAYMARK_REQUIRE_PEERS")) FAIL() << "binkd is not installed";
    GTEST_SKIP() << "binkd is not installed";
  }
  ScopedTempDir dir;
  // The directories named in the configuration are made first, because binkd stops when an inbound
  // does not exist.
  testing_support::makeDir(dir.file("inb"));
  testing_support::makeDir(dir.file("outb"));
  const std::string config = dir.file("binkd.cfg");
  writeFile(config,
            "sysname x\nsysop y\nlocation z\nnodeinfo 115200,TCP,BINKP\n"
            "domain fidonet " +
                dir.file("outb") +
                " 2\n"
                "address 2:463/1@fidonet\n"
                "inbound " +
                dir.file("inb") +
                "\n"
                "node 2:463/68@fidonet - Secret # a comment\n"
                "node 463/69 -md -bw 8k host.example \"pw2,pkt\" c\n"
                "node 2:463/70 - pw3#x\n"
                "node 2:463/71 host -\n");
  RunResult dump = runProcess(binkd, binkd, {"-d", config}, dir.path());
  ASSERT_EQ(dump.exitCode, 0) << dump.out << dump.err;
  // "    2:463/68@fidonet     - Secret f - -": the address, the hosts, the passwords.
  std::vector<std::pair<std::string, std::string>> theirs;
  // The nodes stand in the dump as lines indented by four spaces under a line that begins with
  // "node ". Anything before that heading is passed over, and the first line after it without the
  // indent ends the list.
  bool inNodes = false;
  for (const std::string& line : splitLines(dump.out)) {
    if (line.rfind("node ", 0) == 0) {
      inNodes = true;
      continue;
    }
    if (!inNodes) continue;
    if (line.rfind("    ", 0) != 0) break;
    std::vector<std::string> words;
    std::string word;
    // The added space makes the last word end like the others, so no separate step is needed after
    // the loop. Runs of spaces give no empty words.
    for (char ch : line + " ") {
      if (ch == ' ') {
        if (!word.empty()) words.push_back(word);
        word.clear();
      } else {
        word += ch;
      }
    }
    ASSERT_GE(words.size(), 3u) << line;
    // The zone and node end at '@' and the session password at the first comma: "2:463/69@fidonet"
    // and "pw2,pkt" become "2:463/69" and "pw2". Where the mark is missing, find returns npos and
    // substr keeps the whole word.
    const std::string address = words[0].substr(0, words[0].find('@'));
    const std::string password = words[2].substr(0, words[2].find(','));
    theirs.push_back({address, password});
  }
  BinkdConfig c;
  std::string why;
  ASSERT_TRUE(readBinkdConfig(config, c, why)) << why;
  std::vector<std::pair<std::string, std::string>> ours;
  // The dump prints "-" for a node without a password, so our side says the same. The lists are
  // compared as vectors, which means that the order of the nodes has to agree too.
  for (const BinkdNode& n : c.nodes) ours.push_back({n.address.format(), n.hasPassword ? n.password : "-"});
  EXPECT_EQ(ours, theirs) << dump.out;
}

// What the unit's sandbox lets binkd write and see, its drop-ins included.
TEST(BinkdSandbox, AsSystemdSetsItUp) {
  if (kWindowsHost) GTEST_SKIP() << "systemd units are POSIX";
  ScopedTempDir dir;
  const std::string unit = dir.file("binkd.service");
  // ReadWritePaths stands once under [Unit], where it must be ignored. The "-" before
  // /var/spool/ftn/ tells systemd to accept a missing path and is no part of it.
  // /var/spool/ftn/secret lies inside a writable path to show that InaccessiblePaths wins there.
  writeFile(unit,
            "[Unit]\nDescription=binkd\nReadWritePaths=/not/in/service\n"
            "[Service]\n"
            "ExecStart=/usr/sbin/binkd /etc/binkd/binkd.cfg -q -C\n"
            "User=ftn\n"
            "StateDirectory=ftn\n"
            "ReadWritePaths=/var/log/binkd/\n"
            "ReadWritePaths=-/var/spool/ftn/\n"
            "InaccessiblePaths=/var/spool/ftn/secret\n"
            "PrivateTmp=yes\n"
            "ProtectHome=yes\n"
            "ProtectSystem=strict\n");
  // systemd reads drop-ins from a directory named after the unit with ".d" added. The quotes keep
  // the space inside one path.
  writeFile(unit + ".d/20-site.conf", "[Service]\nReadWritePaths=\"/srv/a site\"\n");
  const BinkdSandbox box = readBinkdSandbox(unit);
  ASSERT_TRUE(box.found);
  // StateDirectory=ftn comes first, as /var/lib/ftn/, then the ReadWritePaths in the order read,
  // the drop-in's last. Each ends in '/', also /srv/a site, which was written without one.
  EXPECT_EQ(box.writableText(), "/var/lib/ftn/, /var/log/binkd/, /var/spool/ftn/, /srv/a site/");
  struct Case {
    const char* path;
    const char* write;  // refusesWrite
    const char* see;    // hides
  };
  // Writing and seeing are asked separately because they differ: ProtectSystem=strict forbids
  // writing to /srv/fido/netmail, ProtectHome=yes rules out both for /home/sysop/files, and
  // PrivateTmp=yes puts a different /tmp before binkd without refusing the write.
  const Case cases[] = {
      {"/var/spool/ftn/quaymark/netmail", "", ""},
      {"/var/spool/ftn/quaymark/log/quaymark.log", "", ""},
      {"/var/log/binkd/quaymark.log", "", ""},
      {"/var/lib/ftn/x", "", ""},
      {"/srv/a site/netmail", "", ""},
      {"/srv/fido/netmail", "ProtectSystem=strict makes it read-only", ""},
      {"/etc/binkd", "ProtectSystem=strict makes it read-only", ""},
      {"/not/in/service", "ProtectSystem=strict makes it read-only", ""},
      {"/home/sysop/files", "ProtectHome=yes hides it", "ProtectHome=yes hides it"},
      {"/root/files", "ProtectHome=yes hides it", "ProtectHome=yes hides it"},
      {"/var/spool/ftn/secret/x", "InaccessiblePaths=/var/spool/ftn/secret hides it",
       "InaccessiblePaths=/var/spool/ftn/secret hides it"},
      {"/tmp/quaymark.log", "", "PrivateTmp=yes gives binkd a /tmp/ of its own"},
      {"/dev/null", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(box.refusesWrite(c.path), c.write);
    EXPECT_EQ(box.hides(c.path), c.see);
  }

  // An empty assignment clears the list; ProtectSystem=full leaves /srv writable.
  writeFile(unit + ".d/30-reset.conf", "[Service]\nReadWritePaths=\nProtectSystem=full\nProtectHome=no\n");
  const BinkdSandbox reset = readBinkdSandbox(unit);
  EXPECT_EQ(reset.writableText(), "nothing");
  EXPECT_EQ(reset.refusesWrite("/srv/fido/netmail"), "");
  EXPECT_EQ(reset.refusesWrite("/etc/quaymark"), "ProtectSystem=full makes it read-only");
  EXPECT_EQ(reset.refusesWrite("/usr/share/x"), "ProtectSystem=full makes it read-only");
  EXPECT_EQ(reset.hides("/home/sysop"), "");

  // No unit: no sandbox.
  const BinkdSandbox none = readBinkdSandbox(dir.file("none.service"));
  EXPECT_FALSE(none.found);
  EXPECT_EQ(none.refusesWrite("/srv/fido"), "");
}

// A scratch machine for binkd: its configuration (the lines Debian ships
// that matter here), its spool with the inbound and outbound, a unit whose
// sandbox lets binkd write the spool only.
struct BinkdMachine {
  // Has to stay the first member: the initialisers below call root.file or build on spool, and
  // members are initialised in the order they are declared.
  ScopedTempDir root;
  std::string spool = root.file("spool");
  std::string outbound = spool + "/outb";
  std::string inbound = spool + "/inb";
  std::string config = root.file("binkd.cfg");
  std::string unit = root.file("binkd.service");
  // Lies in the spool because the unit lets binkd write there. The constructor does not make it;
  // that is left to init.
  std::string site = spool + "/quaymark";

  BinkdMachine() {
    testing_support::makeDir(outbound);
    testing_support::makeDir(inbound);
    writeFile(config, "domain fidonet " + outbound +
                          " 2\n"
                          "address 2:463/1@fidonet 2:5020/999.1@fidonet\n"
                          "inbound " +
                          inbound +
                          "\n"
                          "inbound-nonsecure " +
                          inbound +
                          "\n"
                          "kill-old-bsy 12h\n"
                          "exec \"d:\\\\fido\\\\allfix\\\\allfix.exe RP -SRIF *S\" *.req\n"
                          "node 2:463/68@fidonet - Secret\n");
    writeFile(unit, "[Service]\nUser=ftn\nProtectSystem=strict\nReadWritePaths=" + spool +
                        "/\nStateDirectory=ftn\nProtectHome=yes\n");
  }
  // The case's own options go between the fixed ones and the directory, which comes last on the
  // command line.
  RunResult init(std::vector<std::string> args, const std::string& dir) const {
    std::vector<std::string> all{"init", "--mailer", "binkd", "--binkd-config", config, "--binkd-unit", unit};
    all.insert(all.end(), args.begin(), args.end());
    all.push_back(dir);
    return runProcess(kTool, kTool, all, root.path());
  }
  RunResult check() const {
    // The configuration and the unit are both named, so the result does not depend on a binkd
    // installed on the test machine. Naming them also makes check speak even when a case leaves
    // nothing that ties binkd to this site.
    return runProcess(kTool, kTool,
                      {"check", "--binkd-config", config, "--binkd-unit", unit, site + "/quaymark.cfg"},
                      root.path());
  }
  // binkd's configuration once the sysop has done as init said.
  void followInit() const {
    std::string text = readFile(config);
    // Putting '#' before the sample line makes it a comment without removing it, so the line
    // numbers below it hold.
    const std::size_t sample = text.find("exec \"d:");
    text.insert(sample, "#");
    text += "exec \"" + site + "/quaymark-srif *S\" *.req\n";
    writeFile(config, text);
    std::string cfg = readFile(site + "/quaymark.cfg");
    fs::remove(site + "/quaymark.cfg");
    // The node gets the password that binkd's node line has, so the comparison of passwords finds
    // nothing to report until a case changes one side.
    writeFile(site + "/quaymark.cfg", cfg + "Node 2:463/68 Secret -\n");
  }
};

// Keeps just the lines that begin with "warning: ". The second line of the warning about a missing
// exec line, which holds the line to add, is therefore not in the result.
std::vector<std::string> warnings(const std::string& out) {
  std::vector<std::string> found;
  for (const std::string& line : splitLines(out)) {
    if (line.rfind("warning: ", 0) == 0) found.push_back(line);
  }
  return found;
}

TEST(BinkdSite, InitMakesASiteThatBinkdServes) {
  if (kWindowsHost) GTEST_SKIP() << "the binkd layout is Debian's";
  BinkdMachine m;
  // The ownership part needs the right to give files away, so it runs only where needRoot has no
  // objection.
  const bool root = testing_support::needRoot().empty();
  // binkd's user owns its outbound; the site becomes that user's.
  if (root) {
    testing_support::giveToNobody(m.outbound);
    // The site will belong to another user, who has to be able to pass through the scratch root to
    // reach it.
    fs::permissions(m.root.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
  }
  RunResult made = m.init({}, m.site);
  ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
  EXPECT_EQ(made.err, "");
  EXPECT_EQ(made.out.rfind("Site made in " + m.site + " for 2:463/1.\n", 0), 0u) << made.out;
  // The exact lines for binkd's configuration, and the sample line to put out.
  EXPECT_NE(made.out.find("\n     exec \"" + m.site + "/quaymark-srif *S\" *.req\n"), std::string::npos)
      << made.out;
  // The file has the backslashes doubled and init shows them single: it prints the command as
  // parsed, with the file and line where the sysop finds it.
  EXPECT_NE(
      made.out.find("(" + m.config + " line 6):\n     exec \"d:\\fido\\allfix\\allfix.exe RP -SRIF *S\" *.req\n"),
      std::string::npos)
      << made.out;
  EXPECT_NE(made.out.find("     node 2:463/68@fidonet - Secret\n"), std::string::npos) << made.out;
  EXPECT_NE(made.out.find(" -- quaymark-tool check --binkd-config " + m.config + " --binkd-unit " + m.unit + " " +
                          m.site + "/quaymark.cfg\n"),
            std::string::npos)
      << made.out;

  const std::string cfg = readFile(m.site + "/quaymark.cfg");
  // Each text starts and ends with a newline, so a whole line has to match and a longer path does
  // not pass. The address is the first of the two in binkd's configuration, and the outbound is
  // binkd's own.
  for (const std::string& line :
       std::vector<std::string>{"\nAddress  2:463/1\n", "\nOutbound " + m.outbound + "\n", "\nLock     /\n",
                                "\nNetMail  " + m.site + "/netmail\n", "\nDir      " + m.site + "/files\n",
                                "\nDomain         fidonet\n"})
    EXPECT_NE(cfg.find(line), std::string::npos) << line << cfg;
  // This works as a test for leftovers because a finished configuration has no '@' of its own: the
  // domain stands on a line apart from the address.
  EXPECT_EQ(cfg.find('@'), std::string::npos) << "a placeholder is left";
  EXPECT_EQ(fs::read_symlink(m.site + "/quaymark"), fs::path(kTool).parent_path() / "quaymark");
  // A link to quaymark-srif inside the site is what lets the exec line do without --config: the
  // default is quaymark.cfg beside the path by which the program was started.
  EXPECT_EQ(fs::read_symlink(m.site + "/quaymark-srif"), fs::path(kTool).parent_path() / "quaymark-srif");
  if (root) {
    for (const char* name :
         {"", "/quaymark", "/quaymark-srif", "/quaymark.cfg", "/netmail", "/netmail/1.msg", "/log", "/files"})
      EXPECT_EQ(testing_support::ownerOf(m.site + name), testing_support::kNobody) << name;
  }

  // Done as init says, the site is checked without a warning.
  m.followInit();
  // This is the baseline for the warning cases further down: they start from the same steps and
  // then change one thing.
  RunResult check = m.check();
  EXPECT_EQ(check.exitCode, 0) << check.out;
  EXPECT_EQ(warnings(check.out), std::vector<std::string>{}) << check.out;
  EXPECT_NE(check.out.find("binkd:         " + m.config + "\n"), std::string::npos) << check.out;
  EXPECT_NE(
      check.out.find("  requests      exec \"" + m.site + "/quaymark-srif *S\" *.req (" + m.config + " line 8)\n"),
      std::string::npos)
      << check.out;
  EXPECT_EQ(check.out.find("Secret"), std::string::npos) << check.out;

  // --address stands over binkd's.
  BinkdMachine other;
  // A second machine, since the first already has its site. The point address given here replaces
  // the 2:463/1 that init would take from binkd.
  RunResult point = other.init({"--address", "2:463/1.5"}, other.site);
  ASSERT_EQ(point.exitCode, 0) << point.err;
  EXPECT_NE(readFile(other.site + "/quaymark.cfg").find("\nAddress  2:463/1.5\n"), std::string::npos);
}

// What keeps binkd from serving a site refuses it, before anything is made.
TEST(BinkdSite, InitRefusesASiteBinkdCouldNotServe) {
  if (kWindowsHost) GTEST_SKIP() << "the binkd layout is Debian's";
  struct Case {
    const char* what;
    // Applied to a fresh machine before init runs, so a case can take away a file or directory or
    // edit the configuration.
    std::function<void(BinkdMachine&)> change;
    std::string dir;  // relative to the root; empty: the spool's site
    const char* says;
  };
  const std::vector<Case> cases = {
      {"outside the unit's writable paths", [](BinkdMachine&) {}, "srv/fido",
       "does not let binkd write (ProtectSystem=strict makes it read-only): put the site where it may write ("},
      {"no binkd configuration", [](BinkdMachine& m) { fs::remove(m.config); }, "",
       "cannot read binkd's configuration"},
      {"no address and none given",
       [](BinkdMachine& m) {
         std::string t = readFile(m.config);
         // Removes the address line together with its newline: the length is the distance from
         // "address " to the line's end, plus one. What is left is a well-formed file that just
         // lacks the line.
         t.erase(t.find("address "), t.find('\n', t.find("address ")) - t.find("address ") + 1);
         writeFile(m.config, t);
       },
       "", "has no address line: give --address"},
      {"no outbound", [](BinkdMachine& m) { fs::remove(m.outbound); }, "",
       "does not exist: binkd's package makes it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BinkdMachine m;
    c.change(m);
    const std::string dir = c.dir.empty() ? m.site : m.root.file(c.dir);
    RunResult r = m.init({}, dir);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    // Nothing on standard output and no directory afterwards: the refusal has to come before init
    // creates or announces anything, so the sysop can correct the cause and run it again.
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir));
  }
  // The options that go with binkd only, and only binkd.
  BinkdMachine m;
  // These are errors in the command line, which give exit code 2, while a site that cannot be
  // served gives 1. The second list passes --binkd-config without choosing binkd as the mailer.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"init", "--mailer", "mbox", "--address", "2:463/1", m.site},
           {"init", "--binkd-config", m.config, "--address", "2:463/1", m.site}}) {
    RunResult r = runProcess(kTool, kTool, args, m.root.path());
    EXPECT_EQ(r.exitCode, 2) << r.err;
  }
  EXPECT_FALSE(fs::exists(m.site));
}

// Each thing that keeps binkd from serving the site is named, and no
// password is ever shown.
TEST(BinkdSite, CheckWarnsAboutWhatKeepsBinkdFromServing) {
  if (kWindowsHost) GTEST_SKIP() << "the binkd layout is Debian's";
  struct Case {
    const char* what;
    // The first occurrence of binkdFrom is replaced by binkdTo, after "@SPOOL@" is filled in on
    // both sides. With an empty binkdFrom the file stays as it was.
    std::string binkdFrom, binkdTo;  // a change of binkd.cfg
    std::string quaymark;            // lines added to quaymark.cfg
    // Must fit within the first line of one warning, because warnings() drops what follows a line
    // break.
    std::string says;
  };
  // "@SPOOL@" stands for the machine's spool, "@SRIF@" for the site's exec line.
  const std::string srif = "exec \"@SPOOL@/quaymark/quaymark-srif *S\" *.req";
  // Each case spoils one thing in a site that checks without a warning. "#exec \"d:" brings the
  // sample line back beside the right one, so both take *.req and only the sample is blamed.
  // "inbound @SPOOL@/inb\n" changes the plain inbound alone: the inbound-nonsecure line has no
  // space after "inbound" and does not match. Turning "- Secret" into "-" leaves the node known
  // but without a password, which is a different warning from a wrong one.
  const std::vector<Case> cases = {
      {"no exec line", srif, "", "", "binkd's configuration has no exec line for *.req"},
      {"the sample exec line", "#exec \"d:", "exec \"d:", "",
       "runs d:\\fido\\allfix\\allfix.exe, not quaymark-srif: put a '#' before it"},
      {"another site's configuration", srif,
       "exec \"@SPOOL@/quaymark/quaymark-srif --config /srv/other/quaymark.cfg *S\" *.req", "",
       "runs quaymark-srif with the configuration /srv/other/quaymark.cfg, not this one"},
      {"no *S", srif, "exec \"@SPOOL@/quaymark/quaymark-srif\" *.req", "", "passes no *S"},
      {"a processor that is not there", srif, "exec \"/nowhere/quaymark-srif *S\" *.req", "",
       "runs /nowhere/quaymark-srif, which does not exist"},
      {"another outbound", "domain fidonet @SPOOL@/outb", "domain fidonet @SPOOL@/elsewhere", "",
       "Outbound @SPOOL@/outb is not binkd's outbound @SPOOL@/elsewhere"},
      {"no inbound", "inbound @SPOOL@/inb\n", "inbound @SPOOL@/in\n", "",
       "binkd's inbound @SPOOL@/in does not exist: binkd stops at once"},
      {"another password", "- Secret", "- Other", "",
       "Node 2:463/68 has another password in binkd's configuration"},
      {"no password at binkd", "- Secret", "-", "", "Node 2:463/68 has no password in binkd's configuration"},
      {"a netmail directory binkd may not write", "", "", "", "cannot be written under binkd's systemd unit"},
      {"an area binkd does not see", "", "", "Dir /home/sysop/files\n",
       "Dir /home/sysop/files/ is not what binkd sees under its systemd unit"},
      {"deferred delivery into the outbound", "", "", "SrifDelivery Attach\nAttachTo Outbound\n",
       "SrifDelivery Attach with AttachTo Outbound cannot work under binkd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BinkdMachine m;
    ASSERT_EQ(m.init({}, m.site).exitCode, 0);
    m.followInit();
    auto filled = [&m](std::string text) {
      // 7 is the length of "@SPOOL@". The search starts from the front after each replacement and
      // ends when no mark is left, which relies on the spool's path not containing the mark
      // itself.
      for (std::size_t at; (at = text.find("@SPOOL@")) != std::string::npos;) text.replace(at, 7, m.spool);
      return text;
    };
    std::string text = readFile(m.config);
    if (!c.binkdFrom.empty()) {
      const std::size_t at = text.find(filled(c.binkdFrom));
      // If followInit or the machine's configuration is reworded, the case stops here instead of
      // running check on an unchanged file.
      ASSERT_NE(at, std::string::npos) << c.binkdFrom << "\n" << text;
      text.replace(at, filled(c.binkdFrom).size(), filled(c.binkdTo));
    }
    writeFile(m.config, text);
    std::string cfg = readFile(m.site + "/quaymark.cfg") + c.quaymark;
    // The scratch directory's path is not known when the table is built, so this case is done here
    // and found by its name. Renaming it in the table means renaming it here.
    if (std::string(c.what) == "a netmail directory binkd may not write") {
      testing_support::makeDir(m.root.file("netmail"));
      // The match begins with the newline before NetMail, hence the search for the line's end from
      // at + 1; searching from at would find that same newline. The new directory does exist, but
      // outside the spool, so the sandbox is what stands in the way.
      const std::size_t at = cfg.find("\nNetMail  ");
      cfg.replace(at, cfg.find('\n', at + 1) - at, "\nNetMail  " + m.root.file("netmail"));
    }
    fs::remove(m.site + "/quaymark.cfg");
    writeFile(m.site + "/quaymark.cfg", cfg);
    RunResult r = m.check();
    // Warnings do not change the exit code.
    EXPECT_EQ(r.exitCode, 0) << r.out;
    const std::vector<std::string> found = warnings(r.out);
    bool said = false;
    // One matching warning is enough, since a single change may bring on others as well.
    for (const std::string& w : found) said = said || w.find(filled(c.says)) != std::string::npos;
    EXPECT_TRUE(said) << filled(c.says) << "\n" << r.out;
    EXPECT_EQ(r.out.find("Secret"), std::string::npos) << r.out;
    // The password that one case gives binkd. With a capital letter it cannot be mistaken for the
    // path /srv/other in another case.
    EXPECT_EQ(r.out.find("Other"), std::string::npos) << r.out;
  }
}

// A binkd in its default place that runs no quaymark-srif for this site,
// and whose outbound is not the site's, is some other site's: check says
// nothing of it (a site for the command line on a machine with binkd).
TEST(BinkdSite, CheckLeavesAnotherSitesBinkdAlone) {
  ScopedTempDir dir;
  const std::string site = dir.file("site");
  ASSERT_EQ(runProcess(kTool, kTool, {"init", "--address", "2:463/1", site}, dir.path()).exitCode, 0);
  // No --binkd-config here, so check turns to the default place. The result must be the same
  // whether no binkd is there or one with its own outbound and exec lines, which is why this test
  // needs no skip.
  RunResult r = runProcess(kTool, kTool, {"check", site + testing_support::kSep + "quaymark.cfg"}, dir.path());
  EXPECT_EQ(r.exitCode, 0);
  // Looks for the heading of binkd's summary, so a summary printed without a single warning would
  // fail too.
  EXPECT_EQ(r.out.find("\nbinkd:"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("warning: binkd"), std::string::npos) << r.out;
}

}  // namespace
