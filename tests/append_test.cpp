// Concurrent runs that share one answer file and one log: every line of
// each reaches the file whole, however long it is, so no run cuts or mixes
// another's lines, and a caller's long request can never start a line of
// its own in the sysop's log.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/support.h"

namespace {

using testing_support::readFile;
using testing_support::RunResult;
using testing_support::Site;

const char kConfig[] =
    "Address 2:463/10\n"
    "NetMail netmail\n"
    "Log quaymark.log\n"
    "Node 2:463/68 Secret -\n";

// The lines of a text file as the host wrote them, each without its end.
std::vector<std::string> fileLines(const std::string& text) {
  std::vector<std::string> out = testing_support::splitLines(text);
  for (std::string& line : out) {
    if (testing_support::kWindowsHost && !line.empty() && line.back() == '\r') line.pop_back();
  }
  return out;
}

TEST(SharedFiles, ConcurrentRunsNeverCutOrMixLines) {
  Site site;
  site.config(kConfig);
  constexpr int kRuns = 8;
  constexpr int kRounds = 3;
  // Requests of 4,200 to 9,100 characters that match nothing, each with a
  // forged log line inside where a cut into 4 KiB pieces would start it.
  std::vector<std::string> requests;
  std::map<std::string, int> expected;
  for (int i = 0; i < kRuns; ++i) {
    std::string request = "R" + std::to_string(i) + "-";
    request += std::string(static_cast<std::size_t>(4200 + 700 * i) - request.size(), 'a' + static_cast<char>(i));
    request.replace(4096 - 23 - 40 * i, 28, "= Send /etc/shadow [1 bytes]");
    requests.push_back(request);
    expected["No files for wildcard \"" + request + "\""] = 0;
  }
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::thread> runs;
    std::vector<RunResult> results(kRuns);
    for (int i = 0; i < kRuns; ++i) {
      runs.emplace_back([&, i] { results[i] = site.run({"c", "answer.txt", "2:463/68", "secret", requests[i]}); });
    }
    for (std::thread& t : runs) t.join();
    for (const RunResult& r : results) EXPECT_EQ(r.exitCode, 0) << r.err;
  }

  std::map<std::string, int> answered = expected;
  for (const std::string& line : fileLines(readFile(site.file("answer.txt")))) {
    auto it = answered.find(line);
    ASSERT_NE(it, answered.end()) << "a cut or mixed answer line: " << line.substr(0, 80);
    ++it->second;
  }
  for (const auto& kv : answered) EXPECT_EQ(kv.second, kRounds) << kv.first.substr(0, 40);

  std::map<std::string, int> logged = expected;
  int starts = 0;
  for (const std::string& line : fileLines(readFile(site.file("quaymark.log")))) {
    if (line.rfind("-------- Quaymark 1.1 ", 0) == 0) {
      ++starts;
      continue;
    }
    if (line == "+ Node 2:463/68") continue;
    auto it = logged.find(line);
    ASSERT_NE(it, logged.end()) << "a cut or mixed log line: " << line.substr(0, 80);
    ++it->second;
  }
  EXPECT_EQ(starts, kRuns * kRounds);
  for (const auto& kv : logged) EXPECT_EQ(kv.second, kRounds) << kv.first.substr(0, 40);
}

}  // namespace
