// Files and streams on Windows (the ...A functions, texts in the ANSI code
// page): opening with the C runtime, appending whole lines with the OS's
// own append, updating a file in place, removing, and putting a new file in
// place with moves written through to the disk.
#if defined(_WIN32)

#include "platform/platform.h"

#include "platform/windows/internal.h"
#include "platform/windows/syscalls.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace platform {
namespace {

int lastError = 0;

}  // namespace

namespace {

// The _open flags and the stream mode of an access and a form.
struct OpenFlags {
  int flags;
  const char* streamMode;
};

OpenFlags openFlags(Access access, Form form) {
  const bool binary = form == Form::Binary;
  switch (access) {
    case Access::Read:
      return {_O_RDONLY, binary ? "rb" : "rt"};
    case Access::Update:
      return {_O_RDWR, binary ? "r+b" : "r+t"};
    case Access::Write:
      return {_O_WRONLY | _O_CREAT | _O_TRUNC, binary ? "wb" : "wt"};
    case Access::CreateNew:
      return {_O_WRONLY | _O_CREAT | _O_TRUNC | _O_EXCL, binary ? "wb" : "wt"};
    case Access::Append:
      return {_O_WRONLY | _O_CREAT | _O_APPEND, binary ? "ab" : "at"};
    case Access::AppendRead:
      return {_O_RDWR | _O_CREAT | _O_APPEND, binary ? "a+b" : "a+t"};
  }
  return {_O_RDONLY, binary ? "rb" : "rt"};
}

std::FILE* openStream(const char* path, Access access, Form form, bool regularOnly) {
  if (!path) {
    lastError = EINVAL;
    return nullptr;
  }
  const OpenFlags how = openFlags(access, form);
  const char* streamMode = how.streamMode;
  // Text mode writes CR LF, as DOS does; the program starts no other, but
  // a handle should never leak into one.
  const int flags = how.flags | (form == Form::Binary ? _O_BINARY : _O_TEXT) | _O_NOINHERIT;

  // A directory never opens as a file here (EACCES), so no check is needed:
  // the readers of a large netmail directory pay one open per message.
  const int fd = sys::_open(path, flags, _S_IREAD | _S_IWRITE);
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
  std::FILE* stream = sys::_fdopen(fd, streamMode);
  if (!stream) {
    lastError = errno;
    ::_close(fd);
  }
  return stream;
}

}  // namespace

std::FILE* openFile(const char* path, Access access, Form form) { return openStream(path, access, form, false); }

int lastOpenError() { return lastError; }

std::string hostPath(const char* path) { return path ? std::string(path) : std::string(); }

std::FILE* openRegularFile(const char* path, Access access, Form form) {
  return openStream(path, access, form, true);
}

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
    if (!sys::WriteFile(h, bytes.data() + done, want, &wrote, disk ? &atEnd : nullptr) || wrote == 0) {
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
  return h != INVALID_HANDLE_VALUE && sys::GetFileInformationByHandle(h, &info);
}

}  // namespace

UpdateFile::~UpdateFile() { close(); }

// Shared as the C runtime shares what it opens, so that the mailer can go
// on reading and writing the message meanwhile.
bool UpdateFile::open(const char* path, bool forUpdate) {
  close();
  if (!path) return false;
  // Read alone, the file may be replaced or removed meanwhile.
  const HANDLE h = sys::CreateFileA(
      path, forUpdate ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
      forUpdate ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return true;
}

bool UpdateFile::openLocked(const char* path, int waitMilliseconds) {
  close();
  if (!path) return false;
  const HANDLE h = sys::CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<std::intptr_t>(h);
  if (!isRegular()) return false;
  // The whole range, so that every holder locks the same bytes; only the
  // holder reads or writes them.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
  for (DWORD pause = 1;; pause = std::min<DWORD>(pause * 2, 16)) {
    OVERLAPPED whole{};
    if (sys::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole))
      return true;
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
  if (!sys::ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, want, &got, &o)) return 0;
  return got;
}

bool UpdateFile::writeAndSync(std::int64_t offset, const void* data, std::size_t size) {
  return write(offset, data, size) && sync();
}

// Windows has no call that starts a file's write-back without waiting:
// FlushFileBuffers, in sync, writes it.
void UpdateFile::startWriteBack() {}

