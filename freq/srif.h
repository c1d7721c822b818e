// What a mailer hands an external request processor: the request
// information file (one keyword and its value a line), the caller's request
// list (one request a line) and the response list that names what the mailer
// sends back. Pure text rules, free of files, so that every reader is tested
// and fuzzed on bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/address.h"
#include "core/text.h"

// The most bytes of a request information file that are read. A mailer
// writes one AKA line, domain added, for each address the caller
// presented: binkd takes one block of up to 32 KiB of addresses, some
// 70 KiB of AKA lines for the shortest ones. A longer file is faulty,
// since a line beyond the limit (an AKA, which counts) would go unseen.
constexpr std::size_t kSrifReadLimit = 1024 * 1024;
// The most bytes of a request list that are read; the rest is never looked
// at.
constexpr std::size_t kRequestListReadLimit = 64 * 1024;
// The most request lines served in one run; a longer list is cut there.
constexpr std::size_t kRequestLineLimit = 100;
// The longest request name taken; a longer one is refused as invalid.
constexpr std::size_t kRequestNameLimit = 255;

enum class SessionProtection { Unknown, Protected, Unprotected };
enum class NodeListing { Unknown, Listed, Unlisted };

// One AKA line's value: an address as the caller presented it, read or
// not (core/address.h).
using SrifAka = PresentedAddress;

struct SrifInfo {
  std::string sysop;
  // Every AKA line, in the order given, the unreadable ones included.
  std::vector<SrifAka> akas;
  std::string baud;
  std::string time;
  std::string requestList;
  std::string responseList;
  SessionProtection remoteStatus = SessionProtection::Unknown;
  NodeListing systemStatus = NodeListing::Unknown;
  bool hasPassword = false;
  std::string password;
};

enum class SrifResult { Ok, NoAka, NoRequestList, NoResponseList };

// Reads the text of a request information file. Keywords without regard to
// case, unknown ones ignored; a value is the rest of its line without the
// blanks around it; lines end in LF or CR LF. Of a keyword given twice the
// first counts, except AKA, which gathers every line. NoAka: not one AKA
// line.
SrifResult parseSrif(const std::string& text, SrifInfo& info);

enum class UpdateTest { None, Newer, Older };

struct RequestLine {
  std::string name;
  bool hasPassword = false;
  std::string password;
  UpdateTest update = UpdateTest::None;
  std::int64_t updateTime = 0;  // Unix time, for Newer and Older
  // A name that no file can carry: a control character or NUL in it, or
  // longer than kRequestNameLimit.
  bool invalid = false;
  // The first '+' or '-' word that is no time the update test can compare
  // ("+1e10", "+4102444800x", more than 18 digits); such a line is not
  // served. Empty when there is none.
  std::string unreadableTime;
  // The request as given, for the caller's report: its words apart by one
  // blank each, the '!' words (passwords) left out, control characters as
  // '?'. "a.zip  !pw\t+100" => "a.zip +100".
  std::string shown;
};

// One request line: "name [!password] [+time | -time]", words apart by
// blanks or TABs; of several '!' words, or of several times, the first
// counts; words of another form are ignored.
// "FILES.ZIP !secret +788918400" => FILES.ZIP, secret, newer than 788918400.
RequestLine parseRequestLine(const std::string& line);

// Where a request list stopped being served, when not at its end.
enum class RequestListCut {
  None,
  LineLimit,  // more than kRequestLineLimit requests
  ReadLimit,  // more than kRequestListReadLimit bytes: the rest was not read
};

// Every non-empty line of a request list, at most kRequestLineLimit of them.
// text is the list, or, when whole is false, its first bytes as read up to
// the read limit: the part after their last line end is then a line cut by
// the limit, which is dropped rather than served as a shorter name
// ("a.zip\r\nbeta.z" => a.zip). cut tells why the rest is not served.
std::vector<RequestLine> parseRequestList(const std::string& text, bool whole, RequestListCut& cut);

// True when a file of modification time mtime passes the line's update
// test: +time asks for a file newer than time, -time for one older. A time
// that cannot be learned (-1) passes no test.
bool passesUpdateTest(const RequestLine& line, std::int64_t mtime);

// A Unix time as the report shows it, in UTC: 978307300 =>
// "2001-01-01 00:01:40 UTC"; a time past the year 9999 as its number.
std::string shownTime(std::int64_t time);

// A Unix time as a date and time of day in UTC: 978307300 => 2001, 1, 1,
// 0, 1, 40. False for a negative time or one past the year 9999.
struct CivilTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
bool civilTime(std::int64_t time, CivilTime& civil);

// A response-list line: '+' send and keep, '=' send and erase.
enum class ResponseAction { SendKeep, SendErase };

struct ResponseEntry {
  ResponseAction action = ResponseAction::SendKeep;
  std::string path;
};

// True when the mailer takes path in a response list: not empty, no blank
// and no control character (the mailer cuts a line at its first blank).
bool mailerCanTake(const std::string& path);

// The whole response list, one "+path" or "=path" line each, LF line ends.
std::string responseListText(const std::vector<ResponseEntry>& entries);
