/*
 * Checks the text rules for request information files, request lines and lists, update times and
 * response lists on literal strings, with no file opened. The two line readers run through
 * parameterized tables: a row holds the input and the expected fields, and one test body compares
 * them. The other tests loop over local arrays or check a few values directly. Expectations name
 * the row in their message where a loop or table is used, since the source line alone would not
 * tell which input failed. No state passes from one test to another, so rows may be added or
 * reordered freely.
 */
#include "freq/srif.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// Each AKA line as read: the address and its domain, or <text> for one
// that cannot be read.
std::string addresses(const SrifInfo& info) {
  // Joining all AKAs into one string lets a single compare check their number, order and
  // readability. An AKA read without a domain gets no '@', so "2:5020/1" and "2:5020/1@fidonet"
  // stay distinct.
  std::string out;
  for (const SrifAka& a : info.akas) {
    out += out.empty() ? "" : " ";
    out += a.readable ? std::string(a.address.format()) + (a.domain.empty() ? "" : "@" + a.domain)
                      : "<" + a.text + ">";
  }
  return out;
}

// What binkd 1.1a writes, in its order.
const char kBinkdSrif[] =
    "Sysop Sysop B\r\n"
    "AKA 2:5020/2@fidonet\r\n"
    "Baud 115200\r\n"
    "Time -1\r\n"
    "RequestList /var/spool/binkd/in/a45ab5d4.req\r\n"
    "ResponseList /var/spool/binkd/out/139c0002.rsp\r\n"
    "RemoteStatus PROTECTED\r\n"
    "SystemStatus LISTED\r\n"
    "CallerID 127.0.0.1\r\n"
    "SessionType OTHER\r\n";

// The sample also holds CallerID and SessionType, which parseSrif does not know and must pass
// over. "Sysop Sysop B" shows that only the first word is the keyword and that the blank inside
// the value stays. Time is kept as text, so "-1" comes back unchanged.
TEST(SrifReading, WhatBinkdWrites) {
  SrifInfo info;
  // ASSERT rather than EXPECT: if the sample does not parse, the field checks below would only
  // repeat the failure.
  ASSERT_EQ(parseSrif(kBinkdSrif, info), SrifResult::Ok);
  EXPECT_EQ(info.sysop, "Sysop B");
  EXPECT_EQ(addresses(info), "2:5020/2@fidonet");
  EXPECT_EQ(info.baud, "115200");
  EXPECT_EQ(info.time, "-1");
  EXPECT_EQ(info.requestList, "/var/spool/binkd/in/a45ab5d4.req");
  EXPECT_EQ(info.responseList, "/var/spool/binkd/out/139c0002.rsp");
  EXPECT_EQ(info.remoteStatus, SessionProtection::Protected);
  EXPECT_EQ(info.systemStatus, NodeListing::Listed);
  EXPECT_FALSE(info.hasPassword);
}

// One input text and all that parseSrif should leave in SrifInfo for it. The fields are expected
// to hold for failing results too: a text without AKA lines still yields both paths. Sysop, Baud
// and Time are not in the table; the binkd sample covers them.
struct SrifCase {
  const char* what;
  std::string text;
  SrifResult result;
  const char* akas;
  const char* requestList;
  const char* responseList;
  SessionProtection remote;
  NodeListing listing;
  const char* password;  // null: no Password line
};

// GoogleTest finds this overload by the argument's type and uses it to print a parameter. Without
// it a row would be printed as the raw bytes of the struct.
void PrintTo(const SrifCase& c, std::ostream* os) { *os << c.what; }

class SrifTable : public ::testing::TestWithParam<SrifCase> {};

// Every check is an EXPECT, so a row with a wrong result still shows which fields differ.
TEST_P(SrifTable, Reads) {
  const SrifCase& c = GetParam();
  SrifInfo info;
  EXPECT_EQ(parseSrif(c.text, info), c.result) << c.what;
  EXPECT_EQ(addresses(info), c.akas) << c.what;
  EXPECT_EQ(info.requestList, c.requestList) << c.what;
  EXPECT_EQ(info.responseList, c.responseList) << c.what;
  EXPECT_EQ(info.remoteStatus, c.remote) << c.what;
  EXPECT_EQ(info.systemStatus, c.listing) << c.what;
  EXPECT_EQ(info.hasPassword, c.password != nullptr) << c.what;
  // The guard is needed because comparing a std::string with a null pointer is undefined.
  if (c.password) {
    EXPECT_EQ(info.password, c.password) << c.what;
  }
}

