// Names without regard to case on POSIX: '\' read as '/', and a path
// that does not exist as written looked up component by component in any
// case (a to z), with the listings that make that cheap in a large
// directory. Generic POSIX code.
#if !defined(_WIN32)

#include "platform/platform.h"

#include "platform/posix/syscalls.h"

#include "platform/posix/internal.h"
#include "platform/shared.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace {

using shared::naturalCompare;

// FNV-1a of a name folded to lower case (a to z).
std::uint32_t foldedHash(const char* name) {
  std::uint32_t h = 2166136261u;
  for (; *name; ++name) h = (h ^ static_cast<unsigned char>(asciiLower(*name))) * 16777619u;
  return h;
}

// The names of a directory, read once and kept in the order of their
// folded hash, for looking names up in any case. An entry packs the hash
// (high half) and the name's offset (low half), so a lookup is a binary
// search over integers, and building the listing hashes each name once
// rather than sorting the names themselves. What it finds is a candidate;
// callers still stat it.
struct FoldedListing {
  std::vector<char> names;
  std::vector<std::uint64_t> entries;

  static std::uint64_t entry(std::uint32_t hash, std::uint32_t offset) {
    return std::uint64_t{hash} << 32 | offset;
  }
  const char* nameOf(std::uint64_t e) const { return names.data() + (e & 0xFFFFFFFFu); }

  void load(const std::string& dir) {
    names.clear();
    entries.clear();
    DIR* d = sys::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return;
    while (const dirent* e = sys::readdir(d)) {
      const std::size_t len = std::strlen(e->d_name);
      if (names.size() + len + 1 > UINT32_MAX) break;
      entries.push_back(entry(foldedHash(e->d_name), static_cast<std::uint32_t>(names.size())));
      names.insert(names.end(), e->d_name, e->d_name + len + 1);
    }
    sys::closedir(d);
    std::sort(entries.begin(), entries.end());
  }

  // The entries whose hash is that of name.
  std::pair<std::vector<std::uint64_t>::iterator, std::vector<std::uint64_t>::iterator> sameHash(
      const std::string& name) {
    const std::uint64_t h = foldedHash(name.c_str());
    return {std::lower_bound(entries.begin(), entries.end(), entry(h, 0)),
            std::upper_bound(entries.begin(), entries.end(), entry(h, 0xFFFFFFFFu))};
  }

  // Adds name, or takes it out, as it now exists or not.
  void update(const std::string& name, bool exists) {
    auto range = sameHash(name);
    auto at = std::find_if(range.first, range.second, [&](std::uint64_t e) { return name == nameOf(e); });
    const bool listed = at != range.second;
    if (exists && !listed && names.size() + name.size() + 1 <= UINT32_MAX) {
      const std::uint64_t e = entry(foldedHash(name.c_str()), static_cast<std::uint32_t>(names.size()));
      names.insert(names.end(), name.c_str(), name.c_str() + name.size() + 1);
      entries.insert(std::upper_bound(entries.begin(), entries.end(), e), e);
    } else if (!exists && listed) {
      entries.erase(at);
    }
  }

  // The names equal to name without regard to case, in natural order.
  void find(const std::string& name, std::vector<std::string>& out) {
    const std::size_t first = out.size();
    auto range = sameHash(name);
    for (auto it = range.first; it != range.second; ++it) {
      if (equalsNoCase(nameOf(*it), name.c_str())) out.emplace_back(nameOf(*it));
    }
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
              [](const std::string& a, const std::string& b) { return naturalCompare(a.c_str(), b.c_str()) < 0; });
  }
};

// How names are looked up in any case, directory by directory, for the
// whole run. A name of n letters has 2^n spellings: probing them costs a
// stat each, reading the directory once costs about a sixth of that per
// entry. So each directory may spend probes worth about one read of it
// (judged by its size), and is read once when a lookup would go beyond
// that; from
// then on its listing serves every lookup. Either way a directory costs at
// most about twice its size per run, whatever the order in which the hold
// list's files name directories, and a missing name of eight letters in an
// area of 10,000 files costs 256 probes rather than a read of the area.
// Listings are kept up to kKeptBytes of names in all, the one used last
// longest.
class FoldedListings {
 public:
  // This program created or removed the name at hostPath: a listing of
  // its directory is brought up to date, so that it is never read twice.
  void changed(const std::string& hostPath) {
    auto it = dirs_.find(dirOf(hostPath));
    if (it == dirs_.end() || !it->second.loaded) return;
    const std::string name = hostPath.substr(dirOf(hostPath).size());
    if (!name.empty()) it->second.listing.update(name, nameExists(hostPath));
  }

