// The commands beside a real mailer and a real tosser: this site's binkd
// polls the caller's binkd on 127.0.0.1 and sends what waits in the
// outbound; crashmail exports the netmail directory into that outbound.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bso/outbound.h"
#include "tests/peers/peers.h"
#include "tests/support/support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::fileExists;
using testing_support::readFile;
using testing_support::RunResult;
using testing_support::Site;
using testing_support::writeFile;

const std::string kRuler = std::string(39, '\xC4') + "\n";

// Bytes that a text conversion on the way would change: NULs, CR LF, ^Z.
std::string fileBytes(int seed, std::size_t size) {
  std::string bytes;
  for (std::size_t i = 0; i < size; ++i)
    bytes += static_cast<char>((i * 7 + static_cast<std::size_t>(seed)) % 256);
  return bytes + "\r\n\x1a";
}

class PeersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    binkd = peers::findProgram("binkd");
    crashmail = peers::findProgram("crashmail");
    if (binkd.empty() || crashmail.empty()) {
      // CI installs both and says so; elsewhere the tests wait for them.
      if (std::getenv("QUAYMARK_REQUIRE_PEERS")) FAIL() << "binkd and crashmail are not installed";
      GTEST_SKIP() << "binkd or crashmail is not installed";
    }
    ours.dir = site.file("ours");
    ours.address = "2:463/1";
    ours.port = peers::freePort();
    caller.dir = site.file("caller");
    caller.address = "2:463/68";
    do caller.port = peers::freePort();
    while (caller.port == ours.port);
    ASSERT_NE(ours.port, 0);
    ASSERT_NE(caller.port, 0);
    setCallerLine("");
    caller.nodeLines = {"node 2:463/1@fidonet - Linkword"};
    caller.write();

    files = {{"file1.zip", fileBytes(1, 900)}, {"file2.zip", fileBytes(2, 2000)}, {"file3.zip", fileBytes(3, 51)}};
    for (const auto& f : files) writeFile(site.file("files/" + f.first), f.second);
    testing_support::makeDir(site.file("netmail"));

    ASSERT_TRUE(callerDaemon.start({binkd, "-s", caller.config()}, caller.dir, caller.dir + "/stdout"));
    ASSERT_TRUE(peers::waitFor([&] { return peers::listening(caller.port); }, 15000))
        << readFile(caller.dir + "/stdout") << readFile(caller.dir + "/binkd.log");
    // The listener is ours only if our daemon got the port: one that lost
    // it to another test's daemon has ended by now.
    ASSERT_TRUE(peers::waitFor(
        [&] { return readFile(caller.dir + "/binkd.log").find("listen on") != std::string::npos; }, 15000))
        << readFile(caller.dir + "/binkd.log");
    ASSERT_TRUE(callerDaemon.running()) << readFile(caller.dir + "/stdout") << readFile(caller.dir + "/binkd.log");
  }

  // Our node's line for the caller; options such as "-bw 8k" go before
  // its address.
  void setCallerLine(const std::string& options) {
    ours.nodeLines = {"node 2:463/68@fidonet " + options + (options.empty() ? "" : " ") +
                      "127.0.0.1:" + std::to_string(caller.port) + " Linkword"};
    ours.write();
  }

  void configure(const std::string& extra, const std::string& flags = "-") const {
    site.config(
        "Address 2:463/1\n"
        "NetMail " +
        site.file("netmail") +
        "\n"
        "Log " +
        site.file("quaymark.log") +
        "\n"
        "Outbound " +
        ours.outbound() +
        "\n"
        "Node 2:463/68 Secret " +
        flags +
        "\n"
        "Dir " +
        site.file("files") + "\n" + extra);
  }

  RunResult command(const std::string& letter, const std::string& request = "") const {
    testing_support::writeFile(site.file("answer.txt"), "");
    std::vector<std::string> args{letter, "answer.txt", "2:463/68", "secret"};
    if (!request.empty()) args.push_back(request);
    return site.run(args);
  }
  std::string answer() const { return readFile(site.file("answer.txt")); }

  // Our node calls the caller, sends what waits and hangs up.
  void poll() {
    const int code =
        peers::runBounded({binkd, "-p", "-P", "2:463/68", ours.config()}, ours.dir, ours.dir + "/poll.out", 60);
    ASSERT_EQ(code, 0) << readFile(ours.dir + "/poll.out") << readFile(ours.dir + "/binkd.log");
  }

  // The files the caller received, mail aside, with their bytes.
  std::map<std::string, std::string> received() const {
    std::map<std::string, std::string> got;
    for (const auto& entry : fs::directory_iterator(caller.inbound())) {
      const std::string name = entry.path().filename().string();
      if (!outbound::isMailFile(name)) got[name] = readFile(entry.path().string());
    }
    return got;
  }
  std::map<std::string, std::string> filesNamed(const std::vector<std::string>& names) const {
    std::map<std::string, std::string> picked;
    for (const std::string& name : names) picked[name] = files.at(name);
    return picked;
  }
  std::string sizeLine(const std::string& name) const {
    char line[64];
    std::snprintf(line, sizeof line, "%9zu bytes in file %s\n", files.at(name).size(), name.c_str());
    return line;
  }

  Site site;
  std::string binkd, crashmail;
  peers::BinkdNode ours, caller;
  peers::Child callerDaemon;
  std::map<std::string, std::string> files;
};