// An array, not a pointer, so that sizeof gives the full length with the NUL inside. The row
// builds its string from sizeof - 1 bytes; built from the pointer alone it would end at
// "RequestList r" and test nothing about NULs. The escape \0 ends before the 'x', which is no
// octal digit.
const char kNulPath[] = "AKA 2:5020/1\nRequestList r\0x.req\nResponseList r.rsp\n";
// A std::string so that the rows can join it to a literal with +, which two literals cannot do.
const std::string kLists = "RequestList r.req\nResponseList r.rsp\n";

// Rows that hold a less plain rule: "AKAX" and "RequestListing" begin with a keyword but are
// ignored, as is the status "LISTEDX", which gives Unknown. Two unreadable AKAs still give Ok,
// because NoAka asks only whether there was an AKA line. An empty RequestList and one with a NUL
// both end as NoRequestList with an empty path. Of two RemoteStatus lines the first wins although
// the second says PROTECTED, so a later line cannot raise the status.
INSTANTIATE_TEST_SUITE_P(
    Cases, SrifTable,
    ::testing::Values(
        SrifCase{"4D, LF lines", "AKA 2:5020/1\n" + kLists, SrifResult::Ok, "2:5020/1", "r.req", "r.rsp",
                 SessionProtection::Unknown, NodeListing::Unknown, nullptr},
        SrifCase{"5D point, CR LF", "AKA 2:5020/1.7@fidonet\r\nRequestList r.req\r\nResponseList r.rsp\r\n",
                 SrifResult::Ok, "2:5020/1.7@fidonet", "r.req", "r.rsp", SessionProtection::Unknown,
                 NodeListing::Unknown, nullptr},
        SrifCase{"several AKAs in order, the unreadable ones kept",
                 "AKA 2:5020/3@fidonet\nAKA 2:*\nAKA garbage\nAKA 1:2/3@othernet\n" + kLists, SrifResult::Ok,
                 "2:5020/3@fidonet <2:*> <garbage> 1:2/3@othernet", "r.req", "r.rsp", SessionProtection::Unknown,
                 NodeListing::Unknown, nullptr},
        SrifCase{"keywords without regard to case, TABs and blanks around values",
                 "aka\t 2:5020/1 \nrequestlist   r.req\t\nRESPONSELIST r.rsp\nremotestatus unprotected\n"
                 "systemstatus Unlisted\npassword  Sekrit \n",
                 SrifResult::Ok, "2:5020/1", "r.req", "r.rsp", SessionProtection::Unprotected,
                 NodeListing::Unlisted, "Sekrit"},
        SrifCase{"paths with blanks", "AKA 2:5020/1\nRequestList /in/my req.req\nResponseList /out/my rsp.rsp\n",
                 SrifResult::Ok, "2:5020/1", "/in/my req.req", "/out/my rsp.rsp", SessionProtection::Unknown,
                 NodeListing::Unknown, nullptr},
        SrifCase{"duplicate keywords: the first counts",
                 "AKA 2:5020/1\nRequestList a.req\nRequestList b.req\nResponseList a.rsp\nResponseList b.rsp\n"
                 "RemoteStatus UNPROTECTED\nRemoteStatus PROTECTED\nPassword one\nPassword two\n",
                 SrifResult::Ok, "2:5020/1", "a.req", "a.rsp", SessionProtection::Unprotected,
                 NodeListing::Unknown, "one"},
        SrifCase{"unknown keywords and empty lines ignored", "\n\nFoo bar\nAKA 2:5020/1\nCallerID x\n" + kLists,
                 SrifResult::Ok, "2:5020/1", "r.req", "r.rsp", SessionProtection::Unknown, NodeListing::Unknown,
                 nullptr},
        SrifCase{"a keyword is a whole word", "AKAX 2:5020/1\nAKA 2:5020/2\nRequestListing x\n" + kLists,
                 SrifResult::Ok, "2:5020/2", "r.req", "r.rsp", SessionProtection::Unknown, NodeListing::Unknown,
                 nullptr},
        SrifCase{"unknown status words", "AKA 2:5020/1\nRemoteStatus maybe\nSystemStatus LISTEDX\n" + kLists,
                 SrifResult::Ok, "2:5020/1", "r.req", "r.rsp", SessionProtection::Unknown, NodeListing::Unknown,
                 nullptr},
        SrifCase{"no AKA", kLists, SrifResult::NoAka, "", "r.req", "r.rsp", SessionProtection::Unknown,
                 NodeListing::Unknown, nullptr},
        SrifCase{"only unreadable AKAs: each line counts", "AKA *\nAKA 99999:1/1\n" + kLists, SrifResult::Ok,
                 "<*> <99999:1/1>", "r.req", "r.rsp", SessionProtection::Unknown, NodeListing::Unknown, nullptr},
        SrifCase{"no RequestList", "AKA 2:5020/1\nResponseList r.rsp\n", SrifResult::NoRequestList, "2:5020/1", "",
                 "r.rsp", SessionProtection::Unknown, NodeListing::Unknown, nullptr},
        SrifCase{"an empty RequestList", "AKA 2:5020/1\nRequestList   \nResponseList r.rsp\n",
                 SrifResult::NoRequestList, "2:5020/1", "", "r.rsp", SessionProtection::Unknown,
                 NodeListing::Unknown, nullptr},
        SrifCase{"no ResponseList", "AKA 2:5020/1\nRequestList r.req\n", SrifResult::NoResponseList, "2:5020/1",
                 "r.req", "", SessionProtection::Unknown, NodeListing::Unknown, nullptr},
        SrifCase{"a path with a NUL is no path", std::string(kNulPath, sizeof kNulPath - 1),
                 SrifResult::NoRequestList, "2:5020/1", "", "r.rsp", SessionProtection::Unknown,
                 NodeListing::Unknown, nullptr},
        SrifCase{"empty text", "", SrifResult::NoAka, "", "", "", SessionProtection::Unknown, NodeListing::Unknown,
                 nullptr}));

