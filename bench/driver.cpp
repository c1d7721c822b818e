// qmbench: times whole runs of the program against yardsticks that do the
// least work each result needs, on generated sites, and prints a table of
// medians, ratios and peak memory with the targets met or missed; the
// yardsticks of earlier runs are timed beside them, so that their figures
// stay in view.
//
// Program and yardsticks run in turn (A B C A B C ...) so that the noise of
// a shared machine falls on all; each run is a fork and exec, its wall time
// taken with the monotonic clock around it, its peak memory from wait4
// (runner.cpp). A case runs with warm names (the site's names looked up by
// the runs before) and, for h and c, also cold: each run in a fresh copy
// of the area, whose names (and other spellings of them) no lookup has
// seen. Every run is checked (checks.cpp); the report
// and the targets are in report.cpp.
#include "bench/driver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bench/checks.h"
#include "bench/filelist_case.h"
#include "bench/filelist_site.h"
#include "bench/report.h"
#include "bench/runner.h"
#include "bench/site.h"

#ifndef QMBENCH_QUAYMARK
// These defaults apply when the build defines no path. A bare name is not searched for in PATH:
// main makes it absolute, which places it in the current directory.
#define QMBENCH_QUAYMARK "quaymark"
#endif
#ifndef QMBENCH_HOLD_BASE
#define QMBENCH_HOLD_BASE "qmbench-hold-base"
#endif
#ifndef QMBENCH_SEND_BASE
#define QMBENCH_SEND_BASE "qmbench-send-base"
#endif
#ifndef QMBENCH_SRIF
#define QMBENCH_SRIF "quaymark-srif"
#endif
#ifndef QMBENCH_FILELIST_BASE
#define QMBENCH_FILELIST_BASE "qmbench-filelist-base"
#endif
#ifndef QMBENCH_OLD_HOLD_BASE
#define QMBENCH_OLD_HOLD_BASE "qmbench-old-hold-base"
#endif
#ifndef QMBENCH_OLD_SEND_BASE
#define QMBENCH_OLD_SEND_BASE "qmbench-old-send-base"
#endif

namespace fs = std::filesystem;