bool UpdateFile::sync() {
  return handle_ != kNone && sys::FlushFileBuffers(reinterpret_cast<HANDLE>(handle_)) != 0;
}

bool UpdateFile::unlock() {
  if (handle_ == kNone) return false;
  OVERLAPPED whole{};
  return sys::UnlockFileEx(reinterpret_cast<HANDLE>(handle_), 0, MAXDWORD, MAXDWORD, &whole) != 0;
}

bool UpdateFile::openHit(const DirSearch& search, const std::string& dirPrefix, bool forUpdate) {
  close();
  return search.name()[0] != '\0' && open((dirPrefix + search.name()).c_str(), forUpdate);
}

bool UpdateFile::write(std::int64_t offset, const void* data, std::size_t size) {
  if (handle_ == kNone) return false;
  const HANDLE h = reinterpret_cast<HANDLE>(handle_);
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    DWORD wrote = 0;
    OVERLAPPED o = at(offset);
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 0x40000000));
    if (!sys::WriteFile(h, p, want, &wrote, &o) || wrote == 0) return false;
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
  const HANDLE h =
      sys::CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
  BY_HANDLE_FILE_INFORMATION named;
  const bool known = fileIdentity(h, named);
  if (h != INVALID_HANDLE_VALUE) sys::CloseHandle(h);
  return known && opened.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
         opened.nFileIndexHigh == named.nFileIndexHigh && opened.nFileIndexLow == named.nFileIndexLow;
}

bool UpdateFile::close() {
  if (handle_ == kNone) return true;
  const HANDLE h = reinterpret_cast<HANDLE>(handle_);
  handle_ = kNone;
  return sys::CloseHandle(h) != 0;
}

std::size_t readBlock(std::FILE* stream, void* buffer, std::size_t size) {
  return std::fread(buffer, 1, size, stream);
}

bool removeFile(const char* path) {
  if (!path) return false;
  if (sys::DeleteFileA(path)) return true;
  // Already gone, or its directory is: either way there is no such file.
  const DWORD error = ::GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

std::string tempName(const std::string& dirPrefix) {
  static std::atomic<unsigned long> counter{0};
  FILETIME ft;
  ::GetSystemTimeAsFileTime(&ft);
  const std::uint64_t ticks = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  // Digits only, as on every host. E.g. ".4711-1-083920174".
  char buf[64];
  std::snprintf(buf, sizeof buf, ".%lu-%lu-%09lu", static_cast<unsigned long>(::GetCurrentProcessId()), ++counter,
                static_cast<unsigned long>(ticks % 1000000000u));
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
  if (::GetFileType(h) == FILE_TYPE_DISK && !sys::FlushFileBuffers(h)) ok = false;
  return ok;
}

// Windows has no call that starts a file's write-back without waiting:
// the flush alone, and FlushFileBuffers in syncFile writes the file.
bool startWriteBack(std::FILE* stream) { return stream && std::fflush(stream) == 0; }

LinkResult linkNew(const char* from, const char* to) {
  if (!from || !to) return LinkResult::Failed;
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the name exists.
  // MOVEFILE_WRITE_THROUGH: the call returns only once the move is on the
  // disk, so the new name survives a power loss (syncDirectory relies on it).
  if (sys::MoveFileExA(from, to, MOVEFILE_WRITE_THROUGH)) return LinkResult::Linked;
  const DWORD error = ::GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return LinkResult::Exists;
  return LinkResult::Failed;
}

bool syncDirectory(const std::string& dirPrefix) {
  // Every linkNew has written its move through already.
  (void)dirPrefix;
  return true;
}

bool replaceFile(const char* from, const char* to) {
  if (!from || !to) return false;
  return sys::MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

std::int64_t modifiedTime(const char* path) {
  if (!path) return -1;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!sys::GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return -1;
  return unixTimeOf(data.ftLastWriteTime);
}

bool makeDirectory(const char* path) {
  if (!path) return false;
  if (sys::CreateDirectoryA(path, nullptr)) return true;
  if (::GetLastError() != ERROR_ALREADY_EXISTS) return false;
  const DWORD attributes = sys::GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace platform

#endif  // defined(_WIN32)
