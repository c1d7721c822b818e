// The outbound's names and line rules, as text.
#include "bso/outbound.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/support.h"

namespace {

struct BaseCase {
  const char* outbound;
  int ownZone;
  const char* address;
  PathStyle style;
  const char* base;
};

TEST(OutboundNames, NodeBaseForZonesPointsAndStyles) {
  const BaseCase cases[] = {
      {"/srv/out", 2, "2:5020/1", PathStyle::Posix, "/srv/out/139c0001"},
      {"/srv/out/", 2, "2:5020/1", PathStyle::Posix, "/srv/out/139c0001"},
      {"/srv/out", 2, "1:5020/1", PathStyle::Posix, "/srv/out.001/139c0001"},
      {"/srv/out//", 2, "21:1/2", PathStyle::Posix, "/srv/out.015/00010002"},
      {"/srv/out", 2, "2:5020/1.7", PathStyle::Posix, "/srv/out/139c0001.pnt/00000007"},
      {"/srv/out", 2, "3:65/4095.4660", PathStyle::Posix, "/srv/out.003/00410fff.pnt/00001234"},
      {"C:\\FIDO\\OUT\\", 2, "2:5020/1.1", PathStyle::Windows, "C:\\FIDO\\OUT\\139c0001.pnt\\00000001"},
      {"C:\\FIDO\\OUT", 1, "2:5020/1", PathStyle::Windows, "C:\\FIDO\\OUT.002\\139c0001"},
      {"out", 2, "2:32767/32767", PathStyle::Posix, "out/7fff7fff"},
      {"/", 2, "2:1/1", PathStyle::Posix, "//00010001"},
      // No outbound, or an address that names no one node.
      {"", 2, "2:5020/1", PathStyle::Posix, ""},
      {"/srv/out", 2, "2:*/1", PathStyle::Posix, ""},
      {"/srv/out", 2, "nonsense", PathStyle::Posix, ""},
  };
  for (const BaseCase& c : cases) {
    EXPECT_EQ(outbound::nodeBase(c.outbound, c.ownZone, FidoAddress(c.address), c.style), c.base)
        << c.outbound << " " << c.address;
  }
}

TEST(OutboundNames, FlowAndBusyFilesByFlavour) {
  const std::string base = "/srv/out/139c0001";
  const char* const expected[] = {"/srv/out/139c0001.clo", "/srv/out/139c0001.dlo", "/srv/out/139c0001.flo",
                                  "/srv/out/139c0001.hlo", "/srv/out/139c0001.ilo"};
  int i = 0;
  for (char flavour : outbound::kFlavours) EXPECT_EQ(outbound::flowFileName(base, flavour), expected[i++]);
  EXPECT_EQ(outbound::busyFileName(base), "/srv/out/139c0001.bsy");
}

struct LineCase {
  const char* line;
  outbound::FlowAction action;
  const char* path;
  bool waiting;
};

TEST(FlowLines, EveryPrefix) {
  using outbound::FlowAction;
  const LineCase cases[] = {
      {"/srv/files/a.zip", FlowAction::Keep, "/srv/files/a.zip", true},
      {" /srv/files/a.zip", FlowAction::Keep, "/srv/files/a.zip", true},
      {"^/srv/out/a.zip", FlowAction::Delete, "/srv/out/a.zip", true},
      {"-/srv/out/a.zip", FlowAction::Delete, "/srv/out/a.zip", true},
      {"#/srv/out/a.zip", FlowAction::Truncate, "/srv/out/a.zip", true},
      {"~/srv/out/a.zip", FlowAction::Skip, "/srv/out/a.zip", false},
      {"!/srv/out/a.zip", FlowAction::Skip, "/srv/out/a.zip", false},
      {"~^/srv/out/a.zip", FlowAction::Skip, "^/srv/out/a.zip", false},
      {"/srv/files/a.zip  \t", FlowAction::Keep, "/srv/files/a.zip", true},
      {"C:\\FILES\\A.ZIP", FlowAction::Keep, "C:\\FILES\\A.ZIP", true},
      {"", FlowAction::Skip, "", false},
      {"   ", FlowAction::Skip, "", false},
      {"^", FlowAction::Delete, "", false},
  };
  for (const LineCase& c : cases) {
    const outbound::FlowLine parsed = outbound::parseFlowLine(c.line);
    EXPECT_EQ(parsed.action, c.action) << '"' << c.line << '"';
    EXPECT_EQ(parsed.path, c.path) << '"' << c.line << '"';
    EXPECT_EQ(outbound::isWaiting(parsed), c.waiting) << '"' << c.line << '"';
  }
}

TEST(FlowLines, SplitKeepsEachLineEndAndJoinsBackByteForByte) {
  const std::string contents = "^/out/a.pkt\r\n/files/b.zip\n\n~/files/c.zip\r\n#/out/d.su0";
  const std::vector<TextLine> lines = splitLines(contents);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].text, "^/out/a.pkt");
  EXPECT_EQ(lines[0].end, "\r\n");
  EXPECT_EQ(lines[1].text, "/files/b.zip");
  EXPECT_EQ(lines[1].end, "\n");
  EXPECT_EQ(lines[2].text, "");
  EXPECT_EQ(lines[2].end, "\n");
  EXPECT_EQ(lines[3].end, "\r\n");
  EXPECT_EQ(lines[4].text, "#/out/d.su0");
  EXPECT_EQ(lines[4].end, "");
  EXPECT_EQ(joinLines(lines), contents);

  EXPECT_TRUE(splitLines("").empty());
  // A CR alone is part of the text, not a line end.
  const std::vector<TextLine> lone = splitLines("a\rb\n");
  ASSERT_EQ(lone.size(), 1u);
  EXPECT_EQ(lone[0].text, "a\rb");
}

