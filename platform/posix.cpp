// The platform layer on POSIX hosts (Linux first; the BSDs and macOS build
// it too). Generic POSIX code, plus a few extensions that are used where the
// host has them: d_type in directory entries, renameat2 and /proc/self/exe;
// and flock, which every host of this family has.
#if !defined(_WIN32)

#include "platform/platform.h"

#include "platform/shared.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <thread>
#include <vector>

namespace platform {

namespace {

using shared::naturalCompare;

int lastError = 0;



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
  return ::lstat(path.c_str(), &st) == 0;
}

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
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return;
    while (const dirent* e = ::readdir(d)) {
      const std::size_t len = std::strlen(e->d_name);
      if (names.size() + len + 1 > UINT32_MAX) break;
      entries.push_back(entry(foldedHash(e->d_name), static_cast<std::uint32_t>(names.size())));
      names.insert(names.end(), e->d_name, e->d_name + len + 1);
    }
    ::closedir(d);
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
      const bool exists = dirFd >= 0 ? ::fstatat(dirFd, spelling.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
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
    if (::stat(dir.empty() ? "." : dir.c_str(), &st) == 0 && st.st_size > 0) {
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

// The entries of the directory prefix dir that equal name without regard
// to case, in natural order; dirFd as for FoldedListings::spellings.
std::vector<std::string> spellingsNoCase(const std::string& dir, const std::string& name, int dirFd = -1,
                                         bool absentAsWritten = false) {
  return foldedListings.spellings(dir, name, dirFd, absentAsWritten);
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

std::string readLink(const char* path) {
  std::vector<char> buf(256);
  for (;;) {
    const ssize_t n = ::readlink(path, buf.data(), buf.size());
    if (n < 0) return std::string();
    if (static_cast<std::size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<std::size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

std::string currentDir() {
  std::vector<char> buf(256);
  for (;;) {
    if (::getcwd(buf.data(), buf.size())) return std::string(buf.data());
    if (errno != ERANGE) return std::string();
    buf.resize(buf.size() * 2);
  }
}

bool realPath(const std::string& path, std::string& out) {
  char* r = ::realpath(path.c_str(), nullptr);
  if (!r) return false;
  out = r;
  std::free(r);
  return true;
}

// Joins a canonical directory (no trailing '/' but the root) and a name.
std::string joinCanonical(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

void popComponent(std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    path.clear();
  } else {
    path.erase(slash == 0 ? 1 : slash);
  }
}

// Directory entry kinds worth a look: 'r' surely a regular file, '?' one
// that needs a stat (a symbolic link, or a file system without d_type).
// 0 for everything else.
char entryKind(const dirent* e) {
#if defined(DT_REG) && defined(DT_LNK) && defined(DT_UNKNOWN)
  switch (e->d_type) {
    case DT_REG:
      return 'r';
    case DT_LNK:
    case DT_UNKNOWN:
      return '?';
    default:
      return 0;
  }
#else
  (void)e;
  return '?';
#endif
}

}  // namespace

namespace {

// Reads the entries of dir that kindOf gives a kind (0: none) into names,
// each as its kind byte, the name and a NUL, with offsets sorted in
// natural order.
template <typename KindOf>
void listSorted(DIR* dir, std::vector<char>& names, std::vector<std::uint32_t>& offsets, KindOf kindOf) {
  while (const dirent* e = ::readdir(dir)) {
    const char kind = kindOf(e);
    if (kind == 0) continue;
    const std::size_t len = std::strlen(e->d_name);
    if (names.size() + len + 2 > UINT32_MAX) break;
    offsets.push_back(static_cast<std::uint32_t>(names.size()));
    names.push_back(kind);
    names.insert(names.end(), e->d_name, e->d_name + len + 1);
  }
  shared::sortNatural(offsets, names.data(), [](std::uint32_t o) { return o + 1; });
}

}  // namespace

// Ordered searches keep the matching names in one buffer, each stored as a
// kind byte, the name and a NUL, with 32-bit offsets sorted in natural
// order: a netmail directory of 100,000 files costs about 1.5 MB. Unordered
// searches keep nothing and read the directory as they go. Only the hit
// being returned is stat'ed, and a regular file only for its size.
struct DirSearch::State {
  DIR* dir = nullptr;
  bool ordered = true;
  shared::NamePattern pattern;
  std::vector<char> names;
  std::vector<std::uint32_t> offsets;
  std::size_t next = 0;
  std::string unorderedName;
  const char* current = "";
  bool literalHit = false;  // the one hit of a name without wildcards
  bool sizeKnown = false;
  std::int64_t size = 0;

  bool matches(const char* name) const { return pattern.matches(name); }

  // The kind of an entry that may be a hit, 0 when it cannot be one.
  char candidate(const dirent* e) const {
    if (e->d_name[0] == '.') return 0;
    const char kind = entryKind(e);
    if (kind == 0 || !matches(e->d_name)) return 0;
    return kind;
  }

  void finish() {
    if (dir) ::closedir(dir);
    dir = nullptr;
    std::vector<char>().swap(names);
    std::vector<std::uint32_t>().swap(offsets);
    next = 0;
    literalHit = false;
    current = "";
    sizeKnown = false;
    size = 0;
  }

  bool advance() {
    if (literalHit) {
      literalHit = false;
      finish();
      return false;
    }
    while (dir) {
      const char* name;
      char kind;
      if (ordered) {
        if (next >= offsets.size()) break;
        const char* entry = &names[offsets[next++]];
        kind = entry[0];
        name = entry + 1;
      } else {
        const dirent* e = ::readdir(dir);
        if (!e) break;
        kind = candidate(e);
        if (kind == 0) continue;
        unorderedName = e->d_name;
        name = unorderedName.c_str();
      }
      // A regular file is taken at its directory entry's word and stat'ed
      // only when its size is asked for: a scan of 100,000 messages that
      // only needs names would otherwise spend most of its time in stat.
      if (kind == 'r') {
        current = name;
        sizeKnown = false;
        return true;
      }
      // A link counts as what it points to; a dangling one is nothing.
      struct stat st;
      if (::fstatat(::dirfd(dir), name, &st, 0) == 0 && S_ISREG(st.st_mode)) {
        current = name;
        size = static_cast<std::int64_t>(st.st_size);
        sizeKnown = true;
        return true;
      }
    }
    finish();
    return false;
  }
};

namespace {

// The listings of keepListings: per directory every entry that a search
// could find, each stored as in State::names, in natural order.
struct KeptListing {
  std::vector<char> names;
  std::vector<std::uint32_t> offsets;
};

struct KeptListings {
  bool on = false;
  std::map<std::string, KeptListing> dirs;

  const KeptListing& of(const std::string& dirName, DIR* dir) {
    auto found = dirs.find(dirName);
    if (found != dirs.end()) return found->second;
    KeptListing& kept = dirs[dirName];
    listSorted(dir, kept.names, kept.offsets,
               [](const dirent* e) { return e->d_name[0] == '.' ? '\0' : entryKind(e); });
    return kept;
  }
};

KeptListings keptListings;

}  // namespace

void keepListings() { keptListings.on = true; }

DirSearch::DirSearch() : state_(new State) {}

DirSearch::~DirSearch() {
  state_->finish();
  delete state_;
}

bool DirSearch::findFirst(const char* pattern, unsigned attrMask, bool ordered) {
  // Hidden and system files have no POSIX counterpart but dot names, which
  // are never found; 0x20 and 0x21 therefore find the same files.
  (void)attrMask;
  State& s = *state_;
  s.finish();
  const std::string path = slashed(pattern);
  const std::size_t slash = path.rfind('/');
  const std::string dirPart = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  s.pattern.assign(path.substr(slash == std::string::npos ? 0 : slash + 1));
  const std::string& last = s.pattern.text;
  s.ordered = ordered;
  if (last.empty()) return false;

  // A name without wildcards that exists as written, as a regular file, is
  // that file alone, the one openFile opens: the hold list looks up every
  // attached file this way, and reading a directory of 10,000 files for
  // each would cost a thousand times more than this one stat (which also
  // stands for the look at its directory).
  const bool literal = !hasWildcard(last.c_str());
  const auto literalHit = [&s, &last](const struct stat& st) {
    s.literalHit = true;
    s.unorderedName = last;
    s.current = s.unorderedName.c_str();
    s.size = static_cast<std::int64_t>(st.st_size);
    s.sizeKnown = true;
    return true;
  };
  struct stat st;
  // True once the name as written is known to have no entry at all (not
  // even a dangling link): then neither it nor its probe is looked at again.
  bool absentAsWritten = false;
  if (literal && last[0] != '.') {
    if (::lstat(path.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0) st.st_mode = 0;
      if (S_ISREG(st.st_mode)) return literalHit(st);
    } else {
      absentAsWritten = errno == ENOENT;
    }
  }
  const std::string dir = resolveCase(dirPart);
  // A directory found in another case may hold the name as written.
  if (dir != dirPart) {
    absentAsWritten = false;
    if (literal && last[0] != '.' && ::stat((dir + last).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      return literalHit(st);
  }
  s.dir = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!s.dir) return false;
  if (literal && (absentAsWritten || ::fstatat(::dirfd(s.dir), last.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)) {
    // Missing as written: its spellings in other case, each stat'ed as a
    // hit is taken, without reading the directory again.
    s.ordered = true;
    if (last[0] != '.') {
      for (const std::string& name : spellingsNoCase(dir, last, ::dirfd(s.dir), true)) {
        s.offsets.push_back(static_cast<std::uint32_t>(s.names.size()));
        s.names.push_back('?');
        s.names.insert(s.names.end(), name.c_str(), name.c_str() + name.size() + 1);
      }
    }
  } else if (ordered && keptListings.on) {
    const KeptListing& kept = keptListings.of(dir, s.dir);
    for (const std::uint32_t offset : kept.offsets) {
      const char* entry = &kept.names[offset];
      if (!s.matches(entry + 1)) continue;
      const std::size_t len = std::strlen(entry + 1);
      s.offsets.push_back(static_cast<std::uint32_t>(s.names.size()));
      s.names.insert(s.names.end(), entry, entry + len + 2);
    }
  } else if (ordered) {
    listSorted(s.dir, s.names, s.offsets, [&s](const dirent* e) { return s.candidate(e); });
  }
  return s.advance();
}

bool DirSearch::findNext() { return state_->advance(); }

const char* DirSearch::name() const { return state_->current; }

std::int64_t DirSearch::size() const {
  State& s = *state_;
  if (!s.sizeKnown && s.dir && s.current[0]) {
    struct stat st;
    // A file removed since it was found has no size left.
    s.size = ::fstatat(::dirfd(s.dir), s.current, &st, 0) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
    s.sizeKnown = true;
  }
  return s.size;
}

// Results in the order of add(); the names missing as written wait, with
// what each directory's misses cost, until finish().
struct FileLookups::State {
  struct Result {
    bool found = false;
    std::string name;
    std::int64_t size = 0;
  };
  struct Waiting {
    std::size_t index;
    std::string pattern;
    std::string last;  // the name as written
  };
  // Reading a directory costs some 6 ns for each byte of its size (ext4,
  // tmpfs); a stat that finds nothing, 0.4 us for a name that the kernel
  // remembers and several times that for one that it has not seen.
  static constexpr std::uint64_t kReadNanosPerByte = 6;
  struct Dir {
    std::vector<Waiting> waiting;
    std::uint64_t missNanos = 0;  // the misses as written, all together
  };

  std::vector<Result> results;
  std::map<std::string, Dir> dirs;  // by the directory part as written
  DirSearch search;

  // As the search finds it.
  void searchNow(Result& r, const char* pattern) {
    if (!search.findFirst(pattern, kAttrReadOnly | kAttrArchive)) return;
    r.found = true;
    r.name = search.name();
    r.size = search.size();
  }
};

FileLookups::FileLookups() : state_(new State) {}

FileLookups::~FileLookups() { delete state_; }

void FileLookups::add(const char* pattern) {
  State& s = *state_;
  s.results.emplace_back();
  if (!pattern) return;
  const std::string path = slashed(pattern);
  const std::size_t slash = path.rfind('/');
  const std::string last = path.substr(slash == std::string::npos ? 0 : slash + 1);
  if (last.empty() || last[0] == '.' || hasWildcard(last.c_str())) {
    s.searchNow(s.results.back(), pattern);
    return;
  }
  struct stat st;
  const auto before = std::chrono::steady_clock::now();
  const int looked = ::lstat(path.c_str(), &st);
  const int number = errno;
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - before);
  if (looked == 0) {
    if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0) st.st_mode = 0;
    if (S_ISREG(st.st_mode)) {
      s.results.back() = State::Result{true, last, static_cast<std::int64_t>(st.st_size)};
    } else {
      s.searchNow(s.results.back(), pattern);
    }
    return;
  }
  if (number != ENOENT) {
    s.searchNow(s.results.back(), pattern);
    return;
  }
  State::Dir& d = s.dirs[slash == std::string::npos ? std::string() : path.substr(0, slash + 1)];
  d.missNanos += static_cast<std::uint64_t>(std::max<std::int64_t>(0, nanos.count()));
  d.waiting.push_back(State::Waiting{s.results.size() - 1, pattern, last});
}

void FileLookups::finish() {
  State& s = *state_;
  for (auto& [dirPart, d] : s.dirs) {
    const std::string dir = resolveCase(dirPart);
    // A directory found in another case may hold the names as written:
    // the search decides each.
    const int fd = dir == dirPart ? ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (fd < 0) {
      for (const State::Waiting& w : d.waiting) s.searchNow(s.results[w.index], w.pattern.c_str());
      continue;
    }
    // Each name once, however often it is attached.
    std::map<std::string, State::Result> names;
    for (const State::Waiting& w : d.waiting) names.emplace(w.last, State::Result());
    std::uint64_t probes = 0;
    bool tooMany = false;
    for (const auto& n : names) probes += FoldedListings::budgetedProbes(n.first, tooMany);
    const std::uint64_t nanosPerProbe = d.missNanos / d.waiting.size();
    foldedListings.plan(dir, probes, std::max<std::uint64_t>(1, nanosPerProbe / State::kReadNanosPerByte), tooMany);
    for (auto& [last, result] : names) {
      for (const std::string& name : spellingsNoCase(dir, last, fd, true)) {
        struct stat st;
        // A link counts as what it points to; the first regular file wins.
        if (::fstatat(fd, name.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode)) {
          result = State::Result{true, name, static_cast<std::int64_t>(st.st_size)};
          break;
        }
      }
    }
    ::close(fd);
    for (const State::Waiting& w : d.waiting) s.results[w.index] = names[w.last];
  }
  s.dirs.clear();
}

std::size_t FileLookups::count() const { return state_->results.size(); }

bool FileLookups::found(std::size_t i) const { return i < count() && state_->results[i].found; }

const char* FileLookups::name(std::size_t i) const { return found(i) ? state_->results[i].name.c_str() : ""; }

std::int64_t FileLookups::size(std::size_t i) const { return found(i) ? state_->results[i].size : 0; }

namespace {

// The directory that holds hostPath: "a/b" => "a", "b" => ".", "/b" => "/".
std::string holdingDirectory(const std::string& hostPath) {
  const std::size_t slash = hostPath.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : hostPath.substr(0, slash);
}

// True when this process runs as root and the directory that will hold
// hostPath belongs to another user: what it creates there goes to that
// user and the directory's group.
bool foreignDirectoryOwner(const std::string& hostPath, uid_t& uid, gid_t& gid) {
  if (::geteuid() != 0) return false;
  struct stat st;
  if (::stat(holdingDirectory(hostPath).c_str(), &st) != 0 || st.st_uid == 0) return false;
  uid = st.st_uid;
  gid = st.st_gid;
  return true;
}

// Gives the file at from the new name to, which must not exist; false with
// errno EEXIST when it does. On a file system without hard links a rename
// that never replaces gives the same guarantee (from is then gone).
bool linkOrRenameNew(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) == 0) return true;
  if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP) {
#if defined(RENAME_NOREPLACE)
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
#endif
  }
  return false;
}

// open(2) for a stream that may create its file. Run as root in a
// directory of another user, a file that does not exist yet is made under
// a temporary name, given to the directory's owner and group, and only then
// linked to its name, so that no run of that user ever finds a log, an
// answer, a message or a flow file of root's in its place; one that exists
// is opened as it is and keeps its owner.
int openForWriting(const std::string& host, int flags, mode_t createMode = 0666) {
  uid_t uid;
  gid_t gid;
  if (!(flags & O_CREAT) || !foreignDirectoryOwner(host, uid, gid)) return ::open(host.c_str(), flags, createMode);
  const std::string dir = holdingDirectory(host);
  const std::string prefix = host.find('/') == std::string::npos ? std::string() : (dir == "/" ? dir : dir + "/");
  // Another run may create the name between the tries; each try is final
  // but for that.
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (!(flags & O_EXCL)) {
      const int fd = ::open(host.c_str(), flags & ~O_CREAT);
      if (fd >= 0 || errno != ENOENT) return fd;
    }
    const std::string temp = tempName(prefix);
    const int fd = ::open(temp.c_str(), (flags & ~O_TRUNC) | O_CREAT | O_EXCL, createMode);
    if (fd < 0) return -1;
    bool placed = ::fchown(fd, uid, gid) == 0 && linkOrRenameNew(temp, host);
    const int number = errno;
    ::unlink(temp.c_str());
    if (placed) return fd;
    ::close(fd);
    errno = number;
    if (number != EEXIST || (flags & O_EXCL)) return -1;
  }
  errno = EEXIST;
  return -1;
}

// A directory just made at host: given to the owner of the directory that
// holds it when this process is root and that one belongs to another user.
bool giveToDirectoryOwner(const std::string& host) {
  uid_t uid;
  gid_t gid;
  if (!foreignDirectoryOwner(host, uid, gid)) return true;
  return ::lchown(host.c_str(), uid, gid) == 0;
}

// Whether the stream's file is a regular file; when not, it is closed and
// lastError says so.
bool keepRegular(std::FILE* stream) {
  struct stat st;
  const bool known = ::fstat(::fileno(stream), &st) == 0;
  if (known && S_ISREG(st.st_mode)) return true;
  std::fclose(stream);
  lastError = known && S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  return false;
}

std::FILE* openStream(const char* path, const char* mode, bool regularOnly) {
  if (!path || !mode) {
    lastError = EINVAL;
    return nullptr;
  }
  const bool plus = std::strchr(mode, '+') != nullptr;
  int flags;
  char streamMode[3] = {mode[0], plus ? '+' : '\0', '\0'};
  switch (mode[0]) {
    case 'r':
      flags = plus ? O_RDWR : O_RDONLY;
      break;
    case 'w':
      flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
      if (std::strchr(mode, 'x')) flags |= O_EXCL;
      break;
    case 'a':
      flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
      break;
    default:
      lastError = EINVAL;
      return nullptr;
  }
  // The program starts no other, but a descriptor should never leak into one.
  flags |= O_CLOEXEC;
  // Opening a FIFO for reading alone waits for a writer, and reading one
  // waits for data: a regular file opens at once either way, and its reads
  // and writes do not heed the flag, so it can stay set. Opened for update
  // a FIFO does not wait, so the readers of 100,000 messages keep the
  // plain open that costs nothing more.
  if (regularOnly && !plus) flags |= O_NONBLOCK | O_NOCTTY;

  const std::string written = slashed(path);
  if (mode[0] == 'r') {
    // Reading cannot create anything: try the path as written first, which
    // is all that the usual case costs. The readers of 100,000 messages
    // open each one "r+b": that takes one open and one fstat.
    const bool plain = !regularOnly || plus;
    const char* streamModeCloexec = plus ? "r+e" : "re";
    auto openOnce = [&](const std::string& name) -> std::FILE* {
      if (plain) return std::fopen(name.c_str(), streamModeCloexec);
      const int fd = ::open(name.c_str(), flags);
      if (fd < 0) return nullptr;
      std::FILE* stream = ::fdopen(fd, streamMode);
      if (!stream) {
        const int number = errno;
        ::close(fd);
        errno = number;
      }
      return stream;
    };
    std::FILE* stream = openOnce(written);
    if (!stream && errno == ENOENT) {
      const std::string host = resolveCase(written);
      if (host != written) stream = openOnce(host);
    }
    if (!stream) {
      lastError = errno;
      return nullptr;
    }
    if (regularOnly && !keepRegular(stream)) return nullptr;
    // A directory opens for reading on POSIX (for update it fails with
    // EISDIR already); as a file it is nothing.
    struct stat st;
    if (!regularOnly && !plus && ::fstat(::fileno(stream), &st) == 0 && S_ISDIR(st.st_mode)) {
      std::fclose(stream);
      lastError = EISDIR;
      return nullptr;
    }
    return stream;
  }
  // A name that exists in another case is that file, not a new one.
  const std::string host = resolveCase(written);
  const int fd = openForWriting(host, flags);
  if (fd < 0) {
    lastError = errno;
    return nullptr;
  }
  foldedListings.changed(host);
  std::FILE* stream = ::fdopen(fd, streamMode);
  if (!stream) {
    lastError = errno;
    ::close(fd);
    return nullptr;
  }
  if (regularOnly && !keepRegular(stream)) return nullptr;
  return stream;
}

}  // namespace

std::FILE* openFile(const char* path, const char* mode) { return openStream(path, mode, false); }

int lastOpenError() { return lastError; }

std::string hostPath(const char* path) { return resolveCase(slashed(path)); }

std::FILE* openRegularFile(const char* path, const char* mode) { return openStream(path, mode, true); }

// One write(2) on a descriptor opened with O_APPEND is one append: for a
// regular file the kernel takes the file's lock, moves to its end and
// copies every byte before it lets another writer in, and it writes less
// than it was given only when the disk or a limit is full (the rest then
// follows as a second append, rather than being lost).
bool appendLine(std::FILE* stream, const char* text, std::size_t size, int* error) {
  if (error) *error = 0;
  if (!stream) {
    if (error) *error = EBADF;
    return false;
  }
  errno = 0;
  bool ok = std::fflush(stream) == 0;
  if (!ok && error) *error = errno ? errno : EIO;
  const int fd = ::fileno(stream);
  if (fd < 0) {
    if (std::fwrite(text, 1, size, stream) == size && std::fflush(stream) == 0) return ok;
    if (error) *error = errno ? errno : EIO;
    return false;
  }
  while (size > 0) {
    const ssize_t n = ::write(fd, text, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (error) *error = errno;
      return false;
    }
    text += n;
    size -= static_cast<std::size_t>(n);
  }
  return ok;
}

UpdateFile::~UpdateFile() { close(); }

bool UpdateFile::open(const char* path, bool forUpdate) {
  close();
  if (!path) return false;
  // For update a FIFO would open at once anyway; reading one would wait.
  const int flags = (forUpdate ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  // A path without a backslash needs no copy of its own.
  const bool plain = std::strchr(path, '\\') == nullptr;
  int fd = -1;
  if (plain) {
    fd = ::open(path, flags);
    if (fd >= 0 || errno != ENOENT) {
      handle_ = fd;
      return fd >= 0;
    }
  }
  const std::string written = slashed(path);
  if (!plain) fd = ::open(written.c_str(), flags);
  if (fd < 0 && errno == ENOENT) {
    const std::string host = resolveCase(written);
    if (host != written) fd = ::open(host.c_str(), flags);
  }
  handle_ = fd;
  return fd >= 0;
}

bool UpdateFile::openHit(const DirSearch& search, const char* path, bool forUpdate) {
  const DirSearch::State& s = *search.state_;
  if (!s.dir || !s.current[0]) return open(path, forUpdate);
  close();
  const int flags = (forUpdate ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  const int fd = ::openat(::dirfd(s.dir), s.current, flags);
  // Gone since the search, or anything else: as open(path) would find it.
  if (fd < 0 && errno == ENOENT) return open(path, forUpdate);
  handle_ = fd;
  return fd >= 0;
}

bool UpdateFile::openLocked(const char* path, int waitMilliseconds) {
  close();
  if (!path) return false;
  // Created as openFile creates a file: root's run leaves it to the site.
  const int fd = openForWriting(hostPath(path), O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  handle_ = fd;
  if (!isRegular()) return false;
  // flock, not a record lock: it belongs to this open, as on Windows, so
  // it also keeps out another open in this process; the kernel gives it
  // back when the process ends. The BSDs, macOS and Linux have it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
  for (int pause = 1;; pause = std::min(pause * 2, 16)) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
  }
  close();
  return false;
}

bool UpdateFile::isRegular() {
  struct stat st;
  if (handle_ != kNone && ::fstat(static_cast<int>(handle_), &st) == 0 && S_ISREG(st.st_mode)) return true;
  close();
  return false;
}

std::size_t UpdateFile::readAt(std::int64_t offset, void* buffer, std::size_t size) {
  if (handle_ == kNone) return 0;
  ssize_t n;
  do {
    n = ::pread(static_cast<int>(handle_), buffer, size, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  return n < 0 ? 0 : static_cast<std::size_t>(n);
}

bool UpdateFile::writeAndSync(std::int64_t offset, const void* data, std::size_t size) {
  return write(offset, data, size) && sync();
}

bool UpdateFile::write(std::int64_t offset, const void* data, std::size_t size) {
  if (handle_ == kNone) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::pwrite(static_cast<int>(handle_), p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    offset += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void UpdateFile::startWriteBack() {
#if defined(SYNC_FILE_RANGE_WRITE)
  if (handle_ != kNone) ::sync_file_range(static_cast<int>(handle_), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

bool UpdateFile::sync() { return handle_ != kNone && ::fsync(static_cast<int>(handle_)) == 0; }

bool UpdateFile::stillNamed(const char* path) {
  struct stat opened;
  struct stat named;
  if (handle_ == kNone || !path || ::fstat(static_cast<int>(handle_), &opened) != 0 || opened.st_nlink == 0)
    return false;
  if (::stat(hostPath(path).c_str(), &named) != 0) return false;
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

bool UpdateFile::close() {
  if (handle_ == kNone) return true;
  const int fd = static_cast<int>(handle_);
  handle_ = kNone;
  return ::close(fd) == 0;
}

std::size_t readBlock(std::FILE* stream, void* buffer, std::size_t size) {
  const int fd = ::fileno(stream);
  if (fd < 0) return std::fread(buffer, 1, size, stream);
  ssize_t n;
  do {
    n = ::read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? 0 : static_cast<std::size_t>(n);
}

bool removeFile(const char* path) {
  if (!path) return false;
  const std::string host = hostPath(path);
  const int result = ::unlink(host.c_str());
  foldedListings.changed(host);
  if (result == 0) return true;
  // Already gone, or its directory is: either way there is no such file.
  return errno == ENOENT || errno == ENOTDIR;
}

std::string fullPath(const char* path) {
  if (!path) return std::string();
  const std::string written = slashed(path);
  const bool trailing = !written.empty() && written.back() == '/';
  std::string out = !written.empty() && written[0] == '/' ? std::string("/") : currentDir();
  // While real, out is canonical: it exists and holds no link, so '..' is
  // its lexical parent. Past the first component that exists in no case,
  // the rest is resolved lexically.
  bool real = !out.empty();
  std::size_t i = 0;
  while (i <= written.size()) {
    std::size_t j = written.find('/', i);
    if (j == std::string::npos) j = written.size();
    std::string comp = written.substr(i, j - i);
    i = j + 1;
    if (comp.empty() || comp == ".") continue;
    if (comp == "..") {
      popComponent(out);
      continue;
    }
    if (!real) {
      out = joinCanonical(out, comp);
      continue;
    }
    std::string candidate = joinCanonical(out, comp);
    struct stat st;
    bool exists = ::lstat(candidate.c_str(), &st) == 0;
    if (!exists && hasLetter(comp)) {
      // The same case rule as openFile, so that a name in another case
      // cannot lead around a lock.
      const std::string hit = lookupNoCase(out == "/" ? out : out + "/", comp);
      if (!hit.empty()) {
        candidate = joinCanonical(out, hit);
        exists = ::lstat(candidate.c_str(), &st) == 0;
      }
    }
    if (!exists) {
      real = false;
      out = candidate;
    } else if (S_ISLNK(st.st_mode)) {
      std::string resolved;
      if (realPath(candidate, resolved)) {
        out = resolved;
      } else {
        // A dangling link or a loop: nothing to follow.
        real = false;
        out = candidate;
      }
    } else {
      out = candidate;
    }
  }
  if (out.empty()) out = ".";
  if (trailing && out.back() != '/') out += '/';
  return out;
}

std::string programPath(const char* argv0) {
  if (argv0 && std::strchr(argv0, '/')) return argv0;
  std::string exe = readLink("/proc/self/exe");
  if (!exe.empty()) return exe;
  // Without /proc the shell found the program on PATH; look there as it did.
  if (argv0 && *argv0) {
    const char* env = std::getenv("PATH");
    const std::string list = env ? env : "";
    std::size_t i = 0;
    while (i <= list.size()) {
      std::size_t j = list.find(':', i);
      if (j == std::string::npos) j = list.size();
      std::string dir = list.substr(i, j - i);
      i = j + 1;
      const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + argv0;
      struct stat st;
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
  }
  return argv0 ? argv0 : "";
}

LocalTime localTime() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  if (!::localtime_r(&now, &tm)) {
    now = 0;
    ::gmtime_r(&now, &tm);
  }
  return shared::fromBrokenDown(tm);
}

std::int64_t calendarTime() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::string tempName(const std::string& dirPrefix) {
  static unsigned long counter = 0;
  struct timespec ts;
  if (::clock_gettime(CLOCK_REALTIME, &ts) != 0) ts.tv_nsec = 0;
  // Digits only: a name without letters has no other case, so creating it
  // needs no look through a large directory. E.g. ".4711-1-083920174".
  char buf[64];
  std::snprintf(buf, sizeof buf, ".%ld-%lu-%09ld", static_cast<long>(::getpid()), ++counter,
                static_cast<long>(ts.tv_nsec));
  return dirPrefix + buf;
}

bool syncFile(std::FILE* stream) {
  if (!stream) return false;
  bool ok = std::fflush(stream) == 0 && !std::ferror(stream);
  const int fd = ::fileno(stream);
  if (fd < 0) return ok;  // a stream in memory has no disk to reach
  // Pipes and other special files cannot be synchronised, and need not be.
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) ok = false;
  return ok;
}

LinkResult linkNew(const char* from, const char* to) {
  if (!from || !to) return LinkResult::Failed;
  const std::string source = hostPath(from);
  const std::string target = hostPath(to);
  foldedListings.forget(source);
  foldedListings.forget(target);
  if (linkOrRenameNew(source, target)) return LinkResult::Linked;
  return errno == EEXIST ? LinkResult::Exists : LinkResult::Failed;
}

namespace {

// The directory that a prefix names, as the OS takes it: "" => ".".
std::string directoryOfPrefix(const std::string& dirPrefix) {
  const std::string dir = hostPath(dirPrefix.c_str());
  return dir.empty() ? std::string(".") : dir;
}

}  // namespace

bool syncDirectory(const std::string& dirPrefix) {
  const int fd = ::open(directoryOfPrefix(dirPrefix).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // As for files: a file system that cannot sync a directory needs no sync.
  bool ok = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
  ok = ::close(fd) == 0 && ok;
  return ok;
}

namespace {

// True when the entry is a temporary of tempName's form unchanged for
// minAge seconds by now.
bool isStaleTemp(DIR* dir, const dirent* e, std::int64_t now, std::int64_t minAge) {
  if (!isTempName(e->d_name)) return false;
  struct stat st;
  if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
  // A change stamped after now (the file system's coarser clock, or
  // another host's) counts as just made.
  const std::int64_t age = now - static_cast<std::int64_t>(st.st_mtime);
  return (age > 0 ? age : 0) >= minAge;
}

}  // namespace

std::vector<std::string> staleTemporaries(const std::string& dirPrefix, std::int64_t minAgeSeconds) {
  std::vector<std::string> stale;
  searchAndFindStale(dirPrefix, "", minAgeSeconds, [](const char*) {}, stale);
  return stale;
}

void searchAndFindStale(const std::string& dirPrefix, const char* namePattern, std::int64_t minAgeSeconds,
                        const std::function<void(const char* name)>& onHit, std::vector<std::string>& stale) {
  DIR* dir = ::opendir(directoryOfPrefix(dirPrefix).c_str());
  if (!dir) return;
  shared::NamePattern pattern;
  pattern.assign(namePattern ? namePattern : "");
  const bool searching = !pattern.text.empty();
  const std::int64_t now = calendarTime();
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') {
      if (isStaleTemp(dir, e, now, minAgeSeconds)) stale.push_back(e->d_name);
      continue;
    }
    // The hits of DirSearch: regular files, a link counting as what it
    // points to.
    if (!searching || !pattern.matches(e->d_name)) continue;
    const char kind = entryKind(e);
    struct stat st;
    if (kind == 'r' || (kind == '?' && ::fstatat(::dirfd(dir), e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode))) {
      onHit(e->d_name);
    }
  }
  ::closedir(dir);
}

bool replaceFile(const char* from, const char* to) {
  if (!from || !to) return false;
  const std::string source = hostPath(from);
  const std::string target = hostPath(to);
  foldedListings.forget(source);
  foldedListings.forget(target);
  return ::rename(source.c_str(), target.c_str()) == 0;
}

std::int64_t modifiedTime(const char* path) {
  if (!path) return -1;
  struct stat st;
  if (::stat(hostPath(path).c_str(), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_mtime);
}


namespace {

// A path without the separators that end it, the root kept: "files/" =>
// "files", "/" stays.
std::string withoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

PathKind pathKind(const char* path, int* error) {
  if (error) *error = 0;
  const std::string name = withoutTrailingSeparators(slashed(path));
  if (name.empty()) return PathKind::Missing;
  const std::string host = resolveCase(name);
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) {
    const int number = errno;
    if (number == ENOENT || number == ENOTDIR) return PathKind::Missing;
    if (error) *error = number;
    return PathKind::Unreachable;
  }
  if (S_ISREG(st.st_mode)) return PathKind::File;
  if (S_ISDIR(st.st_mode)) return PathKind::Directory;
  return PathKind::Other;
}

bool canListDirectory(const char* path, int* error) {
  if (error) *error = 0;
  const std::string name = slashed(path);
  int number = ENOENT;
  if (!name.empty()) {
    // Opening it for a listing is what a listing needs, and reads nothing.
    if (DIR* d = ::opendir(resolveCase(name).c_str())) {
      ::closedir(d);
      return true;
    }
    number = errno;
  }
  if (error) *error = number;
  return false;
}

std::vector<std::string> subdirectories(const std::string& dirPrefix) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(directoryOfPrefix(dirPrefix).c_str());
  if (!dir) return names;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    struct stat st;
    if (::fstatat(::dirfd(dir), e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode)) names.emplace_back(e->d_name);
  }
  ::closedir(dir);
  return names;
}

bool makeDirectory(const char* path) {
  if (!path) return false;
  const std::string dir = hostPath(path);
  if (::mkdir(dir.c_str(), 0777) == 0) {
    foldedListings.changed(dir);
    return giveToDirectoryOwner(dir);
  }
  struct stat st;
  return errno == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

unsigned long processId() { return static_cast<unsigned long>(::getpid()); }

namespace {

// When the process pid started, in seconds since 1970, from Linux's /proc
// (its start in clock ticks after boot, field 22 of its stat line, and the
// boot time); -1 where that cannot be read.
std::int64_t processStart(unsigned long pid) {
  std::FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "re");
  if (!stat) return -1;
  char line[1024];
  const bool read = std::fgets(line, sizeof line, stat) != nullptr;
  std::fclose(stat);
  // The command name in parentheses may hold blanks: the fields after it count.
  const char* p = read ? std::strrchr(line, ')') : nullptr;
  if (!p) return -1;
  unsigned long long ticks = 0;
  int field = 2;
  for (; *p && field < 22; ++p) {
    if (*p == ' ') ++field;
  }
  if (field != 22 || std::sscanf(p, "%llu", &ticks) != 1) return -1;
  std::FILE* boot = std::fopen("/proc/stat", "re");
  if (!boot) return -1;
  long long bootTime = -1;
  while (std::fgets(line, sizeof line, boot)) {
    if (std::sscanf(line, "btime %lld", &bootTime) == 1) break;
  }
  std::fclose(boot);
  const long hz = ::sysconf(_SC_CLK_TCK);
  if (bootTime < 0 || hz <= 0) return -1;
  return static_cast<std::int64_t>(bootTime) + static_cast<std::int64_t>(ticks / static_cast<unsigned long long>(hz));
}

}  // namespace

bool processMayHold(unsigned long pid, std::int64_t since) {
  // 0 and what does not fit a pid_t would signal a group, or nothing.
  if (pid == 0 || pid > 0x7FFFFFFFul) return false;
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
  const std::int64_t started = processStart(pid);
  // The start is known to the second; a second more keeps clear of rounding.
  return started < 0 || started <= since + 1;
}

// ---- Making a site --------------------------------------------------------

namespace {

bool reportFailure(int* error) {
  if (error) *error = errno;
  return false;
}

}  // namespace

bool createDirectory(const char* path, unsigned mode, int* error) {
  if (error) *error = 0;
  const std::string host = resolveCase(slashed(path));
  if (::mkdir(host.c_str(), 0700) != 0) return reportFailure(error);
  foldedListings.changed(host);
  if (::chmod(host.c_str(), static_cast<mode_t>(mode)) != 0 || !giveToDirectoryOwner(host)) {
    const bool reported = reportFailure(error);
    ::rmdir(host.c_str());
    return reported;
  }
  return true;
}

bool removeDirectory(const char* path) {
  const std::string host = hostPath(path);
  if (::rmdir(host.c_str()) != 0) return errno == ENOENT;
  foldedListings.changed(host);
  return true;
}

bool placeProgram(const char* target, const char* at, int* error) {
  if (error) *error = 0;
  const std::string host = resolveCase(slashed(at));
  if (::symlink(target, host.c_str()) != 0) return reportFailure(error);
  foldedListings.changed(host);
  return true;
}

std::FILE* createFile(const char* path, bool text, unsigned mode, int* error) {
  if (error) *error = 0;
  // A name that exists in another case is that file: O_EXCL refuses it.
  const std::string host = resolveCase(slashed(path));
  const int fd = openForWriting(host, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    reportFailure(error);
    return nullptr;
  }
  foldedListings.changed(host);
  std::FILE* stream = ::fchmod(fd, static_cast<mode_t>(mode)) == 0 ? ::fdopen(fd, text ? "w" : "wb") : nullptr;
  if (!stream) {
    reportFailure(error);
    ::close(fd);
    ::unlink(host.c_str());
  }
  return stream;
}

bool giveToUser(const char* path, const UserIds& ids, int* error) {
  if (error) *error = 0;
  return ::lchown(hostPath(path).c_str(), static_cast<uid_t>(ids.uid), static_cast<gid_t>(ids.gid)) == 0
             ? true
             : reportFailure(error);
}

bool currentUser(UserIds& ids) {
  ids.uid = ::geteuid();
  ids.gid = ::getegid();
  return true;
}

bool ownership(const char* path, Ownership& found) {
  struct stat st;
  if (::stat(hostPath(path).c_str(), &st) != 0) return false;
  found.owner.uid = st.st_uid;
  found.owner.gid = st.st_gid;
  found.mode = static_cast<unsigned>(st.st_mode) & 07777u;
  return true;
}

bool mayOpen(const char* path, bool forWriting, int* error) {
  if (error) *error = 0;
  // The real ids decide, as they are the effective ones in a child of
  // runAsUser; an open for writing would need no more than this either.
  return ::access(hostPath(path).c_str(), forWriting ? W_OK : R_OK) == 0 ? true : reportFailure(error);
}

// ---- Telling the sysop ------------------------------------------------------

namespace {

constexpr char kSystemLogSocket[] = "/dev/log";
// LOG_MAIL | LOG_ERR, as <syslog.h> numbers them: facility 2, severity 3.
constexpr int kMailError = 2 * 8 + 3;

#if defined(MSG_NOSIGNAL)
constexpr int kNoSignal = MSG_NOSIGNAL;
#else
constexpr int kNoSignal = 0;
#endif

// A socket that never waits, not inherited by another program.
int quickSocket(int type) {
  const int fd = ::socket(AF_UNIX, type, 0);
  if (fd < 0) return -1;
  if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 || ::fcntl(fd, F_SETFL, O_NONBLOCK) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool systemLog(const char* ident, const char* message, const char* socketPath) {
  const char* path = socketPath ? socketPath : kSystemLogSocket;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path, std::strlen(path) + 1);
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const LocalTime t = localTime();
  const int month = t.month >= 1 && t.month <= 12 ? t.month - 1 : 0;
  // "<19>Mar  7 09:05:41 quaymark-srif[4711]: text", as syslog(3) sends it.
  char head[96];
  std::snprintf(head, sizeof head, "<%d>%s %2d %02d:%02d:%02d ", kMailError, kMonths[month], t.day, t.hour,
                t.minute, t.second);
  std::string line = head;
  line += ident ? ident : "";
  line += "[" + std::to_string(static_cast<long>(::getpid())) + "]: ";
  line += message ? message : "";
  // The log daemon may listen on a stream socket instead, where a NUL ends
  // each line.
  for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
    const int fd = quickSocket(type);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      const int number = errno;
      ::close(fd);
      if (number == EPROTOTYPE && type == SOCK_DGRAM) continue;
      return false;
    }
    const std::size_t size = line.size() + (type == SOCK_STREAM ? 1 : 0);
    const ssize_t sent = ::send(fd, line.c_str(), size, MSG_DONTWAIT | kNoSignal);
    ::close(fd);
    return sent == static_cast<ssize_t>(size);
  }
  return false;
}

std::vector<std::string> directoryNames(const std::string& dirPrefix) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(directoryOfPrefix(dirPrefix).c_str());
  if (!dir) return names;
  while (const dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  ::closedir(dir);
  return names;
}

DirectoryLock::~DirectoryLock() {
  if (handle_ != -1) ::close(static_cast<int>(handle_));
}

bool DirectoryLock::tryLock(const std::string& dirPrefix) {
  if (handle_ != -1) return true;
  const int fd = ::open(directoryOfPrefix(dirPrefix).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  handle_ = fd;
  return true;
}

}  // namespace platform

#endif  // !defined(_WIN32)
