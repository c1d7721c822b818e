/*
 * Turns the results of a benchmark run into Markdown text and puts that text into a results file.
 * The report is built in memory from one ReportInput: run and machine details, then the table of
 * times, failures, the empty-directory figures, the file list, the lookup costs and the targets.
 * Times arrive in seconds and peak memory in KiB, and become milliseconds and MiB only when a cell
 * is formatted. Side 0 of a case is the program; the yardsticks are the other sides. Writing the
 * file is a separate step that takes the finished text, replaces what stands between two marker
 * comments, and swaps the new file in by a rename.
 */
#include "bench/report.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "bench/filelist_case.h"
#include "bench/runner.h"

#ifndef QMBENCH_BUILD_TYPE
// Stands in when the build does not define the macro, so that the report's first line still
// compiles and says that the type is not known.
#define QMBENCH_BUILD_TYPE "unknown"
#endif

namespace qmbench {
namespace {

// What a target compares.
enum class Measure {
  VsYardstick,       // the program's median / the least-work yardstick's
  Growth,            // the program's median at kTargetN / at kGrowthFromN
  PeakRss,           // the program's peak RSS in MiB at kTargetN
  EmptyVsYardstick,  // h on an empty netmail directory / its yardstick
};

// Growth divides the median at the first count by the median at the second. The counts are a
// factor of 10 apart, so time strictly proportional to N gives 10, and the limit of 11.0 leaves a
// tenth on top. PeakRss looks at the first count only.
constexpr long kTargetN = 100000;
constexpr long kGrowthFromN = 10000;

// One row of the target list. The command is compared with the command code of a case, while the
// name is only printed; where it is null, the code is printed instead. As n has a default, a row
// that holds for every N can leave it out.
struct Target {
  Measure measure;
  const char* command;  // null: each timed command
  const char* name;     // how the target's text names the command
  double limit;         // met when the measure is at most this
  long n = 0;           // the messages of a VsYardstick target; 0: every N measured
};

// In the report's order: measure by measure, each area size in turn, warm
// names before cold ones.
constexpr Target kTargets[] = {
    {Measure::VsYardstick, "h", "h", 1.15},
    {Measure::VsYardstick, "c", "c, no match", 1.15},
    {Measure::VsYardstick, "c10", "c of 10 files", 1.15},
    // Against a yardstick that batches the durable steps of the send.
    {Measure::VsYardstick, "s10", "s of 10 files", 1.25, 1000},
    {Measure::VsYardstick, "s10", "s of 10 files", 1.25, 10000},
    {Measure::Growth, nullptr, nullptr, 11.0},
    {Measure::PeakRss, nullptr, nullptr, 8.0},
    {Measure::EmptyVsYardstick, nullptr, nullptr, 1.3},
};
// The outer loop of targetsTable runs over this list, so a measure missing here would drop its
// targets from the report without any error.
constexpr Measure kMeasureOrder[] = {Measure::VsYardstick, Measure::Growth, Measure::PeakRss,
                                     Measure::EmptyVsYardstick};

// Finds the first line that starts with key and returns what follows its first colon, without
// leading blanks: "MemTotal:  16 kB" gives "16 kB". A line without a colon comes back whole. A
// file that cannot be opened yields no lines, so it ends in "unknown" like a missing key.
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
  std::string load = readWhole("/proc/loadavg");
  // Keeps the text before the third space, the three load averages: "0.10 0.20 0.30 1/234 567"
  // becomes "0.10 0.20 0.30". If the file could not be read, the string is empty, each find gives
  // npos, npos + 1 wraps to 0, and the result is an empty string rather than an exception.
  load = load.substr(0, load.find(' ', load.find(' ', load.find(' ') + 1) + 1));
  char buf[512];
  // The c_str() pointers belong to temporaries that live until the end of this whole statement, so
  // they are valid during the call. Text beyond 511 characters is cut off.
  std::snprintf(buf, sizeof buf,
                "- nproc: %ld\n- CPU model: %s\n- memory: %s\n- kernel: %s %s\n- load average at start: %s\n",
                ::sysconf(_SC_NPROCESSORS_ONLN), firstLineWith("/proc/cpuinfo", "model name").c_str(),
                firstLineWith("/proc/meminfo", "MemTotal").c_str(), u.sysname, u.release, load.c_str());
  return buf;
}

// The format must consume exactly one double; the result is cut at 63 characters.
std::string fmt(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

std::string withThousands(long v) {
  std::string digits = std::to_string(v);
  // Works from the right, so an insertion does not shift the positions still to come: 1234567 has
  // 7 digits, i = 4 gives "1234,567", then i = 1 gives "1,234,567". With three digits i starts at
  // 0 and nothing is inserted.
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<std::size_t>(i), ",");
  return digits;
}

std::string commandLabel(const std::string& code) {
  const BenchCommand* c = findCommand(code);
  return c ? c->label : code;
}

// A markdown table with padded columns, readable in a terminal too.
std::string table(const std::vector<std::vector<std::string>>& rows) {
  // A first pass finds the widest cell of each column, in bytes, before anything is written. Rows
  // may differ in length, since the list of widths only grows.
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
    // The first row is the heading, and Markdown needs the dashed line right after it. The two
    // extra dashes cover the blanks on either side of a cell.
    if (r == 0) {
      out += "|";
      for (std::size_t w : width) out += std::string(w + 2, '-') + "|";
      out += "\n";
    }
  }
  return out;
}

