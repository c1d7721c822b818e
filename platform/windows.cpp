// The platform layer on Windows (built with MinGW-w64). Texts are bytes in
// the ANSI code page, so only the ...A functions of the OS are used. The
// file system already matches names without regard to case and reads '/'
// as a separator, so paths go to the OS as they are given.
#if defined(_WIN32)

#include "platform/platform.h"

#include "platform/shared.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace platform {

namespace {


int lastError = 0;



bool isSeparator(char c) { return c == '\\' || c == '/'; }



std::int64_t entrySize(const WIN32_FIND_DATAA& e) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(e.nFileSizeHigh) << 32) | e.nFileSizeLow);
}

// The path of the program's current directory, or empty.
std::string currentDir() {
  std::vector<char> buf(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetCurrentDirectoryA(static_cast<DWORD>(buf.size()), buf.data());
    if (n == 0) return std::string();
    if (n < buf.size()) return std::string(buf.data(), n);
    buf.resize(n + 1);
  }
}

// The OS's full form of a path: absolute, '.' and '..' resolved, '/' turned
// into '\'. Empty on failure.
std::string osFullPath(const std::string& path) {
  std::vector<char> buf(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetFullPathNameA(path.c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
    if (n == 0) return std::string();
    if (n < buf.size()) return std::string(buf.data(), n);
    buf.resize(n + 1);
  }
}

// The long form of a path that exists (every 8.3 alias replaced by the
// name as stored), or empty.
std::string osLongPath(const std::string& path) {
  std::vector<char> buf(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetLongPathNameA(path.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::string();
    if (n < buf.size()) return std::string(buf.data(), n);
    buf.resize(n + 1);
  }
}

// The first character after the root of a full path: "C:\" or "\\srv\share\".
std::size_t rootLength(const std::string& full) {
  if (full.size() >= 2 && full[1] == ':') return full.size() >= 3 && isSeparator(full[2]) ? 3 : 2;
  if (full.size() >= 2 && isSeparator(full[0]) && isSeparator(full[1])) {
    std::size_t i = 2;
    for (int part = 0; part < 2 && i < full.size(); ++part) {
      while (i < full.size() && !isSeparator(full[i])) ++i;
      if (i < full.size()) ++i;
    }
    return i;
  }
  return isSeparator(full.empty() ? '\0' : full[0]) ? 1 : 0;
}

// A full path with every existing component in its long form: the longest
// prefix that exists is expanded, the rest stays as it is. Without this a
// name's 8.3 alias ("PRIVAT~1") would be a second spelling of a locked
// directory that compares unequal to it.
std::string longForm(const std::string& full) {
  const std::size_t root = rootLength(full);
  std::size_t end = full.size();
  while (end > root) {
    // Expand full[0, end) when it exists; otherwise drop its last component.
    std::string head = full.substr(0, end);
    while (head.size() > root && isSeparator(head.back())) head.pop_back();
    if (head.size() <= root) break;
    const std::string expanded = osLongPath(head);
    if (!expanded.empty()) return expanded + full.substr(head.size());
    const std::size_t sep = head.find_last_of("\\/");
    if (sep == std::string::npos || sep < root) break;
    end = sep + 1;
  }
  return full;
}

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
  };
  std::vector<Hit> hits;
  std::size_t next = 0;
  WIN32_FIND_DATAA pending{};  // the OS's entry that has not been looked at
  bool havePending = false;
  std::string current;
  std::int64_t size = 0;

  bool matches(const char* name) const { return pattern.matches(name); }

  // Whether an entry of the OS's search is a hit. The OS also matches the
  // pattern against a name's 8.3 alias ("*.msg" would find "x.msgx"), so
  // the name as stored must match by the rules of every host too.
  bool wanted(const WIN32_FIND_DATAA& e) const {
    const DWORD never = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                        FILE_ATTRIBUTE_DEVICE;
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
  }

  bool advance() {
    if (ordered) {
      if (next < hits.size()) {
        const Hit& h = hits[next++];
        current = &names[h.offset];
        size = h.size;
        return true;
      }
    } else {
      while (handle != INVALID_HANDLE_VALUE) {
        if (!havePending && !::FindNextFileA(handle, &pending)) break;
        havePending = false;
        if (!wanted(pending)) continue;
        current = pending.cFileName;
        size = entrySize(pending);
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

bool DirSearch::findFirst(const char* pattern, unsigned attrMask, bool ordered) {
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
  (void)attrMask;  // 0x20 and 0x21 find the same files, as on DOS
  if (last.empty()) return false;

  // The OS's search returns every entry that matches, hidden, system and
  // read-only ones and directories included: wanted() keeps out what DOS
  // would not return.
  s.handle = ::FindFirstFileExA(path.c_str(), FindExInfoBasic, &s.pending, FindExSearchNameMatch, nullptr, 0);
  if (s.handle == INVALID_HANDLE_VALUE) return false;
  s.havePending = true;
  if (ordered) {
    do {
      if (!s.wanted(s.pending)) continue;
      const std::size_t len = std::strlen(s.pending.cFileName);
      if (s.names.size() + len + 1 > UINT32_MAX) break;
      s.hits.push_back({static_cast<std::uint32_t>(s.names.size()), entrySize(s.pending)});
      s.names.insert(s.names.end(), s.pending.cFileName, s.pending.cFileName + len + 1);
    } while (::FindNextFileA(s.handle, &s.pending));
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

namespace {

std::FILE* openStream(const char* path, const char* mode, bool regularOnly) {
  if (!path || !mode) {
    lastError = EINVAL;
    return nullptr;
  }
  const bool plus = std::strchr(mode, '+') != nullptr;
  const bool binary = std::strchr(mode, 'b') != nullptr;
  int flags;
  switch (mode[0]) {
    case 'r':
      flags = plus ? _O_RDWR : _O_RDONLY;
      break;
    case 'w':
      flags = (plus ? _O_RDWR : _O_WRONLY) | _O_CREAT | _O_TRUNC;
      if (std::strchr(mode, 'x')) flags |= _O_EXCL;
      break;
    case 'a':
      flags = (plus ? _O_RDWR : _O_WRONLY) | _O_CREAT | _O_APPEND;
      break;
    default:
      lastError = EINVAL;
      return nullptr;
  }
  // Text mode writes CR LF, as DOS does; the program starts no other, but
  // a handle should never leak into one.
  flags |= (binary ? _O_BINARY : _O_TEXT) | _O_NOINHERIT;
  char streamMode[4] = {mode[0], '\0', '\0', '\0'};
  std::size_t m = 1;
  if (plus) streamMode[m++] = '+';
  streamMode[m] = binary ? 'b' : 't';

  // A directory never opens as a file here (EACCES), so no check is needed:
  // the readers of a large netmail directory pay one open per message.
  const int fd = ::_open(path, flags, _S_IREAD | _S_IWRITE);
  if (fd < 0) {
    lastError = errno;
    return nullptr;
  }
  // A name can also lead to a device or a pipe; only a file on a disk is
  // a regular file.
  if (regularOnly && ::GetFileType(reinterpret_cast<HANDLE>(::_get_osfhandle(fd))) != FILE_TYPE_DISK) {
    ::_close(fd);
    lastError = EINVAL;
    return nullptr;
  }
  std::FILE* stream = ::_fdopen(fd, streamMode);
  if (!stream) {
    lastError = errno;
    ::_close(fd);
  }
  return stream;
}

}  // namespace

std::FILE* openFile(const char* path, const char* mode) { return openStream(path, mode, false); }

int lastOpenError() { return lastError; }

std::string hostPath(const char* path) { return path ? std::string(path) : std::string(); }

std::FILE* openRegularFile(const char* path, const char* mode) { return openStream(path, mode, true); }

// The C runtime's append moves to the end and then writes, in pieces of its
// text-mode buffer: two runs could interleave. A WriteFile at the offset
// 0xFFFFFFFF:FFFFFFFF is the OS's own append, one for the whole line.
bool appendLine(std::FILE* stream, const char* text, std::size_t size, int* error) {
  if (error) *error = 0;
  if (!stream) {
    if (error) *error = EBADF;
    return false;
  }
  bool ok = std::fflush(stream) == 0;
  if (!ok && error) *error = EIO;
  const int fd = ::_fileno(stream);
  const HANDLE h = fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) {
    if (std::fwrite(text, 1, size, stream) == size && std::fflush(stream) == 0) return ok;
    if (error) *error = EIO;
    return false;
  }
  // The stream's mode, asked by setting it and putting it back.
  const int mode = ::_setmode(fd, _O_BINARY);
  if (mode != -1) ::_setmode(fd, mode);
  std::string bytes;
  if (mode != -1 && (mode & _O_TEXT)) {
    bytes.reserve(size + size / 8);
    for (std::size_t i = 0; i < size; ++i) {
      if (text[i] == '\n') bytes += '\r';
      bytes += text[i];
    }
  } else {
    bytes.assign(text, size);
  }
  const bool disk = ::GetFileType(h) == FILE_TYPE_DISK;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 0x40000000));
    DWORD wrote = 0;
    OVERLAPPED atEnd{};
    atEnd.Offset = 0xFFFFFFFF;
    atEnd.OffsetHigh = 0xFFFFFFFF;
    if (!::WriteFile(h, bytes.data() + done, want, &wrote, disk ? &atEnd : nullptr) || wrote == 0) {
      const DWORD code = ::GetLastError();
      if (error) *error = code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL ? ENOSPC : EIO;
      return false;
    }
    done += wrote;
  }
  return ok;
}

namespace {

// The volume and file index of an open file.
bool fileIdentity(HANDLE h, BY_HANDLE_FILE_INFORMATION& info) {
  return h != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(h, &info);
}

}  // namespace

UpdateFile::~UpdateFile() { close(); }

// Shared as the C runtime shares what it opens, so that the mailer can go
// on reading and writing the message meanwhile.
// The OS's search finds names in any case at once: nothing waits.
struct FileLookups::State {
  struct Result {
    bool found = false;
    std::string name;
    std::int64_t size = 0;
  };
  std::vector<Result> results;
  DirSearch search;
};

FileLookups::FileLookups() : state_(new State) {}

FileLookups::~FileLookups() { delete state_; }

void FileLookups::add(const char* pattern) {
  State& s = *state_;
  s.results.emplace_back();
  if (pattern && s.search.findFirst(pattern, kAttrReadOnly | kAttrArchive)) {
    s.results.back() = State::Result{true, s.search.name(), s.search.size()};
  }
}

void FileLookups::finish() {}

std::size_t FileLookups::count() const { return state_->results.size(); }

bool FileLookups::found(std::size_t i) const { return i < count() && state_->results[i].found; }

const char* FileLookups::name(std::size_t i) const { return found(i) ? state_->results[i].name.c_str() : ""; }

std::int64_t FileLookups::size(std::size_t i) const { return found(i) ? state_->results[i].size : 0; }

bool UpdateFile::openHit(const DirSearch&, const char* path, bool forUpdate) { return open(path, forUpdate); }

bool UpdateFile::open(const char* path, bool forUpdate) {
  close();
  if (!path) return false;
  // Read alone, the file may be replaced or removed meanwhile.
  const HANDLE h = ::CreateFileA(path, forUpdate ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                                 forUpdate ? FILE_SHARE_READ | FILE_SHARE_WRITE
                                           : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return true;
}

bool UpdateFile::openLocked(const char* path, int waitMilliseconds) {
  close();
  if (!path) return false;
  const HANDLE h = ::CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<std::intptr_t>(h);
  if (!isRegular()) return false;
  // The whole range, so that every holder locks the same bytes; only the
  // holder reads or writes them.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
  for (DWORD pause = 1;; pause = std::min<DWORD>(pause * 2, 16)) {
    OVERLAPPED whole{};
    if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) return true;
    if (::GetLastError() != ERROR_LOCK_VIOLATION) break;
    if (std::chrono::steady_clock::now() >= deadline) break;
    ::Sleep(pause);
  }
  close();
  return false;
}

bool UpdateFile::isRegular() {
  const HANDLE h = reinterpret_cast<HANDLE>(handle_);
  BY_HANDLE_FILE_INFORMATION info;
  if (handle_ != kNone && ::GetFileType(h) == FILE_TYPE_DISK && fileIdentity(h, info) &&
      !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return true;
  close();
  return false;
}

namespace {

OVERLAPPED at(std::int64_t offset) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
  o.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  return o;
}

}  // namespace

std::size_t UpdateFile::readAt(std::int64_t offset, void* buffer, std::size_t size) {
  if (handle_ == kNone) return 0;
  DWORD got = 0;
  OVERLAPPED o = at(offset);
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 0x40000000));
  if (!::ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, want, &got, &o)) return 0;
  return got;
}

