// The directory search on Windows: the OS's own search, with what DOS would
// not return (hidden, system and dot names, directories) kept out and the
// OS's match of 8.3 aliases checked against the name as stored; and the
// other readings of a directory.
#if defined(_WIN32)

#include "platform/platform.h"

#include "platform/shared.h"
#include "platform/windows/internal.h"
#include "platform/windows/syscalls.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace platform {
namespace {

std::int64_t entrySize(const WIN32_FIND_DATAA& e) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(e.nFileSizeHigh) << 32) | e.nFileSizeLow);
}

std::int64_t entryTime(const WIN32_FIND_DATAA& e) { return unixTimeOf(e.ftLastWriteTime); }

bool entryPlain(const WIN32_FIND_DATAA& e) { return (e.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0; }

}  // namespace

// Ordered searches collect the hits (names in one buffer, each with its
// size) and sort them; unordered ones keep the OS's search open and read
// it as they go, so that a scan for a maximum costs no memory.
struct DirSearch::State {
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool ordered = true;
  shared::NamePattern pattern;
  std::vector<char> names;
  struct Hit {
    std::uint32_t offset;
    std::int64_t size;
    std::int64_t modified;
    bool plain;
  };
  std::vector<Hit> hits;
  std::size_t next = 0;
  WIN32_FIND_DATAA pending{};  // the OS's entry that has not been looked at
  bool havePending = false;
  std::string current;
  std::int64_t size = 0;
  std::int64_t modified = -1;
  bool plain = false;

  bool matches(const char* name) const { return pattern.matches(name); }

  // Whether an entry of the OS's search is a hit. The OS also matches the
  // pattern against a name's 8.3 alias ("*.msg" would find "x.msgx"), so
  // the name as stored must match by the rules of every host too.
  bool wanted(const WIN32_FIND_DATAA& e) const {
    const DWORD never =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE;
    if (e.dwFileAttributes & never) return false;
    if (e.cFileName[0] == '.' || e.cFileName[0] == '\0') return false;
    return matches(e.cFileName);
  }

  void closeHandle() {
    if (handle != INVALID_HANDLE_VALUE) ::FindClose(handle);
    handle = INVALID_HANDLE_VALUE;
  }

  void finish() {
    closeHandle();
    std::vector<char>().swap(names);
    std::vector<Hit>().swap(hits);
    next = 0;
    havePending = false;
    current.clear();
    size = 0;
    modified = -1;
    plain = false;
  }

  bool advance() {
    if (ordered) {
      if (next < hits.size()) {
        const Hit& h = hits[next++];
        current = &names[h.offset];
        size = h.size;
        modified = h.modified;
        plain = h.plain;
        return true;
      }
    } else {
      while (handle != INVALID_HANDLE_VALUE) {
        if (!havePending && !sys::FindNextFileA(handle, &pending)) break;
        havePending = false;
        if (!wanted(pending)) continue;
        current = pending.cFileName;
        size = entrySize(pending);
        modified = entryTime(pending);
        plain = entryPlain(pending);
        return true;
      }
    }
    finish();
    return false;
  }
};

DirSearch::DirSearch() : state_(new State) {}

DirSearch::~DirSearch() {
  state_->finish();
  delete state_;
}

bool DirSearch::findFirst(const char* pattern, bool ordered) {
  State& s = *state_;
  s.finish();
  if (!pattern) return false;
  const std::string path(pattern);
  std::size_t nameStart = path.find_last_of("\\/");
  nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
  if (nameStart == 0 && path.size() >= 2 && path[1] == ':') nameStart = 2;  // "C:*.msg"
  s.pattern.assign(path.substr(nameStart));
  const std::string& last = s.pattern.text;
  s.ordered = ordered;
  if (last.empty()) return false;

  // The OS's search returns every entry that matches, hidden, system and
  // read-only ones and directories included: wanted() keeps out what DOS
  // would not return.
  s.handle = sys::FindFirstFileExA(path.c_str(), FindExInfoBasic, &s.pending, FindExSearchNameMatch, nullptr, 0);
  if (s.handle == INVALID_HANDLE_VALUE) return false;
  s.havePending = true;
  if (ordered) {
    do {
      if (!s.wanted(s.pending)) continue;
      const std::size_t len = std::strlen(s.pending.cFileName);
      if (s.names.size() + len + 1 > UINT32_MAX) break;
      s.hits.push_back({static_cast<std::uint32_t>(s.names.size()), entrySize(s.pending), entryTime(s.pending),
                        entryPlain(s.pending)});
      s.names.insert(s.names.end(), s.pending.cFileName, s.pending.cFileName + len + 1);
    } while (sys::FindNextFileA(s.handle, &s.pending));
    s.closeHandle();
    s.havePending = false;
    const char* base = s.names.data();
    shared::sortNatural(s.hits, base, [](const State::Hit& h) { return h.offset; });
  }
  return s.advance();
}