const CaseResult* findCase(const std::vector<CaseResult>& all, long n, long m, const std::string& c, bool cold) {
  for (const CaseResult& r : all) {
    // Failed cases and cases without a timed run count as not found, so a caller that gets a
    // result can take medians and ratios of the program's times without checking again.
    if (r.n == n && r.m == m && r.command == c && r.cold == cold && r.error.empty() && !r.times[0].empty())
      return &r;
  }
  return nullptr;
}

// The median over the rounds of the program's time over the side's: the
// two ran one after the other in each round, so a burst of the machine's
// other work that slows a whole round cancels out.
double ratioOf(const CaseResult& r, int side) {
  std::vector<double> ratios;
  // Entry i of both lists comes from the same round, which is what makes the pairing valid. The
  // result need not equal the quotient of the two medians: times 10, 30, 12 against 10, 20, 8 give
  // ratios 1.0, 1.5, 1.5 and so 1.5, while the medians give 12 / 10 = 1.2.
  for (std::size_t i = 0; i < r.times[0].size() && i < r.times[side].size(); ++i) {
    if (r.times[side][i] > 0) ratios.push_back(r.times[0][i] / r.times[side][i]);
  }
  return median(ratios);
}

const char* namesLabel(bool cold) { return cold ? "cold" : "warm"; }

std::string timesTable(const std::vector<CaseResult>& cases, bool old) {
  std::vector<std::string> head{"N messages",  "M area files", "command", "names",
                                "Quaymark ms", "yardstick ms", "ratio"};
  // These two columns must sit at the same place, and under the same condition, as the two cells
  // added to each row below.
  if (old) {
    head.push_back("old yardstick ms");
    head.push_back("old ratio");
  }
  for (const char* h : {"Quaymark peak RSS MiB", "yardstick peak RSS MiB", "runs"}) head.push_back(h);
  std::vector<std::vector<std::string>> rows{head};
  for (const CaseResult& r : cases) {
    std::vector<std::string> row{withThousands(r.n), withThousands(r.m), commandLabel(r.command),
                                 namesLabel(r.cold)};
    if (!r.error.empty()) {
      row.push_back("failed");
      // Fills the remaining columns with empty cells, so that a failed row is as long as the
      // heading. The reason for the failure is printed by report, below the table.
      row.resize(head.size());
      rows.push_back(row);
      continue;
    }
    row.push_back(fmt("%.2f", median(r.times[0]) * 1000));
    row.push_back(fmt("%.2f", median(r.times[kYardstick]) * 1000));
    row.push_back(fmt("%.2f", ratioOf(r, kYardstick)));
    if (old) {
      row.push_back(fmt("%.2f", median(r.times[kOldYardstick]) * 1000));
      row.push_back(fmt("%.2f", ratioOf(r, kOldYardstick)));
    }
    row.push_back(fmt("%.2f", r.rss[0] / 1024.0));
    row.push_back(fmt("%.2f", r.rss[kYardstick] / 1024.0));
    row.push_back(std::to_string(r.times[0].size()) + " each");
    rows.push_back(row);
  }
  return table(rows);
}

// The file list's cases: files of the area, the two medians, their ratio.
std::string fileListTable(const std::vector<CaseResult>& cases) {
  // No cases means no section at all, not a heading above an empty table.
  if (cases.empty()) return "";
  std::vector<std::vector<std::string>> rows{{"files", "quaymark-srif FILES ms", "baseline ms", "ratio", "runs"}};
  for (const CaseResult& r : cases) {
    if (!r.error.empty() || r.times[0].empty()) {
      rows.push_back({withThousands(r.m), "failed", "", "", ""});
      continue;
    }
    const double ma = median(r.times[0]) * 1000;
    const double mb = median(r.times[kYardstick]) * 1000;
    // The last cell gives the run counts of the two sides separately, as in "5+5".
    rows.push_back({withThousands(r.m), fmt("%.2f", ma), fmt("%.2f", mb), fmt("%.2f", ratioOf(r, kYardstick)),
                    std::to_string(r.times[0].size()) + "+" + std::to_string(r.times[kYardstick].size())});
  }
  std::string out =
      "\nFile list: a listed node's request for FILES served by quaymark-srif, against a baseline that reads the "
      "area's directory, stats each file, reads FILES.BBS and writes the lines:\n\n" +
      table(rows);
  for (const CaseResult& r : cases) {
    if (!r.error.empty()) out += "\nFailed: file list of " + std::to_string(r.m) + " files: " + r.error + "\n";
  }
  return out;
}

