/*
 * Makes a site whose files are known, works out the lines their list must have, and times two
 * programs that each write that list. timeFileList stores the expected lines in gExpectedBody
 * before the first run, and both checks compare against it once the list's header is cut off. That
 * string is shared by the whole process, so only one file list can be timed at a time.
 */
#include "bench/filelist_case.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "bench/filelist_site.h"

namespace qmbench {
namespace {

// The list's lines that every run must write, from its first area line on:
// the header differs (its time, its caller).
std::string gExpectedBody;

// The header ends at the first blank line: "Files\nMade\n\nArea x" gives "Area x". Without a blank
// line the result is empty, which never equals the expected body, as that starts with "Area ".
std::string bodyOf(const std::string& text) {
  const std::size_t at = text.find("\n\n");
  return at == std::string::npos ? std::string() : text.substr(at + 2);
}

std::string firstDifference(const std::string& got, const std::string& want) {
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  // Goes back to the start of the line that differs. For "ab\ncx" against "ab\ncd" the texts part
  // at 4, the line break is at 2, and both excerpts start at 3.
  const std::size_t line = want.rfind('\n', at == 0 ? 0 : at - 1);
  const std::size_t from = line == std::string::npos ? 0 : line + 1;
  return "got \"" + got.substr(from, 80) + "\", expected \"" + want.substr(from, 80) + "\"";
}

void clearListFiles(const Site& site) {
  for (const char* name : {kListMade, kListReport, kListResponses, kListBaseResult})
    ::unlink((site.dir + "/" + name).c_str());
}

std::string checkSrif(const Site& site, const BenchCommand&, const Sample& s, const RunSeen&) {
  const std::string responses = readWhole(site.dir + "/" + kListResponses);
  const std::string list = readWhole(site.dir + "/" + kListMade);
  // Cleared after reading but before any return, so that a later run cannot pass with the list of
  // an earlier one.
  clearListFiles(site);
  if (exitCode(s.status) != 0) return "quaymark-srif: " + describeStatus(s.status);
  if (responses.find("=" + std::string(kListMade) + "\n") == std::string::npos)
    return "the response list offers no file list: " + responses;
  const std::string body = bodyOf(list);
  return body == gExpectedBody ? "" : "file list: " + firstDifference(body, gExpectedBody);
}

std::string checkBase(const Site& site, const BenchCommand&, const Sample& s, const RunSeen&) {
  const std::string list = readWhole(site.dir + "/" + kListBaseResult);
  clearListFiles(site);
  if (exitCode(s.status) != 0) return "baseline: " + describeStatus(s.status);
  const std::string body = bodyOf(list);
  return body == gExpectedBody ? "" : "baseline: " + firstDifference(body, gExpectedBody);
}

// The case as the runner knows it: no messages made or cancelled.
const BenchCommand kFilesCommand{"files", 's', "FILES", nullptr, 0, 0};

}  // namespace

CaseResult timeFileList(const Runner& runner, const std::string& root, long files, std::uint64_t seed,
                        const std::string& srif, const std::string& base, int reps) {
  Site site;
  site.dir = root + "/filelist-" + std::to_string(files);
  site.plan.areaFiles = files;
  site.plan.seed = seed;
  CaseResult failed;
  failed.m = files;
  failed.command = "files";
  std::vector<ListedFile> made;
  std::string error;
  // makeFileListSite sets error itself; if it is still empty, mkdir was what failed.
  if (::mkdir(site.dir.c_str(), 0755) != 0 || !makeFileListSite(site.dir, files, seed, made, error)) {
    failed.error = error.empty() ? "cannot create " + site.dir : error;
    return failed;
  }
  gExpectedBody = listBody(kListArea, made);
  const Side a{srif, {srif, "--config", "quaymark.cfg", kListSrif}, checkSrif};
  const Side b{base, {base, kListArea, kListBaseResult}, checkBase};
  CaseResult r = timeCase(runner, site, kFilesCommand, false, {a, b}, reps, false);
  // With an error code the removal does not throw, so the measured result is returned even if
  // files remain.
  std::error_code ignored;
  std::filesystem::remove_all(site.dir, ignored);
  return r;
}

}  // namespace qmbench
