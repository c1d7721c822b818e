// The benchmark's report: the table of medians, the targets met or missed,
// and the generated part of RESULTS.md. It names what was timed by its label
// only, never by a path of the machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/driver.h"

namespace qmbench {

// The lookup costs measured on one site.
struct SiteCosts {
  long n = 0;
  long m = 0;
  LookupCosts costs;
};

struct ReportInput {
  std::string started;  // UTC, "2026-12-22 12:40"
  double minutes = 0;
  std::string label;  // what was timed, e.g. "tree at 76be92c"
  std::uint64_t seed = 0;
  std::vector<long> ms;  // the area sizes of the run
  std::vector<std::string> commands;
  bool old = true;  // the old yardsticks were timed too
  std::vector<CaseResult> cases;
  std::vector<SiteCosts> costs;
  // h on an empty netmail directory against its least-work yardstick and
  // /bin/true
  CaseResult empty;
  std::vector<CaseResult> fileLists;  // the file list's cases (bench/filelist_case.h)
};

std::string report(const ReportInput& in);

// Replaces the generated block of the file at path (or writes a new file
// around it), through a temporary file.
bool writeResults(const std::string& path, const std::string& generated, std::string& error);

}  // namespace qmbench
