// quaymark-srif end to end: the built program run as a child process with
// request information files and request lists on real sites, as a mailer
// runs it. The binkd session itself is binkd-session.sh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/faults.h"
#include "tests/support/message_bytes.h"
#include "tests/support/packet_bytes.h"
#include "tests/support/support.h"
#include "tests/support/tracer.h"

namespace fs = std::filesystem;

namespace {

using testing_support::kSep;
using testing_support::kWindowsHost;
using testing_support::makeDir;
using testing_support::readFile;
using testing_support::runProcess;
using testing_support::RunResult;
using testing_support::ScopedTempDir;
using testing_support::sepPath;
using testing_support::textLines;
using testing_support::writeFile;

const std::string kSrif = QUAYMARK_SRIF_BIN;
const std::string kQuaymark = QUAYMARK_BIN;
const std::size_t kSrifLimit = 1024 * 1024;  // the most bytes of an information file read

// Every file under dir with its size and a digest of its bytes: two
// snapshots are equal only when nothing was created, removed or changed.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  // Keys are relative paths with '/' on every host, so a test can erase a known entry such as
  // "mailer/139c0002.rsp" before it compares two snapshots.
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string rel = fs::relative(e.path(), dir).generic_string();
    if (!e.is_regular_file()) {
      // Whatever is not a regular file gets this fixed mark and is not opened, so a directory that
      // appears or vanishes still changes the map.
      out[rel] = "<dir>";
      continue;
    }
    const std::string bytes = readFile(e.path().string());
    // std::hash is only sure to repeat within one run of the test program, so snapshots may be
    // compared with each other but not stored. Times are left out: a file rewritten with the same
    // bytes counts as unchanged.
    out[rel] = std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string>()(bytes));
  }
  return out;
}

class SrifRun : public ::testing::Test {
 protected:
  void SetUp() override {
    makeDir(site.file("netmail"));
    makeDir(site.file("files"));
    makeDir(site.file("members"));
    makeDir(site.file("mailer"));
    // The size is part of the expected report lines: 3000 bytes here becomes "(3000 bytes)" there,
    // so the two must change together.
    writeFile(site.file("files/alpha.zip"), std::string(3000, 'a'));
    writeFile(site.file("files/beta.zip"), std::string(2000, 'b'));
    writeFile(site.file("members/private.txt"), "members only\n");
    configure("");
  }

  // The site reports in text alone, so that the response list holds the
  // granted files and one report; the netmail report has tests of its own.
  void configure(const std::string& extra, bool publicAllowed = true) {
    writeFile(site.file("quaymark.cfg"), textLines("Address 2:5020/1\n"
                                                   "SrifReport Text\n"
                                                   "NetMail " +
                                                   site.file("netmail") +
                                                   "\n"
                                                   "Log " +
                                                   site.file("quaymark.log") +
                                                   "\n"
                                                   "Node 2:5020/2 secret L\n"
                                                   "Node 2:5020/3 other L\n"
                                                   "Count 2\n" +
                                                   std::string(publicAllowed ? "Public\n" : "") +
                                                   "PubCount 1\n"
                                                   "Dir " +
                                                   site.file("files") +
                                                   "\n"
                                                   "SDir " +
                                                   site.file("members") + "\n" + extra));
  }

  // An information file as binkd writes it, for the given addresses (each
  // in fidonet unless it names its domain).
  std::string srif(const std::string& akas, const std::string& status, const std::string& more = "") {
    std::string text = "Sysop Sysop B\r\n";
    std::size_t start = 0;
    while (start < akas.size()) {
      std::size_t end = akas.find(' ', start);
      if (end == std::string::npos) end = akas.size();
      const std::string aka = akas.substr(start, end - start);
      text += "AKA " + aka + (aka.find('@') == std::string::npos ? "@fidonet" : "") + "\r\n";
      start = end + 1;
    }
    text += "Baud 115200\r\nTime -1\r\n";
    text += "RequestList " + requestPath() + "\r\n";
    text += "ResponseList " + responsePath() + "\r\n";
    text += "RemoteStatus " + status + "\r\nSystemStatus LISTED\r\n" + more;
    const std::string path = site.file("mailer/139c0002.srf");
    writeFile(path, text);
    return path;
  }
  std::string requestPath() const { return site.file("mailer/a45ab5d4.req"); }
  std::string responsePath() const { return site.file("mailer/139c0002.rsp"); }
  void request(const std::string& bytes) { writeFile(requestPath(), bytes); }

  RunResult runSrif(const std::string& srifPath) {
    // The option is needed because the program would otherwise look for quaymark.cfg in the
    // directory of its own binary, not in the site.
    return runProcess(kSrif, kSrif, {"--config", site.file("quaymark.cfg"), srifPath}, site.path());
  }

  std::vector<std::string> responseLines() const {
    std::vector<std::string> lines;
    const std::string text = readFile(responsePath());
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      start = end + 1;
    }
    return lines;
  }
  // The report the response list offers with '=', as text (a file list
  // is offered so too, under another name).
  std::string report() const {
    for (const std::string& line : responseLines()) {
      const std::string name = "FREQRPT.TXT";
      if (!line.empty() && line[0] == '=' && line.size() > name.size() &&
          line.compare(line.size() - name.size(), name.size(), name) == 0)
        return readFile(line.substr(1));
    }
    return "<no report offered>";
  }
  std::string path(const std::string& relative) const { return site.file(relative); }

  ScopedTempDir site;
};

TEST_F(SrifRun, ProtectedSessionOfOneAddressServesTheWholeListUnderCount) {
  // Three names against Count 2: alpha.zip and private.txt use it up and beta.zip is turned down,
  // which leaves two '+' entries and the report. private.txt also shows that a listed node reaches
  // the SDir area.
  request("alpha.zip\r\nprivate.txt\r\nbeta.zip\r\n");
  const RunResult r = runSrif(srif("2:5020/2", "PROTECTED"));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const std::vector<std::string> lines = responseLines();
  ASSERT_EQ(lines.size(), 3u) << readFile(responsePath());
  EXPECT_EQ(lines[0], "+" + path("files/alpha.zip"));
  EXPECT_EQ(lines[1], "+" + path("members/private.txt"));
  EXPECT_EQ(lines[2], "=" + path("mailer/FREQRPT.TXT"));
  const std::string text = report();
  EXPECT_NE(text.find(textLines("Served as listed node 2:5020/2\n")), std::string::npos) << text;
  EXPECT_NE(text.find(textLines("Send file " + path("files/alpha.zip") + " (3000 bytes)\n")), std::string::npos);
  EXPECT_NE(text.find(textLines("You exceeded COUNT limit - 2 files\n")), std::string::npos) << text;
  // Session delivery only names files in the response list, so no message may turn up in the
  // message base.
  EXPECT_TRUE(fs::is_empty(site.file("netmail")));
  const std::string log = readFile(site.file("quaymark.log"));
  EXPECT_NE(log.find("+ Node 2:5020/2, listed, proved by protected session"), std::string::npos) << log;
}

