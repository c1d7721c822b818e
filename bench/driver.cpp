// qmbench: times whole runs of the program against small baselines that do
// only the work each result needs, on generated sites, and prints a table of
// medians, ratios and peak memory with the targets met or missed.
//
// Program and baseline run in turn (A B A B ...) so that the noise of a
// shared machine falls on both; each run is a fork and exec, its wall time
// taken with the monotonic clock around it, its peak memory from wait4.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/site.h"

#ifndef QMBENCH_QUAYMARK
#define QMBENCH_QUAYMARK "quaymark"
#endif
#ifndef QMBENCH_HOLD_BASE
#define QMBENCH_HOLD_BASE "qmbench-hold-base"
#endif
#ifndef QMBENCH_SEND_BASE
#define QMBENCH_SEND_BASE "qmbench-send-base"
#endif
#ifndef QMBENCH_BUILD_TYPE
#define QMBENCH_BUILD_TYPE "unknown"
#endif

namespace fs = std::filesystem;

namespace {

volatile sig_atomic_t gInterrupted = 0;
void onSignal(int) { gInterrupted = 1; }

struct Options {
  std::string quaymark = QMBENCH_QUAYMARK;
  std::string holdBase = QMBENCH_HOLD_BASE;
  std::string sendBase = QMBENCH_SEND_BASE;
  std::vector<long> ns{1000, 10000, 100000};
  std::vector<long> ms{1000, 10000};
  std::vector<std::string> commands{"h", "c", "s1", "s10"};
  int reps = 0;         // 0: 11 up to N = 10,000, 5 above, 5 for slow cases
  int emptyReps = 31;
  int timeoutSeconds = 300;
  std::uint64_t seed = 20240917;
  std::string tmpRoot = "/tmp";
  std::string results;  // a RESULTS.md whose generated part is rewritten
  std::string label;    // what was timed, e.g. the commit of the tree
  bool keep = false;
  bool smoke = false;
};

std::string usageText() {
  return "usage: qmbench [options]\n"
         "  --quaymark PATH     program to time (default: the one built beside)\n"
         "  --hold-base PATH    baseline of h and c\n"
         "  --send-base PATH    baseline of s\n"
         "  --n LIST            message counts, e.g. 1000,10000,100000\n"
         "  --m LIST            area sizes, e.g. 1000,10000\n"
         "  --commands LIST     of h,c,s1,s10\n"
         "  --reps R            timed runs of each program per case (at least 5)\n"
         "  --empty-reps R      runs of the empty-netmail comparison\n"
         "  --timeout S         a run that takes longer is killed and fails\n"
         "  --seed S            generator seed\n"
         "  --tmp DIR           where the temporary sites go (default /tmp)\n"
         "  --results FILE      rewrite the generated part of FILE (bench/RESULTS.md)\n"
         "  --label TEXT        what was timed, e.g. the commit, for the report\n"
         "  --keep              leave the sites in place\n"
         "  --smoke             tiny sites and single runs: checks the tools only\n";
}

std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  std::string item;
  while (std::getline(ss, item, ',')) {
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

bool parseOptions(int argc, char** argv, Options& o, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        error = a + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--keep") {
      o.keep = true;
    } else if (a == "--smoke") {
      o.smoke = true;
    } else if (a == "--help" || a == "-h") {
      error = "";
      return false;
    } else if (!value(v)) {
      return false;
    } else if (a == "--quaymark") {
      o.quaymark = v;
    } else if (a == "--hold-base") {
      o.holdBase = v;
    } else if (a == "--send-base") {
      o.sendBase = v;
    } else if (a == "--n" || a == "--m") {
      std::vector<long>& list = a == "--n" ? o.ns : o.ms;
      list.clear();
      for (const std::string& s : splitList(v)) list.push_back(std::strtol(s.c_str(), nullptr, 10));
    } else if (a == "--commands") {
      o.commands = splitList(v);
      for (const std::string& c : o.commands) {
        if (c != "h" && c != "c" && c != "s1" && c != "s10") {
          error = "unknown command " + c;
          return false;
        }
      }
    } else if (a == "--reps") {
      o.reps = std::atoi(v.c_str());
    } else if (a == "--empty-reps") {
      o.emptyReps = std::atoi(v.c_str());
    } else if (a == "--timeout") {
      o.timeoutSeconds = std::atoi(v.c_str());
    } else if (a == "--seed") {
      o.seed = std::strtoull(v.c_str(), nullptr, 0);
    } else if (a == "--tmp") {
      o.tmpRoot = v;
    } else if (a == "--results") {
      o.results = v;
    } else if (a == "--label") {
      o.label = v;
    } else {
      error = "unknown option " + a;
      return false;
    }
  }
  if (o.smoke) {
    o.ns = {200};
    o.ms = {40};
    o.reps = 1;
    o.emptyReps = 3;
  } else if (o.reps != 0 && o.reps < 5) {
    error = "--reps must be at least 5: medians of fewer runs mean little here";
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- running

struct Sample {
  double seconds = 0;
  long rssKiB = 0;
  int status = 0;  // as from wait4
};

class Runner {
 public:
  explicit Runner(int timeoutSeconds) : timeout_(timeoutSeconds) {
    devNull_ = ::open("/dev/null", O_RDWR);
  }
  ~Runner() {
    if (devNull_ >= 0) ::close(devNull_);
  }
  // Runs exe with argv in cwd, standard streams on /dev/null.
  Sample run(const std::string& exe, const std::vector<std::string>& args,
             const std::string& cwd) const {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Sample s;
    timespec t0{};
    timespec t1{};
    ::clock_gettime(CLOCK_MONOTONIC, &t0);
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
    ::clock_gettime(CLOCK_MONOTONIC, &t1);
    s.seconds = static_cast<double>(t1.tv_sec - t0.tv_sec) +
                static_cast<double>(t1.tv_nsec - t0.tv_nsec) / 1e9;
    s.rssKiB = ru.ru_maxrss;
    s.status = status;
    return s;
  }

 private:
  int timeout_;
  int devNull_ = -1;
};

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

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// ---------------------------------------------------------------- sites

struct Site {
  std::string dir;
  qmbench::SitePlan plan;
  qmbench::SiteFacts facts;
};

// Removes what a send run added to the netmail directory: every message
// numbered above the generated ones, and any hidden leftover. Returns the
// count of messages removed.
long resetNetmail(const Site& site) {
  const std::string netmail = site.dir + "/" + qmbench::kNetmailDir;
  long removed = 0;
  std::vector<std::string> doomed;
  if (DIR* dir = ::opendir(netmail.c_str())) {
    while (const struct dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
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

// ---------------------------------------------------------------- cases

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

struct Side {
  std::string exe;
  std::vector<std::string> args;
  // Checks a finished run; an empty text when it did what it should.
  std::string (*check)(const Site&, const std::string& command, const Sample&);
};

const char* kAnswerName = "answer.txt";
const char* kBaseResultName = "base-result.txt";

long expectedSends(const std::string& command) {
  return command == "s1" ? 1 : command == "s10" ? qmbench::kWildcardHits : 0;
}

std::string checkProgram(const Site& site, const std::string& command, const Sample& s) {
  const std::string answer = readWhole(site.dir + "/" + kAnswerName);
  if (exitCode(s.status) != 0) return describeStatus(s.status) + "; answer: " + answer;
  if (command == "h") {
    if (answer.rfind("File attaches for You:\n", 0) != 0) return "answer lacks its title: " + answer;
    if (site.facts.heldFiles == 0) {
      return answer.find("No attaches\n") != std::string::npos ? "" : "expected No attaches";
    }
    const std::size_t at = answer.rfind("There are ");
    long long bytes = -1;
    long files = -1;
    if (at == std::string::npos ||
        std::sscanf(answer.c_str() + at, "There are %lld bytes in %ld file(s)", &bytes, &files) !=
            2) {
      return "answer lacks its total line";
    }
    if (files != site.facts.heldFiles || bytes != site.facts.heldBytes) {
      return "listed " + std::to_string(files) + " files of " + std::to_string(bytes) +
             " bytes; the site holds " + std::to_string(site.facts.heldFiles) + " of " +
             std::to_string(site.facts.heldBytes);
    }
    return "";
  }
  if (command == "c") {
    const std::string want =
        std::string("No files for wildcard \"") + qmbench::kNoMatchPattern + "\"\n";
    return answer == want ? "" : "unexpected answer: " + answer;
  }
  long sends = 0;
  for (std::size_t at = 0; (at = answer.find("Send file ", at)) != std::string::npos; ++at) ++sends;
  const long removed = resetNetmail(site);
  if (sends != expectedSends(command) || removed != sends) {
    return "answered " + std::to_string(sends) + " sends and created " + std::to_string(removed) +
           " messages, expected " + std::to_string(expectedSends(command)) + "; answer: " + answer;
  }
  return "";
}

std::string checkBaseline(const Site& site, const std::string& command, const Sample& s) {
  const std::string result = readWhole(site.dir + "/" + kBaseResultName);
  if (exitCode(s.status) != 0) return "baseline: " + describeStatus(s.status);
  if (command == "h" || command == "c") {
    long files = -1;
    long long bytes = -1;
    if (std::sscanf(result.c_str(), "files %ld bytes %lld", &files, &bytes) != 2 ||
        files != site.facts.heldFiles || bytes != site.facts.heldBytes) {
      return "baseline found " + result + " expected files " +
             std::to_string(site.facts.heldFiles) + " bytes " +
             std::to_string(site.facts.heldBytes);
    }
    return "";
  }
  const long removed = resetNetmail(site);
  const std::string want = "sent " + std::to_string(expectedSends(command)) + "\n";
  if (result != want || removed != expectedSends(command)) {
    return "baseline: " + result + " and created " + std::to_string(removed);
  }
  return "";
}

std::string checkNothing(const Site&, const std::string&, const Sample& s) {
  return exitCode(s.status) == 0 ? "" : describeStatus(s.status);
}

void clearRunFiles(const Site& site) {
  ::unlink((site.dir + "/" + kAnswerName).c_str());
  ::unlink((site.dir + "/" + kBaseResultName).c_str());
  ::unlink((site.dir + "/" + qmbench::kLogName).c_str());
}

// A first run of the program longer than this counts as a timed run: the
// site's files are in the page cache already, and a case that slow would
// otherwise eat much of the time budget for nothing.
constexpr double kSlowRunSeconds = 5.0;

// Runs a and b in turn: one untimed run of each first, then reps timed ones.
CaseResult timeCase(const Runner& runner, const Site& site, const std::string& command,
                    const Side& a, const Side& b, int reps, bool autoReps) {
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

// ---------------------------------------------------------------- report

std::string firstLineWith(const std::string& path, const std::string& key) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) {
      const std::size_t colon = line.find(':');
      std::string v = colon == std::string::npos ? line : line.substr(colon + 1);
      while (!v.empty() && (v[0] == ' ' || v[0] == '\t')) v.erase(0, 1);
      return v;
    }
  }
  return "unknown";
}

std::string machineText() {
  struct utsname u {};
  ::uname(&u);
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "- nproc: %ld\n- CPU model: %s\n- memory: %s\n- kernel: %s %s\n"
                "- load average at start: %s\n",
                ::sysconf(_SC_NPROCESSORS_ONLN), firstLineWith("/proc/cpuinfo", "model name").c_str(),
                firstLineWith("/proc/meminfo", "MemTotal").c_str(), u.sysname, u.release,
                [] {
                  std::string l = readWhole("/proc/loadavg");
                  return l.substr(0, l.find(' ', l.find(' ', l.find(' ') + 1) + 1));
                }()
                    .c_str());
  return buf;
}

std::string fmt(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

std::string withThousands(long v) {
  std::string digits = std::to_string(v);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) {
    digits.insert(static_cast<std::size_t>(i), ",");
  }
  return digits;
}

std::string commandLabel(const std::string& c) {
  if (c == "h") return "h (hold list)";
  if (c == "c") return "c (no match)";
  if (c == "s1") return "s one name";
  return "s wildcard, 10";
}

// A markdown table with padded columns, readable in a terminal too.
std::string table(const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> width;
  for (const auto& row : rows) {
    width.resize(std::max(width.size(), row.size()));
    for (std::size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], row[i].size());
  }
  std::string out;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    out += "|";
    for (std::size_t i = 0; i < rows[r].size(); ++i) {
      out += " " + rows[r][i] + std::string(width[i] - rows[r][i].size(), ' ') + " |";
    }
    out += "\n";
    if (r == 0) {
      out += "|";
      for (std::size_t w : width) out += std::string(w + 2, '-') + "|";
      out += "\n";
    }
  }
  return out;
}

