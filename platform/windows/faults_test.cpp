// The error paths of the Windows sources, driven in-process through their
// table of system calls (platform/syscall.h): a call of the OS fails with
// the error that a full disk, a file held open elsewhere or missing rights
// give, and the platform layer must answer as its contract says. Under
// Wine as on Windows.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
// The host's table first, in a block of its own: test_faults.h is made
// from it.
#include "platform/windows/syscalls.h"

#include "platform/syscall.h"
#include "platform/test_faults.h"
#include "platform/test_support.h"
#include "tests/support/support.h"

namespace platform_test {

void setSystemError(unsigned long error) {
  errno = static_cast<int>(error);
  ::SetLastError(static_cast<DWORD>(error));
}

namespace {

TEST(SystemCalls, EveryNameHasItsStandardCallAndCanBeReplacedAndPutBack) {
  expectEveryCallReplaceable(ERROR_ACCESS_DENIED);
}

// A failed open gives the C runtime's error number, for every access.
TEST(SystemCalls, FailedOpensGiveTheirErrorNumber) {
  ScopedTempDir temp;
  writeFile(temp.file("old.txt"), "old\n");
  const struct {
    const char* call;
    Mode mode;
    const char* name;
    int error;
  } cases[] = {
      {"_open", kReadText, "old.txt", EMFILE},    {"_open", kUpdateBinary, "old.txt", EACCES},
      {"_open", kWriteBinary, "new.msg", ENOSPC}, {"_open", kCreateBinary, "new.msg", EEXIST},
      {"_open", kAppendText, "new.log", EACCES},  {"_fdopen", kReadText, "old.txt", ENOMEM},
  };
  for (const auto& c : cases) {
    ScopedFailure failing(c.call, static_cast<DWORD>(c.error));
    EXPECT_EQ(openAs(temp.file(c.name), c.mode), nullptr) << c.call << " " << c.mode.name;
    EXPECT_EQ(platform::lastOpenError(), c.error) << c.call << " " << c.mode.name;
  }
  EXPECT_EQ(listDir(temp.path()), std::vector<std::string>{"old.txt"});
  EXPECT_EQ(readFile(temp.file("old.txt")), "old\n");
}

// An append that the OS refuses tells why: a full disk as ENOSPC, any
// other error as EIO; nothing is written.
TEST(SystemCalls, AppendLineReportsFullDisks) {
  ScopedTempDir temp;
  const std::string log = temp.file("a.log");
  const struct {
    DWORD error;
    int reported;
  } cases[] = {{ERROR_DISK_FULL, ENOSPC},
               {ERROR_HANDLE_DISK_FULL, ENOSPC},
               {ERROR_IO_DEVICE, EIO},
               {ERROR_ACCESS_DENIED, EIO}};
  for (const auto& c : cases) {
    std::FILE* stream = openAs(log, kAppendText);
    ASSERT_NE(stream, nullptr);
    int error = 0;
    {
      ScopedFailure failing("WriteFile", c.error);
      EXPECT_FALSE(platform::appendLine(stream, "line\n", 5, &error)) << c.error;
    }
    EXPECT_EQ(error, c.reported) << c.error;
    std::fclose(stream);
  }
  EXPECT_EQ(readFile(log), "");
}

// The one file read and written in place, and its lock.
TEST(SystemCalls, UpdateFileOpensWritesSyncsAndLocksOrFails) {
  ScopedTempDir temp;
  const std::string path = temp.file("1.msg");
  writeFile(path, "old header");
  platform::UpdateFile f;
  {
    ScopedFailure failing("CreateFileA", ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(f.open(path.c_str()));
  }
  for (const char* call : {"WriteFile", "FlushFileBuffers"}) {
    ASSERT_TRUE(f.open(path.c_str()));
    {
      ScopedFailure failing(call, ERROR_DISK_FULL);
      EXPECT_FALSE(f.writeAndSync(0, "new", 3)) << call;
    }
    EXPECT_TRUE(f.close());
  }
  ASSERT_TRUE(f.open(path.c_str()));
  char buffer[16] = {};
  {
    ScopedFailure failing("ReadFile", ERROR_IO_DEVICE);
    EXPECT_EQ(f.readAt(0, buffer, sizeof buffer), 0u);
  }
  {
    ScopedFailure failing("GetFileInformationByHandle", ERROR_IO_DEVICE);
    EXPECT_FALSE(f.isRegular());
    EXPECT_FALSE(f.isOpen());
  }
  {
    ScopedFailure held("LockFileEx", ERROR_LOCK_VIOLATION);
    EXPECT_FALSE(f.openLocked(temp.file(".state").c_str(), 50));
    EXPECT_GT(held.failures(), 1);
    EXPECT_FALSE(f.isOpen());
  }
  {
    ScopedFailure failing("LockFileEx", ERROR_NOT_SUPPORTED);
    EXPECT_FALSE(f.openLocked(temp.file(".state").c_str(), 5000));
    EXPECT_EQ(failing.failures(), 1);
  }
  EXPECT_TRUE(f.openLocked(temp.file(".state").c_str(), 0));
}

// A stream that cannot be flushed to the disk is not synced.
TEST(SystemCalls, SyncFileFailsWhenTheDiskIsNotReached) {
  ScopedTempDir temp;
  std::FILE* f = openAs(temp.file("a.msg"), kWriteBinary);
  ASSERT_NE(f, nullptr);
  std::fputs("whole", f);
  {
    ScopedFailure failing("FlushFileBuffers", ERROR_IO_DEVICE);
    EXPECT_FALSE(platform::syncFile(f));
  }
  EXPECT_TRUE(platform::syncFile(f));
  std::fclose(f);
}

// A move that never replaces tells a taken name from other failures; a
// replacing one leaves both files as they were when it fails.
TEST(SystemCalls, MovesTellATakenNameFromFailures) {
  ScopedTempDir temp;
  const std::string tmp = platform::tempName(temp.path() + "\\");
  writeFile(tmp, "new");
  writeFile(temp.file("list.rsp"), "old");
  const struct {
    DWORD error;
    platform::LinkResult result;
  } cases[] = {
      {ERROR_ALREADY_EXISTS, platform::LinkResult::Exists},  {ERROR_FILE_EXISTS, platform::LinkResult::Exists},
      {ERROR_ACCESS_DENIED, platform::LinkResult::Failed},   {ERROR_DISK_FULL, platform::LinkResult::Failed},
      {ERROR_NOT_SAME_DEVICE, platform::LinkResult::Failed},
  };
  for (const auto& c : cases) {
    ScopedFailure failing("MoveFileExA", c.error);
    EXPECT_EQ(platform::linkNew(tmp.c_str(), temp.file("7.msg").c_str()), c.result) << c.error;
    EXPECT_FALSE(platform::replaceFile(tmp.c_str(), temp.file("list.rsp").c_str())) << c.error;
  }
  EXPECT_EQ(readFile(tmp), "new");
  EXPECT_EQ(readFile(temp.file("list.rsp")), "old");
  EXPECT_FALSE(fileExists(temp.file("7.msg")));
}

// Removing: gone counts as gone, anything else is a failure.
TEST(SystemCalls, RemovalsThatFail) {
  ScopedTempDir temp;
  writeFile(temp.file("a.msg"), "a");
  makeDir(temp.file("dir"));
  const struct {
    DWORD error;
    bool gone;
  } cases[] = {{ERROR_FILE_NOT_FOUND, true},
               {ERROR_PATH_NOT_FOUND, true},
               {ERROR_ACCESS_DENIED, false},
               {ERROR_SHARING_VIOLATION, false}};
  for (const auto& c : cases) {
    {
      ScopedFailure failing("DeleteFileA", c.error);
      EXPECT_EQ(platform::removeFile(temp.file("a.msg").c_str()), c.gone) << c.error;
    }
    {
      ScopedFailure failing("RemoveDirectoryA", c.error);
      EXPECT_EQ(platform::removeDirectory(temp.file("dir").c_str()), c.gone) << c.error;
    }
  }
  EXPECT_TRUE(fileExists(temp.file("a.msg")));
  EXPECT_TRUE(fileExists(temp.file("dir")));
}

// What a path names when the OS cannot tell, and a directory that may not
// be listed.
TEST(SystemCalls, PathsThatCannotBeLookedUpOrListed) {
  ScopedTempDir temp;
  makeDir(temp.file("Files"));
  const struct {
    DWORD error;
    platform::PathKind kind;
    int reported;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, platform::PathKind::Missing, 0},
      {ERROR_PATH_NOT_FOUND, platform::PathKind::Missing, 0},
      {ERROR_DIRECTORY, platform::PathKind::Missing, 0},
      {ERROR_ACCESS_DENIED, platform::PathKind::Unreachable, EACCES},
      {ERROR_SHARING_VIOLATION, platform::PathKind::Unreachable, EACCES},
      {ERROR_FILENAME_EXCED_RANGE, platform::PathKind::Unreachable, ENAMETOOLONG},
      {ERROR_IO_DEVICE, platform::PathKind::Unreachable, EIO},
  };
  for (const auto& c : cases) {
    ScopedFailure failing("GetFileAttributesA", c.error);
    int error = -1;
    EXPECT_EQ(platform::pathKind(temp.file("Files").c_str(), &error), c.kind) << c.error;
    EXPECT_EQ(error, c.reported) << c.error;
  }
  {
    ScopedFailure failing("FindFirstFileExA", ERROR_ACCESS_DENIED);
    int error = 0;
    EXPECT_FALSE(platform::canListDirectory(temp.file("Files").c_str(), &error));
    EXPECT_EQ(error, EACCES);
  }
  {
    // A directory that lists no entry at all, as a drive's root may.
    ScopedFailure failing("FindFirstFileExA", ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(platform::canListDirectory(temp.file("Files").c_str()));
  }
  {
    ScopedFailure failing("GetFileAttributesExA", ERROR_ACCESS_DENIED);
    EXPECT_EQ(platform::modifiedTime(temp.file("Files").c_str()), -1);
  }
}

// A search that the OS cannot start has no hit; one whose reading fails
// on the way ends there.
TEST(SystemCalls, SearchesThatFail) {
  ScopedTempDir temp;
  for (const char* name : {"1.msg", "2.msg", "3.msg"}) writeFile(temp.file(name), name);
  for (bool ordered : {true, false}) {
    {
      ScopedFailure failing("FindFirstFileExA", ERROR_ACCESS_DENIED);
      EXPECT_TRUE(hits(temp.file("*.msg"), ordered).empty()) << ordered;
    }
    {
      ScopedFailure failing("FindNextFileA", ERROR_IO_DEVICE);
      EXPECT_LE(hits(temp.file("*.msg"), ordered).size(), 1u) << ordered;
    }
  }
  {
    ScopedFailure failing("FindFirstFileA", ERROR_ACCESS_DENIED);
    EXPECT_TRUE(platform::directoryNames(temp.path() + "\\").empty());
    EXPECT_TRUE(platform::subdirectories(temp.path() + "\\").empty());
    EXPECT_TRUE(platform::staleTemporaries(temp.path() + "\\", 0).empty());
  }
  EXPECT_EQ(names(temp.file("*.msg")), (std::vector<std::string>{"1.msg", "2.msg", "3.msg"}));
}

// Making a site: each refusal of the OS comes back as its error number.
TEST(SystemCalls, SiteMakingReportsTheOsRefusals) {
  ScopedTempDir temp;
  int error = 0;
  {
    ScopedFailure failing("CreateDirectoryA", ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(platform::createDirectory(temp.file("site").c_str(), 0755, &error));
    EXPECT_EQ(error, EEXIST);
    EXPECT_FALSE(platform::makeDirectory(temp.file("site").c_str()));  // nothing is there
  }
  {
    ScopedFailure failing("CreateDirectoryA", ERROR_ACCESS_DENIED);
    EXPECT_FALSE(platform::createDirectory(temp.file("site").c_str(), 0755, &error));
    EXPECT_EQ(error, EACCES);
    EXPECT_FALSE(platform::makeDirectory(temp.file("site").c_str()));
  }
  {
    ScopedFailure failing("CopyFileA", ERROR_FILE_EXISTS);
    EXPECT_FALSE(platform::placeProgram("C:\\quaymark.exe", temp.file("quaymark.exe").c_str(), &error));
    EXPECT_EQ(error, EEXIST);
  }
  {
    writeFile(temp.file("quaymark.cfg"), "cfg");
    ScopedFailure failing("CreateFileA", ERROR_ACCESS_DENIED);
    EXPECT_FALSE(platform::mayOpen(temp.file("quaymark.cfg").c_str(), true, &error));
    EXPECT_EQ(error, EACCES);
  }
  EXPECT_EQ(listDir(temp.path()), std::vector<std::string>{"quaymark.cfg"});
}

// Paths the OS cannot complete stay as they are given.
TEST(SystemCalls, PathsTheOsCannotCompleteStayAsGiven) {
  {
    ScopedFailure failing("GetFullPathNameA", ERROR_INVALID_NAME);
    EXPECT_EQ(platform::fullPath("C:\\FILES\\A.ZIP"), "C:\\FILES\\A.ZIP");
  }
  {
    ScopedFailure failing("GetModuleFileNameA", ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(platform::programPath("quaymark"), "quaymark");
  }
}

// Whether a busy flag's process may still hold it: one that the OS cannot
// find is gone; one that may not be asked is there.
TEST(SystemCalls, ProcessMayHoldAsTheOsTells) {
  const unsigned long pid = platform::processId();
  {
    ScopedFailure failing("OpenProcess", ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(platform::processMayHold(pid, platform::calendarTime()));
  }
  {
    ScopedFailure failing("OpenProcess", ERROR_ACCESS_DENIED);
    EXPECT_TRUE(platform::processMayHold(pid, platform::calendarTime()));
  }
}

// The lock of a directory cannot be had while its file is held elsewhere.
TEST(SystemCalls, DirectoryLockThatCannotBeHad) {
  ScopedTempDir temp;
  const std::string prefix = temp.path() + "\\";
  {
    ScopedFailure failing("CreateFileA", ERROR_SHARING_VIOLATION);
    platform::DirectoryLock lock;
    EXPECT_FALSE(lock.tryLock(prefix));
  }
  platform::DirectoryLock lock;
  EXPECT_TRUE(lock.tryLock(prefix));
}

// Putting a file in place: whatever fails on the way, nothing half-written
// is placed and no temporary stays.
TEST(SystemCalls, PutWholeFileLeavesNothingHalfDone) {
  ScopedTempDir temp;
  const std::string list = temp.file("list.rsp");
  writeFile(list, "old\n");
  const struct {
    const char* call;
    DWORD error;
  } cases[] = {
      {"_open", ENOSPC},
      {"FlushFileBuffers", ERROR_DISK_FULL},
      {"MoveFileExA", ERROR_ACCESS_DENIED},
      {"MoveFileExA", ERROR_DISK_FULL},
  };
  for (const auto& c : cases) {
    std::string path = list;
    {
      ScopedFailure failing(c.call, c.error);
      EXPECT_EQ(platform::putWholeFile(path, "new\n"), platform::PutResult::Failed) << c.call;
    }
    EXPECT_EQ(readFile(list), "old\n") << c.call;
    EXPECT_EQ(platform::directoryNames(temp.path() + "\\"), std::vector<std::string>{"list.rsp"}) << c.call;
  }
}

// Files put in place together: each is flushed to the disk once all are
// written (Windows has no call that starts the write-back alone); one that
// cannot be flushed fails alone and leaves nothing.
TEST(SystemCalls, PutWholeFilesFlushesEachOnceAllAreWritten) {
  ScopedTempDir temp;
  std::vector<platform::WholeFile> files(3);
  for (std::size_t i = 0; i < files.size(); ++i) {
    files[i].path = temp.file("f" + std::to_string(i));
    files[i].contents = "file " + std::to_string(i);
  }
  {
    ScopedFailure failing("FlushFileBuffers", ERROR_DISK_FULL, 1, 1);
    platform::putWholeFiles(files, [&] {
      EXPECT_EQ(failing.calls(), 0);
      return true;
    });
    EXPECT_EQ(failing.calls(), 3);
  }
  EXPECT_EQ(files[0].result, platform::PutResult::Placed);
  EXPECT_EQ(files[1].result, platform::PutResult::Failed);
  EXPECT_EQ(files[2].result, platform::PutResult::Placed);
  EXPECT_EQ(readFile(temp.file("f2")), "file 2");
  std::vector<std::string> names = platform::directoryNames(temp.path() + "\\");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"f0", "f2"}));
}

// A lock that cannot be given back is reported.
TEST(SystemCalls, UnlockThatFailsIsReported) {
  ScopedTempDir temp;
  platform::UpdateFile f;
  ASSERT_TRUE(f.openLocked(temp.file(".state").c_str(), 0));
  {
    ScopedFailure failing("UnlockFileEx", ERROR_NOT_LOCKED);
    EXPECT_FALSE(f.unlock());
  }
  EXPECT_TRUE(f.unlock());
}

}  // namespace
}  // namespace platform_test
