// What the benchmark driver's parts share: the timed commands, a generated
// site, one timed run and the results of a case.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "bench/site.h"

namespace qmbench {

// One command that the benchmark times.
struct BenchCommand {
  const char* code;     // as --commands names it
  char letter;          // the program's command letter
  const char* label;    // in the report's table
  const char* request;  // the request argument, or null (s takes the site's)
  long sends;           // messages that a run must create
  long cancels;         // names that a run must cancel
};

// h, c, c10, s1 and s10, in the report's order.
extern const BenchCommand kCommands[5];
// The row of code, or null.
const BenchCommand* findCommand(const std::string& code);

// What a lookup costs on the site's file system, measured on its area:
// the stat of a name that does not exist, for one that no lookup has seen
// (cold) and again (warm), and reading the directory, per byte of its size.
// The hold list's yardstick chooses between probing spellings and reading
// a directory by them.
struct LookupCosts {
  double coldProbeMicros = 0;
  double warmProbeMicros = 0;
  double readNanosPerByte = 0;
  // A probe's cost in bytes of directory read.
  long probeBytes(bool cold) const;
};

// A generated site in a directory of its own.
struct Site {
  std::string dir;
  SitePlan plan;
  SiteFacts facts;
  // The bytes of the messages that a cancel of kRecallPattern changes,
  // written back after each such run: every run starts from the same site.
  std::vector<std::pair<std::string, std::string>> recallBytes;
  // Whether area.master holds the area's files, from which a run on names
  // never looked up gets a fresh area.
  bool masters = false;
  LookupCosts costs;
};

// One run of a program.
struct Sample {
  double seconds = 0;
  long rssKiB = 0;
  int status = 0;  // as from wait4
};

// The yardsticks a case is timed against: the least-work one, and the
// one of the earlier runs, kept to show its figures beside the new ones.
constexpr int kYardstick = 1;
constexpr int kOldYardstick = 2;
constexpr int kMostSides = 3;

// The timed runs of one case: the program (side 0) and its yardsticks in
// turn.
struct CaseResult {
  long n = 0;
  long m = 0;
  std::string command;
  bool cold = false;                      // each run on names never looked up before
  std::vector<double> times[kMostSides];  // wall times of each side
  long rss[kMostSides] = {0, 0, 0};       // KiB, the highest of all runs
  std::string error;
};

// Files that a run leaves in the site's directory.
constexpr const char* kAnswerName = "answer.txt";
constexpr const char* kBaseResultName = "base-result.txt";

double median(std::vector<double> v);

}  // namespace qmbench