TEST_F(PeersTest, NetmailModeWithTheTosser) {
  // crashmail exports Local messages only, and keeps 1.msg as its own.
  configure("", "l");
  writeFile(site.file("netmail/1.msg"), std::string(191, '\0'));
  const std::string prefs = site.file("crashmail.prefs");
  peers::writeCrashmailPrefs(prefs, site.dir(), ours.address, site.file("netmail"), ours.outbound(),
                             ours.inbound());

  ASSERT_EQ(command("s", "*.zip").exitCode, 0);
  ASSERT_EQ(site.messages(), (std::vector<std::string>{"1.msg", "2.msg", "3.msg", "4.msg"}));
  ASSERT_EQ(peers::runBounded({crashmail, "SETTINGS", prefs, "SCAN"}, site.dir(), site.file("crashmail.out"), 60),
            0)
      << readFile(site.file("crashmail.out"));
  // The tosser copied each file into the outbound, listed the copy to be
  // deleted after sending, and marked the messages Sent.
  const std::string out = ours.outbound() + "/";
  ASSERT_EQ(readFile(out + "01cf0044.dlo"),
            "^" + out + "file1.zip\n^" + out + "file2.zip\n^" + out + "file3.zip\n");

  // What waits is the copies, once each; the messages no longer wait.
  ASSERT_EQ(command("h").exitCode, 0);
  EXPECT_EQ(answer(), "File attaches for You:\n" + sizeLine("file1.zip") + sizeLine("file2.zip") +
                          sizeLine("file3.zip") + kRuler + "There are      2960 bytes in 3 file(s)\n");

  ASSERT_EQ(command("c", "FILE2.ZIP").exitCode, 0);
  EXPECT_EQ(answer(), "File " + out + "file2.zip cancelled\n");
  EXPECT_EQ(readFile(out + "01cf0044.dlo"), "^" + out + "file1.zip\n^" + out + "file3.zip\n");
  EXPECT_FALSE(fileExists(out + "file2.zip"));                            // the copy, as the mailer would have
  EXPECT_EQ(readFile(site.file("files/file2.zip")), files["file2.zip"]);  // never the original

  poll();
  EXPECT_EQ(received(), filesNamed({"file1.zip", "file3.zip"}));
  ASSERT_EQ(command("h").exitCode, 0);
  EXPECT_EQ(answer(), "File attaches for You:\nNo attaches\n");
}