  // The directory of hostPath is about to change: its listing, if any, is
  // read again when next needed.
  void forget(std::string hostPath) {
    while (hostPath.size() > 1 && hostPath.back() == '/') hostPath.pop_back();
    auto it = dirs_.find(dirOf(hostPath));
    if (it != dirs_.end()) drop(it->second);
  }

  // The probes of other spellings that spellings() counts against a
  // directory's budget for name: none for a name of few letters, which is
  // always probed; tooMany is set for one of more letters than are ever
  // probed.
  static std::uint64_t budgetedProbes(const std::string& name, bool& tooMany) {
    std::size_t letters = 0;
    for (char c : name) letters += isAsciiLetter(c) ? 1 : 0;
    if (letters > kMostProbedLetters) tooMany = true;
    return letters > kAlwaysProbedLetters ? std::uint64_t{1} << std::min(letters, kMostProbedLetters) : 0;
  }

  // A batch of lookups in dir is about to take probes budgeted probes,
  // each expected to cost about as much as reading bytesPerProbe bytes of
  // the directory: when all of them cost more than reading it once (or a
  // name has too many letters), it is read now; otherwise the probes are
  // allowed beyond the directory's usual budget, so that they are not cut
  // short by a read that costs more than the rest of them.
  void plan(const std::string& dir, std::uint64_t probes, std::uint64_t bytesPerProbe, bool tooMany) {
    Dir& d = entry(dir);
    if (d.loaded || probes == 0) return;
    if (tooMany || probes * bytesPerProbe > d.bytes) {
      load(d, dir);
      d.lastUse = ++clock_;
    } else {
      d.probeBudget = std::max(d.probeBudget, d.probesSpent + probes);
    }
  }

  // The entries of the directory prefix dir ("" for the current directory,
  // or ending in '/') that equal name without regard to case, in natural
  // order. dirFd, when not -1, is that directory open: probes then look up
  // the name alone rather than the whole path. absentAsWritten: the caller
  // has just found no entry of name as written, so that one is not probed.
  std::vector<std::string> spellings(const std::string& dir, const std::string& name, int dirFd = -1,
                                     bool absentAsWritten = false) {
    std::vector<std::size_t> letters;
    for (std::size_t i = 0; i < name.size(); ++i) {
      if (isAsciiLetter(name[i])) letters.push_back(i);
    }
    std::vector<std::string> found;
    Dir* d = nullptr;
    if (letters.size() > kAlwaysProbedLetters) {
      d = &entry(dir);
      const std::uint64_t probes = std::uint64_t{1} << std::min(letters.size(), kMostProbedLetters);
      if (d->loaded || letters.size() > kMostProbedLetters || d->probesSpent + probes > d->probeBudget) {
        if (!d->loaded) load(*d, dir);
        d->lastUse = ++clock_;
        d->listing.find(name, found);
        return found;
      }
      d->probesSpent += probes;
    }
    // The spellings are tried in natural order, which for names that differ
    // only in case is byte order: with the first letter as the highest bit,
    // 0 for upper case, the masks count upwards through "4711.MSG",
    // "4711.MSg", ... "4711.msg".
    const std::uint64_t count = std::uint64_t{1} << letters.size();
    std::string spelling = name;
    for (std::uint64_t mask = 0; mask < count; ++mask) {
      for (std::size_t k = 0; k < letters.size(); ++k) {
        const bool lower = (mask >> (letters.size() - 1 - k)) & 1u;
        const char c = name[letters[k]];
        spelling[letters[k]] = lower ? asciiLower(c) : asciiUpper(c);
      }
      if (absentAsWritten && spelling == name) continue;
      struct stat st;
      const bool exists = dirFd >= 0 ? sys::fstatat(dirFd, spelling.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
                                     : nameExists(dir + spelling);
      if (exists) found.push_back(spelling);
    }
    return found;
  }

 private:
  // "netmail/1.msg" => "netmail/", "1.msg" => "".
  static std::string dirOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  }

  static constexpr std::uint64_t kBytesPerProbe = 160;
  // A name with few letters has few spellings: probing them is cheaper
  // than anything else (a new "4711.msg" beside 100,000 messages needs 8).
  static constexpr std::size_t kAlwaysProbedLetters = 6;
  static constexpr std::size_t kMostProbedLetters = 20;
  static constexpr std::size_t kKeptBytes = std::size_t{8} << 20;

  struct Dir {
    bool loaded = false;
    std::uint64_t bytes = 0;  // the directory's size when first looked at
    std::uint64_t probeBudget = 0;
    std::uint64_t probesSpent = 0;
    std::uint64_t lastUse = 0;
    FoldedListing listing;
  };

