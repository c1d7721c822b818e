// quaymark-tool end to end: the built tool run as a child process on real
// sites, beside the program itself where the two must agree. The tool's
// standard output and error are text: CR LF on Windows (textLines); the
// paths it reports carry the host's separator where a directory prefix
// got one (kSep).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/faults.h"
#include "tests/support/message_bytes.h"
#include "tests/support/support.h"

namespace fs = std::filesystem;

namespace {

using testing_support::bytes;
using testing_support::ChildSetup;
using testing_support::HeaderBytes;
using testing_support::kNobody;
using testing_support::kSep;
using testing_support::kWindowsHost;
using testing_support::linesStarting;
using testing_support::makeDir;
using testing_support::readFile;
using testing_support::runProcess;
using testing_support::runProcessWith;
using testing_support::RunResult;
using testing_support::ScopedTempDir;
using testing_support::sepPath;
using testing_support::Site;
using testing_support::textLines;
using testing_support::writeFile;

const std::string kTool = QUAYMARK_TOOL_BIN;
const std::string kUsageStart = textLines("Usage: quaymark-tool check [--as USER] [CONFIG]\n");

// The default configuration quaymark.CFG as the report names it: on POSIX
// the file found in another case, on Windows the name as asked for, which
// the file system finds in any case.
const std::string kDefaultConfigShown = kWindowsHost ? "quaymark.CFG" : "quaymark.cfg";

// An area path as stored and reported: as written, with the host's
// separator added. "secure/a" => "secure/a\\" on Windows.
std::string area(const std::string& path) { return path + kSep; }

// Relative names in args are resolved against cwd, and the tool repeats them as given, so tests
// that run in their own directory can expect short names such as "1.msg". Tests that pass an empty
// cwd name their directory in full.
RunResult tool(const std::vector<std::string>& args, const std::string& cwd) {
  return runProcess(kTool, kTool, args, cwd);
}

// Every entry under dir, dot names included, with the bytes of each file
// and the target of each link: two snapshots are equal only when nothing
// was created, removed or changed.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  // Keyed by name in a sorted map, so the order in which the file system lists its entries does
  // not affect the comparison.
  std::map<std::string, std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    // Names are taken relative to dir, so failure output does not carry the temporary directory's
    // path.
    const std::string name = fs::relative(e.path(), dir).string();
    // Asked first because is_directory() follows links: a link to a directory would otherwise be
    // recorded as "dir" and its target lost.
    if (e.is_symlink()) {
      entries[name] = "link " + fs::read_symlink(e.path()).string();
    } else if (e.is_directory()) {
      entries[name] = "dir";
    } else {
      // Read by the test process itself and not by the child, so entries closed to nobody are
      // still compared.
      entries[name] = "file " + readFile(e.path().string());
    }
  }
  return entries;
}

// The warning lines of the output, split at the host's line ends: a line
// that ends otherwise runs into the next one and shows.
std::vector<std::string> warnings(const std::string& out) { return linesStarting(out, "warning: "); }

// check's output without the lines that tell whose rights it had (they
// name the user and the site's full path; a test of their own reads them).
std::string withoutUser(const std::string& out) {
  const std::string lineEnd = textLines("\n");
  std::string kept;
  std::size_t pos = 0;
  while (pos < out.size()) {
    std::size_t end = out.find(lineEnd, pos);
    end = end == std::string::npos ? out.size() : end + lineEnd.size();
    const std::string line = out.substr(pos, end - pos);
    if (line.rfind("Checked as:", 0) != 0 && line.rfind("note: root's rights", 0) != 0) kept += line;
    pos = end;
  }
  return kept;
}

// "(Err 2)" in a text of the program becomes "(Err 2: No such file or
// directory)", as check shows it.
std::string withReason(std::string text) {
  const std::size_t at = text.find("(Err ");
  if (at == std::string::npos) return text;
  const std::size_t end = text.find(')', at);
  const int number = std::stoi(text.substr(at + 5, end - at - 5));
  return text.insert(end, std::string(": ") + std::strerror(number));
}

// The settings block of check's report for the base values, with lines
// replaced by keyword: {"Count", "7"} gives "  Count           7".
std::string settingsBlock(const std::map<std::string, std::string>& given) {
  static const char* const kDefaults[][2] = {
      {"Count", "10 (default)"},           {"Size", "500000 (default)"},     {"PubCount", "5 (default)"},
      {"PubSize", "200000 (default)"},     {"Address", "none (default)"},    {"Public", "off (default)"},
      {"Name", "Quaymark (default)"},      {"NetMail", "none (default)"},    {"SrifDelivery", "Session (default)"},
      {"SrifMagicNames", "Yes (default)"}, {"SrifReport", "Both (default)"}, {"SrifFilesName", "FILES (default)"},
      {"Domain", "fidonet (default)"},     {"Outbound", "none (default)"},   {"AttachTo", "NetMail (default)"},
      {"Log", "none (nothing is logged)"}};
  std::string block = "Settings:\n";
  for (const auto& row : kDefaults) {
    const auto it = given.find(row[0]);
    std::string keyword = row[0];
    keyword.resize(15, ' ');
    block += "  " + keyword + " " + (it == given.end() ? row[1] : it->second) + "\n";
  }
  return block;
}

// The headings of list above its first line.
const std::string kListHeadings = "Msg  From              To             Attributes        FLAGS  Subject\n";

// A message header of zeros: the placeholder 1.msg of a site whose tosser
// keeps its highwater mark there.
const std::string kPlaceholder(191, '\0');

// ---------------------------------------------------------------------------
// check: the report

