// File requests through the real mailer: node A (2:5020/1) runs binkd as a
// daemon on 127.0.0.1 with `exec "quaymark-srif --config CFG *S" *.req`;
// for each case a node B puts a .req for A in its outbound and polls A once
// with binkd as a client. B must receive, in that same session, exactly the
// granted files, byte for byte, and the report.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

// The build has to define QUAYMARK_SRIF_BIN as a string literal, the path of the program that A's
// exec line runs.
const std::string kSrif = QUAYMARK_SRIF_BIN;

// How often what stands in text.
std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A report packet's name: eight hexadecimal digits, its MSGID serial.
bool isReportPacketName(const std::string& name) {
  return name.size() == 12 && name.compare(8, 4, ".pkt") == 0 && name.find_first_not_of("0123456789abcdef") == 8;
}

// Bytes that a text conversion on the way would change: NULs, CR LF, ^Z.
std::string fileBytes(int seed, std::size_t size) {
  // The step of 7 shares no factor with 256, so any 256 neighbouring positions hold every byte
  // value once. The three bytes added at the end make the file longer than size: fileBytes(1,
  // 3000) gives 3003 bytes, the figure the first case looks for in the report.
  std::string bytes;
  for (std::size_t i = 0; i < size; ++i)
    bytes += static_cast<char>((i * 7 + static_cast<std::size_t>(seed)) % 256);
  return bytes + "\r\n\x1a";
}

struct SessionCase {
  const char* what;
  std::vector<std::string> akas;       // B's addresses, in order; fidonet unless one names its domain
  const char* password;                // B's password for A at binkd, "-" for none
  std::vector<std::string> requests;   // the lines of B's .req
  std::vector<std::string> received;   // the files B gets besides the report, sorted
  std::vector<std::string> reportHas;  // lines of the report
  // B skips every report (binkd's non-destructive skip of FREQRP*.TXT):
  // it stays at A, where its lines are looked for.
  bool skipsReports = false;
};

class BinkdSession : public ::testing::Test {
 protected:
  void SetUp() override {
    binkd = peers::findProgram("binkd");
    if (binkd.empty()) {
      if (std::getenv("QUAYMARK_REQUIRE_PEERS")) FAIL() << "binkd is not installed";
      GTEST_SKIP() << "binkd is not installed";
    }
    site = temp.file("site");
    for (const char* dir : {"netmail", "files", "members", "locked"}) fs::create_directories(site + "/" + dir);
    files = {{"files/alpha.zip", fileBytes(1, 3000)},         {"files/beta.zip", fileBytes(2, 2000)},
             {"files/gamma.zip", fileBytes(3, 1000)},         {"files/news.txt", "old news\r\n"},
             {"members/private.txt", fileBytes(4, 22)},       {"locked/vault.txt", "locked away\n"},
             {"files/two words.txt", "a blank in the name\n"}};
    for (const auto& f : files) writeFile(site + "/" + f.first, f.second);
    // 2001-01-01 00:00:00 UTC, 978307200.
    const auto sys = std::chrono::system_clock::from_time_t(978307200);
    fs::last_write_time(site + "/files/news.txt",
                        fs::file_time_type::clock::now() + (sys - std::chrono::system_clock::now()));
    writeFile(site + "/quaymark.cfg",
              "Address 2:5020/1\n"
              "NetMail " +
                  site +
                  "/netmail\n"
                  "Log " +
                  site +
                  "/quaymark.log\n"
                  "Node 2:5020/2 secret L\n"
                  "Node 2:5020/3 pw3 L\n"
                  "Node 2:5020/4 pw4 L\n"
                  "Count 2\n"
                  "Size 100000\n"
                  "Public\n"
                  "PubCount 1\n"
                  "Dir " +
                  site +
                  "/files\n"
                  "SDir " +
                  site +
                  "/members\n"
                  "LDir " +
                  site +
                  "/locked\n"
                  "Alias LATEST alpha.zip\n");

    a.dir = temp.file("a");
    a.address = "2:5020/1";
    a.port = peers::freePort();
    ASSERT_NE(a.port, 0);
    // A also serves a network that reuses zone 2, and a link whose
    // address the site's programs cannot read; binkd checks both. It takes
    // the short domain f for fidonet, so that a caller's addresses come to
    // more than twice their length in the information file.
    fs::create_directories(a.dir + "/othernet");
    a.nodeLines = {"node 2:5020/2@fidonet - secret", "node 2:5020/3@fidonet - -",
                   "node 2:5020/4@fidonet - -",      "domain othernet " + a.dir + "/othernet 2",
                   "domain f alias-for fidonet",     "node 2:5020/2@othernet - other",
                   "node 2:40000/1@fidonet - link"};
    a.moreLines = {"exec \"" + kSrif + " --config " + site + "/quaymark.cfg *S\" *.req",
                   // Holds back the outbound from unprotected sessions, but
                   // not what a response list names.
                   "send-if-pwd"};
    a.write();
    ASSERT_TRUE(daemon.start({binkd, "-s", a.config()}, a.dir, a.dir + "/stdout"));
    ASSERT_TRUE(peers::waitFor([&] { return peers::listening(a.port); }, 15000))
        << readFile(a.dir + "/stdout") << readFile(a.dir + "/binkd.log");
    // The listener is ours only if our daemon got the port.
    ASSERT_TRUE(peers::waitFor(
        [&] { return readFile(a.dir + "/binkd.log").find("listen on") != std::string::npos; }, 15000))
        << readFile(a.dir + "/binkd.log");
    ASSERT_TRUE(daemon.running()) << readFile(a.dir + "/stdout") << readFile(a.dir + "/binkd.log");
  }

