// qmbench-gen: writes one benchmark site, for looking at by hand or for
// timing runs outside the driver.
//   qmbench-gen DIR MESSAGES AREA_FILES [SEED]
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/site.h"

// Status 2 means a wrong argument count, 1 that the directory or the site could not be made, 0
// that the site was written and its facts printed.
int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::printf("usage: qmbench-gen DIR MESSAGES AREA_FILES [SEED]\n");
    return 2;
  }
  qmbench::SitePlan plan;
  plan.messages = std::strtol(argv[2], nullptr, 10);
  plan.areaFiles = std::strtol(argv[3], nullptr, 10);
  // Base 0 takes the seed in decimal, in hex after 0x or in octal after a leading 0, whereas the
  // two counts above are decimal: 010 is eight here but ten there.
  plan.seed = argc == 5 ? std::strtoull(argv[4], nullptr, 0) : 20240917u;
  const std::string dir = argv[1];
  // mkdir makes one level only, so the parent must exist.
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    std::printf("cannot create %s: %s\n", dir.c_str(), std::strerror(errno));
    return 1;
  }
  qmbench::SiteFacts facts;
  std::string error;
  if (!qmbench::generateSite(dir, plan, facts, error)) {
    std::printf("%s\n", error.c_str());
    return 1;
  }
  std::printf(
      "messages %ld\nhighest %ld\ncaller attaches %ld\nheld files %ld\nheld bytes %lld\n"
      "netmail bytes %lld\nsingle request %s\nwildcard request %s\nrecall messages %zu (%s)\n",
      facts.messages, facts.highestNumber, facts.callerAttaches, facts.heldFiles, facts.heldBytes,
      facts.netmailBytes, facts.singleRequest.c_str(), qmbench::kWildcardRequest, facts.recallMessages.size(),
      qmbench::kRecallPattern);
  return 0;
}