TEST(CheckSampleSite, ReportsAndCreatesNothing) {
  ScopedTempDir dir;
  fs::copy(std::string(QUAYMARK_SOURCE_DIR) + "/demo/site", dir.path(), fs::copy_options::recursive);
  const auto before = snapshot(dir.path());
  // Without an argument: quaymark.CFG in the current directory, in any case.
  RunResult r = tool({"check"}, dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(withoutUser(r.out),
            textLines("Configuration: " + kDefaultConfigShown + "\n" +
                      settingsBlock({{"Count", "10"},
                                     {"Size", "500000"},
                                     {"PubCount", "2"},
                                     {"PubSize", "20000"},
                                     {"Address", "2:463/1"},
                                     {"Public", "on"},
                                     {"Name", "Demo SysOp"},
                                     {"NetMail", "netmail"},
                                     {"Log", "quaymark.log (does not exist yet: the first run creates it)"}}) +
                      "Nodes:         1\n"
                      "  2:463/68        password set, attributes PVT CRA, FLAGS -\n"
                      "Areas:         3\n"
                      "  Dir   " +
                      area("files") +
                      "\n"
                      "  SDir  " +
                      area("secure") +
                      "\n"
                      "  LDir  " +
                      area("private") +
                      "\n"
                      "Aliases:       1\n"
                      "  news            news.txt\n"
                      "warning: NetMail directory netmail does not exist: no message can be created\n"));
  EXPECT_EQ(snapshot(dir.path()), before);

  // The same file named on the command line: the same report, naming it so.
  RunResult named = tool({"check", "quaymark.cfg"}, dir.path());
  EXPECT_EQ(named.exitCode, 0);
  const std::string firstLine = textLines("Configuration: " + kDefaultConfigShown + "\n");
  ASSERT_EQ(r.out.rfind(firstLine, 0), 0u);
  EXPECT_EQ(named.out, textLines("Configuration: quaymark.cfg\n") + r.out.substr(firstLine.size()));
  EXPECT_EQ(snapshot(dir.path()), before);
}

// Every keyword, two list-file areas, repeated NetMail and Log lines, and a
// log that does not exist yet: all reported, no password shown, nothing
// created, and the notes on standard output are the program's own.
TEST(CheckFullSite, ReportsEveryKindOfEntry) {
  Site site;
  const std::string config =
      "; every keyword\n"
      "Address 2:463/1.5\n"
      "NetMail netmail\n"
      "Log\tlog/quaymark.log\n"
      "Name John Smith\n"
      "Node 2:463/68 Secret CL\n"
      "Node 2:5020/1.3 Otherword dh\n"
      "Node 1:1/1 Third -\n"
      "Count 7\n"
      "Size 123456\n"
      "Public\n"
      "PubCount 3\n"
      "PubSize 9999\n"
      "Dir files\n"
      "SDir +secure.lst\n"
      "LDir private\n"
      "Alias nodelist files/nodelist.zip\n"
      "Alias news news*.txt\n"
      "NetMail elsewhere\n"
      "Log other.log\n";
  site.config(config);
  writeFile(site.file("secure.lst"), "secure/a\nsecure/b  the second\n");
  makeDir(site.file("secure/a"));
  makeDir(site.file("secure/b"));
  makeDir(site.file("files"));
  makeDir(site.file("private"));
  makeDir(site.file("log"));
  writeFile(site.file("netmail/1.msg"), kPlaceholder);
  const auto before = snapshot(site.dir());

  RunResult r = tool({"check"}, site.dir());
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const std::string notes =
      "NetMail dir already defined, ignored\n"
      "Log already defined, ignore string \"Log other.log\"\n";
  EXPECT_EQ(withoutUser(r.out),
            textLines("Configuration: " + kDefaultConfigShown +
                      "\n"
                      "note: " +
                      kDefaultConfigShown +
                      ":19: NetMail dir already defined, ignored\n"
                      "note: " +
                      kDefaultConfigShown + ":20: Log already defined, ignore string \"Log other.log\"\n" +
                      settingsBlock({{"Count", "7"},
                                     {"Size", "123456"},
                                     {"PubCount", "3"},
                                     {"PubSize", "9999"},
                                     {"Address", "2:463/1.5"},
                                     {"Public", "on"},
                                     {"Name", "John Smith"},
                                     {"NetMail", "netmail"},
                                     {"Log", "log/quaymark.log (does not exist yet: the first run creates it)"}}) +
                      "Nodes:         3\n"
                      "  2:463/68        password set, attributes CRA Local, FLAGS -\n"
                      "  2:5020/1.3      password set, attributes HLD, FLAGS DIR\n"
                      "  1:1/1           password set, attributes -, FLAGS -\n"
                      "Areas:         4\n"
                      "  Dir   " +
                      area("files") +
                      "\n"
                      "  SDir  " +
                      area("secure/a") +
                      "\n"
                      "  SDir  " +
                      area("secure/b") +
                      "\n"
                      "  LDir  " +
                      area("private") +
                      "\n"
                      "Aliases:       2\n"
                      "  nodelist        files/nodelist.zip\n"
                      "  news            news*.txt\n"));
  for (const char* password : {"Secret", "Otherword", "Third"})
    EXPECT_EQ(r.out.find(password), std::string::npos) << password;
  EXPECT_EQ(snapshot(site.dir()), before);

  // The program prints the same notes for this file, and then runs.
  RunResult program = site.run({"h", "answer.txt", "2:463/68", "secret"});
  EXPECT_EQ(program.exitCode, 0);
  EXPECT_EQ(program.out, textLines(notes));
}

// ---------------------------------------------------------------------------
// check: the warnings, one site change each

struct WarningCase {
  // Also becomes the test's name through the generator at the end of the suite, so it must be
  // unique there and hold only letters, digits and underscores.
  const char* name;
  std::string lines;  // put before the base configuration, so they win
  // Called after the common files are made and before the snapshot, so what it creates counts as
  // part of the untouched site. It is called without a check: an empty function would throw.
  std::function<void(const Site&)> setup;
  // The complete list, in the order of the report and without line ends. An empty list means that
  // no warning at all may appear.
  std::vector<std::string> expected;
};

// Loads without a warning once the fixture's files exist. The lines put before it replace its
// NetMail, but Dir, SDir, LDir and Node lines add to what is here.
const char kBaseConfig[] =
    "Address 2:463/1\n"
    "NetMail netmail\n"
    "Log quaymark.log\n"
    "Node 2:463/68 Secret CP\n"
    "Dir files\n"
    "LDir private\n";

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// WarningCase. Without it a failing case is printed as raw bytes.
void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.name; }

// Fills the setup field for cases that need only configuration lines.
void nothing(const Site&) {}

// An area value of 58 characters is stored with its separator as 59, and
// 59 + 12 = 71 fits the subject; one of 59 characters does not.
const std::string kFits = "d/" + std::string(56, 'd');
// 2 + 57 = 59 characters, stored as 60 with the separator. 60 + 12 = 72, one more than the 71 that
// fit, and these are the two numbers that the AreaPathTooLong warning quotes.
const std::string kTooLong = "d/" + std::string(57, 'd');

class CheckWarnings : public ::testing::TestWithParam<WarningCase> {};