// The message counts measured, in the order of the run.
std::vector<long> measuredNs(const std::vector<CaseResult>& cases) {
  std::vector<long> ns;
  for (const CaseResult& r : cases) {
    if (std::find(ns.begin(), ns.end(), r.n) == ns.end()) ns.push_back(r.n);
  }
  return ns;
}

// The targets that this run's figures allow, each from this run only.
std::string targetsTable(const ReportInput& in) {
  std::vector<std::vector<std::string>> rows{{"target", "measured", "limit", "met"}};
  auto add = [&](const std::string& what, double v, double limit) {
    // The comparison uses the unrounded value, and a value equal to the limit passes. A ratio of
    // 1.154 against 1.15 is therefore shown as 1.15 and still marked NO.
    rows.push_back({what, fmt("%.2f", v), fmt("%.2f", limit), v <= limit ? "yes" : "NO"});
  };
  const std::string atN = "N=" + withThousands(kTargetN);
  const std::vector<long> ns = measuredNs(in.cases);
  for (Measure measure : kMeasureOrder) {
    // This measure has a single result that depends on neither the area size nor the command, so
    // it is handled once, outside the loops below.
    if (measure == Measure::EmptyVsYardstick) {
      for (const Target& t : kTargets) {
        if (t.measure == measure && !in.empty.times[0].empty() && in.empty.error.empty()) {
          add("h on an empty netmail directory vs its yardstick", ratioOf(in.empty, kYardstick), t.limit);
        }
      }
      continue;
    }
    for (long m : in.ms) {
      const std::string atM = "M=" + withThousands(m);
      for (const Target& t : kTargets) {
        if (t.measure != measure) continue;
        // A target without a command is applied to each command of the run.
        std::vector<std::string> commands = t.command ? std::vector<std::string>{t.command} : in.commands;
        for (const std::string& c : commands) {
          const std::string name = t.name ? t.name : c;
          for (bool cold : {false, true}) {
            const std::string names = std::string(", ") + namesLabel(cold);
            if (measure == Measure::VsYardstick) {
              for (long n : ns) {
                // Limits a target to its own message count: the s10 rows apply at 1000 and 10000,
                // so an s10 case at 100000 gets no row.
                if (t.n != 0 && n != t.n) continue;
                if (const CaseResult* r = findCase(in.cases, n, m, c, cold)) {
                  add(name + " vs yardstick, N=" + withThousands(n) + ", " + atM + names, ratioOf(*r, kYardstick),
                      t.limit);
                }
              }
              continue;
            }
            // Growth and peak memory both need a case at the target count. A run without one gets
            // no such rows, rather than figures taken from another N.
            const CaseResult* r = findCase(in.cases, kTargetN, m, c, cold);
            if (!r) continue;
            if (measure == Measure::Growth) {
              if (const CaseResult* from = findCase(in.cases, kGrowthFromN, m, c, cold)) {
                // The two cases were timed separately, so their rounds do not pair up as those of
                // a program and its yardstick do; the medians are divided instead.
                add("growth " + name + ", time(" + atN + ") / time(N=" + withThousands(kGrowthFromN) + "), " +
                        atM + names,
                    median(r->times[0]) / median(from->times[0]), t.limit);
              }
            } else {
              add("peak RSS MiB of " + name + ", " + atN + ", " + atM + names, r->rss[0] / 1024.0, t.limit);
            }
          }
        }
      }
    }
  }
  for (const CaseResult& r : in.fileLists) {
    if (r.m != kFileListTargetFiles || !r.error.empty() || r.times[0].empty()) continue;
    add("file list of " + withThousands(r.m) + " files vs baseline", ratioOf(r, kYardstick), kFileListTargetRatio);
  }
  // With only the heading row present, the whole section is left out.
  return rows.size() > 1 ? "\nTargets:\n\n" + table(rows) : "";
}

constexpr const char* kBegin = "<!-- qmbench:begin (written by make bench RESULTS=1) -->";
constexpr const char* kEnd = "<!-- qmbench:end -->";

}  // namespace