bool DirSearch::findNext() { return state_->advance(); }

const char* DirSearch::name() const { return state_->current.c_str(); }

std::int64_t DirSearch::size() const { return state_->size; }

std::int64_t DirSearch::modifiedTime() const { return state_->modified; }

bool DirSearch::plainFile() const { return state_->plain; }

// Only an open tells whether a file's access list lets this process read it.
bool DirSearch::modeGrantsRead() const { return false; }

std::vector<std::string> staleTemporaries(const std::string& dirPrefix, std::int64_t minAgeSeconds) {
  std::vector<std::string> stale;
  const std::string pattern = dirPrefix + ".*";
  WIN32_FIND_DATAA data;
  const HANDLE find = sys::FindFirstFileA(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return stale;
  FILETIME nowTime;
  ::GetSystemTimeAsFileTime(&nowTime);
  auto ticks = [](const FILETIME& t) {
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  // File times count 100-nanosecond ticks.
  const std::uint64_t now = ticks(nowTime);
  do {
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !isTempName(data.cFileName)) continue;
    const std::uint64_t changed = ticks(data.ftLastWriteTime);
    const std::int64_t age = now > changed ? static_cast<std::int64_t>((now - changed) / 10000000u) : 0;
    if (age >= minAgeSeconds) stale.push_back(data.cFileName);
  } while (sys::FindNextFileA(find, &data));
  ::FindClose(find);
  return stale;
}

void searchAndFindStale(const std::string& dirPrefix, const char* namePattern, std::int64_t minAgeSeconds,
                        const std::function<void(const char* name)>& onHit, std::vector<std::string>& stale) {
  // The OS's own search keeps its matching rules; the sweep is a second
  // look (a hidden name is no hit of the search).
  if (namePattern && *namePattern) {
    DirSearch search;
    for (bool found = search.findFirst((dirPrefix + namePattern).c_str(), false); found;
         found = search.findNext()) {
      onHit(search.name());
    }
  }
  std::vector<std::string> found = staleTemporaries(dirPrefix, minAgeSeconds);
  stale.insert(stale.end(), found.begin(), found.end());
}

bool canListDirectory(const char* path, int* error) {
  if (error) *error = 0;
  std::string pattern = withoutTrailingSeparators(path);
  int number = ENOENT;
  if (!pattern.empty()) {
    if (!isSeparator(pattern.back()) && pattern.back() != ':') pattern += '\\';
    pattern += '*';
    WIN32_FIND_DATAA entry;
    const HANDLE h =
        sys::FindFirstFileExA(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    if (h != INVALID_HANDLE_VALUE) {
      ::FindClose(h);
      return true;
    }
    const DWORD code = ::GetLastError();
    // Every directory lists "." and ".." but a drive's root, which may hold
    // no entry at all: that one was listed, and is empty.
    if ((code == ERROR_FILE_NOT_FOUND || code == ERROR_NO_MORE_FILES) && pathKind(path) == PathKind::Directory)
      return true;
    number = code == ERROR_FILE_NOT_FOUND ? ENOENT : pathErrorNumber(code);
  }
  if (error) *error = number;
  return false;
}

// Each search asks the OS, as before.
void keepListings() {}

std::vector<std::string> subdirectories(const std::string& dirPrefix) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  const HANDLE find = sys::FindFirstFileA((dirPrefix + "*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && data.cFileName[0] != '.')
      names.emplace_back(data.cFileName);
  } while (sys::FindNextFileA(find, &data));
  ::FindClose(find);
  return names;
}

std::vector<std::string> directoryNames(const std::string& dirPrefix) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  const HANDLE find = sys::FindFirstFileA((dirPrefix + "*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if (std::strcmp(data.cFileName, ".") != 0 && std::strcmp(data.cFileName, "..") != 0)
      names.emplace_back(data.cFileName);
  } while (sys::FindNextFileA(find, &data));
  ::FindClose(find);
  return names;
}

// The OS's search finds names in any case at once: nothing waits.
struct FileLookups::State {
  DirSearch search;
};

FileLookups::FileLookups() : state_(new State) {}

FileLookups::~FileLookups() { delete state_; }

void FileLookups::add(const char* pattern) {
  results_.emplace_back();
  DirSearch& search = state_->search;
  if (pattern && search.findFirst(pattern)) results_.back() = Result{true, search.name(), search.size()};
}

void FileLookups::finish() {}

}  // namespace platform

#endif  // defined(_WIN32)
