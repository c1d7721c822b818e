// The directory search on POSIX (find-first / find-next over a directory's
// regular files, in natural order or as the directory gives them) and the
// other readings of a directory. Generic POSIX code, plus d_type in
// directory entries where the host has it.
#if !defined(_WIN32)

#include "platform/platform.h"

#include "platform/posix/syscalls.h"

#include "platform/posix/internal.h"
#include "platform/shared.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace platform {
namespace {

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

// Reads the entries of dir that kindOf gives a kind (0: none) into names,
// each as its kind byte, the name and a NUL, with offsets sorted in
// natural order.
template <typename KindOf>
void listSorted(DIR* dir, std::vector<char>& names, std::vector<std::uint32_t>& offsets, KindOf kindOf) {
  while (const dirent* e = sys::readdir(dir)) {
    const char kind = kindOf(e);
    if (kind == 0) continue;
    const std::size_t len = std::strlen(e->d_name);
    if (names.size() + len + 2 > UINT32_MAX) break;
    offsets.push_back(static_cast<std::uint32_t>(names.size()));
    const std::size_t at = names.size();
    names.resize(at + len + 2);
    names[at] = kind;
    std::memcpy(&names[at + 1], e->d_name, len + 1);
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
  bool sizeKnown = false;   // size and modified are known
  std::int64_t size = 0;
  std::int64_t modified = -1;
  bool plainFile = false;  // the hit's entry is a regular file itself, no link
  mode_t mode = 0;         // its permission bits, owner and group, known with its size
  uid_t owner = 0;
  gid_t group = 0;
  // This process's effective ids and groups, learned once a search.
  bool idsKnown = false;
  uid_t euid = 0;
  gid_t egid = 0;
  std::vector<gid_t> groups;

  bool matches(const char* name) const { return pattern.matches(name); }

  void take(const struct stat& st) {
    size = static_cast<std::int64_t>(st.st_size);
    modified = static_cast<std::int64_t>(st.st_mtime);
    mode = st.st_mode;
    owner = st.st_uid;
    group = st.st_gid;
    sizeKnown = true;
  }

  // Stats the current hit for its size and time, once.
  void know() {
    if (sizeKnown || !dir || !current[0]) return;
    struct stat st;
    // A file removed since it was found has no size left.
    if (sys::fstatat(::dirfd(dir), current, &st, 0) == 0) {
      take(st);
    } else {
      size = 0;
      modified = -1;
      mode = 0;
      sizeKnown = true;
    }
  }

  // Whether the hit's permission bits let this process read it, as the
  // system judges them without access lists: the owner's bits for its
  // owner, the group's for a member of its group, the others' for the rest.
  bool modeGrantsRead() {
    know();
    if (!current[0] || mode == 0) return false;
    if (!idsKnown) {
      idsKnown = true;
      euid = ::geteuid();
      egid = ::getegid();
      const int count = ::getgroups(0, nullptr);
      if (count > 0) {
        groups.resize(static_cast<std::size_t>(count));
        groups.resize(static_cast<std::size_t>(std::max(0, ::getgroups(count, groups.data()))));
      }
    }
    if (owner == euid) return (mode & S_IRUSR) != 0;
    if (group == egid || std::find(groups.begin(), groups.end(), group) != groups.end())
      return (mode & S_IRGRP) != 0;
    return (mode & S_IROTH) != 0;
  }

  // The kind of an entry that may be a hit, 0 when it cannot be one.
  char candidate(const dirent* e) const {
    if (e->d_name[0] == '.') return 0;
    const char kind = entryKind(e);
    if (kind == 0 || !matches(e->d_name)) return 0;
    return kind;
  }

  void finish() {
    if (dir) sys::closedir(dir);
    dir = nullptr;
    std::vector<char>().swap(names);
    std::vector<std::uint32_t>().swap(offsets);
    next = 0;
    literalHit = false;
    current = "";
    sizeKnown = false;
    size = 0;
    modified = -1;
    plainFile = false;
    mode = 0;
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
        const dirent* e = sys::readdir(dir);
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
        plainFile = true;
        return true;
      }
      // A link counts as what it points to; a dangling one is nothing.
      struct stat st;
      if (sys::fstatat(::dirfd(dir), name, &st, 0) == 0 && S_ISREG(st.st_mode)) {
        current = name;
        take(st);
        plainFile = false;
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

bool DirSearch::findFirst(const char* pattern, bool ordered) {
  // Hidden and system files have no POSIX counterpart but dot names, which
  // are never found.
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
  bool linked = false;
  const auto literalHit = [&s, &last, &linked](const struct stat& st) {
    s.literalHit = true;
    s.unorderedName = last;
    s.current = s.unorderedName.c_str();
    s.take(st);
    s.plainFile = !linked;
    return true;
  };
  struct stat st;
  // True once the name as written is known to have no entry at all (not
  // even a dangling link): then neither it nor its probe is looked at again.
  bool absentAsWritten = false;
  if (literal && last[0] != '.') {
    if (sys::lstat(path.c_str(), &st) == 0) {
      linked = S_ISLNK(st.st_mode);
      if (linked && sys::stat(path.c_str(), &st) != 0) st.st_mode = 0;
      if (S_ISREG(st.st_mode)) return literalHit(st);
    } else {
      absentAsWritten = errno == ENOENT;
    }
  }
  const std::string dir = resolveCase(dirPart);
  // A directory found in another case may hold the name as written.
  if (dir != dirPart) {
    absentAsWritten = false;
    linked = true;  // not looked at apart from what it points to
    if (literal && last[0] != '.' && sys::stat((dir + last).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      return literalHit(st);
  }
  s.dir = sys::opendir(dir.empty() ? "." : dir.c_str());
  if (!s.dir) return false;
  if (literal && (absentAsWritten || sys::fstatat(::dirfd(s.dir), last.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)) {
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
  state_->know();
  return state_->size;
}

std::int64_t DirSearch::modifiedTime() const {
  state_->know();
  return state_->modified;
}

bool DirSearch::plainFile() const { return state_->plainFile; }

bool DirSearch::modeGrantsRead() const { return state_->modeGrantsRead(); }

// Results in the order of add(); the names missing as written wait, with
// what each directory's misses cost, until finish().
struct FileLookups::State {
  using Result = FileLookups::Result;
  struct Waiting {
    std::size_t index;
    std::string pattern;
    std::string last;  // the name as written
  };
  struct Dir {
    std::vector<Waiting> waiting;
    std::uint64_t missNanos = 0;  // the misses as written, all together
  };

  std::map<std::string, Dir> dirs;  // by the directory part as written
  DirSearch search;

  // As the search finds it.
  void searchNow(Result& r, const char* pattern) {
    if (!search.findFirst(pattern)) return;
    r.found = true;
    r.name = search.name();
    r.size = search.size();
  }
};

FileLookups::FileLookups() : state_(new State) {}

FileLookups::~FileLookups() { delete state_; }

void FileLookups::add(const char* pattern) {
  State& s = *state_;
  results_.emplace_back();
  if (!pattern) return;
  const std::string path = slashed(pattern);
  const std::size_t slash = path.rfind('/');
  const std::string last = path.substr(slash == std::string::npos ? 0 : slash + 1);
  if (last.empty() || last[0] == '.' || hasWildcard(last.c_str())) {
    s.searchNow(results_.back(), pattern);
    return;
  }
  struct stat st;
  const auto before = std::chrono::steady_clock::now();
  const int looked = sys::lstat(path.c_str(), &st);
  const int number = errno;
  const auto nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - before);
  if (looked == 0) {
    if (S_ISLNK(st.st_mode) && sys::stat(path.c_str(), &st) != 0) st.st_mode = 0;
    if (S_ISREG(st.st_mode)) {
      results_.back() = Result{true, last, static_cast<std::int64_t>(st.st_size)};
    } else {
      s.searchNow(results_.back(), pattern);
    }
    return;
  }
  if (number != ENOENT) {
    s.searchNow(results_.back(), pattern);
    return;
  }
  State::Dir& d = s.dirs[slash == std::string::npos ? std::string() : path.substr(0, slash + 1)];
  d.missNanos += static_cast<std::uint64_t>(std::max<std::int64_t>(0, nanos.count()));
  d.waiting.push_back(State::Waiting{results_.size() - 1, pattern, last});
}

void FileLookups::finish() {
  State& s = *state_;
  for (auto& [dirPart, d] : s.dirs) {
    const std::string dir = resolveCase(dirPart);
    // A directory found in another case may hold the names as written:
    // the search decides each.
    const int fd =
        dir == dirPart ? sys::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0) : -1;
    if (fd < 0) {
      for (const State::Waiting& w : d.waiting) s.searchNow(results_[w.index], w.pattern.c_str());
      continue;
    }
    // Each name once, however often it is attached.
    std::map<std::string, Result> names;
    for (const State::Waiting& w : d.waiting) names.emplace(w.last, Result());
    std::vector<std::string> distinct;
    for (const auto& n : names) distinct.push_back(n.first);
    planSpellings(dir, distinct, d.missNanos / d.waiting.size());
    for (auto& [last, result] : names) {
      for (const std::string& name : spellingsNoCase(dir, last, fd, true)) {
        struct stat st;
        // A link counts as what it points to; the first regular file wins.
        if (sys::fstatat(fd, name.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode)) {
          result = Result{true, name, static_cast<std::int64_t>(st.st_size)};
          break;
        }
      }
    }
    sys::close(fd);
    for (const State::Waiting& w : d.waiting) results_[w.index] = names[w.last];
  }
  s.dirs.clear();
}

bool UpdateFile::openHit(const DirSearch& search, const std::string& dirPrefix, bool forUpdate) {
  const DirSearch::State& s = *search.state_;
  close();
  if (!s.current[0]) return false;
  if (s.dir) {
    const int flags = (forUpdate ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const int fd = sys::openat(::dirfd(s.dir), s.current, flags, 0);
    handle_ = fd;
    // Gone since the search, or anything else: as open(path) finds it.
    if (fd >= 0 || errno != ENOENT) return fd >= 0;
  }
  return open((dirPrefix + s.current).c_str(), forUpdate);
}

namespace {

// True when the entry is a temporary of tempName's form unchanged for
// minAge seconds by now.
bool isStaleTemp(DIR* dir, const dirent* e, std::int64_t now, std::int64_t minAge) {
  if (!isTempName(e->d_name)) return false;
  struct stat st;
  if (sys::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
  // A change stamped after now (the file system's coarser clock, or
  // another host's) counts as just made.
  const std::int64_t age = now - static_cast<std::int64_t>(st.st_mtime);
  return (age > 0 ? age : 0) >= minAge;
}

}  // namespace

std::vector<std::string> staleTemporaries(const std::string& dirPrefix, std::int64_t minAgeSeconds) {
  std::vector<std::string> stale;
  searchAndFindStale(
      dirPrefix, "", minAgeSeconds, [](const char*) {}, stale);
  return stale;
}

void searchAndFindStale(const std::string& dirPrefix, const char* namePattern, std::int64_t minAgeSeconds,
                        const std::function<void(const char* name)>& onHit, std::vector<std::string>& stale) {
  DIR* dir = sys::opendir(directoryOfPrefix(dirPrefix).c_str());
  if (!dir) return;
  shared::NamePattern pattern;
  pattern.assign(namePattern ? namePattern : "");
  const bool searching = !pattern.text.empty();
  const std::int64_t now = calendarTime();
  while (const dirent* e = sys::readdir(dir)) {
    if (e->d_name[0] == '.') {
      if (isStaleTemp(dir, e, now, minAgeSeconds)) stale.push_back(e->d_name);
      continue;
    }
    // The hits of DirSearch: regular files, a link counting as what it
    // points to.
    if (!searching || !pattern.matches(e->d_name)) continue;
    const char kind = entryKind(e);
    struct stat st;
    if (kind == 'r' ||
        (kind == '?' && sys::fstatat(::dirfd(dir), e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode))) {
      onHit(e->d_name);
    }
  }
  sys::closedir(dir);
}

bool canListDirectory(const char* path, int* error) {
  if (error) *error = 0;
  const std::string name = slashed(path);
  int number = ENOENT;
  if (!name.empty()) {
    // Opening it for a listing is what a listing needs, and reads nothing.
    if (DIR* d = sys::opendir(resolveCase(name).c_str())) {
      sys::closedir(d);
      return true;
    }
    number = errno;
  }
  if (error) *error = number;
  return false;
}

std::vector<std::string> subdirectories(const std::string& dirPrefix) {
  std::vector<std::string> names;
  DIR* dir = sys::opendir(directoryOfPrefix(dirPrefix).c_str());
  if (!dir) return names;
  while (const dirent* e = sys::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    struct stat st;
    if (sys::fstatat(::dirfd(dir), e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode)) names.emplace_back(e->d_name);
  }
  sys::closedir(dir);
  return names;
}

std::vector<std::string> directoryNames(const std::string& dirPrefix) {
  std::vector<std::string> names;
  DIR* dir = sys::opendir(directoryOfPrefix(dirPrefix).c_str());
  if (!dir) return names;
  while (const dirent* e = sys::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  sys::closedir(dir);
  return names;
}

}  // namespace platform

#endif  // !defined(_WIN32)
