// The file list made for a caller, and the names near a request that found
// nothing: both are the files that the request's caller could get by name,
// as its tier sees the areas (areaServes, searchArea and canHandOn of
// manager/send.h decide, as they decide for the send command), so that the
// list shows, and the help names, nothing that a request would not bring.
// The text rules are freq/filelist.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "manager/request.h"
#include "manager/site.h"

// The most bytes of a file list, whatever the caller's Size allows: some
// 200,000 files with a line of description each. A longer list ends with a
// line that says so.
constexpr std::int64_t kFileListLimit = 16 * 1024 * 1024;

// What a list is made for.
struct FileListAsk {
  // For whom, as its header names it: "2:5020/9, a public caller",
  // "public callers".
  std::string forWhom;
  // One more line of the header, or empty: "Only the files newer than ...".
  std::string note;
  // When it is made, seconds since 1970, for the header.
  std::int64_t made = 0;
  // The most bytes that the list may take (what the caller's Size leaves);
  // never more than kFileListLimit.
  std::int64_t byteLimit = kFileListLimit;
};

struct FileList {
  std::string text;         // "\n" line ends, as the answer's
  std::int64_t size = 0;    // the bytes of text in a text file of the host (CR LF on Windows)
  std::uint64_t files = 0;  // the files listed
  std::int64_t bytes = 0;   // their sizes, added up
  std::size_t areas = 0;    // the areas with a file listed
  bool ended = false;       // the list ended at its byte limit before its last files
};

// Makes the list of the files that the request's caller could get by name:
// area by area in the configuration's order (an area listed once, however
// many lines name its directory; an area without such a file not at all),
// within an area in the directory search's order, one entry each with its
// size, its date and its description from the area's FILES.BBS or
// descript.ion (FILES.BBS first, each found in any case); a file that the
// request's admits test refuses (an update request's time) is not listed.
// Under the header each area's files follow its path and end with their
// number and bytes; the total ends the list. False when not even the
// header and the total fit ask.byteLimit: nothing is made then. The list
// never takes more than ask.byteLimit bytes, written as a text file.
bool makeFileList(const Site& site, Request& request, const FileListAsk& ask, FileList& list);

// Up to most names of files that the request's caller could get by name
// and that lie near name (Nearness, freq/filelist.h): those of name's stem
// first, then those that differ from it in version digits, each kind with
// the last found first (the directory search's natural order puts the
// highest version last), each name once.
std::vector<std::string> nearNames(const Site& site, Request& request, const std::string& name, std::size_t most);