// Who is served as what, from the addresses, the session's protection and
// the passwords given.
struct AdmissionCase {
  const char* what;
  const char* akas;
  const char* status;
  const char* passwordLine;  // the information file's, or empty
  const char* requestLine;
  const char* reportLine;  // expected in the report
  bool granted;            // alpha.zip offered
  bool refused = false;    // the caller is not served at all (exit 1)
  bool publicAllowed = true;
  const char* extra = "";  // more configuration lines
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// AdmissionCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const AdmissionCase& c, std::ostream* os) { *os << c.what; }

// Combines the site and helpers of SrifRun with a case from GetParam(); each case runs as a test
// of its own, on a fresh site.
class SrifAdmission : public SrifRun, public ::testing::WithParamInterface<AdmissionCase> {};

TEST_P(SrifAdmission, ServesOrRefuses) {
  const AdmissionCase& c = GetParam();
  configure(c.extra, c.publicAllowed);
  request(std::string(c.requestLine) + "\r\n");
  const std::string more = *c.passwordLine ? "Password " + std::string(c.passwordLine) + "\r\n" : "";
  const RunResult r = runSrif(srif(c.akas, c.status, more));
  EXPECT_EQ(r.exitCode, c.refused ? 1 : 0) << c.what;
  const std::string text = report();
  EXPECT_NE(text.find(textLines(std::string(c.reportLine) + "\n")), std::string::npos) << c.what << "\n" << text;
  const std::vector<std::string> lines = responseLines();
  const bool offered = std::find(lines.begin(), lines.end(), "+" + path("files/alpha.zip")) != lines.end();
  EXPECT_EQ(offered, c.granted) << c.what;
  // No password given ever reaches the log.
  const std::string log = readFile(site.file("quaymark.log"));
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
  EXPECT_EQ(log.find("wrong"), std::string::npos) << log;
  EXPECT_EQ(log.find("nope"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SrifAdmission,
    ::testing::Values(
        AdmissionCase{"password on the request line, any case", "2:5020/2", "UNPROTECTED", "", "alpha.zip !SECRET",
                      "Served as listed node 2:5020/2", true},
        AdmissionCase{"Password line", "2:5020/2", "UNPROTECTED", "secret", "alpha.zip",
                      "Served as listed node 2:5020/2", true},
        AdmissionCase{"the password picks its address among several", "2:5020/2 2:5020/3", "PROTECTED", "",
                      "alpha.zip !other", "Served as listed node 2:5020/3", true},
        AdmissionCase{"a protected session of several addresses proves none: public at the first",
                      "2:5020/3 2:5020/2", "PROTECTED", "", "alpha.zip",
                      "Served as public caller 2:5020/3\n"
                      "Node 2:5020/3 is listed, but did not prove itself: served as a public caller",
                      true},
        AdmissionCase{"a protected session of several addresses proves none, without Public: refused",
                      "2:5020/3 2:5020/2", "PROTECTED", "", "alpha.zip", "Your password 2:5020/3 incorrect!",
                      false, true, false},
        AdmissionCase{"an unprotected session proves nothing: public, and told how to prove itself", "2:5020/2",
                      "UNPROTECTED", "", "alpha.zip",
                      "Served as public caller 2:5020/2\n"
                      "Node 2:5020/2 is listed, but did not prove itself: served as a public caller\n"
                      "Give your password on a request line to be served: FILENAME !password",
                      true},
        AdmissionCase{
            "an unprotected session proves nothing, without Public: refused, and told how to prove itself",
            "2:5020/2", "UNPROTECTED", "", "alpha.zip",
            "Node 2:5020/2 is listed, but no password was given in this unprotected session\n"
            "Give your password on a request line to be served: FILENAME !password",
            false, true, false},
        AdmissionCase{"a session of unknown protection is unprotected", "2:5020/2", "MAYBE", "", "alpha.zip",
                      "Node 2:5020/2 is listed, but no password was given in this unprotected session", false,
                      true, false},
        AdmissionCase{"an unreadable AKA counts: protected, but not by one address alone", "2:40000/1 2:5020/2",
                      "PROTECTED", "", "alpha.zip", "Your password 2:5020/2 incorrect!", false, true, false},
        AdmissionCase{"an unreadable AKA counts after a listed one too", "2:5020/2 2:5020/*", "PROTECTED", "",
                      "alpha.zip", "Your password 2:5020/2 incorrect!", false, true, false},
        AdmissionCase{"a request line's word that is no node's password: public, the list served", "2:5020/2",
                      "UNPROTECTED", "", "alpha.zip !nope", "Served as public caller 2:5020/2", true},
        AdmissionCase{"a request line's word that is no node's password, without Public: refused", "2:5020/2",
                      "UNPROTECTED", "", "alpha.zip !nope", "Your password 2:5020/2 incorrect!", false, true,
                      false},
        AdmissionCase{"files for a later session are never queued for an unproved listed node", "2:5020/2",
                      "UNPROTECTED", "", "alpha.zip !nope", "Your password 2:5020/2 incorrect!", false, true, true,
                      "SrifDelivery Attach\n"},
        AdmissionCase{"an unproved listed node gets no hold list", "2:5020/2", "UNPROTECTED", "", "<HOLD>",
                      "Request <HOLD>\nThe hold list and cancel are only for a node that proved itself", false},
        AdmissionCase{"an AKA of another domain is no node, not even public", "2:5020/2@othernet", "PROTECTED", "",
                      "alpha.zip", "Your address 2:5020/2@othernet is unlisted in Quaymark config file", false,
                      true},
        AdmissionCase{"another domain's AKA gives no password a listed address", "2:5020/2@othernet",
                      "UNPROTECTED", "", "alpha.zip !secret",
                      "Your address 2:5020/2@othernet is unlisted in Quaymark config file", false, true},
        AdmissionCase{"the site's domain in any case", "2:5020/2@FidoNet", "PROTECTED", "", "alpha.zip",
                      "Served as listed node 2:5020/2", true},
        AdmissionCase{"beside another domain's AKA, an unlisted one of ours is public",
                      "2:5020/2@othernet 2:5020/9", "PROTECTED", "", "alpha.zip",
                      "Served as public caller 2:5020/9", true},
        AdmissionCase{"a password still proves its address beside unreadable ones", "2:40000/1 2:5020/3",
                      "PROTECTED", "", "alpha.zip !other", "Served as listed node 2:5020/3", true},
        AdmissionCase{"a wrong password refuses, even beside a public address", "2:5020/9 2:5020/2", "UNPROTECTED",
                      "wrong", "alpha.zip", "Your password 2:5020/2 incorrect!", false, true},
        AdmissionCase{"an unlisted address beside an unproved listed one is public", "2:5020/2 2:5020/9.1",
                      "PROTECTED", "", "alpha.zip", "Served as public caller 2:5020/9.1", true},
        AdmissionCase{"public: a password for nobody listed is ignored", "2:5020/9", "UNPROTECTED", "",
                      "alpha.zip !wrong", "Served as public caller 2:5020/9", true},
        AdmissionCase{"public: no SDir area", "2:5020/9", "UNPROTECTED", "", "private.txt",
                      "There are no matched files!", false}));

TEST_F(SrifRun, PublicCallerIsHeldToPubCountOverTheWholeList) {
  request("alpha.zip\r\nbeta.zip\r\n");
  const RunResult r = runSrif(srif("2:5020/9", "UNPROTECTED"));
  EXPECT_EQ(r.exitCode, 0);
  const std::vector<std::string> lines = responseLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "+" + path("files/alpha.zip"));
  // The limit named is 1, from PubCount, not the 2 of Count. It spans both lines because the whole
  // list shares one SendRequest.
  EXPECT_NE(report().find(textLines("You exceeded COUNT limit - 1 files\n")), std::string::npos) << report();
}

TEST_F(SrifRun, RefusedWithoutPublic) {
  // Leaves out Node and Public, so the address is not listed and there is no public service to
  // fall back on.
  writeFile(site.file("quaymark.cfg"),
            textLines("Address 2:5020/1\nNetMail " + site.file("netmail") + "\nDir " + site.file("files") + "\n"));
  request("alpha.zip\r\n");
  const RunResult r = runSrif(srif("2:5020/9", "UNPROTECTED"));
  EXPECT_EQ(r.exitCode, 1);
  // A refused caller still gets a response list, whose one entry is the report that gives the
  // reason.
  EXPECT_EQ(responseLines().size(), 1u);
  EXPECT_NE(report().find(textLines("Your address 2:5020/9 is unlisted in Quaymark config file\n")),
            std::string::npos);
}

TEST_F(SrifRun, UpdateRequestsByModificationTime) {
  // Taken from the file system's own clock, whose epoch may differ from that of system_clock. The
  // limit below needs seconds since 1970 and so comes from system_clock.
  const auto then = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 3);
  fs::last_write_time(site.file("files/alpha.zip"), then);
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  const std::string year = std::to_string(now - 3600 * 24 * 365);
  // The limit is one year ago, alpha.zip is three years old and beta.zip is new, so both are far
  // from it. '+' drops alpha.zip and admits beta.zip, then '-' admits alpha.zip, which gives the
  // order beta, alpha, report.
  request("alpha.zip +" + year + "\r\nbeta.zip +" + year + "\r\nalpha.zip -" + year + "\r\n");
  const RunResult r = runSrif(srif("2:5020/2", "PROTECTED"));
  EXPECT_EQ(r.exitCode, 0);
  const std::vector<std::string> lines = responseLines();
  ASSERT_EQ(lines.size(), 3u) << readFile(responsePath());
  EXPECT_EQ(lines[0], "+" + path("files/beta.zip"));
  EXPECT_EQ(lines[1], "+" + path("files/alpha.zip"));
}

TEST_F(SrifRun, APathTheMailerCannotTakeIsNotOffered) {
  writeFile(site.file("files/two words.txt"), "x");
  // The '?' matches the blank in the file name; a blank in the request line itself would set off a
  // further word, as it does before "!password".
  request("two?words.txt\r\n");
  const RunResult r = runSrif(srif("2:5020/2", "PROTECTED"));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(responseLines().size(), 1u);
  EXPECT_NE(report().find("can not be sent in this session"), std::string::npos) << report();
}

TEST_F(SrifRun, MagicNamesReachTheHoldListAndCancelUnlessTurnedOff) {
  // The lower case "<hold>" checks that the name is matched in any case. What follows "<CANCEL>"
  // is the wildcard, here "*.zip", which the report repeats.
  request("<hold>\r\n<CANCEL>*.zip\r\n");
  RunResult r = runSrif(srif("2:5020/2", "PROTECTED"));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(report().find(textLines("File attaches for You:\nNo attaches\n")), std::string::npos) << report();
  EXPECT_NE(report().find(textLines("No files for wildcard \"*.zip\"\n")), std::string::npos) << report();

  // The request list of the first run is used again, so only the setting differs. Both names then
  // go to the area search and match nothing.
  configure("SrifMagicNames No\n");
  r = runSrif(srif("2:5020/2", "PROTECTED"));
  EXPECT_EQ(report().find("File attaches"), std::string::npos) << report();
  EXPECT_NE(report().find(textLines("There are no matched files!\n")), std::string::npos) << report();
}

// Messages of two runs compared without their date and MSGID serial.
std::string masked(std::string message) {
  // The date takes 20 bytes from offset 144, hence the least size of 164; replace() throws when
  // the offset lies past the end. The address in the MSGID is kept, so a difference there still
  // shows.
  if (message.size() >= 164) message.replace(144, 20, 20, '#');
  return std::regex_replace(message, std::regex("MSGID: ([^ ]+) [0-9a-fA-F]{8}"), "MSGID: $1 ########");
}

TEST_F(SrifRun, AttachModeWritesTheMessagesThatTheSendCommandWrites) {
  configure("SrifDelivery Attach\n");
  request("alpha.zip\r\n");
  RunResult r = runSrif(srif("2:5020/2", "PROTECTED"));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(responseLines().size(), 1u);  // the report only
  // Nothing of it comes in this session, and the report says so.
  EXPECT_NE(
      report().find(textLines("File " + path("files/alpha.zip") + " (3000 bytes) comes in a later session\n")),
      std::string::npos)
      << report();
  EXPECT_EQ(report().find("Send file"), std::string::npos) << report();
  const std::string viaSrif = readFile(site.file("netmail/1.msg"));
  ASSERT_FALSE(viaSrif.empty());
  // Node flag L: Local, and FIL.
  testing_support::WrittenMessage expected = testing_support::fileAttach(path("files/alpha.zip"));
  expected.dest = testing_support::addr(2, 5020, 2, 0);
  expected.orig = testing_support::addr(2, 5020, 1, 0);
  expected.attribute = 0x0110;
  EXPECT_EQ(testing_support::compareWritten(viaSrif, expected), "");
  fs::remove(site.file("netmail/1.msg"));

  // The same request through the command line, whose quaymark.CFG is the
  // same file in another case.
  const std::string program = site.file(kWindowsHost ? "quaymark.exe" : "quaymark");
  fs::copy_file(kQuaymark, program);
  r = runProcess(program, program, {"s", site.file("out.txt"), "2:5020/2", "secret", "alpha.zip"}, site.path());
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const std::string viaSend = readFile(site.file("netmail/1.msg"));
  EXPECT_EQ(masked(viaSrif), masked(viaSend));
}

// The deferred way follows the site's way of attaching: straight into the
// caller's flow file when the site attaches to the outbound.
TEST_F(SrifRun, AttachModeIntoTheOutboundListsTheFilesInTheFlowFile) {
  makeDir(site.file("out"));
  configure("SrifDelivery Attach\nAttachTo Outbound\nOutbound " + site.file("out") + "\n");
  request("*.zip\r\n");
  const RunResult r = runSrif(srif("2:5020/2", "PROTECTED"));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(responseLines().size(), 1u);  // the report only
  EXPECT_EQ(readFile(site.file("out/139c0002.flo")),
            textLines(path("files/alpha.zip") + "\n" + path("files/beta.zip") + "\n"));
  EXPECT_TRUE(fs::is_empty(site.file("netmail")));
  EXPECT_NE(
      report().find(textLines("File " + path("files/beta.zip") + " (2000 bytes) comes in a later session\n")),
      std::string::npos)
      << report();
}

TEST_F(SrifRun, ConfigurationBesideTheProgramWithoutConfigOption) {
  const std::string program = site.file(kWindowsHost ? "quaymark-srif.exe" : "quaymark-srif");
  fs::copy_file(kSrif, program);
  request("alpha.zip\r\n");
  // The information file is the only argument. The program is run from a copy in the site so that
  // the quaymark.cfg written by configure() lies beside it.
  const RunResult r = runProcess(program, program, {srif("2:5020/2", "PROTECTED")}, site.path());
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(responseLines().size(), 2u);
}

// A faulty information file: a message, exit 1, and nothing touched.
TEST_F(SrifRun, FaultyInformationFilesTouchNothing) {
  struct {
    const char* what;
    std::string text;  // empty: no file at all
    const char* message;
  } const cases[] = {
      {"missing", "", "Can not read SRIF "},
      {"no AKA", "RequestList " + requestPath() + "\r\nResponseList " + responsePath() + "\r\n",
       "No AKA in SRIF "},
      {"no RequestList", "AKA 2:5020/2\r\nResponseList " + responsePath() + "\r\n", "No RequestList in SRIF "},
      {"no ResponseList", "AKA 2:5020/2\r\nRequestList " + requestPath() + "\r\n", "No ResponseList in SRIF "},
  };
  request("alpha.zip\r\n");
  for (const auto& c : cases) {
    const std::string srifPath = site.file("mailer/faulty.srf");
    // Clears the file of the previous case, so that "missing" and any new text start from nothing;
    // removing a file that is not there is no error.
    fs::remove(srifPath);
    if (!c.text.empty()) writeFile(srifPath, c.text);
    // Taken after the information file is written, so a difference can only come from the run. The
    // log counts too: the program must stop before it loads the configuration.
    const auto before = snapshot(site.path());
    const RunResult r = runSrif(srifPath);
    EXPECT_EQ(r.exitCode, 1) << c.what;
    // rfind with position 0 tests whether the output begins with the message, not merely whether
    // it contains it.
    EXPECT_EQ(r.out.rfind(c.message, 0), 0u) << c.what << ": " << r.out;
    EXPECT_EQ(snapshot(site.path()), before) << c.what;
  }
  // A directory in its place.
  const auto before = snapshot(site.path());
  const RunResult r = runSrif(site.file("mailer"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(snapshot(site.path()), before);
}

TEST_F(SrifRun, UsageWithoutTheInformationFile) {
  // One list for each way to the usage text: no file, an option without its value, a second file,
  // and the option given twice.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"--config"}, {"a.srf", "b.srf"}, {"--config", "x", "--config", "y", "a"}}) {
    const RunResult r = runProcess(kSrif, kSrif, args, site.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("Usage: quaymark-srif [--config FILE] SRIF"), std::string::npos) << r.out;
  }
}

// The caller's request list, hostile: whatever it holds, the run ends, and
// writes nothing but the response list, the report and the log; the
// response list names only files of the areas and the report.
struct HostileCase {
  const char* what;
  std::string list;
};

TEST_F(SrifRun, HostileRequestListsWriteOnlyTheResponseTheReportAndTheLog) {
  std::string thousands;
  for (int i = 0; i < 5000; ++i) thousands += "*.zip !secret\r\n";
  std::string garbage;
  for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 131 + 7) & 0xFF);
  const HostileCase cases[] = {
      {"binary bytes", garbage},
      {"one very long line", std::string(1 << 20, 'x')},
      {"thousands of lines", thousands},
      {"NUL bytes", std::string("alpha.zip\0../../quaymark.cfg\r\n\0\0\0\r\nbeta.zip\r\n", 45)},
      {"paths out of the areas", "../quaymark.cfg\r\n..\\quaymark.cfg\r\n" + site.file("quaymark.cfg") +
                                     "\r\nfiles/../../quaymark.cfg\r\n*.cfg\r\n"},
      {"log forging", "x\r= Send /etc/shadow\r\n"},
      {"magic lookalikes", "<HOLD>x\r\n<CANCEL\r\n"},
  };
  for (const HostileCase& c : cases) {
    request(c.list);
    fs::remove(responsePath());
    for (const auto& e : fs::directory_iterator(site.file("mailer"))) {
      if (e.path().filename().string().rfind("FREQRP", 0) == 0) fs::remove(e.path());
    }
    const std::string srifPath = srif("2:5020/2", "PROTECTED");
    const auto before = snapshot(site.path());
    const RunResult r = runSrif(srifPath);
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << c.what << ": " << r.exitCode;
    auto after = snapshot(site.path());
    for (const char* written : {"mailer/139c0002.rsp", "mailer/FREQRPT.TXT", "quaymark.log"}) after.erase(written);
    auto expected = before;
    expected.erase("quaymark.log");
    EXPECT_EQ(after, expected) << c.what;
    for (const std::string& line : responseLines()) {
      const bool areaFile = line == "+" + path("files/alpha.zip") || line == "+" + path("files/beta.zip") ||
                            line == "+" + path("members/private.txt");
      EXPECT_TRUE(areaFile || line == "=" + path("mailer/FREQRPT.TXT")) << c.what << ": " << line;
    }
    const std::string log = readFile(site.file("quaymark.log"));
    if (std::string(c.what) == "thousands of lines") {
      EXPECT_NE(log.find(textLines("More than 100 requests: the rest is not served\n")), std::string::npos);
      EXPECT_NE(report().find(textLines("\nMore than 100 requests: the rest is not served\n")), std::string::npos);
    }
    EXPECT_EQ(log.find("\r= Send /etc"), std::string::npos) << c.what;
    EXPECT_EQ(log.find("= Send /etc"), std::string::npos) << c.what;
  }
}

// A list longer than the 64 KiB that are read: the line that the limit
// cuts is not served as the shorter name it was cut to ("alpha.zip.old"
// cut after "alpha.zip"), and the report and the log say that the rest is
// not served. A list of exactly the limit is read whole.
TEST_F(SrifRun, ALineCutByTheReadLimitIsNotServed) {
  const std::size_t limit = 64 * 1024;
  const std::string first = "beta.zip\r\n";
  const std::string cutLine = "alpha.zip.old\r\n";
  // Blank lines are no requests: they only fill the list up to the cut.
  // The list up to the end of "alpha.zip" is exactly the limit.
  const std::string filler = std::string(limit - first.size() - 2 - std::string("alpha.zip").size(), ' ') + "\r\n";
  const std::string told = "More than 65536 bytes of requests: the rest is not served\n";
  struct Case {
    const char* what;
    std::string list;
    bool alphaServed;
    bool cut;
  };
  const Case cases[] = {
      {"cut within its last line", first + filler + cutLine, false, true},
      {"the cut line would have been served", first + filler + "alpha.zip", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    request(c.list);
    std::remove(site.file("quaymark.log").c_str());
    const RunResult r = runSrif(srif("2:5020/2", "PROTECTED"));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    std::vector<std::string> expected{"+" + path("files/beta.zip")};
    if (c.alphaServed) expected.push_back("+" + path("files/alpha.zip"));
    expected.push_back("=" + path("mailer/FREQRPT.TXT"));
    EXPECT_EQ(responseLines(), expected);
    const std::string text = report();
    EXPECT_EQ(text.find("alpha.zip") != std::string::npos, c.alphaServed) << text;
    EXPECT_EQ(text.find(textLines("\n" + told)) != std::string::npos, c.cut) << text;
    EXPECT_EQ(readFile(site.file("quaymark.log")).find(textLines(told)) != std::string::npos, c.cut);
    // The mailer erases the report once sent.
    fs::remove(path("mailer/FREQRPT.TXT"));
  }
}

TEST_F(SrifRun, ARequestListThatIsNoFileIsNotRead) {
  for (const std::string kind : {"missing", "directory", "fifo"}) {
    // remove_all because the previous round may have left a directory here; it also accepts a path
    // that does not exist.
    fs::remove_all(requestPath());
    if (kind == "directory") makeDir(requestPath());
    // Opening a pipe for reading would wait for a writer that never comes.
    if (kind == "fifo" && !testing_support::makeFifo(requestPath())) continue;  // none on this host
    const RunResult r = runSrif(srif("2:5020/2", "PROTECTED"));
    // The caller is admitted by the protected session, so the failure shows in the exit code and
    // in a report that is still delivered.
    EXPECT_EQ(r.exitCode, 1) << kind;
    EXPECT_EQ(responseLines().size(), 1u) << kind;
    EXPECT_NE(report().find(textLines("Can not read the request list\n")), std::string::npos) << kind;
  }
}

TEST_F(SrifRun, TheResponseListIsReplacedWhole) {
  // Two old entries: if the program appended, four lines would be found instead of two.
  writeFile(responsePath(), "+/old/line/that/must/go\n+/and/this\n");
  request("alpha.zip\r\n");
  const RunResult r = runSrif(srif("2:5020/2", "PROTECTED"));
  EXPECT_EQ(r.exitCode, 0);
  const std::vector<std::string> lines = responseLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "+" + path("files/alpha.zip"));
  // No temporary file stays behind.
  for (const auto& e : fs::directory_iterator(site.file("mailer"))) {
    // A temporary file is known here by its leading dot, so the check holds only while
    // platform::tempName gives such names.
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
  }
}

// The report directories of runs beside the response list: ".FREQRPT." and
// a temporary name's digits.
bool isReportDirectory(const std::string& name) {
  return std::regex_match(name, std::regex("\\.FREQRPT\\.[0-9]+-[0-9]+-[0-9]+"));
}

// Sets a file's last change to the given number of hours ago.
void makeOld(const std::string& path, int hours) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(hours));
}

// A file below the mailer's directory as a sweep finds it: its name, its
// age, and whether the next run leaves it.
struct AgedFile {
  const char* name;
  int hoursOld;
  bool stays;
};

void writeAged(const std::string& dir, const std::vector<AgedFile>& files) {
  for (const AgedFile& f : files) {
    writeFile(dir + "/" + f.name, "waiting\n");
    makeOld(dir + "/" + f.name, f.hoursOld);
  }
}

