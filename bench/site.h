// Benchmark sites: a configuration, a netmail directory of generated stored
// messages and a file area, all made from a fixed seed so that every run of
// the benchmark sees the same bytes. The baselines share the constants.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/message.h"
#include "msgbase/msgid.h"

namespace qmbench {

// The site's own address and the caller whose requests are timed.
constexpr int kOwnZone = 2;
constexpr int kOwnNet = 5020;
constexpr int kOwnNode = 1;
constexpr int kCallerZone = 2;
constexpr int kCallerNet = 5020;
constexpr int kCallerNode = 99;
constexpr const char* kCallerAddress = "2:5020/99";
// Configured as "Secret": the program compares without regard to case.
constexpr const char* kCallerPassword = "secret";
// The caller's flag word "PKD": private, kill/sent, FLAGS DIR.
constexpr std::uint16_t kCallerAttributes = attr::Private | attr::KillSent;
constexpr std::uint16_t kCallerFlags = 0x0001;

// Paths inside a site; the program runs with the site as its directory.
constexpr const char* kConfigName = "quaymark.cfg";
constexpr const char* kNetmailDir = "netmail";
constexpr const char* kAreaDir = "area";
constexpr const char* kLogName = "quaymark.log";
// The MSGID states in the netmail directory: the program's, and the send
// yardstick's own (so that it never touches the program's). A site keeps
// both between requests.
constexpr const char* kProgramSerials = kMsgidStateName;
constexpr const char* kYardstickSerials = ".qmbench-serials";

constexpr int kCountLimit = 10;
constexpr long kSizeLimit = 2000000000L;
// Finds exactly kCountLimit files in every area.
constexpr const char* kWildcardRequest = "NODEDIFF.*";
constexpr int kWildcardHits = 10;
// Matches no attached file of any generated message.
constexpr const char* kNoMatchPattern = "NOSUCH*.XYZ";
// Matches exactly kRecallHits attached files, one in each of kRecallHits
// messages to the caller (the area's RECALL01.ZIP to RECALL10.ZIP, which no
// other message names); half of those messages name a second file, which
// stays.
constexpr const char* kRecallPattern = "RECALL*.ZIP";
constexpr int kRecallHits = 10;
// The fewest area files a site has: the wildcard's, the recall files and two more.
constexpr long kLeastAreaFiles = kWildcardHits + kRecallHits + 2;

struct SitePlan {
  long messages = 0;   // *.msg files in the netmail directory
  long areaFiles = 0;  // files in the area (at least kLeastAreaFiles)
  std::uint64_t seed = 0;
};

// What a correct program must find in the site; checked after every run.
struct SiteFacts {
  long messages = 0;           // message files written
  long highestNumber = 0;      // the highest message number
  long callerAttaches = 0;     // file attaches that h and c select for the caller
  long heldFiles = 0;          // names of those attaches that exist: what h lists
  long long heldBytes = 0;     // the sizes of those files, added up
  long long netmailBytes = 0;  // bytes of all message files
  std::string singleRequest;   // a request that finds exactly one area file
  // The names of the messages that kRecallPattern cancels from (there are
  // kRecallHits where the site has that many messages, none otherwise).
  std::vector<std::string> recallMessages;
};

// Makes the site in dir (which must exist and be empty). False with a
// reason when a file cannot be written.
bool generateSite(const std::string& dir, const SitePlan& plan, SiteFacts& facts, std::string& error);

// The bytes of quaymark.cfg for a site.
std::string siteConfig();

}  // namespace qmbench
