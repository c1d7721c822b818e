// What the benchmark's least-work baselines share: the frame of a run as
// the program gives it (configuration read, log header and admission line,
// answer file, each written with one append at the end), directory
// listings through getdents64 in one buffer, the message names in the
// program's search order, and starting the write-back of a file.
// POSIX (Linux where it has a cheaper call), linked statically.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qmbench {
namespace least {

// Names kept one behind the other in one buffer, each with its NUL.
class Names {
 public:
  void add(const char* name, std::size_t length, unsigned long long key);
  std::size_t count() const { return offsets_.size(); }
  const char* at(std::size_t i) const { return text_.data() + offsets_[i]; }
  // Orders the names as the program's directory search does: runs of
  // digits compare by their value (1.msg, 2.msg, 10.msg), "01" before "1",
  // otherwise byte by byte.
  void sortAsSearch();

 private:
  std::string text_;
  std::vector<std::size_t> offsets_;
  std::vector<unsigned long long> keys_;  // the value of a leading run of digits
};

// Every name of the open directory but "." and "..".
void listDirectory(int dirFd, Names& names);
// The names of the open directory that match, in the program's search order.
void listMatching(int dirFd, const std::function<bool(const char*)>& match, Names& names);
// The *.msg names (any case) of the open directory that are regular files
// (a link counts as what it points to) and do not begin with '.', in the
// program's search order.
void listMessages(int dirFd, Names& names);

// Looks names that were not there as written up in any case in the open
// directory, in the least work: every other spelling of each probed with a
// stat, or the directory read once, whichever costs less for all of them
// together (a probe counted as probeBytes of the directory's size). found
// gets, for each name, its spelling in the directory, or an empty text.
// (The benchmark's sites hold each name in one spelling at most.)
void findInAnyCase(int dirFd, const std::vector<std::string>& names, std::uint64_t probeBytes,
                   std::vector<std::string>& found);

// The highest number of the open directory's *.msg names (any case), 0
// when there is none: one pass over its entries, nothing sorted.
long highestMessageNumber(int dirFd);

// Starts writing the file's dirty pages to disk without waiting for them,
// so that the syncs that follow overlap (Linux: sync_file_range; elsewhere
// nothing, and each sync does the whole work).
void startWriteBack(int fd);

// The frame of one run. start() reads the configuration (NetMail and Log),
// opens the log and the answer file for appending and puts the log header
// and the admission line into log; finish() appends answer, then log.
struct Run {
  std::string netmail;  // as configured, without a trailing separator
  std::string answer;
  std::string log;
  int answerFd = -1;
  int logFd = -1;
  bool start(const char* configPath, const char* answerPath);
  bool finish();
};

}  // namespace least
}  // namespace qmbench