// Reports of earlier sessions that their callers never took: however many
// wait, the next request gets its files and a report of its own, and a
// waiting report is never overwritten.
TEST_F(SrifRun, WaitingReportsNeverUseUpTheNames) {
  writeFile(site.file("mailer/FREQRPT.TXT"), "another session's report\n");
  for (int i = 1; i <= 0xFF; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "FREQRP%02X.TXT", i);
    writeFile(site.file("mailer/" + std::string(name)), "an old one\n");
  }
  request("alpha.zip\r\n");
  for (int run = 0; run < 3; ++run) {
    const RunResult r = runSrif(srif("2:5020/2", "PROTECTED"));
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::vector<std::string> lines = responseLines();
    ASSERT_EQ(lines.size(), 2u) << readFile(responsePath());
    EXPECT_EQ(lines[0], "+" + path("files/alpha.zip"));
    // In a directory of its own, under the name the caller knows.
    const fs::path offered = fs::path(lines[1].substr(1));
    EXPECT_EQ(offered.filename().string(), "FREQRPT.TXT");
    EXPECT_TRUE(isReportDirectory(offered.parent_path().filename().string())) << lines[1];
    EXPECT_EQ(offered.parent_path().parent_path(), fs::path(site.file("mailer")));
    EXPECT_NE(report().find(textLines("Send file " + path("files/alpha.zip") + " (3000 bytes)\n")),
              std::string::npos);
  }
  EXPECT_EQ(readFile(site.file("mailer/FREQRPT.TXT")), "another session's report\n");
  EXPECT_EQ(readFile(site.file("mailer/FREQRPFF.TXT")), "an old one\n");
}

// What the next run removes: reports that have waited a day (beside the
// response list, or in a run's directory, which then goes too), report
// directories emptied a while ago, and response lists that killed runs
// left under a temporary name an hour ago; a report that may still be
// sent stays, a temporary that a running run may still write stays, and
// so does everything else.
TEST_F(SrifRun, StaleReportsAreRemovedAndFreshOnesKept) {
  const std::string mailer = site.file("mailer");
  const std::vector<AgedFile> entries = {
      {"FREQRPT.TXT", 25, false},
      {"FREQRP07.TXT", 30, false},
      {"FREQRP08.TXT", 1, true},
      {".FREQRPT.11-1-000000001/FREQRPT.TXT", 48, false},
      {".FREQRPT.11-2-000000002/FREQRPT.TXT", 2, true},
      {"NOTES.TXT", 100, true},
      {".FREQRPT.x/FREQRPT.TXT", 100, true},
      {".11-5-000000005", 2, false},
      {".11-6-000000006", 0, true},
  };
  writeAged(mailer, entries);
  // Emptied ten minutes ago, and one emptied just now. (Windows does not
  // let a directory's time be set back: there only the second is seen.)
  makeDir(mailer + "/.FREQRPT.11-3-000000003");
  std::error_code setBack;
  fs::last_write_time(mailer + "/.FREQRPT.11-3-000000003",
                      fs::file_time_type::clock::now() - std::chrono::minutes(10), setBack);
  makeDir(mailer + "/.FREQRPT.11-4-000000004");

  request("alpha.zip\r\n");
  const RunResult r = runSrif(srif("2:5020/2", "PROTECTED"));
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  for (const AgedFile& e : entries) {
    // That name is taken again at once, by this run's report.
    if (std::string(e.name) == "FREQRPT.TXT") continue;
    EXPECT_EQ(fs::exists(mailer + "/" + e.name), e.stays) << e.name;
  }
  EXPECT_FALSE(fs::exists(mailer + "/.FREQRPT.11-1-000000001"));
  if (!setBack) {
    EXPECT_FALSE(fs::exists(mailer + "/.FREQRPT.11-3-000000003"));
  }
  EXPECT_TRUE(fs::exists(mailer + "/.FREQRPT.11-4-000000004"));
  // The stale one's name is free again: this run's report took it.
  const std::vector<std::string> lines = responseLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "=" + path("mailer/FREQRPT.TXT"));
  EXPECT_NE(readFile(site.file("mailer/FREQRPT.TXT")), "waiting\n");
}

// When no report can be made at all (here: the mailer's directory has one
// free inode, which the report directory takes), the request is served all
// the same, the response list names the files, and the log says that no
// report went.
TEST_F(SrifRun, AReportThatCannotBeMadeDoesNotDropTheRequest) {
  const std::string mailer = site.file("mailer");
  testing_support::ScopedTmpfs fs_(mailer, 64 * testing_support::pageSize(), 16);
  if (!fs_.skipReason().empty()) GTEST_SKIP() << fs_.skipReason();
  request("alpha.zip\r\n");
  const std::string srifPath = srif("2:5020/2", "PROTECTED");
  writeFile(mailer + "/FREQRPT.TXT", "another session's report\n");
  ASSERT_EQ(testing_support::fillInodes(mailer, "i", 1), 1);
  const RunResult r = runSrif(srifPath);
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_EQ(responseLines(), std::vector<std::string>{"+" + path("files/alpha.zip")}) << readFile(responsePath());
  const std::string log = readFile(site.file("quaymark.log"));
  EXPECT_NE(log.find("! Can not create report beside " + responsePath() + ": "), std::string::npos) << log;
  EXPECT_NE(log.find("; serving without a report\n"), std::string::npos) << log;
  EXPECT_NE(log.find("= Send " + path("files/alpha.zip")), std::string::npos) << log;
  EXPECT_NE(
      r.err.find("quaymark-srif: Can not create report beside " + responsePath() + ": No space left on device"),
      std::string::npos)
      << r.err;
  for (const std::string& name : testing_support::allNames(mailer)) EXPECT_FALSE(isReportDirectory(name)) << name;
}

// A report that the disk refused part of (here: a file size limit between
// the log's size and the report's) is not offered, and the run says so.
TEST_F(SrifRun, AReportTheDiskRefusedPartOfIsNotOffered) {
  if (std::string why = testing_support::needFileSizeLimit(); !why.empty()) GTEST_SKIP() << why;
  std::string list;
  for (int i = 0; i < 100; ++i) list += "<HOLD>\r\n";
  request(list);
  const std::string srifPath = srif("2:5020/2", "PROTECTED");
  RunResult r = runSrif(srifPath);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::int64_t reportSize = static_cast<std::int64_t>(report().size());
  const std::int64_t logSize = static_cast<std::int64_t>(readFile(site.file("quaymark.log")).size());
  ASSERT_GT(reportSize, logSize + 1024) << "the case needs a report well above the log's size";
  fs::remove(site.file("quaymark.log"));
  for (const auto& e : fs::directory_iterator(site.file("mailer")))
    if (e.path().filename().string().rfind("FREQRP", 0) == 0) fs::remove(e.path());

  testing_support::ChildSetup limited;
  limited.fileSizeLimit = (reportSize + logSize) / 2;
  r = testing_support::runProcessWith(kSrif, kSrif, {"--config", site.file("quaymark.cfg"), srifPath}, site.path(),
                                      limited);
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_EQ(responseLines(), std::vector<std::string>{}) << readFile(responsePath());
  const std::string log = readFile(site.file("quaymark.log"));
  EXPECT_NE(log.find("! Report not offered: " + path("mailer/FREQRPT.TXT") + "\n"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(site.file("mailer/FREQRPT.TXT")));
}

// A log line that cannot be written is not lost: it goes to standard
// error, after a note with the system's reason. Both programs; the run
// itself is served as usual.
TEST_F(SrifRun, ALogLineThatCannotBeWrittenGoesToStandardError) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this host";
  // The first Log line is the one that counts.
  writeFile(site.file("quaymark.cfg"), textLines("Log /dev/full\n") + readFile(site.file("quaymark.cfg")));
  request("alpha.zip\r\n");
  RunResult r = runSrif(srif("2:5020/2", "PROTECTED"));
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(responseLines().size(), 2u);
  EXPECT_EQ(r.err.rfind("quaymark-srif: Can not write to the log: No space left on device; its lines follow\n"
                        "-------- Quaymark 1.1 ",
                        0),
            0u)
      << r.err;
  EXPECT_NE(r.err.find("\n= Send " + path("files/alpha.zip") + " [3000 bytes]\n"), std::string::npos) << r.err;

  const std::string program = site.file(kWindowsHost ? "quaymark.exe" : "quaymark");
  fs::copy_file(kQuaymark, program);
  r = runProcess(program, program, {"s", site.file("out.txt"), "2:5020/2", "secret", "alpha.zip"}, site.path());
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.err.rfind("quaymark: Can not write to the log: No space left on device; its lines follow\n", 0), 0u)
      << r.err;
  EXPECT_NE(r.err.find("\n= Send " + path("files/alpha.zip") + " [3000 bytes]\n"), std::string::npos) << r.err;
}

// Concurrent runs share the log: each run's lines come together, its start
// line first, and none of another run's lines between them.
TEST_F(SrifRun, EachRunsLogLinesComeTogetherUnderItsStartLine) {
  constexpr int kRuns = 12;
  constexpr int kLines = 20;
  std::vector<std::string> srifPaths;
  for (int i = 0; i < kRuns; ++i) {
    const std::string base = site.file("mailer/run" + std::to_string(i));
    std::string list;
    for (int k = 0; k < kLines; ++k) list += "none-" + std::to_string(i) + "-" + std::to_string(k) + ".zip\r\n";
    writeFile(base + ".req", list);
    writeFile(base + ".srf", "AKA 2:5020/2@fidonet\r\nRequestList " + base + ".req\r\nResponseList " + base +
                                 ".rsp\r\nRemoteStatus PROTECTED\r\n");
    srifPaths.push_back(base + ".srf");
  }
  std::vector<std::thread> threads;
  std::vector<int> codes(kRuns, -1);
  for (int i = 0; i < kRuns; ++i) {
    threads.emplace_back(
        [&, i] { codes[static_cast<std::size_t>(i)] = runSrif(srifPaths[static_cast<std::size_t>(i)]).exitCode; });
  }
  for (std::thread& t : threads) t.join();
  for (int code : codes) EXPECT_EQ(code, 0);

  const std::vector<std::string> log = testing_support::splitLines(readFile(site.file("quaymark.log")));
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0].rfind("-------- Quaymark 1.1 ", 0), 0u) << log[0];
  int runs = 0;
  int current = -1;  // the run whose block this is
  int requests = 0;
  for (const std::string& raw : log) {
    std::string line = raw;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("-------- Quaymark 1.1 ", 0) == 0) {
      if (current >= 0) {
        EXPECT_EQ(requests, kLines) << "run " << current;
      }
      ++runs;
      current = -1;
      requests = 0;
      continue;
    }
    std::smatch m;
    if (std::regex_search(line, m, std::regex("^\\+ SRIF .*run([0-9]+)\\.srf,"))) {
      EXPECT_EQ(current, -1) << "a second SRIF line in one run's lines: " << line;
      current = std::stoi(m[1]);
    } else if (std::regex_search(line, m, std::regex("^  Request none-([0-9]+)-([0-9]+)\\.zip$"))) {
      EXPECT_EQ(std::stoi(m[1]), current) << line;
      EXPECT_EQ(std::stoi(m[2]), requests) << line;
      ++requests;
    }
  }
  EXPECT_EQ(requests, kLines);
  EXPECT_EQ(runs, kRuns);
}

// The report that a caller gets when the site cannot serve at all.
const char kCannotServeReport[] =
    "Quaymark 1.1 file request report\n"
    "This site can not serve requests now - please try again later\n";

// When the site cannot serve, the caller still gets a report that says so,
// and the sysop is told why, with the system's reason, on standard error
// (and in the system log); standard output keeps its texts.
TEST_F(SrifRun, WhenTheSiteCannotServeTheCallerIsToldAndSoIsTheSysop) {
  const std::string cfg = site.file("quaymark.cfg");
  const std::string noLog = site.file("no/such.log");
  const std::string good = "Address 2:5020/1\nNetMail " + site.file("netmail") + "\nNode 2:5020/2 secret L\nDir " +
                           site.file("files") + "\n";
  struct Case {
    const char* what;
    std::string config;  // empty: none at all
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"no configuration", "", "Can not open config " + cfg + "\n",
       "quaymark-srif: Can not open config " + cfg + ": No such file or directory\n"},
      {"a faulty line", good + "Count lots\n", "Invalid COUNT lots\n",
       "quaymark-srif: " + cfg + ": Invalid COUNT lots\n"},
      {"a log that cannot be opened", "Log " + noLog + "\n" + good,
       "Can not open log-file " + noLog + " (Err 2)\n",
       "quaymark-srif: " + cfg + ": Can not open log-file " + noLog + ": No such file or directory\n"},
      {"no NetMail", "Address 2:5020/1\nDir " + site.file("files") + "\n", "",
       "quaymark-srif: " + cfg + ": Not defined NETMAIL\n"},
  };
  request("alpha.zip\r\n");
  for (const Case& c : cases) {
    fs::remove(cfg);
    fs::remove(site.file("mailer/FREQRPT.TXT"));
    if (!c.config.empty()) writeFile(cfg, textLines(c.config));
    const RunResult r = runSrif(srif("2:5020/2", "PROTECTED"));
    EXPECT_EQ(r.exitCode, 1) << c.what;
    EXPECT_EQ(r.out, textLines(c.out)) << c.what;
    EXPECT_EQ(r.err, textLines(c.err)) << c.what;
    EXPECT_EQ(responseLines(), std::vector<std::string>{"=" + path("mailer/FREQRPT.TXT")}) << c.what;
    EXPECT_EQ(report(), textLines(kCannotServeReport)) << c.what;
  }
}

// Gives a directory and everything in it to the unprivileged user.
void giveTreeToNobody(const std::string& dir) {
  testing_support::giveToNobody(dir);
  for (const auto& e : fs::recursive_directory_iterator(dir)) testing_support::giveToNobody(e.path().string());
}

// A copy of a built program in dir, for a run as another user, who may not
// reach the build tree.
std::string copyProgram(const std::string& program, const std::string& dir) {
  const std::string copy = dir + kSep + fs::path(program).filename().string();
  fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  return copy;
}

// The site opened to others for reading and searching (a temporary
// directory is its owner's alone).
void openToOthers(const std::string& dir) {
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
}

// The configuration unreadable to the mailer's user: the caller still gets
// the report that the site cannot serve now, and the reason is on standard
// error and in the system log.
TEST_F(SrifRun, AConfigurationTheMailerCannotReadIsToldToTheCallerAndTheSysop) {
  request("alpha.zip\r\n");
  const std::string srifPath = srif("2:5020/2", "PROTECTED");
  const std::string cfg = site.file("quaymark.cfg");
  std::string program = kSrif;
  testing_support::ChildSetup mailer;
  if (testing_support::needRoot().empty()) {
    // Root reads every file: the mailer's run is nobody's, the
    // configuration root's own and closed to others.
    openToOthers(site.path());
    program = copyProgram(kSrif, site.path());
    fs::permissions(cfg, fs::perms::owner_read | fs::perms::owner_write);
    giveTreeToNobody(site.file("mailer"));
    mailer.uid = testing_support::kNobody;
    mailer.gid = testing_support::kNobody;
  } else if (!kWindowsHost) {
    fs::permissions(cfg, fs::perms::none);
  } else {
    GTEST_SKIP() << "no file can be made unreadable to the tests' user here";
  }
  const std::vector<std::string> args = {"--config", cfg, srifPath};
  const RunResult r = testing_support::runProcessWith(program, program, args, site.path(), mailer);
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_EQ(r.out, textLines("Can not open config " + cfg + "\n"));
  EXPECT_EQ(r.err, textLines("quaymark-srif: Can not open config " + cfg + ": Permission denied\n"));
  EXPECT_EQ(responseLines(), std::vector<std::string>{"=" + path("mailer/FREQRPT.TXT")});
  EXPECT_EQ(report(), textLines(kCannotServeReport));

  // The system log, where the host lets a test stand in for its daemon.
  if (std::string why = testing_support::needPrivateDevLog(); !why.empty())
    GTEST_SKIP() << "the system log is not checked: " << why;
  testing_support::SystemLogListener listener(site.file("log.sock"));
  ASSERT_EQ(listener.skipReason(), "");
  const RunResult logged =
      runProcess(testing_support::programOfPrivateDevLog(), "unshare",
                 testing_support::privateDevLogArgs(listener.path(), mailer.uid, program, args), site.path());
  EXPECT_EQ(logged.exitCode, 1) << logged.out << logged.err;
  const std::vector<std::string> lines = listener.received(5000);
  ASSERT_EQ(lines.size(), 1u) << logged.err;
  // Mail facility, priority error, as syslog(3) writes it.
  EXPECT_TRUE(
      std::regex_match(lines[0], std::regex("<19>[A-Z][a-z][a-z] [ 1-3][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9] "
                                            "quaymark-srif\\[[0-9]+\\]: Can not open config .*: Permission "
                                            "denied")))
      << lines[0];
  EXPECT_NE(lines[0].find(cfg), std::string::npos) << lines[0];
}