bool UpdateFile::writeAndSync(std::int64_t offset, const void* data, std::size_t size) {
  return write(offset, data, size) && sync();
}

// Windows has no call that starts a file's write-back without waiting.
void UpdateFile::startWriteBack() {}

bool UpdateFile::sync() { return handle_ != kNone && ::FlushFileBuffers(reinterpret_cast<HANDLE>(handle_)) != 0; }

bool UpdateFile::write(std::int64_t offset, const void* data, std::size_t size) {
  if (handle_ == kNone) return false;
  const HANDLE h = reinterpret_cast<HANDLE>(handle_);
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    DWORD wrote = 0;
    OVERLAPPED o = at(offset);
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 0x40000000));
    if (!::WriteFile(h, p, want, &wrote, &o) || wrote == 0) return false;
    p += wrote;
    offset += wrote;
    size -= wrote;
  }
  return true;
}

bool UpdateFile::stillNamed(const char* path) {
  if (handle_ == kNone || !path) return false;
  BY_HANDLE_FILE_INFORMATION opened;
  if (!fileIdentity(reinterpret_cast<HANDLE>(handle_), opened) || opened.nNumberOfLinks == 0) return false;
  const HANDLE h = ::CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
  BY_HANDLE_FILE_INFORMATION named;
  const bool known = fileIdentity(h, named);
  if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  return known && opened.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
         opened.nFileIndexHigh == named.nFileIndexHigh && opened.nFileIndexLow == named.nFileIndexLow;
}