  // B polls A once with its request list; the names B received, sorted,
  // the report's text, and the report packets' names ("6f3a2100.pkt").
  void poll(const SessionCase& c, int index, std::vector<std::string>& received, std::string& report,
            std::vector<std::string>* packets = nullptr) {
    peers::BinkdNode b;
    b.dir = temp.file("b" + std::to_string(index));
    b.address = c.akas[0].substr(0, c.akas[0].find('@'));
    b.port = peers::freePort();
    b.nodeLines = {"node 2:5020/1@fidonet 127.0.0.1:" + std::to_string(a.port) + " " + c.password};
    if (c.skipsReports) b.moreLines = {"skip all 0 FREQRP*.TXT"};
    b.write();
    // Every address of B in place of the one the harness writes, and the
    // other network beside fidonet.
    std::string config = readFile(b.config());
    // binkd's lines are short: 50 addresses on each address line.
    std::string all;
    for (std::size_t i = 0; i < c.akas.size(); ++i) {
      all += i == 0 ? "address" : i % 50 == 0 ? "\naddress" : "";
      all += " " + c.akas[i] + (c.akas[i].find('@') == std::string::npos ? "@fidonet" : "");
    }
    const std::string first = "address " + b.address + "@fidonet";
    config.replace(config.find(first), first.size(), all);
    fs::create_directories(b.dir + "/othernet");
    fs::create_directories(b.dir + "/f");
    config.insert(config.find('\n') + 1, "domain othernet " + b.dir + "/othernet 2\ndomain f " + b.dir + "/f 2\n");
    writeFile(b.config(), config);
    std::string req;
    for (const std::string& line : c.requests) req += line + "\r\n";
    writeFile(b.outbound() + "/139c0001.req", req);

    const int code =
        peers::runBounded({binkd, "-c", "-p", "-P", "2:5020/1", b.config()}, b.dir, b.dir + "/poll.out", 60);
    EXPECT_EQ(code, 0) << readFile(b.dir + "/poll.out") << readFile(b.dir + "/binkd.log");
    received.clear();
    report.clear();
    if (packets) packets->clear();
    for (const char* in : {"in", "inu"}) {
      for (const auto& e : fs::directory_iterator(b.dir + "/" + in)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("FREQRP", 0) == 0) {
          report = readFile(e.path().string());
        } else if (isReportPacketName(name)) {
          if (packets) packets->push_back(name);
        } else {
          received.push_back(name);
        }
      }
    }
    std::sort(received.begin(), received.end());
  }

  // Polls once with the case and checks what B got: exactly the expected
  // files, each byte for byte, and a report with the expected lines (its
  // text in reportOut, the report packets' names in packetsOut, when
  // given). False when no report came; for a caller that skips its
  // reports, when none came to wait at A instead.
  bool pollAndCheck(const SessionCase& c, int index, std::string* reportOut = nullptr,
                    std::vector<std::string>* packetsOut = nullptr) {
    std::vector<std::string> received;
    std::string report;
    std::vector<std::string> packets;
    const std::vector<std::string> waitingBefore = waitingReports();
    poll(c, index, received, report, &packets);
    if (c.skipsReports) {
      EXPECT_TRUE(report.empty()) << "a skipped report was received";
      // The one report that waits now and did not before is this session's.
      std::vector<std::string> made;
      for (const std::string& path : waitingReports()) {
        if (std::find(waitingBefore.begin(), waitingBefore.end(), path) == waitingBefore.end())
          made.push_back(path);
      }
      EXPECT_LE(made.size(), 1u);
      report = made.empty() ? std::string() : readFile(made[0]);
    }
    if (reportOut) *reportOut = report;
    if (packetsOut) *packetsOut = packets;
    EXPECT_EQ(received, c.received) << readFile(a.dir + "/binkd.log");
    for (const std::string& name : received) {
      // The file list is made for the caller: its test reads it.
      if (name == "FILES.TXT") continue;
      EXPECT_TRUE(readFile(receivedPath(index, name)) == bytesOf(name)) << name << " differs from the served file";
    }
    EXPECT_FALSE(report.empty()) << "no report received\n" << readFile(a.dir + "/binkd.log");
    // A caller that was served gets its report as a netmail packet too; a
    // refused one has no address it could go to.
    const bool served = report.find("Served as ") != std::string::npos;
    EXPECT_EQ(packets.size(), served ? 1u : 0u) << readFile(a.dir + "/binkd.log");
    for (const std::string& line : c.reportHas)
      EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
    return !report.empty();
  }

  // The reports that wait in A's outbound, beside the response lists
  // (FREQRP*.TXT) or in a report directory of a run (.FREQRPT.*/), sorted.
  std::vector<std::string> waitingReports() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(a.outbound())) {
      const std::string name = e.path().filename().string();
      std::error_code gone;  // a busy flag of A's that went meanwhile
      if (name.rfind("FREQRP", 0) == 0 && e.is_regular_file(gone)) out.push_back(e.path().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // Three nodelists of different ages in an area of their own, the newest
  // the lowest by name (the year turned): nodelist.358 two weeks old,
  // nodelist.365 one week, nodelist.002 an hour. An area with the password
  // Bpw7 that holds new.zip, and one more zip area with a.zip. NODELIST is
  // an alias of the newest nodelist, TESTER of new.zip with the password
  // Tpw9; Count becomes count.
  void addNodelistsAndPasswordFiles(int count) {
    fs::create_directories(site + "/nodelist");
    fs::create_directories(site + "/beta");
    fs::create_directories(site + "/zips");
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const struct {
      const char* name;
      std::int64_t age;
    } lists[] = {{"nodelist.358", 14 * 86400}, {"nodelist.365", 7 * 86400}, {"nodelist.002", 3600}};
    for (const auto& l : lists) {
      const std::string rel = std::string("nodelist/") + l.name;
      files.push_back({rel, fileBytes(static_cast<int>(l.age % 251), 500)});
      writeFile(site + "/" + rel, files.back().second);
      const auto when = std::chrono::system_clock::from_time_t(static_cast<std::time_t>(now - l.age));
      fs::last_write_time(site + "/" + rel,
                          fs::file_time_type::clock::now() + (when - std::chrono::system_clock::now()));
    }
    for (const auto& f : {std::make_pair(std::string("beta/new.zip"), fileBytes(9, 700)),
                          std::make_pair(std::string("zips/a.zip"), fileBytes(10, 400))}) {
      files.push_back(f);
      writeFile(site + "/" + f.first, f.second);
    }
    std::string config = readFile(site + "/quaymark.cfg");
    config.replace(config.find("Count 2\n"), 8, "Count " + std::to_string(count) + "\n");
    writeFile(site + "/quaymark.cfg", config + "Dir " + site + "/nodelist\nDir " + site + "/beta !Bpw7\nDir " +
                                          site +
                                          "/zips\nAlias NODELIST >nodelist.*\nAlias TESTER new.zip !Tpw9\n");
  }

  // A's side of a session ends a moment after B's: true once its busy
  // flag has gone, within ten seconds.
  bool aSessionEnded() const {
    return peers::waitFor(
        [&] {
          for (const auto& e : fs::directory_iterator(a.outbound())) {
            if (e.path().extension() == ".bsy") return false;
          }
          return true;
        },
        10000);
  }

  // What B's tosser made of a report packet: the packet as B received it,
  // read back; the one message it tossed into B's netmail area, its file
  // name and it read back; crashmail's log of the toss.
  struct Tossed {
    testing_support::PacketRead written;
    std::string messageName;
    testing_support::StoredRead message;
    std::string log;
  };

  // B of session index, the caller `to`, tosses the report packet packetName
  // that its binkd put into its inbound `in` ("in" or "inu") with crashmail,
  // whose NODE lines for A are tosserNodes. The packet must leave the
  // inbound as one message in B's netmail area: the packet's text byte for
  // byte, its body the text report's lines, from Quaymark at A to the
  // Sysop at `to`.
  void tossReport(const std::string& crashmail, int index, const std::string& to, const std::string& in,
                  const std::string& packetName, const std::vector<std::string>& tosserNodes,
                  const std::string& report, Tossed& t) {
    const std::string b = temp.file("b" + std::to_string(index));
    const std::string inbound = b + "/" + in;
    t.written = testing_support::readPacketBytes(readFile(inbound + "/" + packetName));
    ASSERT_TRUE(t.written.whole) << inbound;

    fs::create_directories(b + "/netmail");
    peers::writeCrashmailTossPrefs(b + "/crashmail.prefs", b, to, inbound, b + "/netmail", tosserNodes);
    const int code =
        peers::runBounded({crashmail, "SETTINGS", b + "/crashmail.prefs", "TOSS"}, b, b + "/toss.out", 60);
    EXPECT_EQ(code, 0) << readFile(b + "/toss.out");
    t.log = readFile(b + "/crashmail.log");
    EXPECT_NE(t.log.find("Tossing " + packetName), std::string::npos) << t.log;
    EXPECT_FALSE(fs::exists(inbound + "/" + packetName)) << "not tossed\n" << t.log;
    const std::vector<std::string> messages = testing_support::listDir(b + "/netmail");
    ASSERT_EQ(messages.size(), 1u) << t.log;
    t.messageName = messages[0];
    t.message = testing_support::readStoredBytes(readFile(b + "/netmail/" + messages[0]));
    ASSERT_TRUE(t.message.whole);
    EXPECT_EQ(t.message.text, t.written.text);
    EXPECT_EQ(testing_support::bodyAfterKludges(t.message.text), testing_support::crLines(report));
    EXPECT_EQ(testing_support::kludgeValues(t.message.text, "INTL "), std::vector<std::string>{to + " 2:5020/1"});
    // The header's nets and nodes, and its texts up to their NULs.
    const FidoAddress dest(to.c_str());
    EXPECT_EQ(t.message.destNode, dest.node);
    EXPECT_EQ(t.message.origNode, 1);
    EXPECT_EQ(t.message.origNet, 5020);
    EXPECT_EQ(t.message.destNet, dest.net);
    EXPECT_EQ(t.message.fromName, "Quaymark");
    EXPECT_EQ(t.message.toName, "Sysop");
    EXPECT_EQ(t.message.subject, "File request report");
  }

  // The path of a file that B received in session index, in its protected
  // inbound or the other one.
  std::string receivedPath(int index, const std::string& name) const {
    const std::string dir = temp.file("b" + std::to_string(index));
    return fs::exists(dir + "/in/" + name) ? dir + "/in/" + name : dir + "/inu/" + name;
  }

  std::string bytesOf(const std::string& name) const {
    for (const auto& f : files) {
      if (fs::path(f.first).filename() == name) return f.second;
    }
    // This text equals no served content, so an unknown name fails the byte comparison.
    return "<not served>";
  }

  // Members are destroyed in reverse order: daemon goes first, and temp, which holds its working
  // directory, goes last.
  ScopedTempDir temp;
  std::string binkd;
  std::string site;
  std::vector<std::pair<std::string, std::string>> files;
  peers::BinkdNode a;
  peers::Child daemon;
};

TEST_F(BinkdSession, TheGrantedFilesAndTheReportComeInTheSameSession) {
  const SessionCase cases[] = {
      {"a listed node with its password on a request line, unprotected",
       {"2:5020/3"},
       "-",
       {"alpha.zip !pw3"},
       {"alpha.zip"},
       {"Served as listed node 2:5020/3", "Send file " + site + "/files/alpha.zip (3003 bytes)"}},
      {"a protected session of one address",
       {"2:5020/2"},
       "secret",
       {"private.txt"},
       {"private.txt"},
       {"Served as listed node 2:5020/2"}},
      {"a public caller: no SDir, PubCount 1",
       {"2:5020/9"},
       "-",
       {"private.txt", "gamma.zip", "beta.zip"},
       {"gamma.zip"},
       {"Served as public caller 2:5020/9", "There are no matched files!", "You exceeded COUNT limit - 1 files"}},
      {"a listed address without proof is served as public, and told how to prove itself",
       {"2:5020/3"},
       "-",
       {"alpha.zip", "<HOLD>"},
       {"alpha.zip"},
       {"Served as public caller 2:5020/3",
        "Node 2:5020/3 is listed, but did not prove itself: served as a public caller",
        "Give your password on a request line to be served: FILENAME !password",
        "The hold list and cancel are only for a node that proved itself"}},
      {"protected, but an address without a password at binkd in front: public",
       {"2:5020/4", "2:5020/2"},
       "secret",
       {"private.txt", "alpha.zip"},
       {"alpha.zip"},
       {"Served as public caller 2:5020/4", "There are no matched files!"}},
      {"three lines held to Count 2",
       {"2:5020/2"},
       "secret",
       {"alpha.zip", "beta.zip", "gamma.zip"},
       {"alpha.zip", "beta.zip"},
       {"You exceeded COUNT limit - 2 files"}},
      {"update requests",
       {"2:5020/2"},
       "secret",
       {"news.txt +978307300", "news.txt -978307300"},
       {"news.txt"},
       {"Request news.txt +978307300\nFile " + site + "/files/news.txt is not newer than 2001-01-01 00:01:40 UTC",
        "Request news.txt -978307300\nSend file"}},
      {"an alias, a locked full path, a path binkd cannot take",
       {"2:5020/2"},
       "secret",
       {"LATEST", site + "/locked/vault.txt", "two?words.txt"},
       {"alpha.zip"},
       {"Path " + site + "/locked/ is locked!", "can not be sent in this session"}},
      {"the hold list", {"2:5020/2"}, "secret", {"<HOLD>"}, {}, {"File attaches for You:", "No attaches"}},
  };
  int index = 0;
  for (const SessionCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(pollAndCheck(c, index++));
  }

  const std::string log = readFile(site + "/quaymark.log");
  EXPECT_NE(log.find("+ Node 2:5020/3, listed, proved by password"), std::string::npos) << log;
  EXPECT_NE(log.find("+ Node 2:5020/2, listed, proved by protected session"), std::string::npos) << log;
  EXPECT_EQ(log.find("pw3"), std::string::npos) << log;
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
  // Session mode writes no message (the netmail directory keeps the state
  // of the packets' MSGID serials); binkd removed the lists and sent the
  // reports away with '='.
  EXPECT_TRUE(testing_support::listDir(site + "/netmail").empty());
  for (const auto& e : fs::directory_iterator(a.outbound())) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name.rfind("FREQRP", 0) != 0 && e.path().extension() != ".rsp" && e.path().extension() != ".srf")
        << "left in the outbound: " << name;
  }
}

