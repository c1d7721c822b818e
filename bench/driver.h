// What the benchmark driver's parts share: the timed commands, a generated
// site, one timed run and the results of a case.
#pragma once

#include <string>
#include <vector>

#include "bench/site.h"

namespace qmbench {

// One command that the benchmark times.
struct BenchCommand {
  const char* code;   // as --commands names it
  char letter;        // the program's command letter
  const char* label;  // in the report's table
  long sends;         // messages that a run must create
};

// h, c, s1 and s10, in the report's order.
extern const BenchCommand kCommands[4];
// The row of code, or null.
const BenchCommand* findCommand(const std::string& code);

// A generated site in a directory of its own.
struct Site {
  std::string dir;
  SitePlan plan;
  SiteFacts facts;
};

// One run of a program.
struct Sample {
  double seconds = 0;
  long rssKiB = 0;
  int status = 0;  // as from wait4
};

// The timed runs of one case: program (a) and baseline (b) in turn.
struct CaseResult {
  long n = 0;
  long m = 0;
  std::string command;
  std::vector<double> a;  // the program's wall times
  std::vector<double> b;  // the baseline's
  long rssA = 0;          // KiB, the highest of all runs
  long rssB = 0;
  std::string error;
};

// Files that a run leaves in the site's directory.
constexpr const char* kAnswerName = "answer.txt";
constexpr const char* kBaseResultName = "base-result.txt";

double median(std::vector<double> v);

}  // namespace qmbench