bool UpdateFile::close() {
  if (handle_ == kNone) return true;
  const HANDLE h = reinterpret_cast<HANDLE>(handle_);
  handle_ = kNone;
  return ::CloseHandle(h) != 0;
}

std::size_t readBlock(std::FILE* stream, void* buffer, std::size_t size) {
  return std::fread(buffer, 1, size, stream);
}

bool removeFile(const char* path) {
  if (!path) return false;
  if (::DeleteFileA(path)) return true;
  // Already gone, or its directory is: either way there is no such file.
  const DWORD error = ::GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

std::string fullPath(const char* path) {
  if (!path) return std::string();
  const std::string written(path);
  if (written.empty()) return currentDir();
  std::string full = osFullPath(written);
  if (full.empty()) return written;
  full = longForm(full);
  // A directory prefix stays one: "C:\FILES\" keeps its end.
  if (isSeparator(written.back()) && !isSeparator(full.back())) full += '\\';
  return full;
}

std::string programPath(const char* argv0) {
  (void)argv0;
  std::vector<char> buf(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetModuleFileNameA(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return argv0 ? argv0 : "";
    if (n < buf.size()) return std::string(buf.data(), n);
    if (buf.size() >= 32768 * 2) return std::string(buf.data(), n);
    buf.resize(buf.size() * 2);
  }
}

LocalTime localTime() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  if (::localtime_s(&tm, &now) != 0) {
    now = 0;
    ::gmtime_s(&tm, &now);
  }
  return shared::fromBrokenDown(tm);
}

std::int64_t calendarTime() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::string tempName(const std::string& dirPrefix) {
  static std::atomic<unsigned long> counter{0};
  FILETIME ft;
  ::GetSystemTimeAsFileTime(&ft);
  const std::uint64_t ticks = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  // Digits only, as on every host. E.g. ".4711-1-083920174".
  char buf[64];
  std::snprintf(buf, sizeof buf, ".%lu-%lu-%09lu", static_cast<unsigned long>(::GetCurrentProcessId()),
                ++counter, static_cast<unsigned long>(ticks % 1000000000u));
  return dirPrefix + buf;
}

bool syncFile(std::FILE* stream) {
  if (!stream) return false;
  bool ok = std::fflush(stream) == 0 && !std::ferror(stream);
  const int fd = ::_fileno(stream);
  if (fd < 0) return ok;  // a stream in memory has no disk to reach
  const HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) return ok;
  // Pipes and consoles cannot be flushed to a disk, and need not be.
  if (::GetFileType(h) == FILE_TYPE_DISK && !::FlushFileBuffers(h)) ok = false;
  return ok;
}