// Callers that try to get past the rules, each followed by a caller that
// is served as before: an address the site cannot read beside a listed one
// in a protected session, a listed address in another network that reuses
// zone 2, a hundred password guesses, update times that cannot be read,
// and an information file of thousands of AKA lines, longer than a limit
// at 64 KiB would have read.
TEST_F(BinkdSession, CallersCannotGetPastTheRulesAndTheNextCallerIsServed) {
  std::vector<std::string> guesses;
  for (int i = 1; i <= 99; ++i) guesses.push_back("alpha.zip !guess" + std::to_string(i));
  guesses.push_back("private.txt !pw3");
  // As many of the shortest addresses as binkd sends in one block of 32
  // KiB: some 69 KiB of AKA lines at A, the caller's listed one first.
  std::vector<std::string> shortest;
  for (int net = 1; net < 100; ++net) {
    for (int node = 1; node < 100; ++node)
      shortest.push_back("2:" + std::to_string(net) + "/" + std::to_string(node) + "@f");
  }
  std::stable_sort(shortest.begin(), shortest.end(),
                   [](const std::string& x, const std::string& y) { return x.size() < y.size(); });
  std::vector<std::string> many{"2:5020/3"};
  std::size_t block = std::string("2:5020/3@fidonet").size();
  for (const std::string& aka : shortest) {
    if (block + 1 + aka.size() > 32000) break;
    block += 1 + aka.size();
    many.push_back(aka);
  }
  const SessionCase served{
      "the next caller is served",       {"2:5020/2"}, "secret", {"private.txt"}, {"private.txt"},
      {"Served as listed node 2:5020/2"}};
  const SessionCase cases[] = {
      {"protected by the link's own password, an unreadable address, beside a listed one without one",
       {"2:40000/1", "2:5020/3"},
       "link",
       {"private.txt"},
       {},
       {"Served as public caller 2:5020/3", "There are no matched files!"}},
      served,
      {"a listed address of another network, proved by that network's password",
       {"2:5020/2@othernet"},
       "other",
       {"private.txt", "<CANCEL>*"},
       {},
       {"Your address 2:5020/2@othernet is unlisted in Quaymark config file"}},
      served,
      {"99 guesses before the right password: public, the lines past the third guess refused",
       {"2:5020/3"},
       "-",
       guesses,
       {"alpha.zip"},
       {"Served as public caller 2:5020/3", "(duplicate file) is sent once",
        "Request private.txt\nToo many incorrect passwords: this request is not served"}},
      served,
      {"update times that cannot be read",
       {"2:5020/2"},
       "secret",
       {"alpha.zip +9999999999999999999", "beta.zip +4102444800x", "news.txt +1e10", "gamma.zip"},
       {"gamma.zip"},
       {"Can not read the time +9999999999999999999: the request is not served",
        "Can not read the time +4102444800x: the request is not served",
        "Can not read the time +1e10: the request is not served"}},
      served,
      {"thousands of addresses, a listed one first, without proof: public at the first unlisted one",
       many,
       "-",
       {"private.txt"},
       {},
       {"Served as public caller 2:1/1", "There are no matched files!"}},
      {"thousands of addresses, the listed one proved by its password",
       many,
       "-",
       {"private.txt !pw3"},
       {"private.txt"},
       {"Served as listed node 2:5020/3"}},
  };
  int index = 0;
  for (const SessionCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(pollAndCheck(c, index++));
  }

  const std::string log = readFile(site + "/quaymark.log");
  EXPECT_NE(log.find("AKA 2:40000/1@fidonet 2:5020/3@fidonet\n"), std::string::npos) << log;
  EXPECT_NE(log.find("AKA 2:5020/2@othernet\n"), std::string::npos) << log;
  EXPECT_NE(log.find("! Unlisted address 2:5020/2@othernet\n"), std::string::npos) << log;
  EXPECT_NE(log.find("! 97 more passwords not compared: at most 3 incorrect ones count\n"), std::string::npos);
  EXPECT_NE(log.find(" " + many.back().substr(0, many.back().size() - 1) +
                     "fidonet\n+ Node 2:5020/3, listed, proved by password\n"),
            std::string::npos);
  EXPECT_EQ(log.find("guess"), std::string::npos);
  EXPECT_EQ(log.find("pw3"), std::string::npos);
  // The cancel of the other network's caller touched nothing.
  EXPECT_TRUE(testing_support::listDir(site + "/netmail").empty());
}

