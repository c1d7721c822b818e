#include "bench/runner.h"

#include <dirent.h>
#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

namespace {

// Removes what a send run added to the netmail directory: every message
// numbered above the generated ones, and any hidden leftover but the MSGID
// states (the program's and the yardstick's), which a site keeps between
// requests. Returns the count of messages removed.
long resetNetmail(const Site& site) {
  const std::string netmail = site.dir + "/" + kNetmailDir;
  long removed = 0;
  std::vector<std::string> doomed;
  if (DIR* dir = ::opendir(netmail.c_str())) {
    while (const struct dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name == "." || name == ".." || name == kProgramSerials || name == kYardstickSerials) continue;
      if (name[0] == '.') {
        doomed.push_back(name);
      } else if (std::strtol(name.c_str(), nullptr, 10) > site.facts.highestNumber) {
        doomed.push_back(name);
        ++removed;
      }
    }
    ::closedir(dir);
  }
  for (const std::string& name : doomed) ::unlink((netmail + "/" + name).c_str());
  return removed;
}

// Every run starts from the site as generated.
long afterRun(const Site& site, const BenchCommand& c) {
  if (c.cancels > 0) {
    for (const auto& [name, bytes] : site.recallBytes) {
      std::ofstream out(site.dir + "/" + kNetmailDir + "/" + name, std::ios::binary | std::ios::trunc);
      out << bytes;
    }
  }
  return c.sends > 0 ? resetNetmail(site) : 0;
}

void removeTree(const std::string& dir) {
  if (DIR* d = ::opendir(dir.c_str())) {
    std::vector<std::string> names;
    while (const struct dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    }
    ::closedir(d);
    for (const std::string& n : names) ::unlink((dir + "/" + n).c_str());
  }
  ::rmdir(dir.c_str());
}

// A new directory of hard links to every file of from: the same files, but
// names that no lookup has seen (nor any misspelling of them).
bool linkCopy(const std::string& from, const std::string& to) {
  if (::mkdir(to.c_str(), 0755) != 0) return false;
  DIR* d = ::opendir(from.c_str());
  if (!d) return false;
  bool ok = true;
  while (const struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (::link((from + "/" + e->d_name).c_str(), (to + "/" + e->d_name).c_str()) != 0) ok = false;
  }
  ::closedir(d);
  return ok;
}

// The area replaced by a fresh link copy of its master: the attached
// files' names, and every other spelling of them, are new to the kernel's
// cache of names. (The messages are found by a directory search, so their
// names are no lookup that a cache could spare; a fresh copy of them would
// mostly time the updates of the access times that a first read of each
// newly linked file makes.)
bool freshArea(const Site& site) {
  const std::string path = site.dir + "/" + kAreaDir;
  const std::string fresh = path + ".fresh";
  removeTree(fresh);
  if (!linkCopy(path + ".master", fresh)) return false;
  removeTree(path);
  return ::rename(fresh.c_str(), path.c_str()) == 0;
}

}  // namespace

CaseResult timeCase(const Runner& runner, Site& site, const BenchCommand& command, bool cold,
                    const std::vector<Side>& sides, int reps, bool autoReps) {
  CaseResult r;
  r.n = site.plan.messages;
  r.m = site.plan.areaFiles;
  r.command = command.code;
  r.cold = cold;
  bool warmup = true;
  while (static_cast<int>(r.times[0].size()) < reps && r.error.empty() && !gInterrupted) {
    Sample samples[kMostSides];
    RunSeen seen;
    for (std::size_t k = 0; k < sides.size() && k < kMostSides; ++k) {
      if (cold && !freshArea(site)) {
        r.error = "cannot make a fresh copy of the area";
        break;
      }
      clearRunFiles(site);
      samples[k] = runner.run(sides[k].exe, sides[k].args, site.dir);
      seen.answer = readWhole(site.dir + "/" + kAnswerName);
      std::string log = readWhole(site.dir + "/" + kLogName);
      seen.logBody = log.substr(std::min(log.size(), log.find('\n') + 1));
      seen.created = afterRun(site, command);
      const std::string problem = sides[k].check(site, command, samples[k], seen);
      if (!problem.empty()) {
        r.error = problem;
        break;
      }
      if (k == 0) {
        seen.programAnswer = seen.answer;
        seen.programLogBody = seen.logBody;
      }
    }
    if (!r.error.empty()) break;
    // Chosen counts drop to the minimum of five for a program run of over a
    // second, to keep a whole benchmark within about a quarter of an hour.
    if (warmup && autoReps && samples[0].seconds > 1.0) reps = std::min(reps, 5);
    const bool keep = !warmup || samples[0].seconds > kSlowRunSeconds;
    warmup = false;
    if (!keep) continue;
    for (std::size_t k = 0; k < sides.size() && k < kMostSides; ++k) {
      r.times[k].push_back(samples[k].seconds);
      r.rss[k] = std::max(r.rss[k], samples[k].rssKiB);
    }
  }
  clearRunFiles(site);
  return r;
}