LinkResult linkNew(const char* from, const char* to) {
  if (!from || !to) return LinkResult::Failed;
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the name exists.
  // MOVEFILE_WRITE_THROUGH: the call returns only once the move is on the
  // disk, so the new name survives a power loss (syncDirectory relies on it).
  if (::MoveFileExA(from, to, MOVEFILE_WRITE_THROUGH)) return LinkResult::Linked;
  const DWORD error = ::GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return LinkResult::Exists;
  return LinkResult::Failed;
}

bool syncDirectory(const std::string& dirPrefix) {
  // Every linkNew has written its move through already.
  (void)dirPrefix;
  return true;
}

std::vector<std::string> staleTemporaries(const std::string& dirPrefix, std::int64_t minAgeSeconds) {
  std::vector<std::string> stale;
  const std::string pattern = dirPrefix + ".*";
  WIN32_FIND_DATAA data;
  const HANDLE find = ::FindFirstFileA(pattern.c_str(), &data);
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
  } while (::FindNextFileA(find, &data));
  ::FindClose(find);
  return stale;
}

void searchAndFindStale(const std::string& dirPrefix, const char* namePattern, std::int64_t minAgeSeconds,
                        const std::function<void(const char* name)>& onHit, std::vector<std::string>& stale) {
  // The OS's own search keeps its matching rules; the sweep is a second
  // look (a hidden name is no hit of the search).
  if (namePattern && *namePattern) {
    DirSearch search;
    for (bool found = search.findFirst((dirPrefix + namePattern).c_str(), kAttrArchive, false); found;
         found = search.findNext()) {
      onHit(search.name());
    }
  }
  std::vector<std::string> found = staleTemporaries(dirPrefix, minAgeSeconds);
  stale.insert(stale.end(), found.begin(), found.end());
}