// Puts the sections together in a fixed order. Optional ones add nothing when they have no data,
// and each one that follows another starts with its own line break.
std::string report(const ReportInput& in) {
  std::string out;
  out += "Run of " + in.started + " (UTC), " + fmt("%.1f", in.minutes) +
         " minutes; program: " + (in.label.empty() ? std::string("unlabelled") : in.label) + ", build type " +
         QMBENCH_BUILD_TYPE + ", compiler " + __VERSION__ + ", seed " + std::to_string(in.seed) + ".\n\n";
  out += machineText();
  out +=
      "\nMedians of the timed runs (the program and its yardsticks in turn, one untimed round "
      "first unless the program's first run took over 5 s); ratio = the median over the rounds "
      "of program / yardstick (each round runs them one after the other); "
      "names: warm where the runs before looked the site's names up, cold where each run "
      "had a fresh copy of the area; peak RSS is the highest "
      "ru_maxrss of the child over the runs (Linux starts it from what the driver holds "
      "when it forks, about 1 MiB).\n\n";
  out += timesTable(in.cases, in.old);
  for (const CaseResult& r : in.cases) {
    if (!r.error.empty()) {
      out += "\nFailed: N=" + std::to_string(r.n) + " M=" + std::to_string(r.m) + " " + r.command + " " +
             namesLabel(r.cold) + ": " + r.error + "\n";
    }
  }
  const CaseResult& empty = in.empty;
  // The section appears if the case was timed or failed; a case that was not run has neither times
  // nor an error. Side 2 here is /bin/true.
  if (!empty.times[0].empty() || !empty.error.empty()) {
    out += "\nEmpty netmail directory: ";
    if (!empty.error.empty()) {
      out += "failed: " + empty.error + "\n";
    } else {
      out += "`quaymark h` " + fmt("%.3f", median(empty.times[0]) * 1000) + " ms, its yardstick " +
             fmt("%.3f", median(empty.times[kYardstick]) * 1000) + " ms (ratio " +
             fmt("%.2f", ratioOf(empty, kYardstick)) + "), `/bin/true` " +
             fmt("%.3f", median(empty.times[2]) * 1000) + " ms (ratio " + fmt("%.2f", ratioOf(empty, 2)) +
             ", the earlier runs' yardstick); medians of " + std::to_string(empty.times[0].size()) +
             " runs each; peak RSS " + fmt("%.2f", empty.rss[0] / 1024.0) + " MiB.\n";
    }
  }
  out += fileListTable(in.fileLists);
  if (!in.costs.empty()) {
    std::vector<std::vector<std::string>> rows{{"N messages", "M area files", "cold probe us", "warm probe us",
                                                "directory read ns per byte", "probe as bytes read, cold",
                                                "warm"}};
    // The last two columns express a lookup as the number of directory bytes that could be read in
    // the same time: 1.6 us at 10 ns per byte is 160 bytes.
    for (const SiteCosts& c : in.costs) {
      rows.push_back({withThousands(c.n), withThousands(c.m), fmt("%.2f", c.costs.coldProbeMicros),
                      fmt("%.2f", c.costs.warmProbeMicros), fmt("%.2f", c.costs.readNanosPerByte),
                      std::to_string(c.costs.probeBytes(true)), std::to_string(c.costs.probeBytes(false))});
    }
    out +=
        "\nLookups on each site's area, as the hold list's yardstick weighs them (a stat of a name that "
        "does not exist, never looked up and again; one read of the area):\n\n" +
        table(rows);
  }
  out += targetsTable(in);
  return out;
}

// Returns false and sets error if the new text cannot be written or moved into place; on success
// error is left as it was.
bool writeResults(const std::string& path, const std::string& generated, std::string& error) {
  const std::string old = readWhole(path);
  std::string text;
  const std::size_t b = old.find(kBegin);
  const std::size_t e = old.find(kEnd);
  // No line break is added before the end marker, so the generated text must end with one for the
  // marker to stand on its own line.
  const std::string block = std::string(kBegin) + "\n" + generated + kEnd;
  // Both markers must be present, in order, for the text around them to be kept. Otherwise, as
  // with a file that does not exist yet and reads as empty, the default page below is used and
  // nothing of the old text is carried over.
  if (b != std::string::npos && e != std::string::npos && e > b) {
    text = old.substr(0, b) + block + old.substr(e + std::strlen(kEnd));
  } else {
    text = "# Quaymark benchmark\n\n" + block +
           "\n\n## How to rerun\n\n`make bench` prints the table; `make bench RESULTS=1` "
           "rewrites the generated part of this file.\n";
  }
  // The temporary file lies in the same directory as the target, so the rename stays within one
  // file system and readers see either the old file or the complete new one.
  const std::string tmp = path + ".tmp";
  {
    // The flush brings write errors to light before the old file is touched, and the enclosing
    // block closes the stream before the rename.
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

}  // namespace qmbench