// A run as root on a site that belongs to another user leaves nothing that
// the site's user cannot write later: log, answer file, messages, flow
// files and their directories, reports. Then that user's runs all work.
TEST_F(SrifRun, ARunAsRootLeavesTheSiteToItsUser) {
  if (std::string why = testing_support::needRoot(); !why.empty()) GTEST_SKIP() << why;
  makeDir(site.file("log"));
  makeDir(site.file("out"));
  const std::string common = "Address 2:5020/1\nNetMail " + site.file("netmail") +
                             "\nNode 2:5020/2 secret L\nNode 2:5020/2.1 point L\nDir " + site.file("files") + "\n";
  writeFile(site.file("quaymark.cfg"), "Log " + site.file("log/quaymark.log") + "\n" + common);
  writeFile(site.file("outbound.cfg"), "Log " + site.file("log/srif.log") + "\n" + common + "Outbound " +
                                           site.file("out") + "\nAttachTo Outbound\nSrifDelivery Attach\n");
  const std::string quaymark = copyProgram(kQuaymark, site.path());
  const std::string srifProgram = copyProgram(kSrif, site.path());
  request("alpha.zip !point\r\n");
  const std::string srifPath = srif("2:5020/2.1", "UNPROTECTED");
  giveTreeToNobody(site.path());
  openToOthers(site.path());

  testing_support::ChildSetup root;
  testing_support::ChildSetup nobody;
  nobody.uid = testing_support::kNobody;
  nobody.gid = testing_support::kNobody;
  const auto runAll = [&](const testing_support::ChildSetup& as) {
    const RunResult send = testing_support::runProcessWith(
        quaymark, quaymark, {"s", site.file("answer.txt"), "2:5020/2", "secret", "alpha.zip"}, site.path(), as);
    EXPECT_EQ(send.exitCode, 0) << send.out << send.err;
    const RunResult session = testing_support::runProcessWith(
        srifProgram, srifProgram, {"--config", site.file("quaymark.cfg"), srifPath}, site.path(), as);
    EXPECT_EQ(session.exitCode, 0) << session.out << session.err;
    const RunResult attach = testing_support::runProcessWith(
        srifProgram, srifProgram, {"--config", site.file("outbound.cfg"), srifPath}, site.path(), as);
    EXPECT_EQ(attach.exitCode, 0) << attach.out << attach.err;
  };
  runAll(root);
  // What root made: the logs, the answer file, a message, the point's
  // directory and flow file, a report.
  for (const char* made : {"log/quaymark.log", "log/srif.log", "answer.txt", "netmail/1.msg",
                           "out/139c0002.pnt/00000001.flo", "mailer/FREQRPT.TXT"})
    EXPECT_TRUE(fs::exists(site.file(made))) << made;
  for (const auto& e : fs::recursive_directory_iterator(site.path()))
    EXPECT_EQ(testing_support::ownerOf(e.path().string()), testing_support::kNobody) << e.path();

  // The file that waits already is not listed again: another one is asked
  // for, so that the site's user writes the flow file that root made.
  request("beta.zip !point\r\n");
  runAll(nobody);
  EXPECT_EQ(testing_support::listDir(site.file("netmail")), (std::vector<std::string>{"1.msg", "2.msg"}));
  EXPECT_EQ(readFile(site.file("out/139c0002.pnt/00000001.flo")),
            textLines(path("files/alpha.zip") + "\n" + path("files/beta.zip") + "\n"));
  const std::string log = readFile(site.file("log/quaymark.log"));
  EXPECT_EQ(std::count(log.begin(), log.end(), '='), 4) << log;  // two sends, two session offers
}

