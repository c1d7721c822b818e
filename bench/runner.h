// Running the programs of the benchmark: each run a fork and exec with its
// wall time and peak memory, a case as alternating runs of the program and
// its yardsticks, and the sites they run in.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/driver.h"

namespace qmbench {

// Set by SIGINT and SIGTERM: the runs stop after the one under way.
extern volatile std::sig_atomic_t gInterrupted;
void catchInterrupts();

class Runner {
 public:
  explicit Runner(int timeoutSeconds);
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;
  // Runs exe with argv in cwd, standard streams on /dev/null; a run that
  // takes longer than the timeout is killed.
  Sample run(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd) const;

 private:
  int timeout_;
  int devNull_ = -1;
};

// What one round of a case saw: the messages a send created (removed again
// after each run), and the program's answer and log (without its header
// line), which the least-work yardstick must give byte for byte.
struct RunSeen {
  long created = 0;
  std::string answer;
  std::string logBody;
  std::string programAnswer;
  std::string programLogBody;
};

// One side of a case: what is run, and the check of a finished run (an
// empty text when it did what it should).
struct Side {
  std::string exe;
  std::vector<std::string> args;
  std::string (*check)(const Site&, const BenchCommand&, const Sample&, const RunSeen&);
};

// Runs the sides in turn (the program first): one untimed round first
// (unless the program's first run is slow), then reps timed ones. With
// autoReps, a program run of over a second cuts reps to 5. With cold, each
// run gets a fresh copy of the area first.
CaseResult timeCase(const Runner& runner, Site& site, const BenchCommand& command, bool cold,
                    const std::vector<Side>& sides, int reps, bool autoReps);

// Makes the site of n messages and m area files under root, with the
// program linked in as quaymark; with masters, also the master copy of
// the area that cold runs are made from.
bool makeSite(const std::string& root, long n, long m, std::uint64_t seed, const std::string& program,
              bool masters, Site& site, std::string& error);

// Measures the site's lookup costs (LookupCosts) in a link copy of its
// area, removed again.
LookupCosts measureLookups(const Site& site);

std::string readWhole(const std::string& path);
std::string describeStatus(int status);
int exitCode(int status);
// The monotonic clock in seconds; differences of two readings time a span.
double monotonicSeconds();

}  // namespace qmbench