// One request list costs one scan of the netmail directory, one read of
// each flow file and one read of each area, however many lines it holds:
// a hundred lines of <HOLD>, <CANCEL> and * over 8,000 messages and an
// area of 3,000 files are served inside binkd's session within a second
// of what a list of one such line of each costs. Scanning again for each
// line took some 70 scans of the messages, over a second and a half here
// even in the plain build; one scan takes some 20 milliseconds. Then the
// next caller is served as ever.
TEST_F(BinkdSession, AListOfManyLinesCostsOneScanAndTheNextCallerIsServed) {
  constexpr int kMessages = 8000;
  constexpr int kAreaFiles = 3000;
  // The messages wait for another node, but for four to the caller.
  for (int i = 2; i < kMessages + 2; ++i) {
    testing_support::WaitingAttach m{site + "/files/alpha.zip"};
    m.destNet = 5020;
    m.destNode = i % 2000 == 0 ? 2 : 7;
    m.kludges = "\x01INTL 2:5020/" + std::to_string(m.destNode) + " 2:5020/1\r";
    writeFile(site + "/netmail/" + std::to_string(i) + ".msg", m.bytes());
  }
  fs::create_directories(site + "/area");
  for (int i = 0; i < kAreaFiles; ++i) writeFile(site + "/area/f" + std::to_string(i) + ".dat", "");
  // The caller's flow file in the outbound, and the area, beside the rest.
  fs::create_directories(site + "/out");
  writeFile(site + "/out/139c0002.flo", site + "/files/beta.zip\r\n");
  writeFile(site + "/quaymark.cfg",
            readFile(site + "/quaymark.cfg") + "Outbound " + site + "/out\nDir " + site + "/area\n");

  const std::vector<std::string> shortList{"<HOLD>", "<CANCEL>nothing.zip", "*.dat"};
  std::vector<std::string> longList;
  for (int i = 0; i < 33; ++i) longList.insert(longList.end(), shortList.begin(), shortList.end());
  longList.push_back("<HOLD>");
  // Four attaches and the flow file wait: five files.
  const std::string held = "There are     14015 bytes in 5 file(s)";
  const SessionCase once{"one line of each", {"2:5020/2"}, "secret",
                         shortList,          {},           {held, "You exceeded COUNT limit"}};
  const SessionCase many{"a hundred lines", {"2:5020/2"}, "secret",
                         longList,          {},           {held, "You exceeded COUNT limit"}};
  const SessionCase next{"the next caller",  {"2:5020/3"},  "-",
                         {"gamma.zip !pw3"}, {"gamma.zip"}, {"Served as listed node 2:5020/3"}};

  // Seconds from B's start to the end of its session.
  const auto timed = [&](const SessionCase& c, int index, std::string& report) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(pollAndCheck(c, index, &report)) << c.what;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  std::string report;
  const double oneOfEach = timed(once, 0, report);
  const double hundred = timed(many, 1, report);
  // Every <HOLD> line of the list got the whole hold list.
  EXPECT_EQ(occurrences(report, held), 34u) << report;
  EXPECT_LT(hundred - oneOfEach, 1.0) << "one line of each: " << oneOfEach << " s, a hundred lines: " << hundred
                                      << " s\n"
                                      << readFile(a.dir + "/binkd.log");
  ASSERT_TRUE(pollAndCheck(next, 2));
}

