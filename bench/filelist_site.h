// The file list's case of the benchmark: a site whose one area holds many
// files, each described in the area's FILES.BBS (one in ten over two
// lines, one name in twenty longer than 8.3), and a listed node's request
// for FILES served by quaymark-srif as binkd would run it. The baseline
// (qmbench-filelist-base) and the checks share the form of the list's
// lines from here; neither links the product's libraries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qmbench {

// Files of the area when --filelist gives no number.
constexpr long kFileListFiles = 10000;

// Paths inside the site, which is the run's directory.
constexpr const char* kListArea = "listarea/";
constexpr const char* kListSrif = "mailer/139c0063.srf";
constexpr const char* kListRequests = "mailer/139c0063.req";
constexpr const char* kListResponses = "mailer/139c0063.rsp";
constexpr const char* kListMade = "mailer/FILES.TXT";
constexpr const char* kListReport = "mailer/FREQRPT.TXT";
constexpr const char* kListBaseResult = "base-list.txt";

struct ListedFile {
  std::string name;
  long long size = 0;
  long long modified = 0;  // seconds since 1970
  std::vector<std::string> description;
};

// The area's files, from the seed. Their names sort the same byte by byte
// as in the program's natural order.
std::vector<ListedFile> listedFiles(long files, std::uint64_t seed);

// The list from its first area line to its total, as the program writes it
// for the area at areaPath ("listarea/"), for files in the list's order.
std::string listBody(const std::string& areaPath, const std::vector<ListedFile>& files);

// One file's lines of the list.
void appendListed(std::string& out, const ListedFile& file);

// Makes the site in dir (which exists and is empty): the configuration,
// the area with its files (sparse, of their sizes, with their times) and
// FILES.BBS, and the request that the mailer would hand the program. made
// gets every file of the area, FILES.BBS too, in the list's order.
bool makeFileListSite(const std::string& dir, long files, std::uint64_t seed, std::vector<ListedFile>& made,
                      std::string& error);

}  // namespace qmbench
