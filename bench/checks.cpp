/*
 * Judges one timed run by comparing its exit code, the file it left in the site directory and, for
 * sends, the netmail directory with the facts recorded when the site was generated. The three
 * check functions share one signature, so a Side can carry whichever fits its program; an empty
 * string means the run passed, and other text becomes the error. For sends the check also changes
 * the site: it deletes the new messages while counting them, so it has to run once after each send
 * and before the next.
 */
#include "bench/checks.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "bench/runner.h"

namespace qmbench {
namespace {

// Removes what a send run added to the netmail directory: every message
// numbered above the generated ones, and any hidden leftover. Returns the
// count of messages removed.
long resetNetmail(const Site& site) {
  const std::string netmail = site.dir + "/" + kNetmailDir;
  long removed = 0;
  std::vector<std::string> doomed;
  if (DIR* dir = ::opendir(netmail.c_str())) {
    while (const struct dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      // Hidden names are deleted but not counted, so a leftover does not distort the comparison
      // with the sends announced.
      if (name[0] == '.') {
        doomed.push_back(name);
      } else if (std::strtol(name.c_str(), nullptr, 10) > site.facts.highestNumber) {
        doomed.push_back(name);
        ++removed;
      }
    }
    ::closedir(dir);
  }
  // Names are collected first and unlinked after the scan, because deleting entries while readdir
  // walks the directory can change what it returns.
  for (const std::string& name : doomed) ::unlink((netmail + "/" + name).c_str());
  return removed;
}

long expectedSends(const std::string& command) {
  const BenchCommand* c = findCommand(command);
  return c ? c->sends : 0;
}

std::string checkHoldList(const Site& site, const std::string& answer) {
  if (answer.rfind("File attaches for You:\n", 0) != 0) return "answer lacks its title: " + answer;
  if (site.facts.heldFiles == 0) {
    return answer.find("No attaches\n") != std::string::npos ? "" : "expected No attaches";
  }
  // The search runs from the end, so an earlier "There are " in the listing is not taken for the
  // total. Bytes come before files in that line: "There are 120 bytes in 3 file(s)" gives bytes
  // 120 and files 3.
  const std::size_t at = answer.rfind("There are ");
  long long bytes = -1;
  long files = -1;
  if (at == std::string::npos ||
      std::sscanf(answer.c_str() + at, "There are %lld bytes in %ld file(s)", &bytes, &files) != 2) {
    return "answer lacks its total line";
  }
  if (files != site.facts.heldFiles || bytes != site.facts.heldBytes) {
    return "listed " + std::to_string(files) + " files of " + std::to_string(bytes) + " bytes; the site holds " +
           std::to_string(site.facts.heldFiles) + " of " + std::to_string(site.facts.heldBytes);
  }
  return "";
}

}  // namespace

std::string checkProgram(const Site& site, const std::string& command, const Sample& s) {
  const std::string answer = readWhole(site.dir + "/" + kAnswerName);
  if (exitCode(s.status) != 0) return describeStatus(s.status) + "; answer: " + answer;
  if (command == "h") return checkHoldList(site, answer);
  if (command == "c") {
    const std::string want = std::string("No files for wildcard \"") + kNoMatchPattern + "\"\n";
    return answer == want ? "" : "unexpected answer: " + answer;
  }
  long sends = 0;
  // Stepping one past each match lets the next search move on; without it the same "Send file "
  // would be found for ever.
  for (std::size_t at = 0; (at = answer.find("Send file ", at)) != std::string::npos; ++at) ++sends;
  // The reset comes before the comparison, so a wrong count still leaves the directory as
  // generated for the next run.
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
    // Matching stops after the second number, so further fields on the result line are ignored.
    if (std::sscanf(result.c_str(), "files %ld bytes %lld", &files, &bytes) != 2 ||
        files != site.facts.heldFiles || bytes != site.facts.heldBytes) {
      return "baseline found " + result + " expected files " + std::to_string(site.facts.heldFiles) + " bytes " +
             std::to_string(site.facts.heldBytes);
    }
    return "";
  }
  const long removed = resetNetmail(site);
  // The text must match whole, newline included: for s1 it is "sent 1" and a line end.
  const std::string want = "sent " + std::to_string(expectedSends(command)) + "\n";
  if (result != want || removed != expectedSends(command)) {
    return "baseline: " + result + " and created " + std::to_string(removed);
  }
  return "";
}

std::string checkNothing(const Site&, const std::string&, const Sample& s) {
  return exitCode(s.status) == 0 ? "" : describeStatus(s.status);
}

}  // namespace qmbench
