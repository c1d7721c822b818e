// The fault support that is the same on every host.
#include "tests/support/faults.h"

namespace testing_support {

RunResult runSite(const Site& site, const std::vector<std::string>& args, const ChildSetup& setup) {
  return runProcessWith(site.program(), site.program(), args, site.dir(), setup);
}

std::vector<std::string> allNames(const std::string& dir) { return listDir(dir); }

}  // namespace testing_support
