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
#define QMBENCH_BUILD_TYPE "unknown"
#endif

namespace qmbench {
namespace {

// What a target compares.
enum class Measure {
  VsBaseline,   // the program's median / the baseline's, at kTargetN
  Growth,       // the program's median at kTargetN / at kGrowthFromN
  PeakRss,      // the program's peak RSS in MiB at kTargetN
  EmptyVsTrue,  // h on an empty netmail directory / /bin/true
};

constexpr long kTargetN = 100000;
constexpr long kGrowthFromN = 10000;

struct Target {
  Measure measure;
  const char* command;  // null: each timed command
  const char* name;     // how the target's text names the command
  double limit;         // met when the measure is at most this
  long n = kTargetN;    // the messages of a VsBaseline target
};

// In the report's order: measure by measure, each area size in turn.
constexpr Target kTargets[] = {
    {Measure::VsBaseline, "h", "h", 1.25},
    {Measure::VsBaseline, "c", "c", 1.25},
    {Measure::VsBaseline, "s10", "s of 10 files", 2.0},
    // The sizes that sites really have, against a baseline that makes its
    // messages durable too.
    {Measure::VsBaseline, "s10", "s of 10 files", 1.5, 1000},
    {Measure::VsBaseline, "s10", "s of 10 files", 1.5, 10000},
    {Measure::VsBaseline, "h", "h", 1.25, 1000},
    {Measure::VsBaseline, "h", "h", 1.25, 10000},
    {Measure::VsBaseline, "c", "c", 1.25, 1000},
    {Measure::VsBaseline, "c", "c", 1.25, 10000},
    {Measure::Growth, nullptr, nullptr, 11.0},
    {Measure::PeakRss, nullptr, nullptr, 8.0},
    {Measure::EmptyVsTrue, nullptr, nullptr, 3.0},
};
constexpr Measure kMeasureOrder[] = {Measure::VsBaseline, Measure::Growth, Measure::PeakRss, Measure::EmptyVsTrue};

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
  load = load.substr(0, load.find(' ', load.find(' ', load.find(' ') + 1) + 1));
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "- nproc: %ld\n- CPU model: %s\n- memory: %s\n- kernel: %s %s\n- load average at start: %s\n",
                ::sysconf(_SC_NPROCESSORS_ONLN), firstLineWith("/proc/cpuinfo", "model name").c_str(),
                firstLineWith("/proc/meminfo", "MemTotal").c_str(), u.sysname, u.release, load.c_str());
  return buf;
}

std::string fmt(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

std::string withThousands(long v) {
  std::string digits = std::to_string(v);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<std::size_t>(i), ",");
  return digits;
}