const CaseResult* findCase(const std::vector<CaseResult>& all, long n, long m,
                           const std::string& c) {
  for (const CaseResult& r : all) {
    if (r.n == n && r.m == m && r.command == c && r.error.empty() && !r.a.empty()) return &r;
  }
  return nullptr;
}

struct EmptyResult {
  std::vector<double> a;
  std::vector<double> b;
  long rssA = 0;
  std::string error;
};

std::string report(const Options& o, const std::vector<CaseResult>& all, const EmptyResult& empty,
                   const std::string& started, double minutes) {
  std::string out;
  out += "Run of " + started + " (UTC), " + fmt("%.1f", minutes) + " minutes; program `" +
         o.quaymark + "`" + (o.label.empty() ? std::string() : " (" + o.label + ")") +
         ", build type " + QMBENCH_BUILD_TYPE + ", compiler " + __VERSION__ + ", seed " +
         std::to_string(o.seed) + ".\n\n";
  out += machineText();
  out += "\nMedians of the timed runs (program and baseline in turn, one untimed run of each "
         "first unless the program's first run took over 5 s); ratio = program / baseline; "
         "peak RSS is the highest ru_maxrss of the child over the runs.\n\n";
  std::vector<std::vector<std::string>> rows{{"N messages", "M area files", "command",
                                              "Quaymark ms", "baseline ms", "ratio",
                                              "Quaymark peak RSS MiB", "baseline peak RSS MiB",
                                              "runs"}};
  for (const CaseResult& r : all) {
    if (!r.error.empty()) {
      rows.push_back({withThousands(r.n), withThousands(r.m), commandLabel(r.command), "failed",
                      "", "", "", "", ""});
      continue;
    }
    const double ma = median(r.a) * 1000;
    const double mb = median(r.b) * 1000;
    rows.push_back({withThousands(r.n), withThousands(r.m), commandLabel(r.command),
                    fmt("%.2f", ma), fmt("%.2f", mb), fmt("%.2f", mb > 0 ? ma / mb : 0),
                    fmt("%.2f", r.rssA / 1024.0), fmt("%.2f", r.rssB / 1024.0),
                    std::to_string(r.a.size()) + "+" + std::to_string(r.b.size())});
  }
  out += table(rows);
  for (const CaseResult& r : all) {
    if (!r.error.empty()) {
      out += "\nFailed: N=" + std::to_string(r.n) + " M=" + std::to_string(r.m) + " " +
             r.command + ": " + r.error + "\n";
    }
  }
  if (!empty.a.empty() || !empty.error.empty()) {
    out += "\nEmpty netmail directory: ";
    if (!empty.error.empty()) {
      out += "failed: " + empty.error + "\n";
    } else {
      out += "`quaymark h` " + fmt("%.3f", median(empty.a) * 1000) + " ms, `/bin/true` " +
             fmt("%.3f", median(empty.b) * 1000) + " ms (medians of " +
             std::to_string(empty.a.size()) + " runs each), peak RSS " +
             fmt("%.2f", empty.rssA / 1024.0) + " MiB.\n";
    }
  }

  // Targets, each from this run's figures only.
  std::vector<std::vector<std::string>> t{{"target", "measured", "limit", "met"}};
  auto add = [&](const std::string& what, double v, double limit, const char* vf) {
    t.push_back({what, fmt(vf, v), fmt(vf, limit), v <= limit ? "yes" : "NO"});
  };
  const long big = 100000;
  const long mid = 10000;
  for (long m : o.ms) {
    for (const char* c : {"h", "c"}) {
      if (const CaseResult* r = findCase(all, big, m, c)) {
        add(std::string(c) + " vs baseline, N=100,000, M=" + withThousands(m),
            median(r->a) / median(r->b), 1.25, "%.2f");
      }
    }
    if (const CaseResult* r = findCase(all, big, m, "s10")) {
      add("s of 10 files vs baseline, N=100,000, M=" + withThousands(m),
          median(r->a) / median(r->b), 2.0, "%.2f");
    }
    // The sizes that sites really have, against a baseline that makes its
    // messages durable too.
    for (long n : {1000L, 10000L}) {
      if (const CaseResult* r = findCase(all, n, m, "s10")) {
        add("s of 10 files vs baseline, N=" + withThousands(n) + ", M=" + withThousands(m),
            median(r->a) / median(r->b), 1.5, "%.2f");
      }
    }
  }
  for (long m : o.ms) {
    for (const std::string& c : o.commands) {
      const CaseResult* r1 = findCase(all, mid, m, c);
      const CaseResult* r2 = findCase(all, big, m, c);
      if (r1 && r2) {
        add("growth " + c + ", time(N=100,000) / time(N=10,000), M=" + withThousands(m),
            median(r2->a) / median(r1->a), 11.0, "%.2f");
      }
    }
  }
  for (long m : o.ms) {
    for (const std::string& c : o.commands) {
      if (const CaseResult* r = findCase(all, big, m, c)) {
        add("peak RSS MiB of " + c + ", N=100,000, M=" + withThousands(m), r->rssA / 1024.0, 8.0,
            "%.2f");
      }
    }
  }
  if (!empty.a.empty() && empty.error.empty()) {
    add("h on an empty netmail directory vs /bin/true", median(empty.a) / median(empty.b), 3.0,
        "%.2f");
  }
  if (t.size() > 1) out += "\nTargets:\n\n" + table(t);
  return out;
}

