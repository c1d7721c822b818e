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

// The most bytes of a request information file or a request list that are
// read; the rest is never looked at.
constexpr std::size_t kSrifReadLimit = 64 * 1024;
constexpr std::size_t kRequestListReadLimit = 64 * 1024;
// The most request lines served in one run; a longer list is cut there.
constexpr std::size_t kRequestLineLimit = 100;
// The longest request name taken; a longer one is refused as invalid.
constexpr std::size_t kRequestNameLimit = 255;

enum class SessionProtection { Unknown, Protected, Unprotected };
enum class NodeListing { Unknown, Listed, Unlisted };

struct SrifInfo {
  std::string sysop;
  // The caller's addresses in the order given, each without its domain:
  // "AKA 2:5020/1@fidonet" => 2:5020/1. Texts that are no concrete address
  // are left out.
  std::vector<FidoAddress> akas;
  std::string baud;
  std::string time;
  std::string requestList;
  std::string responseList;
  SessionProtection remoteStatus = SessionProtection::Unknown;
  NodeListing systemStatus = NodeListing::Unknown;
  bool hasPassword = false;
  std::string password;
  int akaLines = 0;  // AKA lines seen, the unusable ones included
};

enum class SrifResult { Ok, NoAka, NoRequestList, NoResponseList };

// Reads the text of a request information file. Keywords without regard to
// case, unknown ones ignored; a value is the rest of its line without the
// blanks around it; lines end in LF or CR LF. Of a keyword given twice the
// first counts, except AKA, which gathers every line.
SrifResult parseSrif(const std::string& text, SrifInfo& info);

// "2:5020/1@fidonet" => 2:5020/1; false when the text is no concrete
// address (a wildcard, an invalid text).
bool parseAka(const std::string& text, FidoAddress& address);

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
};

// One request line: "name [!password] [+time | -time]", words apart by
// blanks or TABs; words of another form are ignored.
// "FILES.ZIP !secret +788918400" => FILES.ZIP, secret, newer than 788918400.
RequestLine parseRequestLine(const std::string& line);

// Every non-empty line of a request list, at most kRequestLineLimit of them;
// cut tells whether more followed.
std::vector<RequestLine> parseRequestList(const std::string& text, bool& cut);

// True when a file of modification time mtime passes the line's update
// test: +time asks for a file newer than time, -time for one older. A time
// that cannot be learned (-1) passes no test.
bool passesUpdateTest(const RequestLine& line, std::int64_t mtime);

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