namespace qmbench {

// The fields follow BenchCommand: code, letter, label, request, sends, cancels. The hold list must
// stay first, because timeEmptyNetmail takes kCommands[0]. A null request means none for h, but
// for s the site's own single request (see programSide).
const BenchCommand kCommands[5] = {
    {"h", 'h', "h (hold list)", nullptr, 0, 0},
    {"c", 'c', "c (no match)", kNoMatchPattern, 0, 0},
    {"c10", 'c', "c of 10 files", kRecallPattern, 0, kRecallHits},
    {"s1", 's', "s one name", nullptr, 1, 0},
    {"s10", 's', "s wildcard, 10", kWildcardRequest, kWildcardHits, 0},
};

// parseOptions uses the null result to refuse unknown codes, which is why timeSite can dereference
// the result without a test.
const BenchCommand* findCommand(const std::string& code) {
  for (const BenchCommand& c : kCommands) {
    if (code == c.code) return &c;
  }
  return nullptr;
}

// Takes its own copy because it sorts. An even count gives the mean of the middle two: {4, 1, 3,
// 2} sorts to 1, 2, 3, 4 and yields 2.5, while {3, 1, 2} yields 2. No values yield 0.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace qmbench

namespace {

using namespace qmbench;

// The defaults of a plain run; parseOptions overwrites what the command line names. A list option
// replaces its default list and does not add to it.
struct Options {
  std::string quaymark = QMBENCH_QUAYMARK;
  std::string holdBase = QMBENCH_HOLD_BASE;
  std::string sendBase = QMBENCH_SEND_BASE;
  std::string srif = QMBENCH_SRIF;
  std::string fileListBase = QMBENCH_FILELIST_BASE;
  // One entry, a count of files; main times one file list for each entry, and an empty vector
  // means none.
  std::vector<long> fileLists{kFileListFiles};
  std::string oldHoldBase = QMBENCH_OLD_HOLD_BASE;
  std::string oldSendBase = QMBENCH_OLD_SEND_BASE;
  bool old = true;
  std::vector<long> ns{1000, 10000, 100000};
  std::vector<long> ms{1000, 10000};
  std::vector<std::string> commands{"h", "c", "c10", "s1", "s10"};
  std::vector<std::string> cold{"h", "c", "c10"};
  int reps = 0;  // 0: 31 up to N = 1,000, 11 up to N = 10,000, 5 above, 5 for slow cases
  int emptyReps = 101;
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
         "  --hold-base PATH    least-work yardstick of h and c\n"
         "  --send-base PATH    least-work yardstick of s\n"
         "  --old-hold-base PATH, --old-send-base PATH\n"
         "                      the yardsticks of earlier runs\n"
         "  --no-old            time the program against the least-work yardsticks only\n"
         "  --n LIST            message counts, e.g. 1000,10000,100000\n"
         "  --m LIST            area sizes, e.g. 1000,10000\n"
         "  --commands LIST     of h,c,c10,s1,s10\n"
         "  --cold LIST         the commands also timed on names never looked up\n"
         "                      (default h,c,c10; \"none\" for none)\n"
         "  --srif PATH         the request processor whose file list is timed\n"
         "  --filelist-base PATH  baseline of the file list\n"
         "  --filelist LIST     files of the file list's area, e.g. 10000; 0 for none\n"
         "  --reps R            timed runs of each program per case (at least 5)\n"
         "  --empty-reps R      runs of the empty-netmail comparison\n"
         "  --timeout S         a run that takes longer is killed and fails\n"
         "  --seed S            generator seed\n"
         "  --tmp DIR           where the temporary sites go (default /tmp)\n"
         "  --results FILE      rewrite the generated part of FILE (bench/RESULTS.md)\n"
         "  --label TEXT        what was timed, e.g. the commit; the report names the\n"
         "                      program by this label only\n"
         "  --keep              leave the sites in place\n"
         "  --smoke             tiny sites and single runs: checks the tools only\n";
}

// Empty items are dropped, so "1000,,10000," gives two entries and an empty text gives none.
std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  std::string item;
  while (std::getline(ss, item, ',')) {
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

// Returns false both for a mistake and for --help; an empty error marks the latter, and main then
// prints the usage without a message. The checks after the loop see the final options, so their
// order on the command line does not matter to them.
bool parseOptions(int argc, char** argv, Options& o, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Moves i onto the value, so that the loop's own step goes past it to the next option.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        error = a + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    std::string v;
    // Options without a value have to be tested before the value(v) branch, which takes the next
    // argument for whatever option reaches it.
    if (a == "--keep") {
      o.keep = true;
    } else if (a == "--no-old") {
      o.old = false;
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
    } else if (a == "--srif") {
      o.srif = v;
    } else if (a == "--filelist-base") {
      o.fileListBase = v;
    } else if (a == "--filelist") {
      o.fileLists.clear();
      for (const std::string& s : splitList(v)) {
        const long files = std::strtol(s.c_str(), nullptr, 10);
        // Zero and text that is not a number are left out, so "--filelist 0" ends with an empty
        // list and no file list is timed.
        if (files > 0) o.fileLists.push_back(files);
      }
    } else if (a == "--old-hold-base") {
      o.oldHoldBase = v;
    } else if (a == "--old-send-base") {
      o.oldSendBase = v;
    } else if (a == "--n" || a == "--m") {
      std::vector<long>& list = a == "--n" ? o.ns : o.ms;
      list.clear();
      for (const std::string& s : splitList(v)) list.push_back(std::strtol(s.c_str(), nullptr, 10));
    } else if (a == "--commands" || a == "--cold") {
      std::vector<std::string>& list = a == "--commands" ? o.commands : o.cold;
      // "none" gives an empty list, which passes the check below; any other code must be in
      // kCommands.
      list = v == "none" ? std::vector<std::string>() : splitList(v);
      for (const std::string& c : list) {
        if (!findCommand(c)) {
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
  // Applied after all options are read, so --smoke wins over --n, --m, --reps and --empty-reps
  // wherever they stand. Its single run escapes the minimum of five because that test is in the
  // else branch. A file list switched off stays off.
  if (o.smoke) {
    o.ns = {200};
    o.ms = {40};
    o.reps = 1;
    o.emptyReps = 3;
    if (!o.fileLists.empty()) o.fileLists = {200};
  } else if (o.reps != 0 && o.reps < 5) {
    error = "--reps must be at least 5: medians of fewer runs mean little here";
    return false;
  }
  return true;
}

// If the path cannot be made absolute it comes back as given, and main's access test then decides
// about it.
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

// The program's side of a case: its command line in the site.
Side programSide(const Site& site, const BenchCommand& c) {
  // The program is started from the site's directory tree, not from o.quaymark, which is only
  // handed to makeSite.
  const std::string program = site.dir + "/quaymark";
  Side a{program, {program, std::string(1, c.letter), kAnswerName, kCallerAddress, kCallerPassword}, checkProgram};
  // s1 has no request in the table, since the name to ask for depends on the generated site. The
  // hold list gets no sixth argument at all.
  if (c.letter == 's' && !c.request) {
    a.args.push_back(site.facts.singleRequest);
  } else if (c.request) {
    a.args.push_back(c.request);
  }
  return a;
}

// The program and the yardsticks of the same work.
std::vector<Side> caseSides(const Options& o, const Site& site, const BenchCommand& c, bool cold) {
  // The order of the sides is fixed: the program is side 0, the least-work program side kYardstick
  // and the old one side kOldYardstick. timeSite picks the times by these indexes.
  std::vector<Side> sides{programSide(site, c)};
  // Taken from the program's own arguments, so that the yardsticks get exactly the same request.
  // Index 5 follows the program, letter, answer name, address and password; h has only those five,
  // which leaves the request empty.
  const std::string request = sides[0].args.size() > 5 ? sides[0].args[5] : std::string();
  if (c.letter == 's') {
    sides.push_back(Side{o.sendBase, {o.sendBase, kConfigName, kAnswerName, kAreaDir, request}, checkYardstick});
    if (o.old)
      sides.push_back(Side{
          o.oldSendBase, {o.oldSendBase, kNetmailDir, kAreaDir, request, kBaseResultName}, checkOldYardstick});
  } else {
    Side least{o.holdBase, {o.holdBase, kConfigName, kAnswerName, std::string(1, c.letter)}, checkYardstick};
    if (c.letter == 'c') least.args.push_back(request);
    // The hold list's yardstick chooses by what probes cost here.
    if (c.letter == 'h') least.args.push_back(std::to_string(site.costs.probeBytes(cold)));
    sides.push_back(least);
    if (o.old)
      sides.push_back(Side{o.oldHoldBase, {o.oldHoldBase, kNetmailDir, kBaseResultName}, checkOldYardstick});
  }
  return sides;
}

bool isCold(const Options& o, const std::string& code) {
  return std::find(o.cold.begin(), o.cold.end(), code) != o.cold.end();
}

// The fixed cost of a run: the hold list on an empty netmail directory
// against the least-work program of that answer and log (static, like the
// program), and /bin/true, the yardstick of the earlier runs.
bool timeEmptyNetmail(const Options& o, const Runner& runner, const std::string& root, CaseResult& empty) {
  Site site;
  std::string error;
  // No messages, the least area, and no master copies, since this case runs warm only.
  if (!makeSite(root, 0, kLeastAreaFiles, o.seed, o.quaymark, false, site, error)) {
    std::printf("qmbench: %s\n", error.c_str());
    return false;
  }
  std::fprintf(stderr, "qmbench: empty netmail directory, %d runs each\n", o.emptyReps);
  // Must come before caseSides, which turns the measured costs into an argument of the hold list's
  // yardstick.
  site.costs = measureLookups(site);
  std::vector<Side> sides = caseSides(o, site, kCommands[0], false);
  // Keeps the program and the least-work yardstick and drops the old one, if there is one.
  // /bin/true then takes the third place, so here index kOldYardstick holds its times, with or
  // without --no-old.
  sides.resize(2);
  sides.push_back(Side{"/bin/true", {"/bin/true"}, checkNothing});
  empty = timeCase(runner, site, kCommands[0], false, sides, o.emptyReps, false);
  if (!o.keep) fs::remove_all(site.dir);
  return empty.error.empty();
}

// Every command on one site of n messages and m area files.
bool timeSite(const Options& o, const Runner& runner, const std::string& root, long n, long m,
              std::vector<CaseResult>& all, std::vector<SiteCosts>& costs) {
  Site site;
  std::string error;
  const double g0 = monotonicSeconds();
  // Copies of the area are asked for only if a command of this run is also timed cold. With
  // --commands s1,s10 and the default cold list none is, so masters stays false.
  bool masters = false;
  for (const std::string& code : o.commands) masters = masters || isCold(o, code);
  if (!makeSite(root, n, m, o.seed, o.quaymark, masters, site, error)) {
    std::printf("qmbench: %s\n", error.c_str());
    return false;
  }
  std::fprintf(stderr,
               "qmbench: site N=%ld M=%ld made in %.1f s (%ld caller attaches, %ld held files, %.1f MiB of "
               "messages)\n",
               n, m, monotonicSeconds() - g0, site.facts.callerAttaches, site.facts.heldFiles,
               static_cast<double>(site.facts.netmailBytes) / 1048576.0);
  // Measured before the first case, because caseSides needs probeBytes; also kept with n and m for
  // the report.
  site.costs = measureLookups(site);
  costs.push_back({n, m, site.costs});
  // Short runs move most with the machine's other work: more of them.
  const int reps = o.reps != 0 ? o.reps : n <= 1000 ? 31 : n <= 10000 ? 11 : 5;
  // A failed case does not end the site: the other commands still run, its result is kept with its
  // error, and the false return makes main stop before the next site.
  bool ok = true;
  for (const std::string& code : o.commands) {
    // Each command runs warm first, then cold if it is in the cold list.
    for (bool cold : {false, true}) {
      // Leaves only the inner loop; the remaining commands meet the same test at once, so no new
      // case starts and the site is still removed below.
      if (gInterrupted) break;
      if (cold && !isCold(o, code)) continue;
      const BenchCommand& c = *findCommand(code);
      const double c0 = monotonicSeconds();
      // The last argument is true only when the number of runs was chosen above and not given by
      // --reps.
      CaseResult r = timeCase(runner, site, c, cold, caseSides(o, site, c, cold), reps, o.reps == 0);
      if (r.error.empty()) {
        std::fprintf(stderr, "qmbench:   %-3s %-4s %8.2f ms vs %8.2f ms", code.c_str(), cold ? "cold" : "warm",
                     median(r.times[0]) * 1000, median(r.times[kYardstick]) * 1000);
        if (o.old) std::fprintf(stderr, " (old %8.2f ms)", median(r.times[kOldYardstick]) * 1000);
        std::fprintf(stderr, "  (%.0f s)\n", monotonicSeconds() - c0);
      } else {
        std::fprintf(stderr, "qmbench:   %-3s %-4s failed: %s\n", code.c_str(), cold ? "cold" : "warm",
                     r.error.c_str());
        ok = false;
      }
      all.push_back(r);
    }
  }
  if (!o.keep) fs::remove_all(site.dir);
  return ok;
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
  // Absolute paths hold whatever directory a run starts in, and testing them now reports a missing
  // yardstick before any site is generated.
  for (std::string* p :
       {&o.quaymark, &o.holdBase, &o.sendBase, &o.oldHoldBase, &o.oldSendBase, &o.srif, &o.fileListBase}) {
    // With --no-old the old yardsticks never run, so they need not exist.
    if (!o.old && (p == &o.oldHoldBase || p == &o.oldSendBase)) continue;
    *p = absolute(*p);
    if (::access(p->c_str(), X_OK) != 0) {
      std::printf("qmbench: %s is not an executable program\n", p->c_str());
      return 2;
    }
  }
  // From here on the loops look at gInterrupted before each case and leave early, so that an
  // interrupted benchmark still reaches the removal of its directory.
  catchInterrupts();
  std::string rootTemplate = o.tmpRoot + "/qmbench.XXXXXX";
  // mkdtemp writes the chosen name over the X's in place, hence the writable string; root is the
  // result.
  if (::mkdtemp(rootTemplate.data()) == nullptr) {
    std::printf("qmbench: cannot make a directory under %s\n", o.tmpRoot.c_str());
    return 2;
  }
  const std::string root = rootTemplate;
  ReportInput in;
  in.started = utcNow();
  in.label = o.label;
  in.seed = o.seed;
  in.ms = o.ms;
  in.commands = o.commands;
  in.old = o.old;
  const double t0 = monotonicSeconds();
  const Runner runner(o.timeoutSeconds);

  // Comes first, so that a broken setup shows on the cheapest site; on failure both loops below
  // start nothing.
  bool failed = !timeEmptyNetmail(o, runner, root, in.empty);
  for (long m : o.ms) {
    for (long n : o.ns) {
      if (gInterrupted || failed) break;
      // A count of 0 is skipped, as the empty directory was timed above. strtol also gives 0 for
      // text that is not a number.
      if (n != 0) failed = !timeSite(o, runner, root, n, m, in.cases, in.costs);
    }
  }
  for (long files : o.fileLists) {
    if (gInterrupted || failed) break;
    std::fprintf(stderr, "qmbench: file list of %ld files\n", files);
    in.fileLists.push_back(
        timeFileList(runner, root, files, o.seed, o.srif, o.fileListBase, o.reps != 0 ? o.reps : 11));
    // One failed list stops the rest; its result stays in the report's input.
    failed = !in.fileLists.back().error.empty();
  }
  // Stands before the interrupt test so that both ways out clean up.
  if (!o.keep) fs::remove_all(root);
  if (gInterrupted) {
    std::printf("qmbench: interrupted\n");
    // The shell's convention for a program ended by SIGINT: 128 + 2.
    return 130;
  }

  in.minutes = (monotonicSeconds() - t0) / 60;
  const std::string text = report(in);
  std::printf("%s", text.c_str());
  // A smoke run never touches the results file, since its figures come from tiny sites and single
  // runs.
  if (!o.results.empty() && !o.smoke) {
    if (!writeResults(o.results, text, error)) {
      std::printf("qmbench: %s\n", error.c_str());
      return 1;
    }
    std::printf("\nqmbench: wrote %s\n", o.results.c_str());
  }
  if (o.keep) std::printf("qmbench: sites kept in %s\n", root.c_str());
  // Failed cases do not suppress the report; the exit code tells them apart. 1 stands for a failed
  // case or an unwritten results file, 2 for bad options or setup.
  return failed ? 1 : 0;
}