// Every AKA the caller presented is in the log as presented, read or not,
// its control characters shown as '?'; with nothing the site can serve,
// the report names the first one.
TEST_F(SrifRun, TheLogNamesEveryAkaAsPresented) {
  request("alpha.zip\r\n");
  const RunResult r = runSrif(srif("2:40000/1 2:5020/x\x1b[2Jy 2:5020/2@othernet", "PROTECTED"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(responseLines().size(), 1u);
  EXPECT_NE(report().find(textLines("Your address 2:40000/1@fidonet is unlisted in Quaymark config file\n")),
            std::string::npos)
      << report();
  const std::string log = readFile(site.file("quaymark.log"));
  EXPECT_NE(log.find(textLines(", protected session, AKA 2:40000/1@fidonet 2:5020/x?[2Jy@fidonet "
                               "2:5020/2@othernet\n")),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(textLines("! Unlisted address 2:40000/1@fidonet\n")), std::string::npos) << log;
}

// With Domain naming another network, that network's addresses are the
// site's, and fidonet's are not; the command line reads the setting and
// goes on as before.
TEST_F(SrifRun, TheDomainSettingNamesTheSitesNetwork) {
  configure("Domain OtherNet\n");
  request("alpha.zip\r\n");
  RunResult r = runSrif(srif("2:5020/2@othernet", "PROTECTED"));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(report().find(textLines("Served as listed node 2:5020/2\n")), std::string::npos) << report();
  r = runSrif(srif("2:5020/2@fidonet", "PROTECTED"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(report().find(textLines("Your address 2:5020/2@fidonet is unlisted in Quaymark config file\n")),
            std::string::npos)
      << report();

  const std::string program = site.file(kWindowsHost ? "quaymark.exe" : "quaymark");
  fs::copy_file(kQuaymark, program);
  r = runProcess(program, program, {"h", site.file("hold.txt"), "2:5020/2", "secret"}, site.path());
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out, "");
}

// At most three different wrong passwords are compared in one request
// list; each is logged by where it stood, never by its text, with how
// many there were, and the ones after the third are only counted.
TEST_F(SrifRun, AtMostThreeWrongPasswordsAreComparedAndEachIsLogged) {
  struct {
    const char* what;
    std::string passwordLine;
    std::vector<std::string> lines;
    bool served;
    std::vector<std::string> logHas;
  } const cases[] = {
      {"99 wrong, then the right one: never compared; public, each later line with a password refused",
       "",
       [] {
         std::vector<std::string> v;
         for (int i = 1; i <= 99; ++i) v.push_back("private.txt !guess" + std::to_string(i));
         v.push_back("alpha.zip !secret");
         return v;
       }(),
       false,
       {"! Incorrect password 1 of 3, request line 1\n", "! Incorrect password 3 of 3, request line 3\n",
        "! 97 more passwords not compared: at most 3 incorrect ones count\n",
        "+ Node 2:5020/2, public: listed, not proved\n",
        "! Request line 4 not served: its password was not compared, at most 3 incorrect ones count\n",
        "! Request line 100 not served: its password was not compared, at most 3 incorrect ones count\n"}},
      {"two wrong, then the right one: served, the wrong ones logged",
       "wrong0",
       {"alpha.zip !guess1", "alpha.zip", "alpha.zip !SECRET"},
       true,
       {"! Incorrect password 1 of 2, Password line\n", "! Incorrect password 2 of 2, request line 1\n",
        "+ Node 2:5020/2, listed, proved by password\n"}},
      {"a wrong one repeated is one guess",
       "",
       {"alpha.zip !guess", "alpha.zip !GUESS", "alpha.zip !guess", "alpha.zip !guess", "alpha.zip !secret"},
       true,
       {"! Incorrect password 1 of 1, request line 1\n", "+ Node 2:5020/2, listed, proved by password\n"}},
      {"the right one first: nothing wrong to log", "", {"alpha.zip !secret", "alpha.zip"}, true, {}},
      {"after the right one, a wrong one is still a guess (at a file password)",
       "",
       {"alpha.zip !secret", "beta.zip !guess"},
       true,
       {"+ Node 2:5020/2, listed, proved by password\n", "! Incorrect password 1 of 1, request line 2\n"}},
  };
  for (const auto& c : cases) {
    std::string list;
    for (const std::string& line : c.lines) list += line + "\r\n";
    request(list);
    fs::remove(site.file("quaymark.log"));
    const std::string more = c.passwordLine.empty() ? "" : "Password " + c.passwordLine + "\r\n";
    const RunResult r = runSrif(srif("2:5020/2", "UNPROTECTED", more));
    EXPECT_EQ(r.exitCode, 0) << c.what;
    const std::vector<std::string> lines = responseLines();
    const bool offered = std::find(lines.begin(), lines.end(), "+" + path("files/alpha.zip")) != lines.end();
    EXPECT_EQ(offered, c.served) << c.what;
    const std::string log = readFile(site.file("quaymark.log"));
    for (const std::string& line : c.logHas)
      EXPECT_NE(log.find(textLines(line)), std::string::npos) << c.what << log;
    if (c.logHas.empty()) {
      EXPECT_EQ(log.find("Incorrect password"), std::string::npos) << c.what << log;
    }
    EXPECT_EQ(log.find("Incorrect password 4 of"), std::string::npos) << c.what << log;
    EXPECT_EQ(log.find("guess"), std::string::npos) << c.what << log;
    EXPECT_EQ(log.find("wrong0"), std::string::npos) << c.what << log;
    EXPECT_EQ(log.find("secret"), std::string::npos) << c.what << log;
  }
}

// An information file longer than the limit is faulty, whatever line the
// limit cuts: here the ResponseList path, which taken as whole named a
// prefix of the real one. One well within it, with thousands of AKA lines
// as binkd can write them, is read whole.
TEST_F(SrifRun, AnInformationFileOverTheLimitIsFaultyAndOneBelowIsReadWhole) {
  request("alpha.zip\r\n");
  std::string akas = "Sysop Sysop B\r\n";
  for (int i = 0; static_cast<std::size_t>(akas.size()) < kSrifLimit - 200; ++i)
    akas += "AKA 3:" + std::to_string(1000 + i % 30000) + "/" + std::to_string(i / 30000) + "@fidonet\r\n";
  const std::string lists = "RequestList " + requestPath() + "\r\n";
  std::string text = akas + lists;
  text += std::string(kSrifLimit - 10 - text.size(), 'X') + "\r\n";
  text += "ResponseList " + responsePath() + "\r\nRemoteStatus PROTECTED\r\n";
  ASSERT_GT(text.size(), kSrifLimit);
  const std::string srifPath = site.file("mailer/long.srf");
  writeFile(srifPath, text);
  const auto before = snapshot(site.path());
  RunResult r = runSrif(srifPath);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, textLines("SRIF " + srifPath + " is longer than " + std::to_string(kSrifLimit) + " bytes\n"));
  EXPECT_EQ(snapshot(site.path()), before);

  // The same AKAs, a third of the limit, and the caller's own address last.
  std::string third = "Sysop Sysop B\r\n";
  for (int i = 0; third.size() < kSrifLimit / 3; ++i)
    third += "AKA 3:" + std::to_string(1000 + i % 30000) + "/" + std::to_string(i / 30000) + "@fidonet\r\n";
  writeFile(srifPath, third + "AKA 2:5020/9@fidonet\r\n" + lists + "ResponseList " + responsePath() +
                          "\r\nRemoteStatus UNPROTECTED\r\n");
  r = runSrif(srifPath);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(responseLines().size(), 2u) << readFile(responsePath());
  EXPECT_NE(readFile(site.file("quaymark.log")).find(textLines(" 2:5020/9@fidonet\n")), std::string::npos);
}

// A '+' or '-' word that is no time the test can compare refuses its line,
// and the report says why; the lines around it are served.
TEST_F(SrifRun, AnUpdateRequestWhoseTimeCannotBeReadIsNotServed) {
  request(
      "alpha.zip +9999999999999999999\r\nalpha.zip +4102444800x\r\nalpha.zip +1e10 !secret\r\n"
      "<HOLD> -x\r\nbeta.zip\r\n");
  const RunResult r = runSrif(srif("2:5020/2", "UNPROTECTED"));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const std::vector<std::string> lines = responseLines();
  ASSERT_EQ(lines.size(), 2u) << readFile(responsePath());
  EXPECT_EQ(lines[0], "+" + path("files/beta.zip"));
  const std::string text = report();
  for (const char* word : {"+9999999999999999999", "+4102444800x", "+1e10", "-x"}) {
    EXPECT_NE(text.find(textLines(std::string("Can not read the time ") + word + ": the request is not served\n")),
              std::string::npos)
        << word << "\n"
        << text;
  }
  EXPECT_NE(text.find(textLines("\nRequest alpha.zip +1e10\nCan not read")), std::string::npos) << text;
  EXPECT_EQ(text.find("File attaches"), std::string::npos) << text;
  const std::string log = readFile(site.file("quaymark.log"));
  EXPECT_NE(log.find(textLines("! Unreadable update time +4102444800x\n")), std::string::npos) << log;
}

// A file that is there but not newer (or older) than asked: the report says
// so, under the request as given, its password left out.
TEST_F(SrifRun, AnUpdateRequestThatFindsNoNewerFileSaysSo) {
  // 2001-01-01 00:00:00 UTC.
  const auto at = [](std::int64_t unix) {
    return fs::file_time_type::clock::now() +
           std::chrono::duration_cast<fs::file_time_type::duration>(
               std::chrono::system_clock::from_time_t(static_cast<std::time_t>(unix)) -
               std::chrono::system_clock::now());
  };
  fs::last_write_time(site.file("files/alpha.zip"), at(978307200));
  fs::last_write_time(site.file("files/beta.zip"), at(978307200));
  request("alpha.zip !secret +978307300\r\n*.zip +978307300\r\nalpha.zip -978307100\r\n" +
          path("files/alpha.zip") + " +978307300\r\nalpha.zip -978307300\r\nnone.zip +1\r\n");
  const RunResult r = runSrif(srif("2:5020/2", "UNPROTECTED"));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const std::vector<std::string> lines = responseLines();
  ASSERT_EQ(lines.size(), 2u) << readFile(responsePath());
  EXPECT_EQ(lines[0], "+" + path("files/alpha.zip"));
  const std::string expected =
      "\nRequest alpha.zip +978307300\n"
      "File " +
      path("files/alpha.zip") +
      " is not newer than 2001-01-01 00:01:40 UTC\n"
      "\nRequest *.zip +978307300\n"
      "None of the 2 matched files is newer than 2001-01-01 00:01:40 UTC\n"
      "\nRequest alpha.zip -978307100\n"
      "File " +
      path("files/alpha.zip") +
      " is not older than 2000-12-31 23:58:20 UTC\n"
      "\nRequest " +
      path("files/alpha.zip") +
      " +978307300\n"
      "File " +
      path("files/alpha.zip") +
      " is not newer than 2001-01-01 00:01:40 UTC\n"
      "\nRequest alpha.zip -978307300\n"
      "Send file " +
      path("files/alpha.zip") +
      " (3000 bytes)\n"
      "\nRequest none.zip +1\n"
      "There are no matched files!\n";
  EXPECT_NE(report().find(textLines(expected)), std::string::npos) << report();
  EXPECT_EQ(report().find("secret"), std::string::npos) << report();
  const std::string log = readFile(site.file("quaymark.log"));
  EXPECT_NE(log.find(textLines("! Not newer than 2001-01-01 00:01:40 UTC: 2 files\n")), std::string::npos) << log;
}

// A granted file that the run cannot open for reading is never offered: the
// mailer, reading it as the same user, would fail, and the caller would
// have been told it comes. On POSIX the file is root's with mode 0600 and
// the run is nobody's; on Windows another open that shares nothing holds it.
TEST_F(SrifRun, AFileThatCannotBeReadIsNotOffered) {
  testing_support::ChildSetup setup;
  const std::string copy = site.file(fs::path(kSrif).filename().string());
  const std::string why = testing_support::readyUnreadableRun(
      site.path(), kSrif, copy, {site.file("io"), site.file("netmail"), site.file("mailer")}, setup);
  if (!why.empty()) GTEST_SKIP() << why;
  testing_support::ScopedUnreadable guard(site.file("files/beta.zip"));
  if (!guard.skipReason().empty()) GTEST_SKIP() << guard.skipReason();
  writeFile(site.file("quaymark.cfg"),
            textLines("Address 2:5020/1\nSrifReport Text\nNetMail " + site.file("netmail") + "\nLog " +
                      site.file("io/quaymark.log") + "\nNode 2:5020/2 secret L\nCount 2\nDir " +
                      site.file("files") + "\n"));
  request("beta.zip\r\nalpha.zip\r\n");
  const RunResult r = testing_support::runProcessWith(
      copy, copy, {"--config", site.file("quaymark.cfg"), srif("2:5020/2", "PROTECTED")}, site.path(), setup);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::vector<std::string> lines = responseLines();
  ASSERT_EQ(lines.size(), 2u) << readFile(responsePath());
  EXPECT_EQ(lines[0], "+" + path("files/alpha.zip"));
  EXPECT_EQ(lines[1].substr(0, 1), "=");
  const std::string text = report();
  EXPECT_NE(text.find(textLines("Request beta.zip\nCan not send " + path("files/beta.zip") +
                                " - file can not be read\n")),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("Send file " + path("files/beta.zip")), std::string::npos) << text;
  EXPECT_NE(text.find(textLines("Send file " + path("files/alpha.zip") + " (3000 bytes)\n")), std::string::npos)
      << text;
  const std::string log = readFile(site.file("io/quaymark.log"));
  EXPECT_NE(log.find(textLines("! Can not read " + path("files/beta.zip") + " (Err 13)\n")), std::string::npos)
      << log;
  EXPECT_EQ(log.find("= Send " + path("files/beta.zip")), std::string::npos) << log;
}

}  // namespace

namespace {

// A request list of many hold-list, cancel and name lines costs one read
// of the netmail directory, of each area and of each flow file, and one
// read of each message, however many lines it holds; the report is what
// the lines ask for, line by line.
TEST_F(SrifRun, ManyLinesReadEachDirectoryAndFileOnce) {
  if (const std::string why = testing_support::needTracer(); !why.empty()) GTEST_SKIP() << why;
  configure("Outbound " + site.file("out") + "\n");
  makeDir(site.file("out"));
  constexpr int kMessages = 2000;
  constexpr int kAreaFiles = 3000;
  for (int i = 2; i < kMessages + 2; ++i) {
    testing_support::WaitingAttach m{site.file("files/alpha.zip")};
    m.destNet = 5020;
    m.destNode = i % 500 == 0 ? 2 : 7;
    m.kludges = "\x01INTL 2:5020/" + std::to_string(m.destNode) + " 2:5020/1\r";
    writeFile(site.file("netmail/" + std::to_string(i) + ".msg"), m.bytes());
  }
  for (int i = 0; i < kAreaFiles; ++i) writeFile(site.file("files/f" + std::to_string(i) + ".dat"), "");
  writeFile(site.file("out/139c0002.flo"), site.file("files/beta.zip") + "\r\n");
  std::string list;
  for (int i = 0; i < 33; ++i) list += "<HOLD>\r\n<CANCEL>nothing.zip\r\n*\r\n";
  request(list);

  long directoryReads = 0;
  long messageOpens = 0;
  long flowOpens = 0;
  const testing_support::TracedRun r = testing_support::runTraced(
      kSrif, kSrif, {"--config", site.file("quaymark.cfg"), srif("2:5020/2", "PROTECTED")}, site.path(),
      [&](const testing_support::SyscallStop& s) {
        if (s.call == testing_support::Call::Getdents) ++directoryReads;
        if (s.call == testing_support::Call::Openat) {
          const std::string path = testing_support::childString(s.pid, s.args[1]);
          if (path.size() > 4 && path.compare(path.size() - 4, 4, ".msg") == 0) ++messageOpens;
          if (path.size() > 4 && path.compare(path.size() - 4, 4, ".flo") == 0) ++flowOpens;
        }
        return testing_support::TraceDecision();
      });
  EXPECT_EQ(r.exitCode, 0);
  const std::string text = report();
  // Four messages and the flow file wait for the caller: each hold list shows all five.
  std::size_t holds = 0;
  for (std::size_t at = text.find("There are "); at != std::string::npos; at = text.find("There are ", at + 1))
    ++holds;
  EXPECT_EQ(holds, 33u) << text;
  EXPECT_NE(text.find("There are     14000 bytes in 5 file(s)"), std::string::npos) << text;
  // Each read of a directory of thousands of names takes a few calls; a
  // read per line would take hundreds.
  EXPECT_LT(directoryReads, 60) << directoryReads;
  // Every message once, the caller's four once more per line that scans.
  EXPECT_LE(messageOpens, kMessages + 1 + 66 * (4 + 1)) << messageOpens;
  EXPECT_LE(flowOpens, 2) << flowOpens;
}

// A request for FILES that no alias and no area file has: a list made for
// this caller, offered to be sent and erased beside the report, one file
// of its request.
TEST_F(SrifRun, FilesIsAListMadeForTheCaller) {
  writeFile(site.file("files/FILES.BBS"), "ALPHA.ZIP  The alpha\r\n           | in two lines\r\n");
  struct Caller {
    const char* akas;
    const char* status;
    const char* line;
    const char* forWhom;
    bool seesMembers;
  };
  for (const Caller& c : {Caller{"2:5020/9", "UNPROTECTED", "files", "2:5020/9, a public caller", false},
                          Caller{"2:5020/2", "UNPROTECTED", "FILES !secret", "2:5020/2, a listed node", true}}) {
    SCOPED_TRACE(c.forWhom);
    request(std::string(c.line) + "\r\n");
    const RunResult r = runSrif(srif(c.akas, c.status));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    const std::string listPath = path("mailer/FILES.TXT");
    EXPECT_EQ(responseLines(), (std::vector<std::string>{"=" + listPath, "=" + path("mailer/FREQRPT.TXT")}));
    const std::string list = readFile(listPath);
    EXPECT_EQ(list.rfind(textLines("Files of 2:5020/1 (Quaymark) for " + std::string(c.forWhom) + "\n"), 0), 0u)
        << list;
    EXPECT_NE(list.find(textLines("alpha.zip          3000 ")), std::string::npos) << list;
    EXPECT_NE(list.find(textLines("  The alpha\n                                    in two lines\n")),
              std::string::npos)
        << list;
    EXPECT_NE(list.find(textLines("beta.zip           2000 ")), std::string::npos) << list;
    EXPECT_EQ(list.find("private.txt") != std::string::npos, c.seesMembers) << list;
    const std::string files = c.seesMembers ? "4" : "3";
    EXPECT_NE(list.find(textLines("Total: " + files + " file(s)")), std::string::npos) << list;
    const std::string name(c.line, std::string(c.line).find_first_of(" ") == std::string::npos
                                       ? std::strlen(c.line)
                                       : std::string(c.line).find(' '));
    EXPECT_NE(report().find(textLines("\nRequest " + name + "\nSend file list " + listPath + " (" +
                                      std::to_string(list.size()) + " bytes, " + files + " file(s))\n")),
              std::string::npos)
        << report();
    const std::string log = readFile(site.file("quaymark.log"));
    EXPECT_NE(log.find("= File list " + listPath + " [" + std::to_string(list.size()) + " bytes, " + files +
                       " file(s)]"),
              std::string::npos)
        << log;
    // The mailer sends and erases both.
    fs::remove(listPath);
    fs::remove(path("mailer/FREQRPT.TXT"));
  }
}

// How a line for the list is served among the others, case by case.
struct ListCase {
  const char* what;
  const char* config;  // more lines of the configuration, and "FILES" in the area when it begins with '+'

  const char* requests;
  const char* akas;  // the caller, served as public (2:5020/9) or proved by protection
  std::vector<std::string> reportHas;
  std::vector<std::string> reportLacks;
  std::vector<std::string> offered;  // the response list's lines but the report's, relative to the site
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.what; }

class SrifFileList : public SrifRun, public ::testing::WithParamInterface<ListCase> {};

TEST_P(SrifFileList, IsServed) {
  const ListCase& c = GetParam();
  writeFile(site.file("files/gamma.zip"), std::string(400, 'g'));
  std::string config = c.config;
  if (!config.empty() && config[0] == '+') {
    writeFile(site.file("files/FILES"), "the area's own list\n");
    config.erase(0, 1);
  }
  configure(config);
  request(c.requests);
  const RunResult r = runSrif(srif(c.akas, std::string(c.akas) == "2:5020/2" ? "PROTECTED" : "UNPROTECTED"));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  std::vector<std::string> offered = responseLines();
  ASSERT_FALSE(offered.empty());
  EXPECT_EQ(offered.back(), "=" + path("mailer/FREQRPT.TXT"));
  offered.pop_back();
  std::vector<std::string> want;
  for (const std::string& line : c.offered) want.push_back(line.substr(0, 1) + path(line.substr(1)));
  EXPECT_EQ(offered, want);
  const std::string text = report();
  for (const std::string& line : c.reportHas)
    EXPECT_NE(text.find(textLines(line)), std::string::npos) << line << "\n" << text;
  for (const std::string& line : c.reportLacks)
    EXPECT_EQ(text.find(textLines(line)), std::string::npos) << line << "\n" << text;
  // A list made is whole on disk, and its lines are the caller's.
  for (const std::string& line : offered) {
    if (line[0] != '=') continue;
    const std::string list = readFile(line.substr(1));
    EXPECT_NE(list.find("Total: "), std::string::npos) << list;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SrifFileList,
    ::testing::Values(
        ListCase{"an alias named FILES is served as any alias",
                 "Alias FILES beta.zip\n",
                 "FILES\r\n",
                 "2:5020/9",
                 {"Request FILES\nSend file "},
                 {"file list"},
                 {"+files/beta.zip"}},
        ListCase{"an area file named FILES is served as any file",
                 "+",
                 "Files\r\n",
                 "2:5020/9",
                 {"Request Files\nSend file "},
                 {"file list"},
                 {"+files/FILES"}},
        ListCase{"the list counts as one file: PubCount 1 leaves nothing for the next line",
                 "",
                 "FILES\r\nalpha.zip\r\n",
                 "2:5020/9",
                 {"Send file list", "Request alpha.zip\nYou exceeded COUNT limit - 1 files\n"},
                 {},
                 {"=mailer/FILES.TXT"}},
        ListCase{"a list that would break Count is not made",
                 "",
                 "alpha.zip\r\nFILES\r\n",
                 "2:5020/9",
                 {"Request FILES\nYou exceeded COUNT limit - 1 files\n"},
                 {"Send file list"},
                 {"+files/alpha.zip"}},
        ListCase{"a second line for the list in one request",
                 "Count 5\n",
                 "FILES\r\nfiles\r\n",
                 "2:5020/2",
                 {"Request files\nThe file list was sent above\n"},
                 {},
                 {"=mailer/FILES.TXT"}},
        ListCase{"too little Size left for the list",
                 "PubCount 5\nPubSize 3100\n",
                 "alpha.zip\r\nFILES\r\n",
                 "2:5020/9",
                 {"Request FILES\nYou exceeded SIZE limit - 3100 bytes\n"},
                 {"Send file list"},
                 {"+files/alpha.zip"}},
        ListCase{"another name for the list",
                 "SrifFilesName ALLFILES\n",
                 "allfiles\r\nFILES\r\n",
                 "2:5020/9",
                 {"Request allfiles\nSend file list",
                  "Request FILES\nThere are no matched files!\nRequest ALLFILES for a list of the files you can "
                  "request\n"},
                 {},
                 {"=mailer/FILES.TXT"}},
        ListCase{
            "the list turned off: FILES is a name as any other, and no line points at a list",
            "SrifFilesName\n",
            "FILES\r\nalpha.rar\r\n",
            "2:5020/9",
            {"Request FILES\nThere are no matched files!\n",
             "Request alpha.rar\nThere are no matched files!\nNames near it that you can request: alpha.zip\n"},
            {"for a list", "file list"},
            {}},
        ListCase{
            "a miss: the names near it that the caller can request, and the list",
            "",
            "Alpha.rar\r\nbeta\r\ngamma1.zip\r\nprivate.zip\r\n",
            "2:5020/9",
            {"Request Alpha.rar\nThere are no matched files!\nNames near it that you can request: alpha.zip\n"
             "Request FILES for a list of the files you can request\n",
             "Request beta\nThere are no matched files!\nNames near it that you can request: beta.zip\n",
             "Request gamma1.zip\nThere are no matched files!\nNames near it that you can request: gamma.zip\n",
             "Request private.zip\nThere are no matched files!\nRequest FILES for a list"},
            {"private.txt"},
            {}},
        ListCase{"a listed node is pointed at its own names",
                 "",
                 "private.zip\r\n",
                 "2:5020/2",
                 {"Request private.zip\nThere are no matched files!\nNames near it that you can request: "
                  "private.txt\n"},
                 {},
                 {}}));

// What Size leaves after the lines before is the most the list may take:
// it ends after the last whole entry that fits, and says so, and the
// report tells the caller.
TEST_F(SrifRun, TheFileListTakesWhatSizeLeaves) {
  for (int i = 0; i < 50; ++i) writeFile(site.file("files/more" + std::to_string(i) + ".zip"), "m");
  configure("PubCount 5\nPubSize 5000\n");
  request("alpha.zip\r\nFILES\r\n");
  const RunResult r = runSrif(srif("2:5020/9", "UNPROTECTED"));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const std::vector<std::string> lines = responseLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "=" + path("mailer/FILES.TXT"));
  const std::string list = readFile(path("mailer/FILES.TXT"));
  EXPECT_LE(list.size(), 2000u);
  EXPECT_GT(list.size(), 1500u);
  EXPECT_NE(list.find(textLines("The list ends here: it may not be longer than 2000 bytes\n")), std::string::npos)
      << list;
  EXPECT_NE(
      report().find(textLines("The file list ends before its last files: it may not be longer than 2000 bytes\n")),
      std::string::npos)
      << report();
}

// FILES with an update time lists what a request for any name with that
// time would bring: the files newer (or older) than it.
TEST_F(SrifRun, AnUpdateTimeOnFilesListsTheNewerFiles) {
  const auto at = [](std::int64_t unixTime) {
    return fs::file_time_type::clock::now() +
           (std::chrono::system_clock::from_time_t(static_cast<std::time_t>(unixTime)) -
            std::chrono::system_clock::now());
  };
  fs::last_write_time(site.file("files/alpha.zip"), at(978307200));
  request("FILES +978307300\r\n");
  const RunResult r = runSrif(srif("2:5020/9", "UNPROTECTED"));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const std::string list = readFile(path("mailer/FILES.TXT"));
  EXPECT_NE(list.find(textLines("Only the files newer than 2001-01-01 00:01:40 UTC\n\n")), std::string::npos)
      << list;
  EXPECT_EQ(list.find("alpha.zip"), std::string::npos) << list;
  EXPECT_NE(list.find("beta.zip"), std::string::npos) << list;
  EXPECT_NE(report().find(textLines("Request FILES +978307300\nSend file list ")), std::string::npos) << report();
}

}  // namespace

namespace {

// Sets a file's modification time to the Unix time unixTime.
void setModified(const std::string& path, std::int64_t unixTime) {
  const auto sys = std::chrono::system_clock::from_time_t(static_cast<std::time_t>(unixTime));
  fs::last_write_time(path, fs::file_time_type::clock::now() + (sys - std::chrono::system_clock::now()));
}

// A file to put in place for a case: its path in the site, its Unix time,
// and, when given, what it links to instead (POSIX).
struct Planted {
  std::string path;
  std::int64_t time;
  std::string linkTo = "";
};

// One request list and what comes of it: the files offered in the
// response list, in order, and lines the report and the log must hold.
struct RequestCase {
  const char* what;
  std::vector<Planted> files;
  std::vector<std::string> lines;
  std::vector<std::string> offered;  // paths in the site
  std::vector<std::string> reportHas;
  std::vector<std::string> logHas = {};
  const char* akas = "2:5020/2";
  const char* status = "PROTECTED";
  bool needsLinks = false;
  std::vector<std::string> logLacks = {};
};

}  // namespace

// Runs each case on the site as configured: the case's files planted (the
// directories named emptied first), the list served, the response list,
// the report and the log looked at. No password reaches the log.
class SrifListCases : public SrifRun {
 protected:
  void runCases(const std::vector<RequestCase>& cases, const std::vector<std::string>& dirs,
                const std::vector<std::string>& passwords) {
    for (const RequestCase& c : cases) {
      SCOPED_TRACE(c.what);
      if (c.needsLinks && kWindowsHost) continue;
      for (const std::string& dir : dirs) {
        fs::remove_all(site.file(dir));
        makeDir(site.file(dir));
      }
      for (const Planted& f : c.files) {
        if (!f.linkTo.empty()) {
          fs::create_symlink(site.file(f.linkTo), site.file(f.path));
          continue;
        }
        writeFile(site.file(f.path), f.path + "\n");
        setModified(site.file(f.path), f.time);
      }
      std::string list;
      for (const std::string& line : c.lines) list += line + "\r\n";
      request(list);
      fs::remove(site.file("quaymark.log"));
      const RunResult r = runSrif(srif(c.akas, c.status));
      EXPECT_EQ(r.exitCode, 0) << r.out;
      std::vector<std::string> offered;
      for (const std::string& line : responseLines()) {
        if (!line.empty() && line[0] == '+') offered.push_back(line.substr(1));
      }
      std::vector<std::string> expected;
      for (const std::string& f : c.offered) expected.push_back(path(f));
      EXPECT_EQ(offered, expected);
      const std::string text = report();
      for (const std::string& line : c.reportHas)
        EXPECT_NE(text.find(textLines(line + "\n")), std::string::npos) << line << "\n" << text;
      const std::string log = readFile(site.file("quaymark.log"));
      for (const std::string& line : c.logHas)
        EXPECT_NE(log.find(textLines(line + "\n")), std::string::npos) << line << "\n" << log;
      for (const std::string& text : c.logLacks)
        EXPECT_EQ(log.find(text), std::string::npos) << text << "\n" << log;
      for (const std::string& password : passwords) EXPECT_EQ(log.find(password), std::string::npos) << log;
    }
  }
};

// The newest of an alias's matches: by modification time, ties to the
// later name in the search's order, among what the caller may see (its
// tier, the areas' passwords, the locks), then the update test and the
// limits, as for any request.
TEST_F(SrifListCases, ANewestAliasBringsTheNewestMatchOnly) {
  const std::string diffs = site.file("diffs") + kSep;
  configure("Dir " + site.file("lists") + "\nDir " + site.file("lists2") + " !Lpw5\nLDir " + site.file("locked") +
            "\nAlias NODELIST >nodelist.*\nAlias NODEDIFF >" + diffs + "nodediff.*\nAlias VAULT >" +
            site.file("locked") + kSep + "*.txt\nAlias BAD >" + site.file("d*") + kSep + "x.*\n");
  const std::int64_t t = 1000000000;
  const std::vector<RequestCase> cases = {
      {"three of different ages: the newest by time, not by name",
       {{"lists/nodelist.100", t + 300}, {"lists/nodelist.200", t + 100}, {"lists/nodelist.150", t + 200}},
       {"NODELIST"},
       {"lists/nodelist.100"},
       {"Request NODELIST", "Send file " + path("lists/nodelist.100") + " (19 bytes)"}},
      {"a tie of time goes to the later name in the search's order",
       {{"lists/nodelist.9", t}, {"lists/nodelist.10", t}, {"lists/nodelist.8", t - 50}},
       {"nodelist"},
       {"lists/nodelist.10"},
       {}},
      {"in any area: a newer one in a later area wins",
       {{"lists/nodelist.1", t}, {"members/nodelist.2", t + 10}},
       {"NODELIST"},
       {"members/nodelist.2"},
       {}},
      {"a public caller never sees an SDir's",
       {{"lists/nodelist.1", t}, {"members/nodelist.2", t + 10}},
       {"NODELIST"},
       {"lists/nodelist.1"},
       {"Served as public caller 2:5020/9"},
       {},
       "2:5020/9",
       "UNPROTECTED"},
      {"a protected area's, only with its password",
       {{"lists/nodelist.1", t}, {"lists2/nodelist.2", t + 10}},
       {"NODELIST", "NODELIST !lpw5"},
       {"lists/nodelist.1", "lists2/nodelist.2"},
       {},
       {"! 1 file(s) of " + path("lists2") + kSep + " withheld: no password given"}},
      {"missing: nothing matches",
       {{"lists/other.1", t}},
       {"NODELIST"},
       {},
       {"Request NODELIST\nThere are no matched files!"}},
      {"the update test asks about the newest only",
       {{"lists/nodelist.1", t}, {"lists/nodelist.2", t + 100}},
       {"NODELIST -" + std::to_string(t + 50), "NODELIST +" + std::to_string(t + 50)},
       {"lists/nodelist.2"},
       {"File " + path("lists/nodelist.2") + " is not older than 2001-09-09 01:47:30 UTC"}},
      {"one file against Count; found again, a duplicate that counts nothing",
       {{"lists/nodelist.1", t}, {"lists/nodelist.2", t + 100}},
       {"NODELIST", "nodelist.*", "alpha.zip"},
       {"lists/nodelist.2", "lists/nodelist.1"},
       {"File " + path("lists/nodelist.2") + " (duplicate file) is sent once",
        "You exceeded COUNT limit - 2 files"}},
      {"a full-path target: the newest in its directory",
       {{"diffs/nodediff.1", t + 5}, {"diffs/nodediff.2", t + 1}, {"lists/nodediff.3", t + 9}},
       {"NODEDIFF"},
       {"diffs/nodediff.1"},
       {}},
      {"a full-path target is no public caller's",
       {{"diffs/nodediff.1", t}},
       {"NODEDIFF"},
       {},
       {"Full pathname not allowed for public user"},
       {},
       "2:5020/9",
       "UNPROTECTED"},
      {"a full-path target under a lock is refused as locked",
       {{"locked/a.txt", t}},
       {"VAULT"},
       {},
       {"Path " + path("locked") + kSep + " is locked!"}},
      {"a link out of the directory into a lock is passed over",
       {{"diffs/nodediff.1", t}, {"locked/secret.txt", t + 100}, {"diffs/nodediff.2", 0, "locked/secret.txt"}},
       {"NODEDIFF"},
       {"diffs/nodediff.1"},
       {},
       {},
       "2:5020/2",
       "PROTECTED",
       true},
      {"no wildcard before the last component", {}, {"BAD"}, {}, {"Wildcards not allowed with full pathname"}},
      {"missing: a full path that finds nothing", {}, {"NODEDIFF"}, {}, {diffs + "nodediff.* not found"}},
  };
  runCases(cases, {"lists", "lists2", "members", "diffs", "locked"}, {"pw5"});
}

// The password rule, for every way a caller proves its node (a password on
// a line, a protected session, nothing: public at a listed address, an
// unlisted public caller) and every file password (right, in any case;
// wrong; none) on a Dir, an SDir, an alias and a full path. A file that a
// line does not open reads as a miss; the log says why, never with a
// password; at most three wrong passwords count in a list, node and file
// ones together.
TEST_F(SrifListCases, FilePasswordsForEveryNodeProof) {
  const std::string beta = site.file("beta") + kSep;
  const std::string club = site.file("club") + kSep;
  configure("Dir " + site.file("beta") + " !Bpw7\nSDir " + site.file("club") +
            " !Cpw8\nAlias TESTER new.zip !Tpw9\n");
  const std::vector<Planted> files{
      {"beta/new.zip", 1000000000}, {"beta/sub/deep.zip", 1000000000}, {"club/club.txt", 1000000000}};
  const std::string newZip = "Send file " + path("beta/new.zip") + " (13 bytes)";
  const std::string miss = "There are no matched files!";
  const std::string wrongBeta = "! 1 file(s) of " + beta + " withheld: wrong password";
  const std::string noneBeta = "! 1 file(s) of " + beta + " withheld: no password given";
  const std::vector<RequestCase> cases = {
      {"session: the Dir's password, in another case", files, {"new.zip !bPW7"}, {"beta/new.zip"}, {newZip}},
      {"session: a wrong one",
       files,
       {"new.zip !Xpw0"},
       {},
       {miss},
       {wrongBeta, "! Incorrect password 1 of 1, request line 1"}},
      {"session: none", files, {"new.zip"}, {}, {miss}, {noneBeta}},
      {"session: the SDir's password", files, {"club.txt !Cpw8"}, {"club/club.txt"}, {}},
      {"session: another area's password opens nothing here, and is no wrong guess",
       files,
       {"club.txt !Bpw7"},
       {},
       {miss},
       {"! 1 file(s) of " + club + " withheld: wrong password",
        "+ Node 2:5020/2, listed, proved by protected session"},
       "2:5020/2",
       "PROTECTED",
       false,
       {"Incorrect password"}},
      {"node password on one line, the file's on another",
       files,
       {"alpha.zip !secret", "new.zip !Bpw7"},
       {"files/alpha.zip", "beta/new.zip"},
       {"Served as listed node 2:5020/2"},
       {"+ Node 2:5020/2, listed, proved by password"},
       "2:5020/2",
       "UNPROTECTED"},
      {"the node's password opens no area",
       files,
       {"new.zip !secret"},
       {},
       {"Served as listed node 2:5020/2", miss},
       {wrongBeta},
       "2:5020/2",
       "UNPROTECTED"},
      {"a listed address that proved nothing: public, its Dir file with the password",
       files,
       {"new.zip !Bpw7", "club.txt !Cpw8"},
       {"beta/new.zip"},
       {"Served as public caller 2:5020/2", miss},
       {"+ Node 2:5020/2, public: listed, not proved"},
       "2:5020/2",
       "UNPROTECTED"},
      {"an unlisted public caller with the Dir's password",
       files,
       {"new.zip !Bpw7"},
       {"beta/new.zip"},
       {"Served as public caller 2:5020/9"},
       {},
       "2:5020/9",
       "UNPROTECTED"},
      {"public, the alias's password: the area's is not asked",
       files,
       {"TESTER !tpw9"},
       {"beta/new.zip"},
       {"Request TESTER\n" + newZip},
       {},
       "2:5020/9",
       "UNPROTECTED"},
      {"public, the alias with another password, and without",
       files,
       {"TESTER !Bpw7", "tester"},
       {},
       {"Request TESTER\n" + miss, "Request tester\n" + miss},
       {"! Alias TESTER withheld: wrong password", "! Alias TESTER withheld: no password given"},
       "2:5020/9",
       "UNPROTECTED"},
      {"a full path into a protected area's tree asks its password",
       files,
       {beta + "new.zip !Bpw7", beta + "sub" + kSep + "deep.zip", beta + "sub" + kSep + "deep.zip !Xpw0"},
       {"beta/new.zip"},
       {"Request " + beta + "sub" + kSep + "deep.zip\n" + beta + "sub" + kSep + "deep.zip not found"},
       {"! " + beta + "sub" + kSep + "deep.zip withheld, area " + beta + ": no password given",
        "! " + beta + "sub" + kSep + "deep.zip withheld, area " + beta + ": wrong password"}},
      {"three wrong ones: a fourth line with a password is not compared, even the right one",
       files,
       {"new.zip !Xpw1", "new.zip !Xpw2", "alpha.zip", "new.zip !Xpw3", "new.zip !Bpw7", "beta.zip"},
       {"files/alpha.zip", "files/beta.zip"},
       {"Request new.zip\nToo many incorrect passwords: this request is not served"},
       {"! Request line 5 not served: its password was not compared, at most 3 incorrect ones count"},
       "2:5020/2",
       "PROTECTED"},
      {"right file passwords use up nothing of the count",
       files,
       {"x !Bpw7", "x !Cpw8", "x !Tpw9", "x !bpw7", "new.zip !Bpw7"},
       {"beta/new.zip"},
       {},
       {},
       "2:5020/9",
       "UNPROTECTED",
       false,
       {"Incorrect password", "not compared"}},
  };
  runCases(cases, {"beta", "club"}, {"pw7", "PW7", "pw8", "pw9", "pw0", "pw1", "pw2", "pw3", "secret"});
}

// The command line's password is its request's password too: a listed
// node's opens only an area whose password it is; a public caller's, any
// that it is the password of.
TEST_F(SrifRun, TheCommandLinesPasswordOpensWhatItIsThePasswordOf) {
  configure("Dir " + site.file("beta") + " !Bpw7\nAlias TESTER new.zip !Tpw9\n");
  writeFile(site.file("beta/new.zip"), "new\n");
  const std::string quaymark = copyProgram(kQuaymark, site.path());
  struct Case {
    const char* address;
    const char* password;
    std::string request;
    int exitCode;
    std::string answer;
  };
  const std::string sent = "Send file " + path("beta/new.zip") + " (4 bytes)\n";
  const Case cases[] = {
      {"2:5020/2", "secret", "new.zip", 1, "There are no matched files!\n"},
      {"2:5020/2", "secret", path("beta/new.zip"), 1, path("beta/new.zip") + " not found\n"},
      {"2:5020/9", "bpw7", "new.zip", 0, sent},
      {"2:5020/9", "Bpw7", "TESTER", 1, "There are no matched files!\n"},
      {"2:5020/9", "TPW9", "tester", 0, sent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request + " " + c.password);
    fs::remove(site.file("answer.txt"));
    const RunResult r = runProcess(quaymark, quaymark,
                                   {"s", site.file("answer.txt"), c.address, c.password, c.request}, site.path());
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    EXPECT_EQ(readFile(site.file("answer.txt")), textLines(c.answer));
  }
  const std::string log = readFile(site.file("quaymark.log"));
  EXPECT_NE(log.find("! Alias TESTER withheld: wrong password"), std::string::npos) << log;
  for (const char* password : {"pw7", "PW7", "pw9", "PW9", "secret"})
    EXPECT_EQ(log.find(password), std::string::npos);
}

// Each file once a list: found again through another line, another area
// naming the same directory, an alias or a full path, it is answered as a
// duplicate and counts nothing; a line that a limit refused takes its
// files back, so a later line may have them.
TEST_F(SrifListCases, EachFileIsSentOnceAList) {
  configure("Dir " + site.file("files") + kSep + "." + kSep + "\nAlias LATEST alpha.zip\n");
  const std::string dupAlpha = "File " + path("files/alpha.zip") + " (duplicate file) is sent once";
  const std::vector<RequestCase> cases = {
      {"a pattern and a name of the same file: one copy, counted once",
       {},
       {"*.zip", "alpha.zip"},
       {"files/alpha.zip", "files/beta.zip"},
       {"Request alpha.zip\n" + dupAlpha},
       {"  Duplicate " + path("files/alpha.zip")},
       "2:5020/2",
       "PROTECTED",
       false,
       {"COUNT limit"}},
      {"two areas of one directory, an alias and a full path",
       {},
       {"alpha.zip", "LATEST", path("files/alpha.zip")},
       {"files/alpha.zip"},
       {"Request LATEST\n" + dupAlpha, "Request " + path("files/alpha.zip") + "\n" + dupAlpha}},
      {"a line refused for a limit takes its files back",
       {{"files/gamma.zip", 1000000000}},
       {"*.zip", "alpha.zip", "gamma.zip", "beta.zip"},
       {"files/alpha.zip", "files/gamma.zip"},
       {"Request *.zip\nYou exceeded COUNT limit - 2 files",
        "Request alpha.zip\nSend file " + path("files/alpha.zip") + " (3000 bytes)\nFile " +
            path("files/./alpha.zip") + " (duplicate file) is sent once",
        "Request beta.zip\nYou exceeded COUNT limit - 2 files"}},
  };
  runCases(cases, {}, {});
  fs::remove(site.file("files/gamma.zip"));

  // The command line keeps its way: through both areas, twice.
  const std::string quaymark = copyProgram(kQuaymark, site.path());
  const RunResult r = runProcess(quaymark, quaymark,
                                 {"s", site.file("answer.txt"), "2:5020/2", "secret", "alpha.zip"}, site.path());
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(testing_support::listDir(site.file("netmail")), (std::vector<std::string>{"1.msg", "2.msg"}));
}

// With the deferred way, a file that already waits for the caller, in a
// message or in its flow file, whichever store holds it, is not attached
// again; one that no longer waits (cancelled in the same list) is.
TEST_F(SrifRun, AFileThatWaitsAlreadyIsNotAttachedAgain) {
  makeDir(site.file("out"));
  for (const bool outbound : {false, true}) {
    SCOPED_TRACE(outbound ? "AttachTo Outbound" : "AttachTo NetMail");
    fs::remove_all(site.file("netmail"));
    fs::remove_all(site.file("out"));
    makeDir(site.file("netmail"));
    makeDir(site.file("out"));
    configure("SrifDelivery Attach\nOutbound " + site.file("out") + "\n" +
              (outbound ? "AttachTo Outbound\n" : ""));
    request("alpha.zip\r\n");
    ASSERT_EQ(runSrif(srif("2:5020/2", "PROTECTED")).exitCode, 0);
    request("*.zip\r\nalpha.zip\r\n");
    const RunResult r = runSrif(srif("2:5020/2", "PROTECTED"));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    const std::string text = report();
    EXPECT_NE(
        text.find(textLines("File " + path("files/alpha.zip") + " (duplicate file) already waits for you\n")),
        std::string::npos)
        << text;
    EXPECT_NE(text.find(textLines("File " + path("files/beta.zip") + " (2000 bytes) comes in a later session\n")),
              std::string::npos)
        << text;
    if (outbound) {
      EXPECT_EQ(readFile(site.file("out/139c0002.flo")),
                textLines(path("files/alpha.zip") + "\n" + path("files/beta.zip") + "\n"));
    } else {
      EXPECT_EQ(testing_support::listDir(site.file("netmail")), (std::vector<std::string>{"1.msg", "2.msg"}));
    }
    const std::string log = readFile(site.file("quaymark.log"));
    EXPECT_NE(log.find("  Duplicate " + path("files/alpha.zip") + ": it waits already"), std::string::npos) << log;

    // Cancelled in the list, it is attached again by a later line.
    request("<CANCEL>alpha.zip\r\nalpha.zip\r\n");
    ASSERT_EQ(runSrif(srif("2:5020/2", "PROTECTED")).exitCode, 0);
    EXPECT_NE(
        report().find(textLines("File " + path("files/alpha.zip") + " (3000 bytes) comes in a later session\n")),
        std::string::npos)
        << report();
  }
}

// The password rule as a whole grid: every way of proving the node (a
// node password on a line of its own, a protected session, a listed
// address that proved nothing, an unlisted public caller) crossed with
// every file password (right, right in another case, wrong, none) on a
// Dir, an SDir and an alias. Only the right password opens, at the tier
// proved: an SDir never opens to a public caller, and an alias asks no
// area's password.
TEST_F(SrifListCases, ThePasswordRuleOverEveryProofAndEveryFilePassword) {
  const std::string beta = site.file("beta") + kSep;
  configure("Dir " + site.file("beta") + " !Bpw7\nSDir " + site.file("club") +
            " !Cpw8\nAlias TESTER new.zip !Tpw9\n");
  const std::vector<Planted> files{{"beta/new.zip", 1000000000}, {"club/club.txt", 1000000000}};
  struct Proving {
    const char* what;
    const char* akas;
    const char* status;
    std::vector<std::string> before;  // lines ahead of the file's line
    std::vector<std::string> offeredBefore;
    bool listed;  // served at the listed tier
  };
  const Proving provings[] = {
      {"node password on its own line",
       "2:5020/2",
       "UNPROTECTED",
       {"alpha.zip !secret"},
       {"files/alpha.zip"},
       true},
      {"protected session", "2:5020/2", "PROTECTED", {}, {}, true},
      {"listed, proved nothing", "2:5020/2", "UNPROTECTED", {}, {}, false},
      {"unlisted public caller", "2:5020/9", "UNPROTECTED", {}, {}, false},
  };
  struct Target {
    const char* name;
    const char* right;
    const char* file;  // path in the site
    bool sdir;
    std::string withheldLog;  // the log's line on a wrong or missing password, "%s" for the reason
  };
  const Target targets[] = {
      {"new.zip", "Bpw7", "beta/new.zip", false, "! 1 file(s) of " + beta + " withheld: %s"},
      {"club.txt", "Cpw8", "club/club.txt", true, "! 1 file(s) of " + site.file("club") + kSep + " withheld: %s"},
      {"TESTER", "Tpw9", "beta/new.zip", false, "! Alias TESTER withheld: %s"},
  };
  struct Given {
    const char* what;
    std::string (*word)(const std::string& right);
    bool opens;
    const char* reason;
  };
  const Given givens[] = {
      {"right", [](const std::string& right) { return " !" + right; }, true, ""},
      {"right in another case",
       [](const std::string& right) {
         std::string flipped = right;
         for (char& c : flipped)
           c = std::isupper(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c))
                                                           : static_cast<char>(std::toupper(c));
         return " !" + flipped;
       },
       true, ""},
      {"wrong", [](const std::string&) { return std::string(" !Xpw0"); }, false, "wrong password"},
      {"none", [](const std::string&) { return std::string(); }, false, "no password given"},
  };
  // The cases' names, which they point at: never moved once made.
  std::vector<std::string> names;
  names.reserve(std::size(provings) * std::size(targets) * std::size(givens));
  std::vector<RequestCase> cases;
  for (const Proving& p : provings) {
    for (const Target& t : targets) {
      for (const Given& g : givens) {
        names.push_back(std::string(p.what) + ", " + t.name + ", password " + g.what);
        RequestCase c{names.back().c_str(), files, p.before, p.offeredBefore, {}};
        c.akas = p.akas;
        c.status = p.status;
        c.lines.push_back(t.name + g.word(t.right));
        const bool searched = !t.sdir || p.listed;
        if (searched && g.opens) {
          c.offered.push_back(t.file);
        } else {
          c.reportHas.push_back(std::string("Request ") + t.name + "\nThere are no matched files!");
        }
        if (searched && !g.opens) {
          const std::size_t at = t.withheldLog.find("%s");
          c.logHas.push_back(t.withheldLog.substr(0, at) + g.reason);
        }
        // An SDir that the tier does not search is no area of it at all.
        if (!searched) c.logLacks.push_back("withheld");
        c.reportHas.push_back(p.listed ? std::string("Served as listed node ") + p.akas
                                       : std::string("Served as public caller ") + p.akas);
        cases.push_back(std::move(c));
      }
    }
  }
  runCases(cases, {"beta", "club"}, {"pw7", "PW7", "pw8", "PW8", "pw9", "PW9", "pw0", "secret"});
}