// A caller that skips its reports (binkd's own skip setting) leaves each
// one waiting in A's outbound, beside the response list or in a report
// directory of the run's own. However many wait, the old names
// FREQRP01.TXT to FREQRPFF.TXT among them (which once ran out and then
// served nothing to anybody), every session still gets its files; a
// caller that takes its reports gets one each time, and so does the next
// caller. A waiting report is never overwritten nor removed while fresh;
// once the leftovers are older than a day (a response list that a killed
// run left half-made, an hour), the next session removes them.
// Nothing of it stays in A's inbounds and temporary inbound, nor in B's.
TEST_F(BinkdSession, ReportsACallerSkipsNeverShutOutASessionAndStaleOnesGo) {
  const SessionCase skipping{
      "a caller that skips its reports",
      {"2:5020/2"},
      "secret",
      {"alpha.zip"},
      {"alpha.zip"},
      {"Served as listed node 2:5020/2", "Send file " + site + "/files/alpha.zip (3003 bytes)"},
      true};
  SessionCase taking = skipping;
  taking.what = "the same caller, taking its reports";
  taking.skipsReports = false;
  const SessionCase next{
      "the next caller",
      {"2:5020/3"},
      "-",
      {"gamma.zip !pw3"},
      {"gamma.zip"},
      {"Served as listed node 2:5020/3", "Send file " + site + "/files/gamma.zip (1003 bytes)"}};
  const std::string outbound = a.outbound();
  int index = 0;
  std::size_t skipped = 0;
  const auto pollAll = [&](const std::vector<const SessionCase*>& sessions) {
    for (const SessionCase* c : sessions) {
      SCOPED_TRACE(std::string(c->what) + ", session " + std::to_string(index));
      ASSERT_TRUE(pollAndCheck(*c, index++));
      ASSERT_TRUE(aSessionEnded());
      if (c->skipsReports) {
        ++skipped;
        EXPECT_EQ(waitingReports().size(), skipped) << readFile(a.dir + "/binkd.log");
      }
    }
  };

  // Each skipped report waits, a new one beside the others.
  pollAll({&skipping, &skipping, &skipping, &skipping});
  if (HasFatalFailure()) return;
  const std::string log = readFile(a.dir + "/binkd.log");
  EXPECT_EQ(occurrences(log, " skipped by remote"), 4u) << log;
  const std::vector<std::string> ownReports = waitingReports();
  std::vector<std::string> ownTexts;
  for (const std::string& path : ownReports) ownTexts.push_back(readFile(path));

  // The old names, where no report waits, fresh: all 256 of them are
  // taken now. And a response list that a run killed while writing it
  // left under its temporary name (the mailer stopped, a power cut).
  for (int i = 1; i <= 0xFF; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "FREQRP%02X.TXT", i);
    if (!fs::exists(outbound + "/" + name)) writeFile(outbound + "/" + name, "an old report\n");
  }
  const std::string killed = outbound + "/.4711-1-000000001";
  writeFile(killed, "+" + site + "/files/alpha.zip\r\n");
  skipped = waitingReports().size();
  pollAll({&skipping, &taking, &skipping, &taking, &next, &skipping});
  if (HasFatalFailure()) return;
  // Fresh reports stay, as they were.
  for (std::size_t i = 0; i < ownReports.size(); ++i) EXPECT_EQ(readFile(ownReports[i]), ownTexts[i]);
  EXPECT_EQ(readFile(outbound + "/FREQRPFF.TXT"), "an old report\n");
  EXPECT_TRUE(fs::exists(killed));

  // A day and an hour later, the next session removes every leftover, and
  // its own report lies beside the response list again.
  const auto dayAgo = fs::file_time_type::clock::now() - std::chrono::hours(25);
  for (const auto& e : fs::recursive_directory_iterator(outbound)) fs::last_write_time(e.path(), dayAgo);
  pollAll({&taking});
  if (HasFatalFailure()) return;
  std::string left;
  int emptied = 0;
  for (const auto& e : fs::directory_iterator(outbound)) {
    const std::string name = e.path().filename().string();
    // The last session's report packet lay in a directory of its own,
    // which binkd emptied when it sent the packet; a run a minute later
    // removes it.
    if (name.rfind(".FREQRPT.", 0) == 0 && fs::is_directory(e.path()) && fs::is_empty(e.path()) &&
        fs::last_write_time(e.path()) > dayAgo + std::chrono::hours(24)) {
      ++emptied;
      continue;
    }
    left += " " + name;
  }
  EXPECT_EQ(left, "") << "left in the outbound";
  EXPECT_EQ(emptied, 1);
  for (const char* dir : {"in", "inu", "tmp"}) EXPECT_TRUE(fs::is_empty(a.dir + "/" + dir)) << "A's " << dir;
  for (int i = 0; i < index; ++i)
    EXPECT_TRUE(fs::is_empty(temp.file("b" + std::to_string(i)) + "/tmp")) << "B's tmp, session " << i;
  const std::string sent = readFile(a.dir + "/binkd.log");
  const std::size_t lastReport = sent.rfind(" as FREQRPT.TXT");
  const std::size_t sending = sent.rfind("sending ", lastReport);
  ASSERT_NE(sending, std::string::npos) << sent;
  EXPECT_EQ(sent.substr(sending + 8, lastReport - sending - 8), outbound + "/FREQRPT.TXT");
}