  Dir& entry(const std::string& dir) {
    auto it = dirs_.find(dir);
    if (it != dirs_.end()) return it->second;
    Dir& d = dirs_[dir];
    struct stat st;
    // A directory's size grows with its entries: on ext4 some 28 bytes each
    // for names of twelve characters, on tmpfs 20. A probe that finds
    // nothing costs about as much as reading six entries.
    if (sys::stat(dir.empty() ? "." : dir.c_str(), &st) == 0 && st.st_size > 0) {
      d.bytes = static_cast<std::uint64_t>(st.st_size);
      d.probeBudget = d.bytes / kBytesPerProbe;
    }
    return d;
  }

  void load(Dir& d, const std::string& dir) {
    d.listing.load(dir);
    d.loaded = true;
    keptBytes_ += d.listing.names.size() + 8 * d.listing.entries.size();
    while (keptBytes_ > kKeptBytes) {
      Dir* oldest = nullptr;
      for (auto& kv : dirs_) {
        if (kv.second.loaded && &kv.second != &d && (!oldest || kv.second.lastUse < oldest->lastUse))
          oldest = &kv.second;
      }
      if (!oldest) break;
      drop(*oldest);
    }
  }

  void drop(Dir& d) {
    if (!d.loaded) return;
    keptBytes_ -= d.listing.names.size() + 8 * d.listing.entries.size();
    std::vector<char>().swap(d.listing.names);
    std::vector<std::uint64_t>().swap(d.listing.entries);
    d.loaded = false;
  }

  std::map<std::string, Dir> dirs_;
  std::size_t keptBytes_ = 0;
  std::uint64_t clock_ = 0;
};

FoldedListings foldedListings;

// Reading a directory costs some 6 ns for each byte of its size (ext4,
// tmpfs); a stat that finds nothing, 0.4 us for a name that the kernel
// remembers and several times that for one that it has not seen.
constexpr std::uint64_t kReadNanosPerByte = 6;

}  // namespace

namespace posix {

bool hasLetter(const std::string& s) {
  for (char c : s) {
    if (isAsciiLetter(c)) return true;
  }
  return false;
}

// Every '\' read as '/': "netmail\1.msg" => "netmail/1.msg".
std::string slashed(const char* path) {
  std::string s(path ? path : "");
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

bool nameExists(const std::string& path) {
  struct stat st;
  return sys::lstat(path.c_str(), &st) == 0;
}

void noteChanged(const std::string& hostPath) { foldedListings.changed(hostPath); }

void forgetListing(const std::string& hostPath) { foldedListings.forget(hostPath); }

// The entries of the directory prefix dir that equal name without regard
// to case, in natural order; dirFd as for FoldedListings::spellings.
std::vector<std::string> spellingsNoCase(const std::string& dir, const std::string& name, int dirFd,
                                         bool absentAsWritten) {
  return foldedListings.spellings(dir, name, dirFd, absentAsWritten);
}

void planSpellings(const std::string& dir, const std::vector<std::string>& names, std::uint64_t nanosPerProbe) {
  std::uint64_t probes = 0;
  bool tooMany = false;
  for (const std::string& name : names) probes += FoldedListings::budgetedProbes(name, tooMany);
  foldedListings.plan(dir, probes, std::max<std::uint64_t>(1, nanosPerProbe / kReadNanosPerByte), tooMany);
}

// The first of spellingsNoCase, or empty.
std::string lookupNoCase(const std::string& dir, const std::string& name) {
  std::vector<std::string> found = spellingsNoCase(dir, name);
  return found.empty() ? std::string() : found.front();
}

// Rule of names without regard to case: a path that does not exist as
// written has each missing component looked up in its directory. From the
// first component that exists in no case on, the rest stays as written.
std::string resolveCase(const std::string& path) {
  if (path.empty() || nameExists(path)) return path;
  std::string out;
  std::size_t i = 0;
  if (path[0] == '/') {
    out = "/";
    while (i < path.size() && path[i] == '/') ++i;
  }
  bool resolving = true;
  while (i < path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string comp = path.substr(i, j - i);
    if (!comp.empty()) {
      if (resolving && comp != "." && comp != ".." && !nameExists(out + comp)) {
        // A name without letters has no other case: skip the directory read.
        std::string hit = hasLetter(comp) ? lookupNoCase(out, comp) : std::string();
        if (hit.empty()) {
          resolving = false;
        } else {
          comp = hit;
        }
      }
      out += comp;
      if (j < path.size()) out += '/';
    }
    i = j + 1;
  }
  return out;
}

// The directory that a prefix names, as the OS takes it: "" => ".".
std::string directoryOfPrefix(const std::string& dirPrefix) {
  const std::string dir = hostPath(dirPrefix.c_str());
  return dir.empty() ? std::string(".") : dir;
}

}  // namespace posix

std::string hostPath(const char* path) { return resolveCase(slashed(path)); }

}  // namespace platform

#endif  // !defined(_WIN32)