bool replaceFile(const char* from, const char* to) {
  if (!from || !to) return false;
  return ::MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

std::int64_t modifiedTime(const char* path) {
  if (!path) return -1;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return -1;
  // FILETIME counts 100 ns steps since 1601; 11644473600 s lie before 1970.
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
  return static_cast<std::int64_t>(ticks / 10000000ULL) - 11644473600LL;
}


namespace {

// A path without the separators that end it, its root kept: "files\" =>
// "files", "C:\" stays.
std::string withoutTrailingSeparators(const char* path) {
  std::string s(path ? path : "");
  const std::size_t root = rootLength(s);
  while (s.size() > root && isSeparator(s.back())) s.pop_back();
  return s;
}

// The error number (errno value) for the OS's error on a path.
int pathErrorNumber(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    default:
      return EIO;
  }
}

// The attributes of what a path names, a symbolic link or junction followed
// to its target; INVALID_FILE_ATTRIBUTES with the OS's error on failure.
DWORD targetAttributes(const std::string& name, DWORD& error) {
  DWORD attributes = ::GetFileAttributesA(name.c_str());
  error = attributes == INVALID_FILE_ATTRIBUTES ? ::GetLastError() : ERROR_SUCCESS;
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return attributes;
  // Opened for its attributes only (directories too), which follows the link.
  const HANDLE h = ::CreateFileA(name.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = ::GetLastError();
    return INVALID_FILE_ATTRIBUTES;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileInformationByHandle(h, &info)) {
    attributes = info.dwFileAttributes;
  } else {
    error = ::GetLastError();
    attributes = INVALID_FILE_ATTRIBUTES;
  }
  ::CloseHandle(h);
  return attributes;
}

}  // namespace