std::string commandLabel(const std::string& code) {
  const BenchCommand* c = findCommand(code);
  return c ? c->label : code;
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

const CaseResult* findCase(const std::vector<CaseResult>& all, long n, long m, const std::string& c) {
  for (const CaseResult& r : all) {
    if (r.n == n && r.m == m && r.command == c && r.error.empty() && !r.a.empty()) return &r;
  }
  return nullptr;
}

std::string timesTable(const std::vector<CaseResult>& cases) {
  std::vector<std::vector<std::string>> rows{{"N messages", "M area files", "command", "Quaymark ms",
                                              "baseline ms", "ratio", "Quaymark peak RSS MiB",
                                              "baseline peak RSS MiB", "runs"}};
  for (const CaseResult& r : cases) {
    if (!r.error.empty()) {
      rows.push_back(
          {withThousands(r.n), withThousands(r.m), commandLabel(r.command), "failed", "", "", "", "", ""});
      continue;
    }
    const double ma = median(r.a) * 1000;
    const double mb = median(r.b) * 1000;
    rows.push_back({withThousands(r.n), withThousands(r.m), commandLabel(r.command), fmt("%.2f", ma),
                    fmt("%.2f", mb), fmt("%.2f", mb > 0 ? ma / mb : 0), fmt("%.2f", r.rssA / 1024.0),
                    fmt("%.2f", r.rssB / 1024.0), std::to_string(r.a.size()) + "+" + std::to_string(r.b.size())});
  }
  return table(rows);
}

// The file list's cases: files of the area, the two medians, their ratio.
std::string fileListTable(const std::vector<CaseResult>& cases) {
  if (cases.empty()) return "";
  std::vector<std::vector<std::string>> rows{{"files", "quaymark-srif FILES ms", "baseline ms", "ratio", "runs"}};
  for (const CaseResult& r : cases) {
    if (!r.error.empty() || r.a.empty()) {
      rows.push_back({withThousands(r.m), "failed", "", "", ""});
      continue;
    }
    const double ma = median(r.a) * 1000;
    const double mb = median(r.b) * 1000;
    rows.push_back({withThousands(r.m), fmt("%.2f", ma), fmt("%.2f", mb), fmt("%.2f", mb > 0 ? ma / mb : 0),
                    std::to_string(r.a.size()) + "+" + std::to_string(r.b.size())});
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

// The targets that this run's figures allow, each from this run only.
std::string targetsTable(const ReportInput& in) {
  std::vector<std::vector<std::string>> rows{{"target", "measured", "limit", "met"}};
  auto add = [&](const std::string& what, double v, double limit) {
    rows.push_back({what, fmt("%.2f", v), fmt("%.2f", limit), v <= limit ? "yes" : "NO"});
  };
  const std::string atN = "N=" + withThousands(kTargetN);
  for (Measure measure : kMeasureOrder) {
    if (measure == Measure::EmptyVsTrue) {
      for (const Target& t : kTargets) {
        if (t.measure == measure && !in.empty.a.empty() && in.empty.error.empty()) {
          add("h on an empty netmail directory vs /bin/true", median(in.empty.a) / median(in.empty.b), t.limit);
        }
      }
      continue;
    }
    for (long m : in.ms) {
      const std::string atM = "M=" + withThousands(m);
      for (const Target& t : kTargets) {
        if (t.measure != measure) continue;
        std::vector<std::string> commands = t.command ? std::vector<std::string>{t.command} : in.commands;
        for (const std::string& c : commands) {
          const CaseResult* r = findCase(in.cases, measure == Measure::VsBaseline ? t.n : kTargetN, m, c);
          if (!r) continue;
          const std::string name = t.name ? t.name : c;
          if (measure == Measure::VsBaseline) {
            add(name + " vs baseline, N=" + withThousands(t.n) + ", " + atM, median(r->a) / median(r->b), t.limit);
          } else if (measure == Measure::Growth) {
            if (const CaseResult* from = findCase(in.cases, kGrowthFromN, m, c)) {
              add("growth " + name + ", time(" + atN + ") / time(N=" + withThousands(kGrowthFromN) + "), " + atM,
                  median(r->a) / median(from->a), t.limit);
            }
          } else {
            add("peak RSS MiB of " + name + ", " + atN + ", " + atM, r->rssA / 1024.0, t.limit);
          }
        }
      }
    }
  }
  for (const CaseResult& r : in.fileLists) {
    if (r.m != kFileListTargetFiles || !r.error.empty() || r.a.empty()) continue;
    add("file list of " + withThousands(r.m) + " files vs baseline", median(r.a) / median(r.b),
        kFileListTargetRatio);
  }
  return rows.size() > 1 ? "\nTargets:\n\n" + table(rows) : "";
}

constexpr const char* kBegin = "<!-- qmbench:begin (written by make bench RESULTS=1) -->";
constexpr const char* kEnd = "<!-- qmbench:end -->";

}  // namespace

std::string report(const ReportInput& in) {
  std::string out;
  out += "Run of " + in.started + " (UTC), " + fmt("%.1f", in.minutes) +
         " minutes; program: " + (in.label.empty() ? std::string("unlabelled") : in.label) + ", build type " +
         QMBENCH_BUILD_TYPE + ", compiler " + __VERSION__ + ", seed " + std::to_string(in.seed) + ".\n\n";
  out += machineText();
  out +=
      "\nMedians of the timed runs (program and baseline in turn, one untimed run of each "
      "first unless the program's first run took over 5 s); ratio = program / baseline; "
      "peak RSS is the highest ru_maxrss of the child over the runs.\n\n";
  out += timesTable(in.cases);
  for (const CaseResult& r : in.cases) {
    if (!r.error.empty()) {
      out += "\nFailed: N=" + std::to_string(r.n) + " M=" + std::to_string(r.m) + " " + r.command + ": " +
             r.error + "\n";
    }
  }
  const CaseResult& empty = in.empty;
  if (!empty.a.empty() || !empty.error.empty()) {
    out += "\nEmpty netmail directory: ";
    if (!empty.error.empty()) {
      out += "failed: " + empty.error + "\n";
    } else {
      out += "`quaymark h` " + fmt("%.3f", median(empty.a) * 1000) + " ms, `/bin/true` " +
             fmt("%.3f", median(empty.b) * 1000) + " ms (medians of " + std::to_string(empty.a.size()) +
             " runs each), peak RSS " + fmt("%.2f", empty.rssA / 1024.0) + " MiB.\n";
    }
  }
  out += fileListTable(in.fileLists);
  out += targetsTable(in);
  return out;
}

bool writeResults(const std::string& path, const std::string& generated, std::string& error) {
  const std::string old = readWhole(path);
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

}  // namespace qmbench