TEST_F(PeersTest, OutboundModeWithoutATosser) {
  configure("AttachTo Outbound\n");
  ASSERT_EQ(command("s", "*.zip").exitCode, 0);
  const std::string dir = site.file("files/");
  EXPECT_EQ(answer(), "Send file " + dir + "file1.zip (903 bytes)\nSend file " + dir +
                          "file2.zip (2003 bytes)\nSend file " + dir + "file3.zip (54 bytes)\n");
  EXPECT_EQ(site.messages(), std::vector<std::string>{});
  const std::string flow = ours.outbound() + "/01cf0044.flo";
  EXPECT_EQ(readFile(flow), dir + "file1.zip\n" + dir + "file2.zip\n" + dir + "file3.zip\n");

  // Cancelled before the poll: it does not go.
  ASSERT_EQ(command("c", "file2.zip").exitCode, 0);
  EXPECT_EQ(answer(), "File " + dir + "file2.zip cancelled\n");

  poll();
  EXPECT_EQ(received(), filesNamed({"file1.zip", "file3.zip"}));
  // The mailer sent them and kept them, as the lines said.
  for (const auto& f : files) EXPECT_EQ(readFile(dir + f.first), f.second) << f.first;
  EXPECT_FALSE(fileExists(flow));
  ASSERT_EQ(command("h").exitCode, 0);
  EXPECT_EQ(answer(), "File attaches for You:\nNo attaches\n");
}

TEST_F(PeersTest, ANodeInSessionIsLeftAloneByCancelAndSend) {
  configure("AttachTo Outbound\n");
  // A large file over a slow line keeps the session, and its busy flag,
  // for a while.
  setCallerLine("-bw 16k");
  const std::string big = site.file("files/big.zip");
  writeFile(big, fileBytes(4, 600000));
  const std::string flow = ours.outbound() + "/01cf0044.flo";
  writeFile(flow, big + "\n");
  const std::string bsy = ours.outbound() + "/01cf0044.bsy";

  peers::Child session;
  ASSERT_TRUE(session.start({binkd, "-p", "-P", "2:463/68", ours.config()}, ours.dir, ours.dir + "/poll.out"));
  ASSERT_TRUE(peers::waitFor(
      [&] { return readFile(ours.dir + "/binkd.log").find("sending " + big) != std::string::npos; }, 20000))
      << readFile(ours.dir + "/binkd.log");
  ASSERT_TRUE(fileExists(bsy));
  const std::string flag = readFile(bsy);

  ASSERT_EQ(command("c", "big.zip").exitCode, 0);
  EXPECT_EQ(answer(), "Outbound busy - try later, please\n");
  ASSERT_EQ(command("s", "file1.zip").exitCode, 0);
  EXPECT_EQ(answer(), "Internal error - contact SysOp, please\n");
  // Still in session: nothing of the node was touched.
  EXPECT_TRUE(session.running());
  EXPECT_EQ(readFile(flow), big + "\n");
  EXPECT_EQ(readFile(bsy), flag);
  EXPECT_TRUE(fileExists(big));
  session.stop();
}

// A public caller's limits hold for files with blanks in their names, which
// the outbound way lists: three of 300,000 bytes against PubSize 200000
// are refused as a whole and the mailer sends none of them; one within the
// limit is listed, counted and sent.
TEST_F(PeersTest, APublicCallerGetsNoMoreThanItsLimitsThroughTheOutbound) {
  site.config("Address 2:463/10\nNetMail " + site.file("netmail") + "\nLog " + site.file("quaymark.log") +
              "\nOutbound " + ours.outbound() + "\nAttachTo Outbound\nPublic\nPubCount 5\nPubSize 200000\nDir " +
              site.file("files") + "\n");
  for (const char* name : {"big one.zip", "big two.zip", "big three.zip"}) {
    writeFile(site.file(std::string("files/") + name), fileBytes(5, 300000));
  }
  ASSERT_EQ(command("s", "big*.zip").exitCode, 1);
  EXPECT_EQ(answer(), "You exceeded SIZE limit - 200000 bytes\n");
  poll();
  EXPECT_EQ(received(), (std::map<std::string, std::string>{}));

  const std::string small = fileBytes(6, 150000);
  writeFile(site.file("files/small one.zip"), small);
  ASSERT_EQ(command("s", "small*.zip").exitCode, 0);
  EXPECT_EQ(answer(), "Send file " + site.file("files/small one.zip") + " (150003 bytes)\n");
  poll();
  EXPECT_EQ(received(), (std::map<std::string, std::string>{{"small one.zip", small}}));
}

}  // namespace