// The AKA reader: what each AKA text is read as, and whether it can name a
// node of a site whose domain is fidonet.
TEST(AkaReading, AddressDomainAndWhetherItIsTheSites) {
  // site is what isOfDomain should answer for "fidonet". An address without a domain belongs to
  // the site, but "2:5020/2@" does not, though domain is empty for both: the reader has to keep
  // the two apart by more than that field. An unreadable address belongs to no site, even when its
  // domain reads as fidonet. A domain has to match as a whole, so "fidonetx" and "fidonet.org"
  // fail, while case does not matter.
  struct {
    const char* text;
    const char* address;  // null: unreadable
    const char* domain;
    bool site;
  } const cases[] = {
      {"2:5020/2@fidonet", "2:5020/2", "fidonet", true},
      {"2:5020/2.7@FidoNet", "2:5020/2.7", "FidoNet", true},
      {"2:5020/2", "2:5020/2", "", true},
      {"2:5020/2@othernet", "2:5020/2", "othernet", false},
      {"2:5020/2@fidonet.org", "2:5020/2", "fidonet.org", false},
      {"2:5020/2@fidonetx", "2:5020/2", "fidonetx", false},
      {"2:5020/2@", "2:5020/2", "", false},
      {"2:5020/2@fidonet@x", "2:5020/2", "fidonet@x", false},
      {"2:40000/1@fidonet", nullptr, "fidonet", false},
      {"2:5020/32767@fidonet", "2:5020/32767", "fidonet", true},
      {"2:5020/*@fidonet", nullptr, "fidonet", false},
      {"*", nullptr, "", false},
      {"", nullptr, "", false},
      {"garbage", nullptr, "", false},
      {"2:5020/2 2:5020/3", nullptr, "", false},
      {"2:5020/2\x01@fidonet", nullptr, "fidonet", false},
  };
  for (const auto& c : cases) {
    // The same reader that parseSrif calls for an AKA value, here without the trimming that
    // parseSrif does first.
    const SrifAka aka = readPresentedAddress(c.text);
    EXPECT_EQ(aka.text, c.text);
    EXPECT_EQ(aka.readable, c.address != nullptr) << c.text;
    // For an unreadable AKA there is no expected address, so address is not looked at.
    if (c.address) {
      EXPECT_EQ(aka.address.format(), c.address) << c.text;
    }
    EXPECT_EQ(aka.domain, c.domain) << c.text;
    EXPECT_EQ(isOfDomain(aka, "fidonet"), c.site) << c.text;
  }
  // Case is ignored with the capitals on the site's side as well, and a domain other than fidonet
  // can match when it is the one asked for.
  EXPECT_TRUE(isOfDomain(readPresentedAddress("2:5020/2@othernet"), "OtherNet"));
}