bool makeSite(const std::string& root, long n, long m, std::uint64_t seed, const std::string& program,
              bool masters, Site& site, std::string& error) {
  site.plan.messages = n;
  site.plan.areaFiles = m;
  site.plan.seed = seed;
  site.dir = root + "/site-" + std::to_string(n) + "-" + std::to_string(m);
  if (::mkdir(site.dir.c_str(), 0755) != 0) {
    error = "cannot create " + site.dir + ": " + std::strerror(errno);
    return false;
  }
  if (!generateSite(site.dir, site.plan, site.facts, error)) return false;
#if defined(__GLIBC__)
  // A child's peak memory (ru_maxrss) starts from what this process holds
  // when it forks: the generator's freed memory goes back first.
  ::malloc_trim(0);
#endif
  for (const std::string& name : site.facts.recallMessages) {
    site.recallBytes.emplace_back(name, readWhole(site.dir + "/" + kNetmailDir + "/" + name));
  }
  if (masters && !linkCopy(site.dir + "/" + kAreaDir, site.dir + "/" + kAreaDir + ".master")) {
    error = "cannot make the master copy of the area";
    return false;
  }
  site.masters = masters;
  // The program reads the configuration beside the path it was started as.
  if (::symlink(program.c_str(), (site.dir + "/quaymark").c_str()) != 0) {
    error = "cannot link the program into " + site.dir;
    return false;
  }
  return true;
}

long LookupCosts::probeBytes(bool cold) const {
  const double micros = cold ? coldProbeMicros : warmProbeMicros;
  return readNanosPerByte > 0 ? std::max(1L, static_cast<long>(micros * 1000 / readNanosPerByte + 0.5)) : 160;
}

LookupCosts measureLookups(const Site& site) {
  LookupCosts costs;
  const std::string copy = site.dir + "/" + kAreaDir + ".measure";
  removeTree(copy);
  if (!linkCopy(site.dir + "/" + kAreaDir, copy)) {
    removeTree(copy);
    return costs;
  }
  const int dirFd = ::open(copy.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    constexpr int kProbes = 2000;
    double pass[2];
    for (double& seconds : pass) {
      const double t0 = monotonicSeconds();
      for (int i = 0; i < kProbes; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "gONe%05d.ZiP", i);
        struct stat st;
        ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW);
      }
      seconds = monotonicSeconds() - t0;
    }
    costs.coldProbeMicros = pass[0] / kProbes * 1e6;
    costs.warmProbeMicros = pass[1] / kProbes * 1e6;
    struct stat st;
    double best = 0;
    if (::fstat(dirFd, &st) == 0 && st.st_size > 0) {
      static char buffer[32 * 1024];
      for (int round = 0; round < 3; ++round) {
        const int fd = ::open(copy.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const double t0 = monotonicSeconds();
        while (fd >= 0 && ::getdents64(fd, buffer, sizeof buffer) > 0) {
        }
        const double seconds = monotonicSeconds() - t0;
        if (fd >= 0) ::close(fd);
        if (round == 0 || seconds < best) best = seconds;
      }
      costs.readNanosPerByte = best * 1e9 / static_cast<double>(st.st_size);
    }
    ::close(dirFd);
  }
  removeTree(copy);
  return costs;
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
