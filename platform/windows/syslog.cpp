// Telling the sysop, and keeping other runs out, on Windows: no system log
// is written, and a directory's lock is a file in it that no one else may
// open and that goes with its last handle.
#if defined(_WIN32)

#include "platform/platform.h"

#include "platform/windows/internal.h"
#include "platform/windows/syscalls.h"

#include <string>

namespace platform {

// The event log would need a registered source and a service call that may
// wait; standard error is where a program that a mailer runs here is heard.
bool systemLog(const char*, const char*, const char*) { return false; }

DirectoryLock::~DirectoryLock() {
  if (handle_ != -1) sys::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool DirectoryLock::tryLock(const std::string& dirPrefix) {
  if (handle_ != -1) return true;
  // No sharing: a second open fails while this one is held; the file goes
  // with the last handle, also when the process is killed.
  const HANDLE h =
      sys::CreateFileA((dirPrefix + ".quaymark-lock").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return true;
}

}  // namespace platform

#endif  // defined(_WIN32)