// A protected area is the caller's only with its password, in the file
// list and in the names near a miss too: FILES without the area's password
// lists none of its files, with it lists them; a near name from it is
// offered only to a line that gives it; and an alias that its password
// keeps closed is answered as a name that no alias has.
TEST_F(SrifRun, TheFileListAndTheNearNamesShowAProtectedAreaOnlyWithItsPassword) {
  configure("PubCount 5\nDir " + site.file("beta") + " !Bpw7\nAlias TESTER new.zip !Tpw9\n");
  writeFile(site.file("beta/new.zip"), "new\n");
  struct Case {
    const char* line;
    bool listsNew;  // for FILES: whether the list names new.zip
    std::vector<std::string> reportHas;
    std::vector<std::string> reportLacks;
  };
  const Case cases[] = {
      {"FILES", false, {}, {}},
      {"FILES !bpw7", true, {}, {}},
      {"new.rar", false, {"Request new.rar\nThere are no matched files!\nRequest FILES for a list"}, {"new.zip"}},
      {"new.rar !Bpw7",
       false,
       {"Request new.rar\nThere are no matched files!\nNames near it that you can request: new.zip\n"},
       {}},
      {"TESTER", false, {"Request TESTER\nThere are no matched files!\nRequest FILES for a list"}, {"new.zip"}},
      {"TESTER !Xpw0",
       false,
       {"Request TESTER\nThere are no matched files!\nRequest FILES for a list"},
       {"new.zip"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    request(std::string(c.line) + "\r\n");
    const RunResult r = runSrif(srif("2:5020/9", "UNPROTECTED"));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    const std::string text = report();
    for (const std::string& line : c.reportHas) EXPECT_NE(text.find(textLines(line)), std::string::npos) << text;
    for (const std::string& line : c.reportLacks) EXPECT_EQ(text.find(line), std::string::npos) << text;
    bool listed = false;
    for (const std::string& line : responseLines()) {
      if (line.empty() || line[0] != '=' || line.find("FILES.TXT") == std::string::npos) continue;
      listed = true;
      const std::string list = readFile(line.substr(1));
      EXPECT_NE(list.find("\nalpha.zip "), std::string::npos) << list;
      EXPECT_EQ(list.find("\nnew.zip ") != std::string::npos, c.listsNew) << list;
      fs::remove(line.substr(1));
    }
    EXPECT_EQ(listed, std::string(c.line).rfind("FILES", 0) == 0) << text;
    fs::remove(path("mailer/FREQRPT.TXT"));
  }
  for (const char* password : {"pw7", "pw9", "pw0"})
    EXPECT_EQ(readFile(site.file("quaymark.log")).find(password), std::string::npos);
}

namespace {

using testing_support::addr;
using testing_support::crLines;
using testing_support::kludgeValues;
using testing_support::PacketRead;
using testing_support::readPacketBytes;

// The report as netmail: a site whose configuration says how it reports
// (no SrifReport line: the default, both forms).
class SrifReportPacket : public SrifRun {
 protected:
  void configureSite(const std::string& address, const std::string& extra, bool publicAllowed = true) {
    writeFile(
        site.file("quaymark.cfg"),
        textLines("Address " + address + "\nNetMail " + site.file("netmail") + "\nLog " +
                  site.file("quaymark.log") +
                  "\nNode 2:5020/2 secret L\nNode 2:5020/2.3 pointpw L\nNode 2:5020/4 longpassword L\n" +
                  std::string(publicAllowed ? "Public\n" : "") + "Dir " + site.file("files") + "\n" + extra));
  }

  // The response list's offered reports: the text report's path, or
  // empty, and the packet's (a file list offered beside them is neither).
  void offeredReports(std::string& text, std::string& packet) const {
    text.clear();
    packet.clear();
    for (const std::string& line : responseLines()) {
      if (line.empty() || line[0] != '=') continue;
      const std::string name = fs::path(line.substr(1)).filename().string();
      if (name == "FREQRPT.TXT") {
        EXPECT_TRUE(packet.empty()) << "the text report comes first";
        text = line.substr(1);
      } else if (name != "FILES.TXT") {
        packet = line.substr(1);
      }
    }
  }
};

// A packet's name: its MSGID serial in eight lower-case hexadecimal digits.
bool isPacketName(const std::string& name) { return std::regex_match(name, std::regex("[0-9a-f]{8}\\.pkt")); }

TEST_F(SrifReportPacket, TheReportGoesAsNetmailToTheAddressServed) {
  const struct Case {
    const char* what;
    const char* siteAddress;
    const char* form;  // the SrifReport line, or empty for the default
    const char* aka;
    const char* status;
    const char* request;
    FidoAddress dest;
    const char* password;  // the packet's
  } cases[] = {
      {"a listed node, by its protected session; the default", "2:5020/1", "", "2:5020/2", "PROTECTED",
       "alpha.zip", addr(2, 5020, 2, 0), "secret"},
      {"a listed node, by its password in another case: the site's spelling", "2:5020/1", "Both", "2:5020/2",
       "UNPROTECTED", "alpha.zip !SECRET", addr(2, 5020, 2, 0), "secret"},
      {"a public caller: no password", "2:5020/1", "", "2:5020/9", "UNPROTECTED", "alpha.zip", addr(2, 5020, 9, 0),
       ""},
      {"a listed point", "2:5020/1", "", "2:5020/2.3", "PROTECTED", "alpha.zip", addr(2, 5020, 2, 3), "pointpw"},
      {"a public point", "2:5020/1", "", "2:5020/9.7", "PROTECTED", "alpha.zip", addr(2, 5020, 9, 7), ""},
      {"the site is a point", "2:5020/1.5", "", "2:5020/2", "PROTECTED", "alpha.zip", addr(2, 5020, 2, 0),
       "secret"},
      {"points on either side", "2:5020/1.5", "", "2:5020/2.3", "PROTECTED", "alpha.zip", addr(2, 5020, 2, 3),
       "pointpw"},
      {"zones differ", "1:100/1", "", "2:5020/9", "UNPROTECTED", "alpha.zip", addr(2, 5020, 9, 0), ""},
      {"a node password longer than the field: its first 8", "2:5020/1", "", "2:5020/4", "PROTECTED", "alpha.zip",
       addr(2, 5020, 4, 0), "longpass"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    configureSite(c.siteAddress, *c.form ? "SrifReport " + std::string(c.form) + "\n" : "");
    request(std::string(c.request) + "\r\n<HOLD>\r\nnothing.zip\r\n");
    const RunResult r = runSrif(srif(c.aka, c.status));
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::vector<std::string> lines = responseLines();
    ASSERT_EQ(lines.size(), 3u) << readFile(responsePath());
    EXPECT_EQ(lines[0], "+" + path("files/alpha.zip"));
    std::string textPath, packetPath;
    offeredReports(textPath, packetPath);
    ASSERT_EQ(textPath, path("mailer/FREQRPT.TXT"));
    // In a report directory of its own beside the response list.
    const fs::path packetFile(packetPath);
    ASSERT_TRUE(isPacketName(packetFile.filename().string())) << packetPath;
    EXPECT_TRUE(isReportDirectory(packetFile.parent_path().filename().string())) << packetPath;
    EXPECT_EQ(packetFile.parent_path().parent_path(), fs::path(site.file("mailer")));

    const PacketRead p = readPacketBytes(readFile(packetPath));
    ASSERT_TRUE(p.whole);
    const FidoAddress orig(c.siteAddress);
    EXPECT_EQ(p.orig, orig);
    EXPECT_EQ(p.dest, c.dest);
    EXPECT_EQ(p.origNetField, orig.point ? 0xFFFF : orig.net);
    EXPECT_EQ(p.auxNet, orig.point ? orig.net : 0);
    EXPECT_EQ(p.password, c.password);
    EXPECT_EQ(p.packetType, 2);
    EXPECT_EQ(p.capability, 0x0001);
    EXPECT_EQ(p.capabilityCopy, 0x0100);
    EXPECT_EQ(p.rest, std::string(2, '\0'));
    EXPECT_EQ(p.messageType, 2);
    EXPECT_EQ(p.origNet, orig.net);
    EXPECT_EQ(p.origNode, orig.node);
    EXPECT_EQ(p.destNet, c.dest.net);
    EXPECT_EQ(p.destNode, c.dest.node);
    EXPECT_EQ(p.attribute, 0x0001);
    EXPECT_EQ(p.toName, "Sysop B");
    EXPECT_EQ(p.fromName, "Quaymark");
    EXPECT_EQ(p.subject, "File request report");
    // The kludge lines of a stored message, and the character set.
    const std::string zone =
        [](const FidoAddress& a) {
          return std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
        }(c.dest) +
        " " + std::to_string(orig.zone) + ":" + std::to_string(orig.net) + "/" + std::to_string(orig.node);
    EXPECT_EQ(kludgeValues(p.text, "INTL "), std::vector<std::string>{zone});
    EXPECT_EQ(kludgeValues(p.text, "FMPT ").size(), orig.point ? 1u : 0u);
    EXPECT_EQ(kludgeValues(p.text, "TOPT ").size(), c.dest.point ? 1u : 0u);
    EXPECT_EQ(kludgeValues(p.text, "MSGID: "),
              std::vector<std::string>{orig.format() + " " + packetFile.stem().string()});
    EXPECT_EQ(kludgeValues(p.text, "PID: "), std::vector<std::string>{"Quaymark 1.1 (c) the Quaymark developers"});
    EXPECT_EQ(kludgeValues(p.text, "CHRS: "), std::vector<std::string>{"CP437 2"});
    // The text is the text report's, line for line, ending in its totals.
    const std::string report = readFile(textPath);
    EXPECT_EQ(testing_support::bodyAfterKludges(p.text), crLines(report));
    EXPECT_NE(report.find(textLines("\nTotal: 1 file(s), 3000 bytes\n")), std::string::npos) << report;
    const std::string limits = c.dest == addr(2, 5020, 9, 0) || c.dest == addr(2, 5020, 9, 7)
                                   ? "Limits: 5 files, 200000 bytes in one request\n"
                                   : "Limits: 10 files, 500000 bytes in one request\n";
    EXPECT_NE(report.find(textLines(limits)), std::string::npos) << report;
    // binkd sends and erases both; the next case starts afresh.
    fs::remove_all(packetFile.parent_path());
    fs::remove(textPath);
  }
  // The password went into packets, never into the log.
  const std::string log = readFile(site.file("quaymark.log"));
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
  EXPECT_EQ(log.find("pointpw"), std::string::npos) << log;
  EXPECT_NE(log.find("+ Report packet " + path("mailer/.FREQRPT.")), std::string::npos) << log;
}

// NetMail alone: the served caller gets the packet and no text report; a
// refused caller, who has no address served, gets the text report.
TEST_F(SrifReportPacket, NetmailAloneAndTheRefusedCallerWhoGetsText) {
  configureSite("2:5020/1", "SrifReport NetMail\n");
  request("alpha.zip\r\n");
  RunResult r = runSrif(srif("2:5020/2", "PROTECTED"));
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  std::vector<std::string> lines = responseLines();
  ASSERT_EQ(lines.size(), 2u) << readFile(responsePath());
  EXPECT_EQ(lines[0], "+" + path("files/alpha.zip"));
  std::string textPath, packetPath;
  offeredReports(textPath, packetPath);
  EXPECT_EQ(textPath, "");
  EXPECT_FALSE(fs::exists(site.file("mailer/FREQRPT.TXT")));
  const PacketRead p = readPacketBytes(readFile(packetPath));
  ASSERT_TRUE(p.whole);
  const std::string body = testing_support::bodyAfterKludges(p.text);
  EXPECT_EQ(body.rfind("Quaymark 1.1 file request report\rServed as listed node 2:5020/2\r\rRequest alpha.zip\r"
                       "Send file " +
                           path("files/alpha.zip") + " (3000 bytes)\r",
                       0),
            0u)
      << body;
  fs::remove_all(fs::path(packetPath).parent_path());

  // Refused: a listed node that proved nothing, on a site without Public.
  configureSite("2:5020/1", "SrifReport NetMail\n", false);
  r = runSrif(srif("2:5020/2", "UNPROTECTED"));
  EXPECT_EQ(r.exitCode, 1);
  lines = responseLines();
  EXPECT_EQ(lines, std::vector<std::string>{"=" + path("mailer/FREQRPT.TXT")});
  EXPECT_NE(report().find(textLines("Node 2:5020/2 is listed, but no password was given in this unprotected "
                                    "session\n")),
            std::string::npos)
      << report();
  // No report directory is left behind for the packet that was not made.
  for (const auto& e : fs::directory_iterator(site.file("mailer")))
    EXPECT_FALSE(isReportDirectory(e.path().filename().string())) << e.path();
}

// The message carries every line of the text report: the file list sent
// (which counts in the totals as a file handed on), a file found twice,
// sent and counted once, and a miss with the names near it and the
// pointer at the list.
TEST_F(SrifReportPacket, TheMessageCarriesTheFileListDuplicatesAndTheHelpOnAMiss) {
  configureSite("2:5020/1", "");
  request("FILES\r\n*.zip\r\nalpha.zip\r\nalpha.rar\r\n");
  const RunResult r = runSrif(srif("2:5020/9", "UNPROTECTED"));
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::string listPath = path("mailer/FILES.TXT");
  const std::string list = readFile(listPath);
  ASSERT_FALSE(list.empty());
  std::string textPath, packetPath;
  offeredReports(textPath, packetPath);
  ASSERT_FALSE(packetPath.empty()) << readFile(responsePath());
  const PacketRead p = readPacketBytes(readFile(packetPath));
  ASSERT_TRUE(p.whole);
  const std::string body = testing_support::bodyAfterKludges(p.text);
  EXPECT_EQ(body, crLines(readFile(textPath)));
  for (const std::string& line :
       {"\rRequest FILES\rSend file list " + listPath + " (" + std::to_string(list.size()) + " bytes, ",
        "\rRequest alpha.zip\rFile " + path("files/alpha.zip") + " (duplicate file) is sent once\r",
        std::string("\rRequest alpha.rar\rThere are no matched files!\rNames near it that you can request: "
                    "alpha.zip\rRequest FILES for a list of the files you can request\r"),
        "\rTotal: 3 file(s), " + std::to_string(list.size() + 5000) + " bytes\r"}) {
    EXPECT_NE(body.find(line), std::string::npos) << line << "\n" << body;
  }
}

// A long report (a hold list of thousands of files) is whole in the text
// report; its message carries the first whole lines within its limit and
// says how much it left out, and where to read it when the text report
// goes too.
TEST_F(SrifReportPacket, ALongReportIsCutInItsMessageAtALineEnd) {
  constexpr std::size_t kLimit = 60 * 1024;
  for (int i = 2; i < 2500; ++i) {
    testing_support::WaitingAttach m{path("files/alpha.zip")};
    m.destNet = 5020;
    m.destNode = 2;
    m.kludges = "\x01INTL 2:5020/2 2:5020/1\r";
    writeFile(site.file("netmail/" + std::to_string(i) + ".msg"), m.bytes());
  }
  request("<HOLD>\r\n");
  for (const char* form : {"Both", "NetMail"}) {
    SCOPED_TRACE(form);
    configureSite("2:5020/1", "SrifReport " + std::string(form) + "\n");
    const RunResult r = runSrif(srif("2:5020/2", "PROTECTED"));
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    std::string textPath, packetPath;
    offeredReports(textPath, packetPath);
    const PacketRead p = readPacketBytes(readFile(packetPath));
    ASSERT_TRUE(p.whole);
    const std::string body = testing_support::bodyAfterKludges(p.text);
    const std::size_t note = body.rfind("\r\r");
    ASSERT_NE(note, std::string::npos);
    const std::string kept = body.substr(0, note + 1);
    EXPECT_LE(kept.size(), kLimit);
    EXPECT_GT(kept.size(), kLimit - 200);
    // Whole lines of the hold list: "     3000 bytes in file alpha.zip".
    EXPECT_EQ(kept.substr(kept.size() - 35), "\r     3000 bytes in file alpha.zip\r");
    if (std::string(form) == "Both") {
      const std::string whole = crLines(readFile(textPath));
      ASSERT_GT(whole.size(), kLimit);
      EXPECT_EQ(whole.compare(0, kept.size(), kept), 0);
      EXPECT_EQ(body.substr(note), "\r\r" + std::to_string(whole.size() - kept.size()) +
                                       " more bytes of this report are not in this message: see FREQRPT.TXT\r");
    } else {
      EXPECT_EQ(textPath, "");
      EXPECT_TRUE(std::regex_match(body.substr(note), std::regex("\r\r[0-9]+ more bytes of this report are not in "
                                                                 "this message\r")))
          << body.substr(note);
    }
    fs::remove_all(fs::path(packetPath).parent_path());
    if (!textPath.empty()) fs::remove(textPath);
  }
}

// The packet's MSGID serial comes from the netmail directory's state, as
// the serials of the messages that attach the files do: no two messages of
// the site share one, and the packet is named by its own.
TEST_F(SrifReportPacket, APacketNeverSharesAMsgidWithTheSitesMessages) {
  configureSite("2:5020/1", "SrifDelivery Attach\n");
  std::set<std::string> serials;
  int messages = 0;
  for (int run = 0; run < 3; ++run) {
    // Files of their own for each run: one that waits already is not
    // attached again.
    const std::string a = "run" + std::to_string(run) + "a.zip";
    const std::string b = "run" + std::to_string(run) + "b.zip";
    writeFile(site.file("files/" + a), "a");
    writeFile(site.file("files/" + b), "b");
    request(a + "\r\n" + b + "\r\n");
    const RunResult r = runSrif(srif("2:5020/2", "PROTECTED"));
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    std::string textPath, packetPath;
    offeredReports(textPath, packetPath);
    const PacketRead p = readPacketBytes(readFile(packetPath));
    ASSERT_TRUE(p.whole);
    const std::vector<std::string> msgid = kludgeValues(p.text, "MSGID: ");
    ASSERT_EQ(msgid.size(), 1u);
    const std::string serial = msgid[0].substr(msgid[0].find(' ') + 1);
    EXPECT_EQ(serial + ".pkt", fs::path(packetPath).filename().string());
    EXPECT_TRUE(serials.insert(serial).second) << serial;
    fs::remove_all(fs::path(packetPath).parent_path());
  }
  for (const std::string& name : testing_support::listDir(site.file("netmail"))) {
    const std::string message = readFile(site.file("netmail/" + name));
    const std::vector<std::string> msgid = kludgeValues(message.substr(190), "MSGID: ");
    ASSERT_EQ(msgid.size(), 1u) << name;
    EXPECT_TRUE(serials.insert(msgid[0].substr(msgid[0].find(' ') + 1)).second) << name << ": " << msgid[0];
    ++messages;
  }
  EXPECT_EQ(messages, 6);
  EXPECT_EQ(serials.size(), 9u);
}

// Packets wait in report directories as reports do, and go as they go: a
// day old, or left half-made by a killed run an hour ago (the directory
// then goes too); a fresh one stays, and so does any packet of the
// mailer's directory itself, which is no report of ours. Swept by a site
// that reports in netmail alone too.
TEST_F(SrifReportPacket, StalePacketsGoAsReportsDo) {
  configureSite("2:5020/1", "SrifReport NetMail\n");
  const std::string mailer = site.file("mailer");
  const std::vector<AgedFile> entries = {
      {".FREQRPT.11-1-000000001/6f3a2100.pkt", 25, false},
      {".FREQRPT.11-2-000000002/6f3a2101.pkt", 2, true},
      {".FREQRPT.11-3-000000003/.11-9-000000009", 2, false},
      {".FREQRPT.11-4-000000004/notes.pkt", 100, true},
      {"6f3a2102.pkt", 100, true},
      {"00010002.out", 100, true},
  };
  writeAged(mailer, entries);
  request("alpha.zip\r\n");
  const RunResult r = runSrif(srif("2:5020/2", "PROTECTED"));
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  for (const auto& e : entries) EXPECT_EQ(fs::exists(mailer + "/" + e.name), e.stays) << e.name;
  EXPECT_FALSE(fs::exists(mailer + "/.FREQRPT.11-1-000000001"));
  EXPECT_FALSE(fs::exists(mailer + "/.FREQRPT.11-3-000000003"));
}

// A packet that cannot be made (here: the netmail directory, which holds
// the MSGID serials' state, is missing) keeps the caller from nothing: the
// text report still goes, made of the same lines when the site reports in
// netmail alone; the run says so in its log and exit code, and nothing of
// the packet stays behind.
TEST_F(SrifReportPacket, APacketThatCannotBeMadeLeavesTheTextReport) {
  fs::remove_all(site.file("netmail"));
  request("alpha.zip\r\n");
  for (const char* form : {"Both", "NetMail"}) {
    SCOPED_TRACE(form);
    configureSite("2:5020/1", "SrifReport " + std::string(form) + "\n");
    const RunResult r = runSrif(srif("2:5020/2", "PROTECTED"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(responseLines(),
              (std::vector<std::string>{"+" + path("files/alpha.zip"), "=" + path("mailer/FREQRPT.TXT")}));
    EXPECT_NE(report().find(textLines("Send file " + path("files/alpha.zip") + " (3000 bytes)\n")),
              std::string::npos)
        << report();
    EXPECT_NE(report().find(textLines("\nTotal: 1 file(s), 3000 bytes\n")), std::string::npos) << report();
    const std::string log = readFile(site.file("quaymark.log"));
    EXPECT_NE(log.find(textLines("! Can not create report packet beside " + responsePath() +
                                 ": no MSGID serial to be had from the netmail directory\n")),
              std::string::npos)
        << log;
    for (const auto& e : fs::directory_iterator(site.file("mailer")))
      EXPECT_FALSE(isReportDirectory(e.path().filename().string())) << e.path();
    fs::remove(site.file("mailer/FREQRPT.TXT"));
    fs::remove(site.file("quaymark.log"));
  }
}

}  // namespace
