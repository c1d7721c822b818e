// What the Windows sources of the platform layer (platform/windows/*.cpp)
// share with each other, and nothing else includes: the OS's header, and
// the rules of its paths and error numbers.
#pragma once

#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {
namespace windows {

inline bool isSeparator(char c) { return c == '\\' || c == '/'; }
// The first character after the root of a full path: "C:\" or "\\srv\share\".
std::size_t rootLength(const std::string& full);
// A path without the separators that end it, its root kept: "files\" =>
// "files", "C:\" stays.
std::string withoutTrailingSeparators(const char* path);
// The error number (errno value) for the OS's error on a path.
int pathErrorNumber(DWORD error);
// A file time as seconds since 1970: FILETIME counts 100 ns steps since
// 1601, and 11644473600 s lie before 1970.
inline std::int64_t unixTimeOf(const FILETIME& time) {
  const std::uint64_t ticks = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return static_cast<std::int64_t>(ticks / 10000000ULL) - 11644473600LL;
}

}  // namespace windows

using namespace windows;

}  // namespace platform

#endif  // defined(_WIN32)
