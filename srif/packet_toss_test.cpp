// The report packet and the real tosser: quaymark-srif serves a request
// on a site, and the caller's crashmail 1.7 tosses the packet it offers
// into its netmail area. The message must come out as written, its
// addresses and its text byte for byte, whenever the packet's password is
// the one the caller's tosser keeps for the site, or the tosser keeps none;
// a tosser that keeps another refuses the packet, as the recipes warn.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/peers/peers.h"
#include "tests/support/message_bytes.h"
#include "tests/support/packet_bytes.h"
#include "tests/support/support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::ScopedTempDir;
using testing_support::writeFile;

const std::string kSrif = QUAYMARK_SRIF_BIN;

struct TossCase {
  const char* what;
  const char* siteAddress;
  const char* aka;     // the caller's address, which its tosser has as its own
  const char* status;  // the session's protection
  const char* request;
  std::vector<std::string> tosserNodes;  // the caller's NODE lines for the site
  bool tossed;                           // into the netmail area; else refused as bad
};

TEST(PacketToss, TheCallersTosserTakesTheReportAsWritten) {
  const std::string crashmail = peers::findProgram("crashmail");
  if (crashmail.empty()) {
    if (std::getenv("QUAYMARK_REQUIRE_PEERS")) FAIL() << "crashmail is not installed";
    GTEST_SKIP() << "crashmail is not installed";
  }
  const TossCase cases[] = {
      {"a listed node whose tosser keeps its password for the site",
       "2:5020/1",
       "2:5020/2",
       "PROTECTED",
       "alpha.zip",
       {"NODE 2:5020/1 \"\" \"secret\""},
       true},
      {"the tosser compares without regard to case",
       "2:5020/1",
       "2:5020/2",
       "PROTECTED",
       "alpha.zip",
       {"NODE 2:5020/1 \"\" \"SECRET\""},
       true},
      {"a listed node whose tosser keeps no password",
       "2:5020/1",
       "2:5020/2",
       "PROTECTED",
       "alpha.zip",
       {"NODE 2:5020/1 \"\" \"\""},
       true},
      {"a public caller whose tosser knows nothing of the site",
       "2:5020/1",
       "2:5020/9",
       "UNPROTECTED",
       "alpha.zip",
       {},
       true},
      {"a listed point",
       "2:5020/1",
       "2:5020/2.3",
       "PROTECTED",
       "alpha.zip",
       {"NODE 2:5020/1 \"\" \"pointpw\""},
       true},
      {"the site is a point",
       "2:5020/1.5",
       "2:5020/2",
       "PROTECTED",
       "alpha.zip",
       {"NODE 2:5020/1.5 \"\" \"secret\""},
       true},
      {"zones differ", "1:100/1", "2:5020/9", "UNPROTECTED", "alpha.zip", {}, true},
      {"a node password longer than the field: the tosser compares its first 8",
       "2:5020/1",
       "2:5020/4",
       "PROTECTED",
       "alpha.zip",
       {"NODE 2:5020/1 \"\" \"longpassword\""},
       true},
      {"a long report (a hold list), odd bytes in its names",
       "2:5020/1",
       "2:5020/2",
       "PROTECTED",
       "<HOLD>",
       {"NODE 2:5020/1 \"\" \"secret\""},
       true},
      {"refused: the tosser keeps another password",
       "2:5020/1",
       "2:5020/2",
       "PROTECTED",
       "alpha.zip",
       {"NODE 2:5020/1 \"\" \"other\""},
       false},
      {"refused: a public caller whose tosser keeps a password for the site",
       "2:5020/1",
       "2:5020/9",
       "UNPROTECTED",
       "alpha.zip",
       {"NODE 2:5020/1 \"\" \"x\""},
       false},
  };
  for (const TossCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir temp;
    const std::string site = temp.file("site");
    for (const char* dir : {"netmail", "files", "mailer"}) fs::create_directories(site + "/" + dir);
    writeFile(site + "/files/alpha.zip", std::string(3000, 'a'));
    // Waiting attaches for the hold list, their names of odd bytes.
    if (std::string(c.request) == "<HOLD>") {
      for (int i = 2; i < 400; ++i) {
        testing_support::WaitingAttach m{site + "/files/caf\xC3\xA9-\xC4\x8D" + std::to_string(i) + ".zip"};
        m.destNet = 5020;
        m.destNode = 2;
        m.kludges = "\x01INTL 2:5020/2 2:5020/1\r";
        writeFile(site + "/netmail/" + std::to_string(i) + ".msg", m.bytes());
      }
    }
    writeFile(site + "/quaymark.cfg", "Address " + std::string(c.siteAddress) + "\nNetMail " + site +
                                          "/netmail\nLog " + site +
                                          "/quaymark.log\nNode 2:5020/2 secret L\nNode 2:5020/2.3 pointpw L\n"
                                          "Node 2:5020/4 longpassword L\nPublic\nDir " +
                                          site + "/files\n");
    writeFile(site + "/mailer/x.req", std::string(c.request) + "\r\n");
    writeFile(site + "/mailer/x.srf", "Sysop Jo Caller\r\nAKA " + std::string(c.aka) + "@fidonet\r\nRequestList " +
                                          site + "/mailer/x.req\r\nResponseList " + site +
                                          "/mailer/x.rsp\r\nRemoteStatus " + c.status + "\r\n");
    const testing_support::RunResult r =
        testing_support::runProcess(kSrif, kSrif, {"--config", site + "/quaymark.cfg", site + "/mailer/x.srf"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    std::string packetPath;
    std::string reportPath;
    for (const std::string& line : testing_support::splitLines(readFile(site + "/mailer/x.rsp"))) {
      if (line.size() > 4 && line.compare(line.size() - 4, 4, ".pkt") == 0) packetPath = line.substr(1);
      if (line.size() > 11 && line.compare(line.size() - 11, 11, "FREQRPT.TXT") == 0) reportPath = line.substr(1);
    }
    ASSERT_FALSE(packetPath.empty()) << readFile(site + "/mailer/x.rsp");
    const std::string packet = readFile(packetPath);
    const testing_support::PacketRead written = testing_support::readPacketBytes(packet);
    ASSERT_TRUE(written.whole);

    // The caller's side: the packet in its inbound, as the mailer received it.
    const std::string caller = temp.file("caller");
    const std::string name = fs::path(packetPath).filename().string();
    for (const char* dir : {"in", "netmail"}) fs::create_directories(caller + "/" + dir);
    writeFile(caller + "/in/" + name, packet);
    peers::writeCrashmailTossPrefs(caller + "/prefs", caller, c.aka, caller + "/in", caller + "/netmail",
                                   c.tosserNodes);
    const int code =
        peers::runBounded({crashmail, "SETTINGS", caller + "/prefs", "TOSS"}, caller, caller + "/toss.out", 60);
    EXPECT_EQ(code, 0) << readFile(caller + "/toss.out");
    const std::string tossLog = readFile(caller + "/crashmail.log");
    const std::vector<std::string> imported = testing_support::listDir(caller + "/netmail");
    if (!c.tossed) {
      EXPECT_TRUE(imported.empty()) << tossLog;
      EXPECT_NE(tossLog.find("Wrong password"), std::string::npos) << tossLog;
      EXPECT_TRUE(fs::exists(caller + "/in/" + name + ".bad")) << tossLog;
      continue;
    }
    ASSERT_EQ(imported.size(), 1u) << tossLog;
    const testing_support::StoredRead message =
        testing_support::readStoredBytes(readFile(caller + "/netmail/" + imported[0]));
    ASSERT_TRUE(message.whole);
    // The addresses as written: the header's nets and nodes, the zones and
    // points in the kludge lines.
    const FidoAddress orig(c.siteAddress);
    const FidoAddress dest(c.aka);
    EXPECT_EQ(message.fromName, "Quaymark");
    EXPECT_EQ(message.toName, "Jo Caller");
    EXPECT_EQ(message.subject, "File request report");
    EXPECT_EQ(message.destNode, dest.node);
    EXPECT_EQ(message.origNode, orig.node);
    EXPECT_EQ(message.origNet, orig.net);
    EXPECT_EQ(message.destNet, dest.net);
    // The text byte for byte: the kludge lines and the report's lines.
    const std::string& text = message.text;
    EXPECT_EQ(text, written.text) << tossLog;
    EXPECT_EQ(testing_support::kludgeValues(text, "INTL "),
              std::vector<std::string>{std::to_string(dest.zone) + ":" + std::to_string(dest.net) + "/" +
                                       std::to_string(dest.node) + " " + std::to_string(orig.zone) + ":" +
                                       std::to_string(orig.net) + "/" + std::to_string(orig.node)});
    EXPECT_EQ(testing_support::kludgeValues(text, "FMPT ").size(), orig.point ? 1u : 0u);
    EXPECT_EQ(testing_support::kludgeValues(text, "TOPT ").size(), dest.point ? 1u : 0u);
    EXPECT_EQ(testing_support::bodyAfterKludges(text), testing_support::crLines(readFile(reportPath)));
    // The tosser read the packet as coming from the site.
    EXPECT_NE(tossLog.find("from " + orig.format() + (orig.point ? "" : ".0")), std::string::npos) << tossLog;
  }
}

}  // namespace