const char* kBegin = "<!-- qmbench:begin (written by make bench RESULTS=1) -->";
const char* kEnd = "<!-- qmbench:end -->";

bool writeResults(const std::string& path, const std::string& generated, std::string& error) {
  std::string old = readWhole(path);
  std::string text;
  const std::size_t b = old.find(kBegin);
  const std::size_t e = old.find(kEnd);
  const std::string block = std::string(kBegin) + "\n" + generated + kEnd;
  if (b != std::string::npos && e != std::string::npos && e > b) {
    text = old.substr(0, b) + block + old.substr(e + std::strlen(kEnd));
  } else {
    text = "# Quaymark benchmark\n\n" + block +
           "\n\n## How to rerun\n\n`make bench` prints the table; `make bench RESULTS=1` "
           "rewrites the generated part of this file.\n";
  }
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary);
    out << text;
    if (!out.flush()) {
      error = "cannot write " + tmp;
      return false;
    }
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    error = "cannot replace " + path;
    return false;
  }
  return true;
}

std::string absolute(const std::string& p) {
  std::error_code ec;
  const fs::path a = fs::absolute(p, ec);
  return ec ? p : a.string();
}

std::string utcNow() {
  const std::time_t now = std::time(nullptr);
  struct tm t {};
  ::gmtime_r(&now, &t);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &t);
  return buf;
}

