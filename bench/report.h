// The benchmark's report: the table of medians, the targets met or missed,
// and the generated part of RESULTS.md. It names what was timed by its label
// only, never by a path of the machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/driver.h"

namespace qmbench {

struct ReportInput {
  std::string started;  // UTC, "2026-12-22 12:40"
  double minutes = 0;
  std::string label;  // what was timed, e.g. "tree at 76be92c"
  std::uint64_t seed = 0;
  std::vector<long> ms;  // the area sizes of the run
  std::vector<std::string> commands;
  std::vector<CaseResult> cases;
  CaseResult empty;  // h on an empty netmail directory against /bin/true
  std::vector<CaseResult> fileLists;  // the file list's cases (bench/filelist_case.h)
};

std::string report(const ReportInput& in);

// Replaces the generated block of the file at path (or writes a new file
// around it), through a temporary file.
bool writeResults(const std::string& path, const std::string& generated, std::string& error);

}  // namespace qmbench
