// The checks after every timed run: a fast wrong answer must not count.
#pragma once

#include <string>

#include "bench/driver.h"
#include "bench/runner.h"

namespace qmbench {

// The program's answer against what the generator put into the site.
std::string checkProgram(const Site& site, const BenchCommand& command, const Sample& s, const RunSeen& seen);
// The least-work yardstick's answer and log, byte for byte the program's
// of the same round (the log's header line aside, which holds the time).
std::string checkYardstick(const Site& site, const BenchCommand& command, const Sample& s, const RunSeen& seen);
// The old yardstick's result file against the site.
std::string checkOldYardstick(const Site& site, const BenchCommand& command, const Sample& s, const RunSeen& seen);
// Only the exit code (/bin/true).
std::string checkNothing(const Site& site, const BenchCommand& command, const Sample& s, const RunSeen& seen);

}  // namespace qmbench