PathKind pathKind(const char* path, int* error) {
  if (error) *error = 0;
  const std::string name = withoutTrailingSeparators(path);
  if (name.empty()) return PathKind::Missing;
  DWORD code = ERROR_SUCCESS;
  const DWORD attributes = targetAttributes(name, code);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const int number = pathErrorNumber(code);
    if (number == ENOENT || number == ENOTDIR) return PathKind::Missing;
    if (error) *error = number;
    return PathKind::Unreachable;
  }
  if (attributes & FILE_ATTRIBUTE_DEVICE) return PathKind::Other;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Directory : PathKind::File;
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
        ::FindFirstFileExA(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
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
  const HANDLE find = ::FindFirstFileA((dirPrefix + "*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && data.cFileName[0] != '.') names.emplace_back(data.cFileName);
  } while (::FindNextFileA(find, &data));
  ::FindClose(find);
  return names;
}

bool makeDirectory(const char* path) {
  if (!path) return false;
  if (::CreateDirectoryA(path, nullptr)) return true;
  if (::GetLastError() != ERROR_ALREADY_EXISTS) return false;
  const DWORD attributes = ::GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

unsigned long processId() { return static_cast<unsigned long>(::GetCurrentProcessId()); }

bool processMayHold(unsigned long pid, std::int64_t since) {
  if (pid == 0 || pid > 0xFFFFFFFFul) return false;
  const HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  // A process that may not be asked is there all the same.
  if (!h) return ::GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  FILETIME created, exited, kernel, user;
  bool may = ::GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
  if (may && ::GetProcessTimes(h, &created, &exited, &kernel, &user)) {
    // FILETIME counts 100 ns from 1601; 1970 is 11644473600 s later.
    const std::uint64_t ticks = (std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
    const std::int64_t started = static_cast<std::int64_t>(ticks / 10000000u) - 11644473600LL;
    may = started <= since + 1;
  }
  ::CloseHandle(h);
  return may;
}

// ---- Making a site --------------------------------------------------------

namespace {

int siteErrorNumber(DWORD error) {
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? EEXIST : pathErrorNumber(error);
}

bool reportFailure(int* error) {
  if (error) *error = siteErrorNumber(::GetLastError());
  return false;
}

}  // namespace

bool createDirectory(const char* path, unsigned, int* error) {
  if (error) *error = 0;
  return ::CreateDirectoryA(path, nullptr) ? true : reportFailure(error);
}

bool removeDirectory(const char* path) {
  if (::RemoveDirectoryA(path)) return true;
  const DWORD error = ::GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool placeProgram(const char* target, const char* at, int* error) {
  if (error) *error = 0;
  return ::CopyFileA(target, at, TRUE) ? true : reportFailure(error);
}

std::FILE* createFile(const char* path, bool text, unsigned, int* error) {
  if (error) *error = 0;
  std::FILE* stream = openFile(path, text ? "wtx" : "wbx");
  if (!stream && error) *error = lastOpenError();
  return stream;
}

bool findUser(const char*, UserIds&) { return false; }

bool giveToUser(const char*, const UserIds&, int* error) {
  if (error) *error = ENOSYS;
  return false;
}

bool userName(unsigned long, std::string&) { return false; }

bool groupName(unsigned long, std::string&) { return false; }

bool currentUser(UserIds&) { return false; }

bool ownership(const char*, Ownership&) { return false; }

bool mayOpen(const char* path, bool forWriting, int* error) {
  if (error) *error = 0;
  const HANDLE h = ::CreateFileA(path, forWriting ? GENERIC_WRITE : GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return reportFailure(error);
  ::CloseHandle(h);
  return true;
}

int runAsUser(const UserIds&, const char*, const std::function<int()>&, int* error) {
  if (error) *error = ENOSYS;
  return -1;
}

// ---- Telling the sysop ------------------------------------------------------

// The event log would need a registered source and a service call that may
// wait; standard error is where a program that a mailer runs here is heard.
bool systemLog(const char*, const char*, const char*) { return false; }

std::vector<std::string> directoryNames(const std::string& dirPrefix) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  const HANDLE find = ::FindFirstFileA((dirPrefix + "*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if (std::strcmp(data.cFileName, ".") != 0 && std::strcmp(data.cFileName, "..") != 0)
      names.emplace_back(data.cFileName);
  } while (::FindNextFileA(find, &data));
  ::FindClose(find);
  return names;
}

DirectoryLock::~DirectoryLock() {
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool DirectoryLock::tryLock(const std::string& dirPrefix) {
  if (handle_ != -1) return true;
  // No sharing: a second open fails while this one is held; the file goes
  // with the last handle, also when the process is killed.
  const HANDLE h = ::CreateFileA((dirPrefix + ".quaymark-lock").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return true;
}

}  // namespace platform

#endif  // defined(_WIN32)
