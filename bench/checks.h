// The checks after every timed run: a fast wrong answer must not count.
#pragma once

#include <string>

#include "bench/driver.h"

namespace qmbench {

// The program's answer against what the generator put into the site; a
// send's new messages are removed again, so that every run sees the same N.
std::string checkProgram(const Site& site, const std::string& command, const Sample& s);
// The baseline's result file, likewise.
std::string checkBaseline(const Site& site, const std::string& command, const Sample& s);
// Only the exit code (/bin/true).
std::string checkNothing(const Site& site, const std::string& command, const Sample& s);

}  // namespace qmbench
