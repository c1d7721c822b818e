#include "bench/runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

namespace qmbench {

volatile std::sig_atomic_t gInterrupted = 0;

namespace {

void onSignal(int) { gInterrupted = 1; }

void clearRunFiles(const Site& site) {
  ::unlink((site.dir + "/" + kAnswerName).c_str());
  ::unlink((site.dir + "/" + kBaseResultName).c_str());
  ::unlink((site.dir + "/" + kLogName).c_str());
}

// A first run of the program longer than this counts as a timed run: the
// site's files are in the page cache already, and a case that slow would
// otherwise eat much of the time budget for nothing.
constexpr double kSlowRunSeconds = 5.0;

}  // namespace

void catchInterrupts() {
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
}

Runner::Runner(int timeoutSeconds) : timeout_(timeoutSeconds) { devNull_ = ::open("/dev/null", O_RDWR); }

Runner::~Runner() {
  if (devNull_ >= 0) ::close(devNull_);
}

Sample Runner::run(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd) const {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  Sample s;
  const double t0 = monotonicSeconds();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::dup2(devNull_, 0);
    ::dup2(devNull_, 1);
    ::dup2(devNull_, 2);
    // A pending alarm survives exec: a run that hangs is killed.
    ::alarm(static_cast<unsigned>(timeout_));
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  if (pid < 0) {
    s.status = -1;
    return s;
  }
  struct rusage ru {};
  int status = 0;
  while (::wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
  }
  s.seconds = monotonicSeconds() - t0;
  s.rssKiB = ru.ru_maxrss;
  s.status = status;
  return s;
}

CaseResult timeCase(const Runner& runner, const Site& site, const std::string& command, const Side& a,
                    const Side& b, int reps, bool autoReps) {
  CaseResult r;
  r.n = site.plan.messages;
  r.m = site.plan.areaFiles;
  r.command = command;
  bool warmup = true;
  while (static_cast<int>(r.a.size()) < reps && r.error.empty() && !gInterrupted) {
    Sample pair[2];
    for (int k = 0; k < 2; ++k) {
      const Side& side = k == 0 ? a : b;
      clearRunFiles(site);
      pair[k] = runner.run(side.exe, side.args, site.dir);
      const std::string problem = side.check(site, command, pair[k]);
      if (!problem.empty()) {
        r.error = problem;
        break;
      }
    }
    if (!r.error.empty()) break;
    // Chosen counts drop to the minimum of five for a program run of over a
    // second, to keep a whole benchmark within about a quarter of an hour.
    if (warmup && autoReps && pair[0].seconds > 1.0) reps = std::min(reps, 5);
    const bool keep = !warmup || pair[0].seconds > kSlowRunSeconds;
    warmup = false;
    if (!keep) continue;
    r.a.push_back(pair[0].seconds);
    r.b.push_back(pair[1].seconds);
    r.rssA = std::max(r.rssA, pair[0].rssKiB);
    r.rssB = std::max(r.rssB, pair[1].rssKiB);
  }
  clearRunFiles(site);
  return r;
}

bool makeSite(const std::string& root, long n, long m, std::uint64_t seed, const std::string& program, Site& site,
              std::string& error) {
  site.plan.messages = n;
  site.plan.areaFiles = m;
  site.plan.seed = seed;
  site.dir = root + "/site-" + std::to_string(n) + "-" + std::to_string(m);
  if (::mkdir(site.dir.c_str(), 0755) != 0) {
    error = "cannot create " + site.dir + ": " + std::strerror(errno);
    return false;
  }
  if (!generateSite(site.dir, site.plan, site.facts, error)) return false;
  // The program reads the configuration beside the path it was started as.
  if (::symlink(program.c_str(), (site.dir + "/quaymark").c_str()) != 0) {
    error = "cannot link the program into " + site.dir;
    return false;
  }
  return true;
}

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string describeStatus(int status) {
  if (status == -1) return "fork failed";
  if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    return WTERMSIG(status) == SIGALRM ? std::string("timed out")
                                       : "killed by signal " + std::to_string(WTERMSIG(status));
  }
  return "status " + std::to_string(status);
}

int exitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

double monotonicSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace qmbench
