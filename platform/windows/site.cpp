// Making a site on Windows: directories and files keep the rights of their
// directory, the program is placed by a copy, and there are no POSIX users:
// what asks for them says so.
#if defined(_WIN32)

#include "platform/platform.h"

#include "platform/windows/internal.h"
#include "platform/windows/syscalls.h"

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

namespace platform {

namespace {

// Takes the two "already there" errors first: pathErrorNumber has no case for them and would give
// EIO, so a caller could not tell an existing name.
int siteErrorNumber(DWORD error) {
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? EEXIST : pathErrorNumber(error);
}

bool reportFailure(int* error) {
  // Reads the thread's last error, so no other OS call may come between the failed one and this.
  if (error) *error = siteErrorNumber(::GetLastError());
  return false;
}

}  // namespace

bool createDirectory(const char* path, unsigned, int* error) {
  if (error) *error = 0;
  return sys::CreateDirectoryA(path, nullptr) ? true : reportFailure(error);
}

// A directory that is already gone counts as removed; one that still holds entries gives false.
bool removeDirectory(const char* path) {
  if (sys::RemoveDirectoryA(path)) return true;
  const DWORD error = ::GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool placeProgram(const char* target, const char* at, int* error) {
  if (error) *error = 0;
  // TRUE makes the copy fail when the new name exists, so nothing is overwritten and the error is
  // EEXIST.
  return sys::CopyFileA(target, at, TRUE) ? true : reportFailure(error);
}

std::FILE* createFile(const char* path, Form form, unsigned, int* error) {
  if (error) *error = 0;
  std::FILE* stream = openFile(path, Access::CreateNew, form);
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

// Tries a real open, which creates and truncates nothing. Full sharing keeps the probe from
// blocking others, yet a file another process holds without sharing gives EACCES, as does a
// directory, which needs FILE_FLAG_BACKUP_SEMANTICS.
bool mayOpen(const char* path, bool forWriting, int* error) {
  if (error) *error = 0;
  const HANDLE h = sys::CreateFileA(path, forWriting ? GENERIC_WRITE : GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return reportFailure(error);
  sys::CloseHandle(h);
  return true;
}

// The function passed in is not run; -1 comes with ENOSYS.
int runAsUser(const UserIds&, const char*, const std::function<int()>&, int* error) {
  if (error) *error = ENOSYS;
  return -1;
}

}  // namespace platform

#endif  // defined(_WIN32)