// The report as netmail, through the real mailer to the caller's real
// tosser: B receives the packet in its inbound in the session that asked
// (the protected inbound, or the other one for an unprotected session),
// and B's crashmail tosses it into B's netmail area, the message's text
// the packet's byte for byte and the text report's lines, from A to the
// address served. The packet carries the node's password, which B's
// tosser keeps for A; a public caller's carries none.
TEST_F(BinkdSession, TheCallersTosserTakesTheReportPacketIntoItsNetmail) {
  const std::string crashmail = peers::findProgram("crashmail");
  if (crashmail.empty()) {
    if (std::getenv("QUAYMARK_REQUIRE_PEERS")) FAIL() << "crashmail is not installed";
    GTEST_SKIP() << "crashmail is not installed";
  }
  const struct {
    SessionCase session;
    const char* inbound;                   // where B's binkd puts what it receives
    std::vector<std::string> tosserNodes;  // B's crashmail NODE lines for A
    const char* password;                  // the packet's
  } cases[] = {
      {{"a protected session",
        {"2:5020/2"},
        "secret",
        {"alpha.zip", "<HOLD>"},
        {"alpha.zip"},
        {"Served as listed node 2:5020/2"}},
       "in",
       {"NODE 2:5020/1 \"\" \"secret\""},
       "secret"},
      {{"a listed node by its password, unprotected",
        {"2:5020/3"},
        "-",
        {"beta.zip !pw3", "nothing.zip"},
        {"beta.zip"},
        {"Served as listed node 2:5020/3"}},
       "inu",
       {"NODE 2:5020/1 \"\" \"PW3\""},
       "pw3"},
      {{"a public caller", {"2:5020/9"}, "-", {"gamma.zip"}, {"gamma.zip"}, {"Served as public caller 2:5020/9"}},
       "inu",
       {},
       ""},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.session.what);
    std::vector<std::string> received;
    std::string report;
    std::vector<std::string> packets;
    poll(c.session, index, received, report, &packets);
    EXPECT_EQ(received, c.session.received) << readFile(a.dir + "/binkd.log");
    for (const std::string& line : c.session.reportHas) EXPECT_NE(report.find(line), std::string::npos) << report;
    ASSERT_EQ(packets.size(), 1u) << readFile(a.dir + "/binkd.log");
    Tossed tossed;
    tossReport(crashmail, index, c.session.akas[0], c.inbound, packets[0], c.tosserNodes, report, tossed);
    if (HasFatalFailure()) return;
    EXPECT_EQ(tossed.written.password, c.password);
    ++index;
  }
}

