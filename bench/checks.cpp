/*
 * Judges a finished run: a check returns an empty string when the run counts, and otherwise a
 * sentence saying what was wrong. The four public checks share one signature, so that a Side can
 * carry whichever fits its program. checkProgram holds the program's answer against the site's
 * facts, while checkYardstick compares with the program's answer and log kept in RunSeen, so it
 * proves only as much as the program's own check did. checkOldYardstick reads a result file from
 * the site's directory instead.
 */
#include "bench/checks.h"

#include <cstdio>
#include <cstdlib>

namespace qmbench {
namespace {

std::string checkHoldList(const Site& site, const std::string& answer) {
  if (answer.rfind("File attaches for You:\n", 0) != 0) return "answer lacks its title: " + answer;
  if (site.facts.heldFiles == 0) {
    return answer.find("No attaches\n") != std::string::npos ? "" : "expected No attaches";
  }
  // The last such phrase is taken, so that the same words further up in the list cannot pass for
  // the total line.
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

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
long count(const std::string& text, const std::string& what) {
  long n = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; ++at) ++n;
  return n;
}

}  // namespace

std::string checkProgram(const Site& site, const BenchCommand& c, const Sample& s, const RunSeen& seen) {
  const std::string& answer = seen.answer;
  if (exitCode(s.status) != 0) return describeStatus(s.status) + "; answer: " + answer;
  if (c.letter == 'h') return checkHoldList(site, answer);
  if (c.letter == 'c' && c.cancels == 0) {
    const std::string want = std::string("No files for wildcard \"") + c.request + "\"\n";
    return answer == want ? "" : "unexpected answer: " + answer;
  }
  if (c.letter == 'c') {
    // A site without recall messages has nothing to cancel; then zero names are expected and the
    // answer must also say that no file matched, or an empty answer would pass.
    const long want = site.facts.recallMessages.empty() ? 0 : c.cancels;
    const long got = count(answer, " cancelled\n");
    if (got != want || (want == 0 && answer.find("No files for wildcard") == std::string::npos))
      return "cancelled " + std::to_string(got) + " names, expected " + std::to_string(want) + ": " + answer;
    return "";
  }
  const long sends = count(answer, "Send file ");
  // Answer and directory must agree: a run that reports its sends but creates fewer messages
  // fails, and so does one that creates more.
  if (sends != c.sends || seen.created != sends) {
    return "answered " + std::to_string(sends) + " sends and created " + std::to_string(seen.created) +
           " messages, expected " + std::to_string(c.sends) + "; answer: " + answer;
  }
  return "";
}

std::string checkYardstick(const Site&, const BenchCommand& c, const Sample& s, const RunSeen& seen) {
  if (exitCode(s.status) != 0) return "yardstick: " + describeStatus(s.status);
  if (seen.answer != seen.programAnswer) return "yardstick's answer differs from the program's: " + seen.answer;
  if (seen.logBody != seen.programLogBody) return "yardstick's log differs from the program's: " + seen.logBody;
  if (c.sends > 0 && seen.created != c.sends)
    return "yardstick created " + std::to_string(seen.created) + " messages";
  return "";
}

std::string checkOldYardstick(const Site& site, const BenchCommand& c, const Sample& s, const RunSeen& seen) {
  const std::string result = readWhole(site.dir + "/" + kBaseResultName);
  if (exitCode(s.status) != 0) return "old yardstick: " + describeStatus(s.status);
  // The old yardstick reports the held files and bytes for both letters, so c is checked against
  // the same totals as h.
  if (c.letter == 'h' || c.letter == 'c') {
    long files = -1;
    long long bytes = -1;
    if (std::sscanf(result.c_str(), "files %ld bytes %lld", &files, &bytes) != 2 ||
        files != site.facts.heldFiles || bytes != site.facts.heldBytes) {
      return "old yardstick found " + result + " expected files " + std::to_string(site.facts.heldFiles) +
             " bytes " + std::to_string(site.facts.heldBytes);
    }
    return "";
  }
  const std::string want = "sent " + std::to_string(c.sends) + "\n";
  if (result != want || seen.created != c.sends) {
    return "old yardstick: " + result + " and created " + std::to_string(seen.created);
  }
  return "";
}

std::string checkNothing(const Site&, const BenchCommand&, const Sample& s, const RunSeen&) {
  return exitCode(s.status) == 0 ? "" : describeStatus(s.status);
}

}  // namespace qmbench
