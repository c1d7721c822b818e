// Benchmark sites: a configuration, a netmail directory of generated stored
// messages and a file area, all made from a fixed seed so that every run of
// the benchmark sees the same bytes. The baselines share the constants.
#pragma once

#include <cstdint>
#include <string>

#include "msgbase/message.h"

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

constexpr int kCountLimit = 10;
constexpr long kSizeLimit = 2000000000L;
// Finds exactly kCountLimit files in every area.
constexpr const char* kWildcardRequest = "NODEDIFF.*";
constexpr int kWildcardHits = 10;
// Matches no attached file of any generated message.
constexpr const char* kNoMatchPattern = "NOSUCH*.XYZ";

struct SitePlan {
  long messages = 0;    // *.msg files in the netmail directory
  long areaFiles = 0;   // files in the area (at least kWildcardHits + 2)
  std::uint64_t seed = 0;
};

// What a correct program must find in the site; checked after every run.
struct SiteFacts {
  long messages = 0;          // message files written
  long highestNumber = 0;     // the highest message number
  long callerAttaches = 0;    // file attaches that h and c select for the caller
  long heldFiles = 0;         // names of those attaches that exist: what h lists
  long long heldBytes = 0;    // the sizes of those files, added up
  long long netmailBytes = 0; // bytes of all message files
  std::string singleRequest;  // a request that finds exactly one area file
};

// Makes the site in dir (which must exist and be empty). False with a
// reason when a file cannot be written.
bool generateSite(const std::string& dir, const SitePlan& plan, SiteFacts& facts,
                  std::string& error);

// The bytes of quaymark.cfg for a site.
std::string siteConfig();

}  // namespace qmbench
