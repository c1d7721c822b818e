// Timing the file list: quaymark-srif serving a request for FILES on a site
// of one large area (bench/filelist_site.h) against qmbench-filelist-base,
// each run checked line by line. The report shows the case in a table of
// its own and its target among the others.
#pragma once

#include <cstdint>
#include <string>

#include "bench/driver.h"
#include "bench/runner.h"

namespace qmbench {

// The target: the list of this many files within this ratio of the
// baseline's time.
constexpr long kFileListTargetFiles = 10000;
constexpr double kFileListTargetRatio = 1.5;

// Times the list of files on a site made under root; the result's m is the
// number of files, its n 0, its command "files".
CaseResult timeFileList(const Runner& runner, const std::string& root, long files, std::uint64_t seed,
                        const std::string& srif, const std::string& base, int reps);

}  // namespace qmbench