// One request line and the RequestLine expected from it. line is a C string and so cannot carry a
// NUL; that input has a test of its own below. time counts only when update is Newer or Older, and
// is 0 in the other rows.
struct LineCase {
  const char* line;
  const char* name;
  const char* password;  // null: none
  UpdateTest update;
  std::int64_t time;
  bool invalid;
  const char* unreadableTime;
  const char* shown;
};

class RequestLineTable : public ::testing::TestWithParam<LineCase> {};

// The rows turn on which word decides. In "a.zip +12x -99" the first time word is unreadable and
// the good one after it does not help; in "a.zip +1 -2x" the first is good and the bad one goes
// unnoticed. In "a.zip + 5" the lone '+' is the time word and "5" is just ignored.
// "+0000000000000000001" is refused for its 19 digits although its value is 1, while 18 nines are
// taken. "a.zip !" gives an empty password, which is not the same as none.
TEST_P(RequestLineTable, Reads) {
  const LineCase& c = GetParam();
  const RequestLine r = parseRequestLine(c.line);
  EXPECT_EQ(r.name, c.name) << c.line;
  EXPECT_EQ(r.hasPassword, c.password != nullptr) << c.line;
  if (c.password) {
    EXPECT_EQ(r.password, c.password) << c.line;
  }
  EXPECT_EQ(r.update, c.update) << c.line;
  if (c.update != UpdateTest::None) {
    EXPECT_EQ(r.updateTime, c.time) << c.line;
  }
  EXPECT_EQ(r.invalid, c.invalid) << c.line;
  EXPECT_EQ(r.unreadableTime, c.unreadableTime) << c.line;
  EXPECT_EQ(r.shown, c.shown) << c.line;
}

// The update-time reader among the rest: a '+' or '-' word is a time the
// test can compare, or the line is not served.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestLineTable,
    ::testing::Values(
        LineCase{"FILES.ZIP", "FILES.ZIP", nullptr, UpdateTest::None, 0, false, "", "FILES.ZIP"},
        LineCase{"FILES.ZIP !secret", "FILES.ZIP", "secret", UpdateTest::None, 0, false, "", "FILES.ZIP"},
        LineCase{"FILES.ZIP !secret +788918400", "FILES.ZIP", "secret", UpdateTest::Newer, 788918400, false, "",
                 "FILES.ZIP +788918400"},
        LineCase{"  *.txt\t-1000  !pw ", "*.txt", "pw", UpdateTest::Older, 1000, false, "", "*.txt -1000"},
        LineCase{"a.zip !", "a.zip", "", UpdateTest::None, 0, false, "", "a.zip"},
        LineCase{"a.zip +0", "a.zip", nullptr, UpdateTest::Newer, 0, false, "", "a.zip +0"},
        LineCase{"a.zip -999999999999999999", "a.zip", nullptr, UpdateTest::Older, 999999999999999999, false, "",
                 "a.zip -999999999999999999"},
        LineCase{"a.zip +0000000000000000001", "a.zip", nullptr, UpdateTest::None, 0, false,
                 "+0000000000000000001", "a.zip +0000000000000000001"},
        LineCase{"a.zip +9999999999999999999", "a.zip", nullptr, UpdateTest::None, 0, false,
                 "+9999999999999999999", "a.zip +9999999999999999999"},
        LineCase{"a.zip +4102444800x", "a.zip", nullptr, UpdateTest::None, 0, false, "+4102444800x",
                 "a.zip +4102444800x"},
        LineCase{"a.zip +1e10", "a.zip", nullptr, UpdateTest::None, 0, false, "+1e10", "a.zip +1e10"},
        LineCase{"a.zip -", "a.zip", nullptr, UpdateTest::None, 0, false, "-", "a.zip -"},
        LineCase{"a.zip +-5", "a.zip", nullptr, UpdateTest::None, 0, false, "+-5", "a.zip +-5"},
        LineCase{"a.zip + 5", "a.zip", nullptr, UpdateTest::None, 0, false, "+", "a.zip + 5"},
        LineCase{"a.zip +12x -99", "a.zip", nullptr, UpdateTest::None, 0, false, "+12x", "a.zip +12x -99"},
        LineCase{"a.zip +1 -2x", "a.zip", nullptr, UpdateTest::Newer, 1, false, "", "a.zip +1 -2x"},
        LineCase{"a.zip +1 -2 !one !two", "a.zip", "one", UpdateTest::Newer, 1, false, "", "a.zip +1 -2"},
        LineCase{"a.zip +1\x01", "a.zip", nullptr, UpdateTest::None, 0, false, "+1\x01", "a.zip +1?"},
        LineCase{"a.zip extra words", "a.zip", nullptr, UpdateTest::None, 0, false, "", "a.zip extra words"},
        LineCase{"bad\x01name", "bad\x01name", nullptr, UpdateTest::None, 0, true, "", "bad?name"},
        LineCase{"", "", nullptr, UpdateTest::None, 0, false, "", ""}));

