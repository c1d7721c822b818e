// The system calls of the Windows sources of the platform layer, made
// through a table that a test may change (platform/syscall.h):
// sys::CreateFileA(...) calls the one in force, the standard one unless a
// test put another in its place. The list gives each call's name, its
// signature (which a replacement must have), its standard form and the
// result by which it reports a failure (with GetLastError, or errno for the
// C runtime's).
#pragma once

#if defined(_WIN32)

#include "platform/syscall_table.h"
#include "platform/windows/internal.h"

#include <cstddef>
#include <cstdio>

namespace platform {
namespace windows {

// The C runtime's open, whose library form is variadic.
int openStandard(const char* path, int flags, int mode);

#define QUAYMARK_HOST_SYSCALLS(X)                                                                               \
  X(CreateFileA, HANDLE(WINAPI*)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE),            \
    ::CreateFileA, INVALID_HANDLE_VALUE)                                                                        \
  X(CloseHandle, BOOL(WINAPI*)(HANDLE), ::CloseHandle, FALSE)                                                   \
  X(ReadFile, BOOL(WINAPI*)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED), ::ReadFile, FALSE)                   \
  X(WriteFile, BOOL(WINAPI*)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED), ::WriteFile, FALSE)                \
  X(FlushFileBuffers, BOOL(WINAPI*)(HANDLE), ::FlushFileBuffers, FALSE)                                         \
  X(LockFileEx, BOOL(WINAPI*)(HANDLE, DWORD, DWORD, DWORD, DWORD, LPOVERLAPPED), ::LockFileEx, FALSE)           \
  X(UnlockFileEx, BOOL(WINAPI*)(HANDLE, DWORD, DWORD, DWORD, LPOVERLAPPED), ::UnlockFileEx, FALSE)              \
  X(GetFileInformationByHandle, BOOL(WINAPI*)(HANDLE, LPBY_HANDLE_FILE_INFORMATION),                            \
    ::GetFileInformationByHandle, FALSE)                                                                        \
  X(GetFileAttributesA, DWORD(WINAPI*)(LPCSTR), ::GetFileAttributesA, INVALID_FILE_ATTRIBUTES)                  \
  X(GetFileAttributesExA, BOOL(WINAPI*)(LPCSTR, GET_FILEEX_INFO_LEVELS, LPVOID), ::GetFileAttributesExA, FALSE) \
  X(FindFirstFileExA, HANDLE(WINAPI*)(LPCSTR, FINDEX_INFO_LEVELS, LPVOID, FINDEX_SEARCH_OPS, LPVOID, DWORD),    \
    ::FindFirstFileExA, INVALID_HANDLE_VALUE)                                                                   \
  X(FindFirstFileA, HANDLE(WINAPI*)(LPCSTR, LPWIN32_FIND_DATAA), ::FindFirstFileA, INVALID_HANDLE_VALUE)        \
  X(FindNextFileA, BOOL(WINAPI*)(HANDLE, LPWIN32_FIND_DATAA), ::FindNextFileA, FALSE)                           \
  X(MoveFileExA, BOOL(WINAPI*)(LPCSTR, LPCSTR, DWORD), ::MoveFileExA, FALSE)                                    \
  X(DeleteFileA, BOOL(WINAPI*)(LPCSTR), ::DeleteFileA, FALSE)                                                   \
  X(CreateDirectoryA, BOOL(WINAPI*)(LPCSTR, LPSECURITY_ATTRIBUTES), ::CreateDirectoryA, FALSE)                  \
  X(RemoveDirectoryA, BOOL(WINAPI*)(LPCSTR), ::RemoveDirectoryA, FALSE)                                         \
  X(CopyFileA, BOOL(WINAPI*)(LPCSTR, LPCSTR, BOOL), ::CopyFileA, FALSE)                                         \
  X(GetFullPathNameA, DWORD(WINAPI*)(LPCSTR, DWORD, LPSTR, LPSTR*), ::GetFullPathNameA, 0)                      \
  X(GetLongPathNameA, DWORD(WINAPI*)(LPCSTR, LPSTR, DWORD), ::GetLongPathNameA, 0)                              \
  X(GetCurrentDirectoryA, DWORD(WINAPI*)(DWORD, LPSTR), ::GetCurrentDirectoryA, 0)                              \
  X(GetModuleFileNameA, DWORD(WINAPI*)(HMODULE, LPSTR, DWORD), ::GetModuleFileNameA, 0)                         \
  X(OpenProcess, HANDLE(WINAPI*)(DWORD, BOOL, DWORD), ::OpenProcess, nullptr)                                   \
  X(_open, int (*)(const char*, int, int), openStandard, -1)                                                    \
  X(_fdopen, std::FILE* (*)(int, const char*), ::_fdopen, nullptr)

enum class Call : std::size_t { QUAYMARK_HOST_SYSCALLS(QUAYMARK_SYSCALL_ENUM) count };

// What a test put in place of each call; null for the standard one.
extern SystemCall replacedCalls[static_cast<std::size_t>(Call::count)];

namespace sys {

QUAYMARK_HOST_SYSCALLS(QUAYMARK_SYSCALL_WRAPPER)

}  // namespace sys
}  // namespace windows

namespace host = windows;
namespace sys = windows::sys;

}  // namespace platform

#endif  // defined(_WIN32)