TEST_P(CheckWarnings, WarnAndStillLoad) {
  const WarningCase& c = GetParam();
  Site site;
  site.config(c.lines + kBaseConfig);
  makeDir(site.file("files"));
  makeDir(site.file("private"));
  writeFile(site.file("netmail/1.msg"), kPlaceholder);
  writeFile(site.file("quaymark.log"), "an older run\n");
  c.setup(site);
  const auto before = snapshot(site.dir());
  RunResult r = tool({"check"}, site.dir());
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find(textLines("  Log             quaymark.log (exists)\n")), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(textLines("  Public          off (default)\n")), std::string::npos) << r.out;
  EXPECT_EQ(warnings(r.out), c.expected) << r.out;
  EXPECT_EQ(snapshot(site.dir()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckWarnings,
    ::testing::Values(
        WarningCase{"None", "", nothing, {}},
        WarningCase{"NetmailMissing",
                    "NetMail nowhere\n",
                    nothing,
                    {"warning: NetMail directory nowhere does not exist: no message can be created"}},
        WarningCase{"NetmailIsAFile",
                    "NetMail quaymark.log\n",
                    nothing,
                    {"warning: NetMail directory quaymark.log is not a directory: no message can be created"}},
        WarningCase{"NetmailEmpty",
                    "NetMail empty\n",
                    [](const Site& s) { makeDir(s.file("empty")); },
                    {"warning: NetMail directory empty holds no message: the first one created will be 1.msg, "
                     "which a tosser that keeps its highwater mark in 1.msg never sends; keep a placeholder "
                     "1.msg there"}},
        WarningCase{
            "DirMissing", "Dir nothing\n", nothing, {"warning: Dir " + area("nothing") + " does not exist"}},
        WarningCase{"DirIsAFile",
                    "Dir quaymark.log\n",
                    nothing,
                    {"warning: Dir " + area("quaymark.log") + " is not a directory"}},
        // A path through a file names nothing.
        WarningCase{"DirBelowAFile",
                    "Dir quaymark.log/sub\n",
                    nothing,
                    {"warning: Dir " + area("quaymark.log/sub") + " does not exist"}},
        // Found as the program finds it, in another case.
        WarningCase{"DirInAnotherCase", "Dir FILES\nLDir Private\n", nothing, {}},
        WarningCase{"ListedSDirMissing",
                    "SDir +more.lst\n",
                    [](const Site& s) { writeFile(s.file("more.lst"), "files\ngone\n"); },
                    {"warning: SDir " + area("gone") + " does not exist"}},
        WarningCase{"LDirMissing",
                    "LDir privat\n",
                    nothing,
                    {"warning: LDir " + area("privat") + " does not exist: it locks nothing, check its spelling"}},
        WarningCase{"AreaPathFits", "Dir " + kFits + "\n", [](const Site& s) { makeDir(s.file(kFits)); }, {}},
        WarningCase{"AreaPathTooLong",
                    "SDir " + kTooLong + "\n",
                    [](const Site& s) { makeDir(s.file(kTooLong)); },
                    {"warning: SDir " + area(kTooLong) +
                     " is 60 characters long: with an 8.3 file name (12 characters) an attach subject would "
                     "need 72, more than its 71"}},
        // A writer's young temporary and other hidden names are no warning.
        WarningCase{"StaleTemporaries",
                    "",
                    [](const Site& s) {
                      const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(2);
                      for (const char* name :
                           {"netmail/.4711-1-000000001", "netmail/.4711-2-000000002", "netmail/.lock"}) {
                        writeFile(s.file(name), "x");
                        std::filesystem::last_write_time(s.file(name), old);
                      }
                      writeFile(s.file("netmail/.4712-1-000000003"), "a writer at work");
                    },
                    {"warning: NetMail directory netmail holds 2 temporary files of killed runs, such as "
                     ".4711-1-000000001: the next send that creates a message removes them"}},
        // The MSGID state that every send reads and rewrites: one that holds
        // no valid slot, or is no file, makes no message; one whose first
        // write was cut short is taken as fresh.
        WarningCase{"MsgidStateDamaged",
                    "",
                    [](const Site& s) { writeFile(s.file("netmail/.msgid"), std::string(512, 'x')); },
                    {"warning: NetMail directory netmail: .msgid, the MSGID state, is damaged: no message can be "
                     "created; removing it starts the serials afresh from the clock, which gives up the guarantee "
                     "for those given before"}},
        WarningCase{"MsgidStateIsADirectory",
                    "",
                    [](const Site& s) { makeDir(s.file("netmail/.msgid")); },
                    {"warning: NetMail directory netmail: .msgid is not a file: no message can be created"}},
        WarningCase{"MsgidStateCutShortOnItsFirstWrite",
                    "",
                    [](const Site& s) { writeFile(s.file("netmail/.msgid"), std::string(100, 'x')); },
                    {}},
        WarningCase{"NodeTwice",
                    "Node 2:463/68 Another P\nNode 2:463/68.1 Point -\n",
                    nothing,
                    {"warning: Node 2:463/68 is given again: only its first Node line is ever used"}},
        // binkd's order: the hosts "-" became the password, the password the
        // flag word; neither word is shown.
        WarningCase{
            "NodeInBinkdOrder",
            "; from binkd.cfg\nNode 2:463/69 -  Secret\n",
            nothing,
            {"warning: " + kDefaultConfigShown +
                 ":2: Node 2:463/69 has the password \"-\": a caller that "
                 "gives \"-\" is admitted as this node; the order is Node ADDRESS PASSWORD FLAGS, not binkd's "
                 "(address, hosts, password)",
             "warning: " + kDefaultConfigShown +
                 ":2: Node 2:463/69: its flag word holds letters that are "
                 "not flags (only P, C, K, L, H and D are), as a password would; its letters give attributes "
                 "CRA, FLAGS -"}},
        WarningCase{"FlagWordsOfFlagsOnly",
                    "Node 2:463/69 Word cPkLhD\nNode 2:463/70 Word -\nNode 2:463/71 W 1+\n",
                    nothing,
                    {}},
        WarningCase{
            "AddressWithoutNodeNumber",
            "Address 2:463\nNode 2:463/69 Word -\nNode 2:5020 Word -\n",
            nothing,
            {"warning: " + kDefaultConfigShown + ":1: Address 2:463 has no node number: it is read as 2:463/0",
             "warning: " + kDefaultConfigShown +
                 ":3: Node 2:5020 has no node number: it is read as "
                 "2:5020/0"}},
        WarningCase{"ListFileMissing",
                    "SDir +gone.lst\nDir +files\n",
                    nothing,
                    {"warning: " + kDefaultConfigShown + ":1: SDir +gone.lst does not exist: it adds no area",
                     "warning: " + kDefaultConfigShown + ":2: Dir +files is not a file: it adds no area"}}),
    [](const ::testing::TestParamInfo<WarningCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// check: configurations that do not load give the program's own message

struct BrokenCase {
  const char* name;
  const char* config;
  int line;            // the faulty line, 0 for the file as a whole
  const char* logged;  // what the program writes to its log instead, or null
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class CheckBroken : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(CheckBroken, SameMessageAsTheProgram) {
  const BrokenCase& c = GetParam();
  Site site;
  site.config(c.config);
  makeDir(site.file("files"));
  const auto before = snapshot(site.dir());
  RunResult r = tool({"check"}, site.dir());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(snapshot(site.dir()), before);

  RunResult program = site.run({"h", "answer.txt", "2:463/68", "Secret"});
  EXPECT_EQ(program.exitCode, 1);
  const std::string place = kDefaultConfigShown + (c.line ? ":" + std::to_string(c.line) : "");
  if (!c.logged) {
    // The program's own text, with its place and the reason of its error.
    const std::string lineEnd = textLines("\n");
    ASSERT_GE(program.out.size(), lineEnd.size());
    ASSERT_EQ(program.out.find(lineEnd), program.out.size() - lineEnd.size()) << program.out;
    const std::string text = program.out.substr(0, program.out.size() - lineEnd.size());
    // Missing settings, if any, follow.
    const std::vector<std::string> errors = linesStarting(r.out, "error: ");
    ASSERT_FALSE(errors.empty()) << r.out;
    EXPECT_EQ(errors[0], "error: " + place + ": " + withReason(text));
    EXPECT_EQ(
        linesStarting(r.out, kDefaultConfigShown + ": "),
        std::vector<std::string>{kDefaultConfigShown + ": 1 faulty line: the program stops at the first (line " +
                                 std::to_string(c.line) + ") and serves no request"});
  } else {
    // The program writes these to its log after its header line.
    std::string logged = c.logged;
    logged.pop_back();
    EXPECT_EQ(linesStarting(r.out, "error: "),
              std::vector<std::string>{"error: " + place + ": the program logs \"" + logged +
                                       "\" and serves no request"});
    const std::string log = readFile(site.file("quaymark.log"));
    const std::string tail = textLines(c.logged);
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckBroken,
    ::testing::Values(
        BrokenCase{"UnknownKeyword", "Address 2:463/1\nCount=10\nNetMail netmail\n", 2, nullptr},
        BrokenCase{"NodeWildcard", "Node 2:463/* pw -\n", 1, nullptr},
        BrokenCase{"NodeWithoutFlagWord", "; first\n\nNode 2:463/68 Secret\n", 3, nullptr},
        BrokenCase{"NodeLongPassword", "Node 2:463/68 0123456789012345678901234567890123456789 -\n", 1, nullptr},
        BrokenCase{"CountNotANumber", "Count abc\n", 1, nullptr},
        BrokenCase{"PubSizeNotANumber", "PubSize lots\n", 1, nullptr},
        BrokenCase{"AddressWildcard", "Address 2:463/68.*\n", 1, nullptr},
        BrokenCase{"AliasWithoutTarget", "Alias lonely\n", 1, nullptr},
        BrokenCase{"LogDirectoryMissing", "Address 2:463/1\nLog nodir/quaymark.log\nNetMail netmail\n", 2,
                   nullptr},
        BrokenCase{"LogIsADirectory", "Address 2:463/1\nLog files\nNetMail netmail\n", 2, nullptr},
        BrokenCase{"SrifDeliveryUnknown", "SrifDelivery Later\n", 1, nullptr},
        BrokenCase{"AttachToWithoutOutbound", "NetMail netmail\nAttachTo Outbound\nAddress 2:463/1\n", 2, nullptr},
        BrokenCase{"NoNetmail", "Address 2:463/1\nLog quaymark.log\n", 0, "! Not defined NETMAIL\n"},
        BrokenCase{"NoAddress", "NetMail netmail\nLog quaymark.log\n", 0, "! Not defined ADDRESS\n"},
        BrokenCase{"NeitherNetmailNorAddress", "Log quaymark.log\n", 0, "! Not defined NETMAIL\n"}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

TEST(CheckBrokenFile, MissingConfiguration) {
  ScopedTempDir dir;
  RunResult r = tool({"check"}, dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(withoutUser(r.out), textLines("Configuration: quaymark.CFG\n"
                                          "error: quaymark.CFG: Can not open config quaymark.CFG (Err 2: No such "
                                          "file or directory)\n"));
  r = tool({"check", "sites/none.cfg"}, dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(withoutUser(r.out), textLines("Configuration: sites/none.cfg\n"
                                          "error: sites/none.cfg: Can not open config sites/none.cfg (Err 2: No "
                                          "such file or directory)\n"));
  EXPECT_TRUE(testing_support::listDir(dir.path()).empty());
}

// Every faulty line with its number, read on to the end; the program
// stops at the first. A line longer than the reader's 254 characters is
// still one line.
TEST(CheckBrokenFile, EveryFaultyLine) {
  Site site;
  site.config(
      "Address 2:463/1\n"
      "NetMail netmail\n"
      "Count=10\n"
      "Log nodir/quaymark.log\n"
      "; " +
      std::string(300, 'x') +
      "\n"
      "Size lots\n"
      "NetMail again\n"
      "Log quaymark.log\n"
      "Node 2:463/68 Secret\n"
      "Node 2:463/69 Secret -\n"
      "Alias lonely\n");
  RunResult r = tool({"check"}, site.dir());
  EXPECT_EQ(r.exitCode, 1);
  const std::string cfg = kDefaultConfigShown;
  EXPECT_EQ(
      linesStarting(r.out, "error: "),
      (std::vector<std::string>{
          "error: " + cfg + ":3: Invalid string \"Count=10\"",
          "error: " + cfg + ":4: Can not open log-file nodir/quaymark.log (Err 2: No such file or directory)",
          // The program reads the rest of an overlong line as a line of its own.
          "error: " + cfg + ":5: Invalid string \"" + std::string(48, 'x') + "\"",
          "error: " + cfg + ":6: Invalid SIZE lots",
          "error: " + cfg + ":9: Invalid string for Node 2:463/68",
          "error: " + cfg + ":11: Invalid alias lonely",
      }));
  // A second Log line after a first that failed is still a second one.
  EXPECT_EQ(
      linesStarting(r.out, "note: " + cfg),
      (std::vector<std::string>{"note: " + cfg + ":7: NetMail dir already defined, ignored",
                                "note: " + cfg + ":8: Log already defined, ignore string \"Log quaymark.log\""}));
  EXPECT_EQ(
      linesStarting(r.out, cfg + ": "),
      std::vector<std::string>{cfg + ": 6 faulty lines: the program stops at the first (line 3) and serves no "
                                     "request"});
  // What the good lines gave is reported; the faulty ones changed nothing.
  EXPECT_NE(r.out.find(textLines("  Size            500000 (default)\n")), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(textLines("  2:463/69        password set")), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("2:463/68 "), std::string::npos) << r.out;
  EXPECT_FALSE(testing_support::fileExists(site.file("quaymark.log")));

  RunResult program = site.run({"h", "answer.txt", "2:463/69", "Secret"});
  EXPECT_EQ(program.exitCode, 1);
  EXPECT_EQ(program.out, textLines("Invalid string \"Count=10\"\n"));
}

// ---------------------------------------------------------------------------
// As an unprivileged user: what root could always do, nobody may not.

class AsNobody : public ::testing::Test {
 protected:
  // Prepares a site that an unprivileged child can enter, with its own copy of the tool. Where
  // that cannot be arranged the returned reason is not empty, and the skip ends SetUp and keeps
  // the test body from running.
  void SetUp() override {
    const std::string why = testing_support::openSiteToNobody(site);
    if (!why.empty()) GTEST_SKIP() << why;
    std::error_code ec;
    // The child must be able to reach and execute the binary, and the build directory may be
    // closed to other users; the site has been opened.
    fs::copy_file(kTool, site.file("quaymark-tool"), ec);
    ASSERT_FALSE(ec) << ec.message();
    // Readable and executable for all, writable for the owner only. Set explicitly, so it does not
    // depend on the mode that the copy came with.
    ASSERT_EQ(chmod(site.file("quaymark-tool").c_str(), 0755), 0);
    // A place where the child can write: the tests put logs, answer files or the NetMail directory
    // here when those are not what should fail.
    makeDir(site.file("out"));
    testing_support::giveToNobody(site.file("out"));
    // Both ids are changed, so that neither the owner's nor the group's rights of the test process
    // let the child in.
    nobody.uid = kNobody;
    nobody.gid = kNobody;
  }
  // Counterpart of tool() for this fixture: same result type, but it starts the copy inside the
  // site, under nobody's ids.
  RunResult runTool(const std::vector<std::string>& args) {
    return runProcessWith(site.file("quaymark-tool"), "quaymark-tool", args, site.dir(), nobody);
  }
  Site site;
  ChildSetup nobody;
};

TEST_F(AsNobody, UnwritableNetmailAndUnreadableArea) {
  site.config("Address 2:463/1\nNetMail netmail\nLog out/quaymark.log\nDir closed\nDir files\n");
  makeDir(site.file("closed"));
  makeDir(site.file("files"));
  ASSERT_EQ(chmod(site.file("closed").c_str(), 0700), 0);
  ASSERT_EQ(chmod(site.file("netmail").c_str(), 0755), 0);
  writeFile(site.file("netmail/1.msg"), kPlaceholder);
  const auto before = snapshot(site.dir());
  RunResult r = runTool({"check"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  // The site is root's: nobody checks with its own rights.
  EXPECT_EQ(linesStarting(r.out, "Checked as:"),
            std::vector<std::string>{"Checked as:    nobody (who runs this)"});
  EXPECT_EQ(warnings(r.out), (std::vector<std::string>{
                                 "warning: NetMail directory netmail cannot be written by nobody (Err 13: "
                                 "Permission denied; netmail/ is 0755 root:root): no message can be created",
                                 "warning: Dir closed/ cannot be read by nobody (Err 13: Permission denied; "
                                 "closed/ is 0700 root:root)",
                             }));
  EXPECT_EQ(snapshot(site.dir()), before);
}

TEST_F(AsNobody, UnwritableOutbound) {
  site.config("Address 2:463/1\nNetMail out\nOutbound outb\nAttachTo Outbound\n");
  writeFile(site.file("out/1.msg"), kPlaceholder);
  makeDir(site.file("outb"));
  ASSERT_EQ(chmod(site.file("outb").c_str(), 0755), 0);  // root's: nobody may not write there
  const auto before = snapshot(site.dir());
  RunResult r = runTool({"check"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(warnings(r.out),
            std::vector<std::string>{"warning: Outbound directory outb cannot be written by nobody "
                                     "(Err 13: Permission denied; outb/ is 0755 root:root): "
                                     "no flow file can be made or changed"});
  EXPECT_EQ(snapshot(site.dir()), before);
}

TEST_F(AsNobody, LogThatCannotBeOpenedIsFatalAsForTheProgram) {
  site.config("Address 2:463/1\nNetMail netmail\nLog quaymark.log\n");
  writeFile(site.file("quaymark.log"), "root's log\n");
  RunResult r = runTool({"check"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(
      linesStarting(r.out, "error: "),
      std::vector<std::string>{"error: quaymark.cfg:3: Can not open log-file quaymark.log (Err 13: Permission "
                               "denied; quaymark.log is 0644 root:root)"});
  EXPECT_NE(r.out.find("  Log             quaymark.log (cannot be opened)\n"), std::string::npos) << r.out;
  RunResult program = testing_support::runSite(site, {"h", "out/a.txt", "2:463/68", "x"}, nobody);
  EXPECT_EQ(program.exitCode, 1);
  EXPECT_EQ(program.out, "Can not open log-file quaymark.log (Err 13)\n");
  // A missing log in a directory that nobody may not write is fatal too.
  site.config("Address 2:463/1\nNetMail netmail\nLog new.log\n");
  r = runTool({"check"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(linesStarting(r.out, "error: "),
            std::vector<std::string>{"error: quaymark.cfg:3: Can not open log-file new.log (Err 13: Permission "
                                     "denied; . is 0755 root:root)"});
  program = testing_support::runSite(site, {"h", "out/a.txt", "2:463/68", "x"}, nobody);
  EXPECT_EQ(program.out, "Can not open log-file new.log (Err 13)\n");
}

TEST_F(AsNobody, UnreadableMessageGetsItsLine) {
  HeaderBytes h;
  writeFile(site.file("netmail/1.msg"), h.bytes() + bytes("\x01INTL 2:463/68 2:463/10\r\0"));
  writeFile(site.file("netmail/2.msg"), h.bytes() + bytes("\0"));
  ASSERT_EQ(chmod(site.file("netmail/2.msg").c_str(), 0600), 0);
  RunResult r = runTool({"list", "netmail"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            kListHeadings +
                "1    2:463/10       -> 2:463/68       -                 -        (1.msg: a tosser that keeps its "
                "highwater mark there never sends it)\n"
                "2    (cannot be read: Err 13)\n");
  r = runTool({"show", "netmail/2.msg"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "quaymark-tool: netmail/2.msg: cannot be read (Err 13)\n");
}

// ---------------------------------------------------------------------------
// check with the rights of the site's user: by default the owner of the
// configuration's directory, or the user given with --as. Root checks in a
// child that has dropped to that user, so modes count as they do for the
// mailer.

class CheckAsTheSiteUser : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = testing_support::openSiteToNobody(site);
    if (!why.empty()) GTEST_SKIP() << why;
    site.config("Address 2:463/1\nNetMail netmail\nLog log/quaymark.log\nDir files\nOutbound outb\n");
    writeFile(site.file("netmail/1.msg"), kPlaceholder);
    writeFile(site.file("log/quaymark.log"), "an older run\n");
    writeFile(site.file("files/open.txt"), "for everyone\n");
    makeDir(site.file("outb"));
    // The site is nobody's, as init --user makes it.
    for (const auto& e : fs::recursive_directory_iterator(site.dir()))
      testing_support::giveToNobody(e.path().string());
    testing_support::giveToNobody(site.dir());
  }
  Site site;
};

TEST_F(CheckAsTheSiteUser, TheOwnerOfTheSiteByDefault) {
  const auto before = snapshot(site.dir());
  RunResult r = tool({"check"}, site.dir());
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(
      linesStarting(r.out, "Checked as:"),
      std::vector<std::string>{"Checked as:    nobody (the owner of " + fs::canonical(site.dir()).string() + ")"});
  EXPECT_EQ(warnings(r.out), std::vector<std::string>{});
  EXPECT_EQ(linesStarting(r.out, "note: "), std::vector<std::string>{});

  // A configuration of root's that only root may read: the program, run as
  // nobody, could not open it.
  testing_support::giveToRoot(site.file("quaymark.cfg"));
  ASSERT_EQ(chmod(site.file("quaymark.cfg").c_str(), 0640), 0);
  r = tool({"check", "quaymark.cfg"}, site.dir());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(withoutUser(r.out),
            "Configuration: quaymark.cfg\n"
            "error: quaymark.cfg: Can not open config quaymark.cfg (Err 13: Permission denied; "
            "quaymark.cfg is 0640 root:root)\n");
  ChildSetup nobody;
  nobody.uid = nobody.gid = kNobody;
  RunResult program = testing_support::runSite(site, {"h", "answer.txt", "2:463/68", "x"}, nobody);
  EXPECT_EQ(program.exitCode, 1);
  EXPECT_EQ(program.out.rfind("Can not open config ", 0), 0u) << program.out;
  // Its group is nobody's own: the group's read right lets it in.
  testing_support::giveToRootInNobodysGroup(site.file("quaymark.cfg"));
  r = tool({"check", "quaymark.cfg"}, site.dir());
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // Root's rights on request.
  testing_support::giveToRoot(site.file("quaymark.cfg"));
  r = tool({"check", "--as", "root", "quaymark.cfg"}, site.dir());
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(linesStarting(r.out, "Checked as:"), std::vector<std::string>{"Checked as:    root (--as)"});
  EXPECT_EQ(snapshot(site.dir()), before);
}

// What runs as root leave behind in a site: a log, a message, a flow file
// and an area file that the site's user may not use.
TEST_F(CheckAsTheSiteUser, FilesThatARunAsRootLeftBehind) {
  writeFile(site.file("netmail/2.msg"), kPlaceholder);
  writeFile(site.file("netmail/3.msg"), kPlaceholder);
  writeFile(site.file("outb/01cf0044.flo"), "files/open.txt\n");
  writeFile(site.file("files/secret.txt"), "root's\n");
  for (const char* name : {"log/quaymark.log", "netmail/2.msg", "netmail/3.msg", "outb/01cf0044.flo"})
    testing_support::giveToRoot(site.file(name));
  testing_support::giveToRoot(site.file("files/secret.txt"));
  ASSERT_EQ(chmod(site.file("files/secret.txt").c_str(), 0600), 0);
  const auto before = snapshot(site.dir());

  RunResult r = tool({"check", "--as=nobody"}, site.dir());
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_EQ(linesStarting(r.out, "error: "),
            std::vector<std::string>{"error: quaymark.cfg:3: Can not open log-file log/quaymark.log (Err 13: "
                                     "Permission denied; log/quaymark.log is 0644 root:root)"});
  EXPECT_EQ(
      warnings(r.out),
      (std::vector<std::string>{
          "warning: NetMail directory netmail: 2 files cannot be written by nobody, such as 2.msg (Err 13: "
          "Permission denied; netmail/2.msg is 0644 root:root): cancel cannot detach files from such a message",
          "warning: Outbound directory outb: 01cf0044.flo cannot be written by nobody (Err 13: Permission "
          "denied; outb/01cf0044.flo is 0644 root:root): what waits there cannot be changed",
          "warning: Dir files/: secret.txt cannot be read by nobody (Err 13: Permission denied; "
          "files/secret.txt is 0600 root:root): a request for such a file cannot be served",
      }));
  // Root itself may use them all.
  r = tool({"check", "--as", "root"}, site.dir());
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(warnings(r.out), std::vector<std::string>{});
  EXPECT_EQ(snapshot(site.dir()), before);
}

// The MSGID state as the site's user finds it: made by a run of its own,
// it passes; left by a run as root, or damaged, check says so, and a send
// as that user makes no message, as check says.
TEST_F(CheckAsTheSiteUser, AMsgidStateTheSiteUserCannotUse) {
  site.config("Address 2:463/1\nNetMail netmail\nLog log/quaymark.log\nDir files\nNode 2:463/68 Secret -\n");
  ChildSetup nobody;
  nobody.uid = nobody.gid = kNobody;
  const auto send = [&] {
    writeFile(site.file("log/answer.txt"), "");
    testing_support::giveToNobody(site.file("log/answer.txt"));
    testing_support::runSite(site, {"s", "log/answer.txt", "2:463/68", "secret", "open.txt"}, nobody);
    return readFile(site.file("log/answer.txt"));
  };
  const std::string state = site.file("netmail/.msgid");
  ASSERT_EQ(send().rfind("Send file ", 0), 0u);
  ASSERT_TRUE(testing_support::fileExists(state));
  RunResult r = tool({"check"}, site.dir());
  EXPECT_EQ(warnings(r.out), std::vector<std::string>{}) << r.out;

  struct Case {
    const char* what;
    std::function<void()> make;
    std::string warning;
  };
  const Case cases[] = {
      {"root's, for reading only",
       [&] {
         testing_support::giveToRoot(state);
         ASSERT_EQ(chmod(state.c_str(), 0644), 0);
       },
       "warning: NetMail directory netmail: .msgid cannot be written by nobody (Err 13: Permission denied; "
       "netmail/.msgid is 0644 root:root): no message can be created"},
      {"root's alone", [&] { ASSERT_EQ(chmod(state.c_str(), 0600), 0); },
       "warning: NetMail directory netmail: .msgid cannot be read by nobody (Err 13: Permission denied; "
       "netmail/.msgid is 0600 root:root): no message can be created"},
      {"damaged",
       [&] {
         writeFile(state, std::string(512, '\x5a'));
         testing_support::giveToNobody(state);
       },
       "warning: NetMail directory netmail: .msgid, the MSGID state, is damaged: no message can be created; "
       "removing it starts the serials afresh from the clock, which gives up the guarantee for those given "
       "before"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    r = tool({"check"}, site.dir());
    EXPECT_EQ(warnings(r.out), std::vector<std::string>{c.warning}) << r.out;
    EXPECT_EQ(send(), "Internal error - contact SysOp, please\n");
  }
}

TEST(CheckAs, UsersThatCannotBeHad) {
  Site site;
  site.config("Address 2:463/1\nNetMail netmail\n");
  RunResult r = tool({"check", "--as", "no-such-user-q"}, site.dir());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, textLines(kWindowsHost ? "quaymark-tool: check --as: this host has no users to check as\n"
                                          : "quaymark-tool: check --as: no user no-such-user-q\n"));
  // Only root can take another user's rights.
  if (!testing_support::openSiteToNobody(site).empty()) return;
  ChildSetup nobody;
  nobody.uid = nobody.gid = kNobody;
  std::error_code ec;
  fs::copy_file(kTool, site.file("quaymark-tool"), ec);
  ASSERT_FALSE(ec) << ec.message();
  ASSERT_EQ(chmod(site.file("quaymark-tool").c_str(), 0755), 0);
  r = runProcessWith(site.file("quaymark-tool"), "quaymark-tool", {"check", "--as", "root"}, site.dir(), nobody);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "quaymark-tool: check --as root: only root can take another user's rights\n");
}

// ---------------------------------------------------------------------------
// list

// Messages that the program itself created: from a point, to a node and to
// one of its points, with the node's attributes.
TEST(List, MessagesThatTheProgramCreated) {
  Site site;
  site.config(
      "Address 2:463/1.5\nNetMail netmail\nLog quaymark.log\n"
      "Node 2:463/68 Secret CP\nNode 2:463/68.2 Pointword HD\nDir files\n");
  writeFile(site.file("files/a.txt"), "a");
  writeFile(site.file("files/b.txt"), "bb");
  writeFile(site.file("netmail/1.msg"), kPlaceholder);
  ASSERT_EQ(site.run({"s", "answer.txt", "2:463/68", "Secret", "*.txt"}).exitCode, 0);
  ASSERT_EQ(site.run({"s", "answer.txt", "2:463/68.2", "Pointword", "b.txt"}).exitCode, 0);
  ASSERT_EQ(site.messages(), (std::vector<std::string>{"1.msg", "2.msg", "3.msg", "4.msg"}));
  const auto before = snapshot(site.dir());

  // Headings above the first line; the placeholder says what it is; the
  // subjects are the attached files' paths as the program wrote them.
  const std::string headings = textLines(kListHeadings);
  const std::string placeholder = textLines(
      "1    0/0            -> 0/0            -                 -      (placeholder: holds the tosser's "
      "highwater mark, never sent)\n");
  const std::string one =
      textLines("2    2:463/1.5      -> 2:463/68       PVT CRA FIL       -      " + sepPath("files/a.txt") + "\n");
  const std::string two =
      textLines("3    2:463/1.5      -> 2:463/68       PVT CRA FIL       -      " + sepPath("files/b.txt") + "\n");
  const std::string three =
      textLines("4    2:463/1.5      -> 2:463/68.2     FIL HLD           DIR    " + sepPath("files/b.txt") + "\n");
  struct Filter {
    std::vector<std::string> args;
    std::string out;
  };
  for (const Filter& f : std::vector<Filter>{
           {{"list", "netmail"}, headings + placeholder + one + two + three},
           {{"list", "--to", "2:463/68", "netmail"}, headings + one + two + three},
           {{"list", "netmail", "--to=2:463/68.2"}, headings + three},
           {{"list", "--to", "2:463/68.0", "netmail"}, headings + one + two},
           // The placeholder has no zone: its net and node match.
           {{"list", "--to", "2:*", "netmail"}, headings + placeholder + one + two + three},
           {{"list", "--to", "1:463/68", "netmail"}, textLines("(no messages)\n")},
       }) {
    RunResult r = tool(f.args, site.dir());
    EXPECT_EQ(r.exitCode, 0) << f.args[1] << r.err;
    EXPECT_EQ(r.out, f.out) << f.args[1] << " " << f.args.back();
  }
  // The current directory when none is named.
  RunResult here = tool({"list"}, site.file("netmail"));
  EXPECT_EQ(here.out, headings + placeholder + one + two + three);
  EXPECT_EQ(snapshot(site.dir()), before);
}

// Messages made by hand as other programs leave them: zones and points
// from INTL, FMPT and TOPT anywhere in the text, attributes from the FLAGS
// line, no INTL at all, a file too short for a header; in number order.
TEST(List, HandMadeMessages) {
  ScopedTempDir dir;
  HeaderBytes intl;
  intl.origNet = 5020;
  intl.origNode = 1;
  intl.destNet = 463;
  intl.destNode = 68;
  intl.attribute = 0x0110;  // FIL, Local
  intl.subject = "C:\\FILES\\NODES.ZIP\x1b[2J";
  writeFile(dir.file("10.msg"), intl.bytes() + bytes("Hello\r\x01"
                                                     "FMPT 3\r\x01INTL 1:463/68 7:5020/1\r"
                                                     "\x01TOPT 12\r\x01"
                                                     "FLAGS KFS HLD DIR\r\0"));
  HeaderBytes bare;
  bare.attribute = 0x8001;
  writeFile(dir.file("2.MSG"), bare.bytes() + bytes("no kludges\r\0"));
  writeFile(dir.file("9.msg"), std::string(100, 'x'));
  writeFile(dir.file("notes.txt"), "not a message");

  RunResult r = tool({"list", dir.path()}, "");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, textLines(kListHeadings + "2    463/10         -> 463/68         PVT 0x8000        -      \n"
                                             "9    (too short: 100 bytes, less than the 190-byte header)\n"
                                             "10   7:5020/1.3     -> 1:463/68.12    FIL Local HLD     DIR KFS "
                                             "C:\\FILES\\NODES.ZIP^[[2J\n"));
  // A message without a zone is matched by its net and node.
  r = tool({"list", "--to", "2:463/68", dir.path()}, "");
  EXPECT_EQ(r.out, textLines(kListHeadings + "2    463/10         -> 463/68         PVT 0x8000        -      \n"
                                             "9    (too short: 100 bytes, less than the 190-byte header)\n"));
  r = tool({"list", "--to", "1:463/68.12", dir.path()}, "");
  EXPECT_EQ(r.out, textLines(kListHeadings + "9    (too short: 100 bytes, less than the 190-byte header)\n"
                                             "10   7:5020/1.3     -> 1:463/68.12    FIL Local HLD     DIR KFS "
                                             "C:\\FILES\\NODES.ZIP^[[2J\n"));
}

TEST(List, DirectoryThatCannotBeListed) {
  ScopedTempDir dir;
  writeFile(dir.file("file"), "x");
  RunResult r = tool({"list", "missing"}, dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, textLines("quaymark-tool: missing: no such directory\n"));
  r = tool({"list", "file"}, dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, textLines("quaymark-tool: file: not a directory\n"));
  makeDir(dir.file("empty"));
  r = tool({"list", "empty"}, dir.path());
  // An existing directory without messages is a valid answer with exit code 0, unlike the two
  // errors above.
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, textLines("(no messages)\n"));
}

// ---------------------------------------------------------------------------
// show

TEST(Show, EveryFieldKludgeAndBodyLine) {
  ScopedTempDir dir;
  HeaderBytes h;
  h.timesRead = 3;
  h.cost = 16;
  h.reserved = "\xAB";
  h.replyTo = 7;
  h.nextReply = 9;
  h.attribute = 0x0111;  // PVT, FIL, Local
  writeFile(dir.file("5.msg"),
            h.bytes() + bytes("\x01INTL 2:463/68 2:463/10\r\x01"
                              "FMPT 4\r\x01MSGID: 2:463/10.4 0badf00d\r"
                              "\x01REPLY: 2:463/68 12345678\r\x01"
                              "FLAGS DIR CRA\r\x01PID: Other 2.0\r"
                              "First line\r\nSecond\x07line\r\r\x01Via 2:463/10\rlast without end\0trailing"));
  RunResult r = tool({"show", "5.msg"}, dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, textLines("Message:     5.msg\n"
                             "From:        Sysop\n"
                             "To:          Caller\n"
                             "Subject:     \n"
                             "Date:        05 Mar 95  14:07:09\n"
                             "Origin:      2:463/10.4  (header net/node 463/10)\n"
                             "Destination: 2:463/68  (header net/node 463/68)\n"
                             "Times read:  3\n"
                             "Cost:        16\n"
                             "Reply to:    7\n"
                             "Next reply:  9\n"
                             "Attributes:  0x0111  PVT FIL Local\n"
                             "             with the FLAGS line: 0x0113  PVT CRA FIL Local\n"
                             "FLAGS:       0x0001  DIR\n"
                             "Reserved:    AB 00 00 00 00 00 00 00\n"
                             "Kludge lines:\n"
                             "  ^AINTL 2:463/68 2:463/10\n"
                             "  ^AFMPT 4\n"
                             "  ^AMSGID: 2:463/10.4 0badf00d\n"
                             "  ^AREPLY: 2:463/68 12345678\n"
                             "  ^AFLAGS DIR CRA\n"
                             "  ^APID: Other 2.0\n"
                             "  ^AVia 2:463/10\n"
                             "Body:\n"
                             "  First line\n"
                             "  Second^Gline\n"
                             "  \n"
                             "  last without end\n"
                             "(8 more bytes after the text's end)\n"));
}

TEST(Show, MessageWithoutIntlOrText) {
  ScopedTempDir dir;
  writeFile(dir.file("1.msg"), HeaderBytes{}.bytes());
  RunResult r = tool({"show", dir.file("1.msg")}, "");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(
      r.out.find(textLines("Origin:      463/10  (header net/node 463/10)  (no INTL line: zone not given)\n")),
      std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(textLines("Kludge lines:\n  (none)\nBody:\n  (empty)\n(no NUL ends the message)\n")),
            std::string::npos)
      << r.out;
}

TEST(Show, ShortOrMissingFile) {
  ScopedTempDir dir;
  // One byte short of a header, the largest size that must still be refused.
  writeFile(dir.file("1.msg"), std::string(189, '\0'));
  RunResult r = tool({"show", "1.msg"}, dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            textLines("quaymark-tool: 1.msg: not a stored message: 189 bytes, less than the 190-byte header\n"));
  // Err 2 is ENOENT: a missing file gets the same wording as an unreadable one, and only the
  // number tells them apart.
  r = tool({"show", "2.msg"}, dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, textLines("quaymark-tool: 2.msg: cannot be read (Err 2)\n"));
}

// ---------------------------------------------------------------------------
// The command line

TEST(CommandLine, UsageErrors) {
  ScopedTempDir dir;
  for (const auto& args : std::vector<std::vector<std::string>>{
           {},
           {"frob"},
           {"check", "a.cfg", "b.cfg"},
           {"check", "--verbose"},
           {"check", "--as"},
           {"list", "--to"},
           {"list", "--to", "463/68"},
           {"list", "--to="},
           {"list", "--all"},
           {"list", "a", "b"},
           {"show"},
           {"show", "1.msg", "2.msg"},
       }) {
    RunResult r = tool(args, dir.path());
    const std::string shown = args.empty() ? "(none)" : args[0] + " ...";
    EXPECT_EQ(r.exitCode, 2) << shown;
    EXPECT_EQ(r.out, "") << shown;
    EXPECT_NE(r.err.find(kUsageStart), std::string::npos) << shown << ": " << r.err;
  }
  RunResult help = tool({"--help"}, dir.path());
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind(kUsageStart, 0), 0u);
  EXPECT_TRUE(testing_support::listDir(dir.path()).empty());
}

}  // namespace

// INTL, FMPT and TOPT with a colon behind the word, as other writers put
// them, give the same zones and points as without.
TEST(List, KludgesWithAColon) {
  ScopedTempDir dir;
  HeaderBytes h;
  h.origNet = 463;
  h.origNode = 10;
  h.destNet = 234;
  h.destNode = 5;
  h.attribute = 0x0110;
  h.subject = "a.zip";
  writeFile(dir.file("2.msg"), h.bytes() + bytes("\x01INTL: 1:234/5 2:463/10\r\x01"
                                                 "FMPT: 3\r\x01TOPT: 12\r\0"));
  writeFile(dir.file("3.msg"), h.bytes() + bytes("\x01INTL:1:234/5 2:463/10\r\x01TOPT:7\r\0"));
  RunResult r = tool({"list", dir.path()}, "");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Under the heading line, the two messages.
  EXPECT_EQ(testing_support::splitLines(r.out).size(), 3u) << r.out;
  EXPECT_NE(r.out.find(textLines("\n2    2:463/10.3     -> 1:234/5.12     FIL Local         -      a.zip\n"
                                 "3    2:463/10       -> 1:234/5.7      FIL Local         -      a.zip\n")),
            std::string::npos)
      << r.out;
  r = tool({"list", "--to", "2:234/5", dir.path()}, "");
  EXPECT_EQ(r.out.find("a.zip"), std::string::npos) << r.out;
}

namespace {

// check shows which areas and aliases have a password, and a newest
// alias's mark, but never a password, also for a list file named with
// one, whose missing file it warns of by its path alone.
TEST(CheckProtected, AreasAndAliasesWithPasswordsShowNone) {
  Site site;
  site.config(
      "Address 2:463/1\nNetMail netmail\nDir files !Apw1\nSDir +club.lst !Lpw2\nDir +gone.lst !Gpw5\n"
      "Alias NODELIST >nodelist.*\nAlias BETA beta*.zip !Bpw3\n");
  writeFile(site.file("club.lst"), "club  !Cpw4 the club\nopen\n");
  makeDir(site.file("files"));
  makeDir(site.file("club"));
  makeDir(site.file("open"));
  makeDir(site.file("netmail"));
  const RunResult r = tool({"check"}, site.dir());
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const std::string out = withoutUser(r.out);
  EXPECT_NE(out.find(textLines("Areas:         3\n"
                               "  Dir   " +
                               area("files") +
                               " (password set)\n"
                               "  SDir  " +
                               area("club") +
                               " (password set)\n"
                               "  SDir  " +
                               area("open") +
                               " (password set)\n"
                               "Aliases:       2\n"
                               "  NODELIST        >nodelist.* (the newest match)\n"
                               "  BETA            beta*.zip (password set)\n")),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("gone.lst does not exist: it adds no area"), std::string::npos) << out;
  for (const char* password : {"pw1", "pw2", "pw3", "pw4", "pw5"})
    EXPECT_EQ(r.out.find(password), std::string::npos) << out;
}

}  // namespace