TEST(FlowLines, MailIsNeverAWaitingFile) {
  const char* const mail[] = {"/out/0000abcd.pkt", "/out/139c0001.out", "/out/139c0001.CUT", "/out/x.dut",
                              "/out/x.hut",        "/out/x.iut",        "/out/1234abcd.mo0", "/out/1234abcd.TU9",
                              "/out/1234abcd.wea", "/out/1234abcd.thz", "/out/1234abcd.fr1", "/out/1234abcd.sa2",
                              "C:\\OUT\\X.SU3",    "/files/a.mon",      "/files/a.su-"};
  for (const char* path : mail) EXPECT_TRUE(outbound::isMailFile(path)) << path;
  const char* const files[] = {"/files/a.zip",
                               "/files/a.pk",
                               "/files/a.pktx",
                               "/files/monday",
                               "/files/a.mo",
                               "/files/a.txt",
                               "/files/a.s",
                               "/x.pkt/a.zip",
                               "/files/out",
                               "/files/a.o",
                               ""};
  for (const char* path : files) EXPECT_FALSE(outbound::isMailFile(path)) << path;
}

TEST(FlowFiles, AKeepLineEndsAsTheOthersDo) {
  const std::string host = testing_support::kWindowsHost ? "\r\n" : "\n";
  struct Case {
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {"", "/files/x.zip" + host},
      {"^/out/a.pkt\r\n", "^/out/a.pkt\r\n/files/x.zip\r\n"},
      {"^/out/a.pkt\n", "^/out/a.pkt\n/files/x.zip\n"},
      {"^/out/a.pkt", "^/out/a.pkt" + host + "/files/x.zip" + host},
  };
  for (const Case& c : cases) EXPECT_EQ(outbound::withKeepLine(c.before, "/files/x.zip"), c.after) << c.before;
}

// What a busy flag holds: this process's id, read back; a tosser's empty
// flag; anything else names no process.
TEST(BusyFlags, TheTextOfAFlag) {
  EXPECT_EQ(outbound::busyFlagText(4711), "4711\n");
  struct Case {
    const char* text;
    bool named;
    unsigned long pid;
    bool blank;
  };
  const Case cases[] = {
      {"4711\n", true, 4711, false},    {" 4711 \r\n", true, 4711, false},
      {"4711", true, 4711, false},      {"", false, 0, true},
      {" \r\n\t", false, 0, true},      {"47a1\n", false, 0, false},
      {"12345678901", false, 0, false}, {"-1\n", false, 0, false},
  };
  for (const Case& c : cases) {
    unsigned long pid = 0;
    EXPECT_EQ(outbound::busyFlagProcessId(c.text, pid), c.named) << c.text;
    if (c.named) {
      EXPECT_EQ(pid, c.pid) << c.text;
    }
    EXPECT_EQ(outbound::isBlankFlag(c.text), c.blank) << c.text;
  }
}

}  // namespace