double secondsSince(const timespec& t0) {
  timespec t1{};
  ::clock_gettime(CLOCK_MONOTONIC, &t1);
  return static_cast<double>(t1.tv_sec - t0.tv_sec) +
         static_cast<double>(t1.tv_nsec - t0.tv_nsec) / 1e9;
}

bool makeSite(const std::string& root, long n, long m, std::uint64_t seed,
              const std::string& program, Site& site, std::string& error) {
  site.plan.messages = n;
  site.plan.areaFiles = m;
  site.plan.seed = seed;
  site.dir = root + "/site-" + std::to_string(n) + "-" + std::to_string(m);
  if (::mkdir(site.dir.c_str(), 0755) != 0) {
    error = "cannot create " + site.dir + ": " + std::strerror(errno);
    return false;
  }
  if (!qmbench::generateSite(site.dir, site.plan, site.facts, error)) return false;
  // The program reads the configuration beside the path it was started as.
  if (::symlink(program.c_str(), (site.dir + "/quaymark").c_str()) != 0) {
    error = "cannot link the program into " + site.dir;
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string error;
  if (!parseOptions(argc, argv, o, error)) {
    if (!error.empty()) std::printf("qmbench: %s\n", error.c_str());
    std::printf("%s", usageText().c_str());
    return 2;
  }
  o.quaymark = absolute(o.quaymark);
  o.holdBase = absolute(o.holdBase);
  o.sendBase = absolute(o.sendBase);
  for (const std::string* p : {&o.quaymark, &o.holdBase, &o.sendBase}) {
    if (::access(p->c_str(), X_OK) != 0) {
      std::printf("qmbench: %s is not an executable program\n", p->c_str());
      return 2;
    }
  }
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);

  std::string rootTemplate = o.tmpRoot + "/qmbench.XXXXXX";
  if (::mkdtemp(rootTemplate.data()) == nullptr) {
    std::printf("qmbench: cannot make a directory under %s\n", o.tmpRoot.c_str());
    return 2;
  }
  const std::string root = rootTemplate;
  const std::string started = utcNow();
  timespec t0{};
  ::clock_gettime(CLOCK_MONOTONIC, &t0);
  const Runner runner(o.timeoutSeconds);
  std::vector<CaseResult> all;
  EmptyResult empty;
  bool failed = false;

  // The fixed cost of a run: the hold list on an empty netmail directory
  // against a program that does nothing.
  {
    Site site;
    if (!makeSite(root, 0, qmbench::kWildcardHits + 2, o.seed, o.quaymark, site, error)) {
      std::printf("qmbench: %s\n", error.c_str());
      failed = true;
    } else {
      std::fprintf(stderr, "qmbench: empty netmail directory, %d runs each\n", o.emptyReps);
      const Side a{site.dir + "/quaymark",
                   {site.dir + "/quaymark", "h", kAnswerName, qmbench::kCallerAddress,
                    qmbench::kCallerPassword},
                   checkProgram};
      const Side b{"/bin/true", {"/bin/true"}, checkNothing};
      const CaseResult r = timeCase(runner, site, "h", a, b, o.emptyReps, false);
      empty.a = r.a;
      empty.b = r.b;
      empty.rssA = r.rssA;
      empty.error = r.error;
      failed = failed || !r.error.empty();
      if (!o.keep) fs::remove_all(site.dir);
    }
  }

  for (long m : o.ms) {
    for (long n : o.ns) {
      if (gInterrupted || failed) break;
      if (n == 0) continue;
      Site site;
      timespec g0{};
      ::clock_gettime(CLOCK_MONOTONIC, &g0);
      if (!makeSite(root, n, m, o.seed, o.quaymark, site, error)) {
        std::printf("qmbench: %s\n", error.c_str());
        failed = true;
        break;
      }
      std::fprintf(stderr,
                   "qmbench: site N=%ld M=%ld made in %.1f s (%ld caller attaches, %ld held "
                   "files, %.1f MiB of messages)\n",
                   n, m, secondsSince(g0), site.facts.callerAttaches, site.facts.heldFiles,
                   static_cast<double>(site.facts.netmailBytes) / 1048576.0);
      const int reps = o.reps != 0 ? o.reps : n <= 10000 ? 11 : 5;
      const std::string program = site.dir + "/quaymark";
      for (const std::string& c : o.commands) {
        if (gInterrupted) break;
        Side a{program, {program, c.substr(0, 1), kAnswerName, qmbench::kCallerAddress,
                         qmbench::kCallerPassword},
               checkProgram};
        Side b{o.holdBase, {o.holdBase, qmbench::kNetmailDir, kBaseResultName}, checkBaseline};
        if (c == "c") a.args.push_back(qmbench::kNoMatchPattern);
        if (c == "s1" || c == "s10") {
          const std::string request =
              c == "s1" ? site.facts.singleRequest : std::string(qmbench::kWildcardRequest);
          a.args.push_back(request);
          b = Side{o.sendBase,
                   {o.sendBase, qmbench::kNetmailDir, qmbench::kAreaDir, request, kBaseResultName},
                   checkBaseline};
        }
        timespec c0{};
        ::clock_gettime(CLOCK_MONOTONIC, &c0);
        CaseResult r = timeCase(runner, site, c, a, b, reps, o.reps == 0);
        if (r.error.empty()) {
          std::fprintf(stderr, "qmbench:   %-3s %8.2f ms vs %8.2f ms  (%.0f s)\n", c.c_str(),
                       median(r.a) * 1000, median(r.b) * 1000, secondsSince(c0));
        } else {
          std::fprintf(stderr, "qmbench:   %-3s failed: %s\n", c.c_str(), r.error.c_str());
          failed = true;
        }
        all.push_back(r);
      }
      if (!o.keep) fs::remove_all(site.dir);
    }
  }
  if (!o.keep) fs::remove_all(root);
  if (gInterrupted) {
    std::printf("qmbench: interrupted\n");
    return 130;
  }

  const std::string text = report(o, all, empty, started, secondsSince(t0) / 60);
  std::printf("%s", text.c_str());
  if (!o.results.empty() && !o.smoke) {
    if (!writeResults(o.results, text, error)) {
      std::printf("qmbench: %s\n", error.c_str());
      return 1;
    }
    std::printf("\nqmbench: wrote %s\n", o.results.c_str());
  }
  if (o.keep) std::printf("qmbench: sites kept in %s\n", root.c_str());
  return failed ? 1 : 0;
}