// What a caller asks first, through the real mailer: NODELIST, an alias
// whose target is the newest of three nodelists of different ages (the
// newest is the lowest by name: the year turned), brings only that one; a
// password alias serves with its password (in any case), and reads as a
// miss with a wrong one and without; and a file that a pattern and a name
// both find arrives once, counted once against Count (Count 5: four zips,
// the duplicate, and a fifth file that fits only so).
TEST_F(BinkdSession, TheNewestNodelistPasswordFilesAndEachFileOnce) {
  addNodelistsAndPasswordFiles(5);

  const SessionCase cases[] = {
      {"NODELIST: the newest of three",
       {"2:5020/2"},
       "secret",
       {"NODELIST"},
       {"nodelist.002"},
       {"Request NODELIST\nSend file " + site + "/nodelist/nodelist.002 (503 bytes)"}},
      {"the password alias with its password, in another case",
       {"2:5020/9"},
       "-",
       {"TESTER !tPW9"},
       {"new.zip"},
       {"Served as public caller 2:5020/9", "Request TESTER\nSend file " + site + "/beta/new.zip (703 bytes)"}},
      {"the password alias with a wrong password",
       {"2:5020/9"},
       "-",
       {"TESTER !Xpw0"},
       {},
       {"Request TESTER\nThere are no matched files!"}},
      {"the password alias without a password",
       {"2:5020/2"},
       "secret",
       {"TESTER"},
       {},
       {"Served as listed node 2:5020/2", "Request TESTER\nThere are no matched files!"}},
      {"*.zip and a.zip: one copy, counted once",
       {"2:5020/2"},
       "secret",
       {"*.zip", "a.zip", "news.txt"},
       {"a.zip", "alpha.zip", "beta.zip", "gamma.zip", "news.txt"},
       {"Request a.zip\nFile " + site + "/zips/a.zip (duplicate file) is sent once",
        "Request news.txt\nSend file " + site + "/files/news.txt (10 bytes)"}},
  };
  int index = 0;
  for (const SessionCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string report;
    ASSERT_TRUE(pollAndCheck(c, index++, &report));
    EXPECT_EQ(report.find("You exceeded"), std::string::npos) << report;
  }
  const std::string log = readFile(site + "/quaymark.log");
  EXPECT_NE(log.find("! Alias TESTER withheld: wrong password\n"), std::string::npos) << log;
  EXPECT_NE(log.find("! Alias TESTER withheld: no password given\n"), std::string::npos) << log;
  EXPECT_NE(log.find("! 1 file(s) of " + site + "/beta/ withheld: no password given\n"), std::string::npos) << log;
  for (const char* password : {"pw7", "pw9", "PW9", "pw0"})
    EXPECT_EQ(log.find(password), std::string::npos) << log;
  // binkd was handed each file once.
  const std::string sent = readFile(a.dir + "/binkd.log");
  EXPECT_EQ(occurrences(sent, "sent: " + site + "/zips/a.zip"), 1u) << sent;
}

// FILES in the session: a list made for the caller arrives beside the
// report, under FILES.TXT, and lists what that caller could request by
// name, the SDir's files for a listed node only; a line that finds nothing
// is answered with the names near it that the caller can request.
TEST_F(BinkdSession, FilesBringsTheCallersOwnListAndAMissNamesWhatIsNear) {
  struct ListCase {
    SessionCase session;
    bool seesMembers;
  };
  const ListCase cases[] = {
      {{"a public caller",
        {"2:5020/9"},
        "-",
        {"FILES", "alpha.rar"},
        {"FILES.TXT"},
        {"Served as public caller 2:5020/9", "Request FILES\nSend file list ",
         "Request alpha.rar\nThere are no matched files!\nNames near it that you can request: alpha.zip\n"
         "Request FILES for a list of the files you can request\n"}},
       false},
      {{"a listed node in a protected session",
        {"2:5020/2"},
        "secret",
        {"files", "privat.txt"},
        {"FILES.TXT"},
        {"Served as listed node 2:5020/2", "Request files\nSend file list ",
         "Request privat.txt\nThere are no matched files!\nRequest FILES for a list"}},
       true},
  };
  int index = 0;
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.session.what);
    std::vector<std::string> received;
    std::string report;
    poll(c.session, index, received, report);
    EXPECT_EQ(received, c.session.received) << readFile(a.dir + "/binkd.log");
    for (const std::string& line : c.session.reportHas)
      EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
    const std::string list = readFile(receivedPath(index++, "FILES.TXT"));
    EXPECT_EQ(list.rfind("Files of 2:5020/1 (Quaymark) for " + c.session.akas[0], 0), 0u) << list;
    for (const char* name : {"alpha.zip", "beta.zip", "gamma.zip", "news.txt", "vault.txt"})
      EXPECT_NE(list.find(std::string("\n") + name + " "), std::string::npos) << name << "\n" << list;
    EXPECT_EQ(list.find("private.txt") != std::string::npos, c.seesMembers) << list;
    EXPECT_EQ(list.find("two words"), std::string::npos) << list;
    EXPECT_EQ(list.find("quaymark.cfg"), std::string::npos) << list;
    // The report gives the list's size as B received it.
    EXPECT_NE(report.find("(" + std::to_string(list.size()) + " bytes, "), std::string::npos) << report;
  }
  // binkd erased both after sending: nothing of them waits at A.
  EXPECT_TRUE(waitingReports().empty());
  for (const auto& e : fs::recursive_directory_iterator(a.outbound()))
    EXPECT_NE(e.path().filename().string(), "FILES.TXT") << "left in the outbound";
}