// The times sit at the edges of the calendar sums: day 0, both ends of the leap day in 2000, the
// day after the one in 1972, and the last second of 9999 with the one after it, which comes back
// as digits. For 68256000 days is 790, z 720258, era 4, dayOfEra 135870, yearOfEra 372 and
// dayOfYear 0, which is 1 March 1972.
TEST(UpdateTimes, ShownInUtc) {
  struct {
    std::int64_t time;
    const char* shown;
  } const cases[] = {
      {0, "1970-01-01 00:00:00 UTC"},          {68256000, "1972-03-01 00:00:00 UTC"},
      {951782400, "2000-02-29 00:00:00 UTC"},  {951868799, "2000-02-29 23:59:59 UTC"},
      {978307300, "2001-01-01 00:01:40 UTC"},  {1709164800, "2024-02-29 00:00:00 UTC"},
      {4102444800, "2100-01-01 00:00:00 UTC"}, {253402300799, "9999-12-31 23:59:59 UTC"},
      {253402300800, "253402300800"},          {999999999999999999, "999999999999999999"},
  };
  for (const auto& c : cases) EXPECT_EQ(shownTime(c.time), c.shown) << c.time;
}

TEST(RequestLineReading, NulAndOverlongNamesAreInvalid) {
  // The length 7 is given because the literal alone would end at the NUL and leave the valid name
  // "a".
  EXPECT_TRUE(parseRequestLine(std::string("a\0b.zip", 7)).invalid);
  // The limit itself is allowed: 255 bytes pass and 256 do not.
  EXPECT_FALSE(parseRequestLine(std::string(kRequestNameLimit, 'x')).invalid);
  EXPECT_TRUE(parseRequestLine(std::string(kRequestNameLimit + 1, 'x')).invalid);
}

TEST(RequestListReading, LinesInOrderEmptyOnesSkippedCutAtTheLimit) {
  // Starts at a value the call must overwrite, so that the None checked below is known to come
  // from parseRequestList.
  RequestListCut cut = RequestListCut::LineLimit;
  // The second line is only CR LF and the third only blanks; neither takes a place in the result.
  // "c.zip" has no line end but is served, because the text is said to be whole.
  std::vector<RequestLine> lines = parseRequestList("a.zip\r\n\r\n  \nb.zip !pw\nc.zip", true, cut);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].name, "a.zip");
  EXPECT_EQ(lines[1].name, "b.zip");
  EXPECT_EQ(lines[1].password, "pw");
  EXPECT_EQ(lines[2].name, "c.zip");
  EXPECT_EQ(cut, RequestListCut::None);

  std::string many;
  // Numbered names show that the first hundred are kept, f0 to f99, and not just any hundred.
  for (int i = 0; i < 5000; ++i) many += "f" + std::to_string(i) + "\r\n";
  lines = parseRequestList(many, true, cut);
  EXPECT_EQ(lines.size(), kRequestLineLimit);
  EXPECT_EQ(lines.back().name, "f" + std::to_string(kRequestLineLimit - 1));
  EXPECT_EQ(cut, RequestListCut::LineLimit);

  std::string exactly;
  for (std::size_t i = 0; i < kRequestLineLimit; ++i) exactly += "g\n";
  // Exactly the limit is no cut, and the empty lines behind it must not be taken for a further
  // request.
  lines = parseRequestList(exactly + "\n\n", true, cut);
  EXPECT_EQ(lines.size(), kRequestLineLimit);
  EXPECT_EQ(cut, RequestListCut::None);
}

