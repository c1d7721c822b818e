// The file list's text rules: the descriptions that an area's FILES.BBS
// and descript.ion give its files, the lines of the list that a caller is
// sent, and the names near a request name that found nothing. Pure text,
// free of files, so that every reader is tested and fuzzed on bytes; the
// walk of the areas is manager/filelist.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// The most bytes of one FILES.BBS or descript.ion that are read; entries
// beyond that keep no description. A line cut by the limit is dropped.
constexpr std::size_t kDescriptionReadLimit = 1024 * 1024;
// The most lines of one file's description (a FILE_ID.DIZ has ten); the
// rest are dropped.
constexpr std::size_t kDescriptionLineLimit = 10;
// The most bytes of one description line; a longer one is cut.
constexpr std::size_t kDescriptionWidth = 250;

// The names of the description files, found in any letter case.
inline constexpr char kFilesBbsName[] = "FILES.BBS";
inline constexpr char kDescriptIonName[] = "descript.ion";

// One area's descriptions, by file name without regard to case (a to z).
struct Descriptions {
  // The folded name => the description's lines, as the list shows them.
  std::unordered_map<std::string, std::vector<std::string>> byName;
};

// Reads a FILES.BBS: a line "NAME description" gives NAME (its first word,
// or a name in double quotes: "\"two words.zip\" text") the rest of the
// line, its blanks in front removed; each following line that begins with
// a blank or TAB continues that description: its blanks in front, and then
// one '|' or '+' with the blanks behind it, are removed. An empty line or
// any other line ends a description. A ^Z ends the text (the DOS end of
// file); lines end in LF or CR LF. Of a name given twice the first counts,
// also against entries read before. whole is false when text is only the
// first bytes of the file, cut by kDescriptionReadLimit: the line after
// the last line end is then not read.
//   "ALPHA.ZIP  The first\r\n            | and second line\r\n"
//   => alpha.zip: {"The first", "and second line"}
void readFilesBbs(const std::string& text, bool whole, Descriptions& into);

// Reads a descript.ion: a line "name description", the name its first
// word or in double quotes. The description ends at a byte 0x04 (what
// follows belongs to other programs); when 0x04 is followed by 0xC2 it
// has several lines, parted by the two characters "\n". Lines that begin
// with a blank name nothing. Of a name given twice, the first counts.
//   "readme.txt Read me first\\nthen the rest\x04\xC2\r\n"
//   => readme.txt: {"Read me first", "then the rest"}
void readDescriptIon(const std::string& text, bool whole, Descriptions& into);

// The description of name; null when it has none.
const std::vector<std::string>* findDescription(const Descriptions& descriptions, const std::string& name);

// ---- The list's lines ------------------------------------------------------

// The width of the name column: an 8.3 name. A longer name stands on a
// line of its own, and its size, date and description follow under the
// columns on the next.
constexpr std::size_t kListNameWidth = 12;

// A file's lines in the list: name, size, the date of its last change (UTC)
// and the description's lines, each further one under the first:
//   "ALPHA.ZIP          3003 2001-01-01  The first\n"
//   "                                    and second line\n"
// Control characters of the description are shown as '?'; the name is
// written as it is (a list offers only names without them).
void appendListEntry(std::string& list, const std::string& name, std::int64_t size, std::int64_t modified,
                     const std::vector<std::string>* description);

// A Unix time's date in UTC: 978307200 => "2001-01-01"; "----------" for a
// time that cannot be told (negative, or past the year 9999).
std::string shownDate(std::int64_t time);

// ---- Names near a request --------------------------------------------------

// How near a file's name lies to a request name that found nothing. The
// stem of a name is the name up to its last '.' (the whole name without
// one); its extension is the rest. Version digits are the digits 0 to 9 of
// a stem: two stems that are equal once their digits are taken out differ
// only in version digits ("bink101", "bink0102" and "bink"; "tool-1.2" and
// "tool-1.10"), "bink" and "bonk" do not. Letters compare without regard to
// case (a to z).
enum class Nearness {
  None,
  Extension,  // the same stem, another extension or case: "NODELIST.130" for "nodelist.zip"
  Version,    // the stems differ only in version digits: "bink102.zip" and "bink.zip" for "bink101.zip"
};
// How near name lies to request. A request with a wildcard ('*', '?') has
// no near names. Version digits count only for a
// request whose stem holds something besides digits: "123" is near "123.zip"
// but not "456.zip".
Nearness nearness(const std::string& request, const std::string& name);