// One request list that asks for all a stranger asks for first, through
// the real mailer in one session: the file list made for the caller, the
// newest of three nodelists by its alias, a password alias once with a
// wrong password and once with the right one, every zip by a pattern and
// one of them by name again (it arrives once, counted once: Count 7 holds
// exactly the list, the three zips, a.zip, the nodelist and new.zip, so a
// second count would refuse the last file), and a name that finds nothing,
// answered with the names near it. The report comes as text and as a
// netmail packet, which B's crashmail tosses into B's netmail area. When
// QUAYMARK_TRANSCRIPT names a file, the session is written there for a
// reader: the request list, both mailers' logs, what B received, the
// list's head, the report, and the message as B's netmail area holds it.
TEST_F(BinkdSession, OneSessionBringsTheListTheNewestPasswordFilesEachFileOnceAndHelpOnAMiss) {
  addNodelistsAndPasswordFiles(7);
  const SessionCase c{"a listed node in a protected session",
                      {"2:5020/2"},
                      "secret",
                      {"FILES", "*.zip", "a.zip", "NODELIST", "TESTER !Xpw0", "TESTER !Tpw9", "NodeList.zip"},
                      {"FILES.TXT", "a.zip", "alpha.zip", "beta.zip", "gamma.zip", "new.zip", "nodelist.002"},
                      {"Served as listed node 2:5020/2", "Request FILES\nSend file list ",
                       "Request a.zip\nFile " + site + "/zips/a.zip (duplicate file) is sent once\n",
                       "Request NODELIST\nSend file " + site + "/nodelist/nodelist.002 (503 bytes)\n",
                       "Request TESTER\nThere are no matched files!\n",
                       "Request TESTER\nSend file " + site + "/beta/new.zip (703 bytes)\n",
                       "Request NodeList.zip\nThere are no matched files!\n"
                       "Names near it that you can request: nodelist.365, nodelist.358, nodelist.002\n"
                       "Request FILES for a list of the files you can request\n"}};
  std::string report;
  std::vector<std::string> packets;
  ASSERT_TRUE(pollAndCheck(c, 0, &report, &packets));
  ASSERT_TRUE(aSessionEnded());
  EXPECT_EQ(report.find("You exceeded"), std::string::npos) << report;
  // B's inbounds as the session left them, for the transcript.
  std::string inbound;
  for (const char* dir : {"in", "inu"}) {
    for (const std::string& name : testing_support::listDir(temp.file("b0") + "/" + dir)) {
      char line[160];
      std::snprintf(line, sizeof line, "%-4s %-16s %8llu bytes\n", dir, name.c_str(),
                    static_cast<unsigned long long>(fs::file_size(temp.file("b0") + "/" + dir + "/" + name)));
      inbound += line;
    }
  }

  // A's log of this session: from the connection that B's address came
  // in (the fixture's check that A listens came before it).
  const std::string aWhole = readFile(a.dir + "/binkd.log");
  const std::size_t addr = aWhole.find("] addr: 2:5020/2@fidonet");
  ASSERT_NE(addr, std::string::npos) << aWhole;
  const std::size_t incoming = aWhole.rfind("] incoming from 127.0.0.1", addr);
  ASSERT_NE(incoming, std::string::npos) << aWhole;
  const std::string aLog = aWhole.substr(aWhole.rfind('\n', incoming) + 1);
  // binkd was handed a.zip once, and the older nodelists not at all.
  EXPECT_EQ(occurrences(aLog, "sent: " + site + "/zips/a.zip"), 1u) << aLog;
  EXPECT_EQ(occurrences(aLog, "nodelist.3"), 0u) << aLog;
  // The list is this caller's: the site, the caller, the SDir's file.
  const std::string list = readFile(receivedPath(0, "FILES.TXT"));
  EXPECT_EQ(list.rfind("Files of 2:5020/1 (Quaymark) for 2:5020/2", 0), 0u) << list;
  for (const char* name : {"nodelist.002", "nodelist.358", "a.zip", "alpha.zip", "private.txt"})
    EXPECT_NE(list.find(std::string("\n") + name + " "), std::string::npos) << name << "\n" << list;
  const std::string log = readFile(site + "/quaymark.log");
  EXPECT_NE(log.find("! Alias TESTER withheld: wrong password\n"), std::string::npos) << log;
  for (const char* password : {"secret", "pw0", "pw9"}) EXPECT_EQ(log.find(password), std::string::npos) << log;
  // The totals count the list and each file once.
  std::size_t bytes = list.size();
  for (const std::string& name : c.received) bytes += name == "FILES.TXT" ? 0 : bytesOf(name).size();
  EXPECT_NE(report.find("\n\nTotal: 7 file(s), " + std::to_string(bytes) +
                        " bytes\nLimits: 7 files, 100000 bytes in one request\n"),
            std::string::npos)
      << report;

  // The report packet, tossed by B: the message's text is the report's,
  // the duplicate and the miss's near names in it, from A to B.
  ASSERT_EQ(packets.size(), 1u);
  std::string crashmail = peers::findProgram("crashmail");
  Tossed tossed;
  if (!crashmail.empty()) {
    tossReport(crashmail, 0, "2:5020/2", "in", packets[0], {"NODE 2:5020/1 \"\" \"secret\""}, report, tossed);
    if (HasFatalFailure()) return;
    EXPECT_EQ(tossed.written.password, "secret");
  } else if (std::getenv("QUAYMARK_REQUIRE_PEERS")) {
    FAIL() << "crashmail is not installed";
  }

  const char* transcriptPath = std::getenv("QUAYMARK_TRANSCRIPT");
  if (!transcriptPath || !*transcriptPath) return;
  // Paths under the test's temporary directory are shown from it.
  const auto shown = [&](std::string text) {
    const std::string root = temp.path() + "/";
    for (std::size_t at = text.find(root); at != std::string::npos; at = text.find(root, at))
      text.replace(at, root.size(), "$TMP/");
    return text;
  };
  const auto section = [](const std::string& title, const std::string& body) {
    return "==== " + title + "\n" + body + (body.empty() || body.back() == '\n' ? "" : "\n") + "\n";
  };
  std::string requests;
  for (const std::string& line : c.requests) requests += line + "\n";
  std::string listHead;
  std::size_t at = 0;
  for (int i = 0; i < 40 && at < list.size(); ++i) at = std::min(list.find('\n', at), list.size() - 1) + 1;
  listHead = shown(list.substr(0, at)) + (at < list.size() ? "[...]\n" : "");
  std::string text =
      "A binkd session of node 2:5020/2 (B) polling 2:5020/1 (A), which runs quaymark-srif for its\n"
      "file requests; $TMP is the test's temporary directory.\n\n" +
      section("A's quaymark.cfg", shown(readFile(site + "/quaymark.cfg"))) +
      section("B's request list (" + std::string("139c0001.req") + ")", requests) +
      section("A's binkd log of the session", shown(aLog)) +
      section("B's binkd log", shown(readFile(temp.file("b0") + "/binkd.log"))) +
      section("B's inbound after the session", inbound) + section("FILES.TXT, its first lines", listHead) +
      section("The text report (FREQRPT.TXT)", shown(report)) + section("A's quaymark.log", shown(log));
  if (!crashmail.empty()) {
    // The stored message's header fields, then its text: a kludge line's
    // leading SOH shown as ^A, each CR as a line end.
    const testing_support::StoredRead& m = tossed.message;
    std::string body;
    for (const char ch : m.text)
      body += ch == '\r' ? std::string("\n") : ch == '\x01' ? std::string("^A") : std::string(1, ch);
    text +=
        section("B's crashmail log of the toss", shown(tossed.log)) +
        section("The tossed message, " + tossed.messageName + " in B's netmail area",
                "From:    " + m.fromName + ", net " + std::to_string(m.origNet) + " node " +
                    std::to_string(m.origNode) + "\nTo:      " + m.toName + ", net " + std::to_string(m.destNet) +
                    " node " + std::to_string(m.destNode) + "\nSubject: " + m.subject + "\n\n" + shown(body));
  } else {
    text += section("The report packet", packets[0] + " was not tossed: crashmail is not installed");
  }
  writeFile(transcriptPath, text);
  if (crashmail.empty()) GTEST_SKIP() << "crashmail is not installed: its toss of the report packet was left out";
}

}  // namespace