// A list longer than the read limit is read in part: its last line, cut
// by the limit, is never served as a shorter name.
TEST(RequestListReading, ALineCutByTheReadLimitIsDropped) {
  // As many requests as are served at most, so the rows that add to it decide between the two
  // kinds of cut.
  std::string hundred;
  for (std::size_t i = 0; i < kRequestLineLimit; ++i) hundred += "g\r\n";
  // The texts are far shorter than the real read limit: parseRequestList does not measure them and
  // goes by whole alone.
  struct Case {
    const char* what;
    std::string text;  // the bytes read
    bool whole;
    std::vector<std::string> names;
    RequestListCut cut;
  };
  // A line counts as complete only with its LF, so "beta.zip\r" is dropped although its name is
  // all there. With whole true the same kind of tail is served. After a hundred requests a partial
  // "beta.z" is dropped before counting, which leaves ReadLimit; a complete "h" is request 101 and
  // turns the answer into LineLimit.
  const Case cases[] = {
      {"cut within a name", "alpha.zip\r\nbeta.z", false, {"alpha.zip"}, RequestListCut::ReadLimit},
      {"cut within a password", "alpha.zip\r\nbeta.zip !sec", false, {"alpha.zip"}, RequestListCut::ReadLimit},
      {"cut within a time", "alpha.zip\r\nbeta.zip +97830", false, {"alpha.zip"}, RequestListCut::ReadLimit},
      {"cut between CR and LF", "alpha.zip\r\nbeta.zip\r", false, {"alpha.zip"}, RequestListCut::ReadLimit},
      {"cut at a line end",
       "alpha.zip\r\nbeta.zip\r\n",
       false,
       {"alpha.zip", "beta.zip"},
       RequestListCut::ReadLimit},
      {"cut within the first line", "alph", false, {}, RequestListCut::ReadLimit},
      {"the same bytes read whole", "alpha.zip\r\nbeta.z", true, {"alpha.zip", "beta.z"}, RequestListCut::None},
      {"a hundred lines before the cut", hundred + "beta.z", false,
       std::vector<std::string>(kRequestLineLimit, "g"), RequestListCut::ReadLimit},
      {"more than a hundred before the cut", hundred + "h\r\nbeta.z", false,
       std::vector<std::string>(kRequestLineLimit, "g"), RequestListCut::LineLimit},
  };
  for (const Case& c : cases) {
    RequestListCut cut = RequestListCut::None;
    std::vector<std::string> names;
    for (const RequestLine& line : parseRequestList(c.text, c.whole, cut)) names.push_back(line.name);
    EXPECT_EQ(names, c.names) << c.what;
    EXPECT_EQ(cut, c.cut) << c.what;
  }
}

TEST(UpdateTests, NewerAndOlderAreStrictAndAnUnknownTimePassesNone) {
  // A default line has UpdateTest::None, which asks nothing of the file and so passes even the
  // unknown time -1.
  RequestLine line;
  EXPECT_TRUE(passesUpdateTest(line, -1));
  line.update = UpdateTest::Newer;
  line.updateTime = 1000;
  EXPECT_TRUE(passesUpdateTest(line, 1001));
  EXPECT_FALSE(passesUpdateTest(line, 1000));
  EXPECT_FALSE(passesUpdateTest(line, -1));
  // updateTime is still 1000 from above, so 1000 fails both tests: a file of exactly the given
  // time is neither newer nor older.
  line.update = UpdateTest::Older;
  EXPECT_TRUE(passesUpdateTest(line, 999));
  EXPECT_FALSE(passesUpdateTest(line, 1000));
  // The check that needs care: -1 is less than 1000 as a number, and only the mtime >= 0 condition
  // keeps it from passing.
  EXPECT_FALSE(passesUpdateTest(line, -1));
}

TEST(ResponseList, LinesAndWhatTheMailerTakes) {
  EXPECT_EQ(responseListText({}), "");
  // Entries come out in the order given, with an LF after the last one too.
  EXPECT_EQ(responseListText(
                {{ResponseAction::SendKeep, "/files/a.zip"}, {ResponseAction::SendErase, "/out/FREQRPT.TXT"}}),
            "+/files/a.zip\n=/out/FREQRPT.TXT\n");
  // A blank, TAB, CR or DEL makes a path unfit. The byte 0xC4 must be taken: where char is signed
  // it is negative, and a plain "less than blank" test would call it a control character. Its
  // escape ends before the 'r', which is no hex digit.
  struct {
    const char* path;
    bool taken;
  } const cases[] = {{"/files/a.zip", true},      {"C:\\FILES\\A.ZIP", true},  {"", false},
                     {"/files/two words", false}, {"/files/tab\there", false}, {"/files/cr\r", false},
                     {"/files/\x7f", false},      {"/files/\xc4ruler", true}};
  for (const auto& c : cases) EXPECT_EQ(mailerCanTake(c.path), c.taken) << c.path;
}

}  // namespace
