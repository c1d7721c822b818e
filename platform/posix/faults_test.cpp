// The error paths of the POSIX sources, driven in-process through their
// table of system calls (platform/syscall.h): a call fails with the error
// number that a full disk, a broken file system, a signal or another
// program would give, and the platform layer must answer as its contract
// says. No root and no special file system is needed.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
// The host's table first, in a block of its own: test_faults.h is made
// from it.
#include "platform/posix/syscalls.h"

#include "platform/syscall.h"
#include "platform/test_faults.h"
#include "platform/test_support.h"
#include "tests/support/faults.h"
#include "tests/support/support.h"

namespace platform_test {

void setSystemError(unsigned long error) { errno = static_cast<int>(error); }

namespace {

TEST(SystemCalls, EveryNameHasItsStandardCallAndCanBeReplacedAndPutBack) { expectEveryCallReplaceable(EIO); }

// A failed open gives the error number of the call that failed, for every
// access, and creates nothing.
TEST(SystemCalls, FailedOpensGiveTheirErrorNumber) {
  ScopedTempDir temp;
  writeFile(temp.file("old.txt"), "old\n");
  const struct {
    const char* call;
    Mode mode;
    const char* name;
    int error;
  } cases[] = {
      {"fopen", kReadText, "old.txt", EMFILE},     {"fopen", kUpdateBinary, "old.txt", EACCES},
      {"open", kWriteBinary, "new.msg", ENOSPC},   {"open", kCreateBinary, "new.msg", EDQUOT},
      {"open", kAppendText, "new.log", EROFS},     {"open", kAppendReadText, "new.log", EACCES},
      {"fdopen", kWriteBinary, "new.msg", ENOMEM},
  };
  for (const auto& c : cases) {
    {
      ScopedFailure failing(c.call, c.error);
      EXPECT_EQ(openAs(temp.file(c.name), c.mode), nullptr) << c.call << " " << c.mode.name;
      EXPECT_EQ(platform::lastOpenError(), c.error) << c.call << " " << c.mode.name;
    }
    if (std::strcmp(c.call, "fdopen") != 0) {
      EXPECT_EQ(listDir(temp.path()), std::vector<std::string>{"old.txt"}) << c.call << " " << c.mode.name;
    }
    if (std::string(c.name) != "old.txt") platform::removeFile(temp.file(c.name).c_str());
  }
  // A read that meets a name missing as written looks in other case, and
  // the error it reports is that of the open that failed last.
  {
    ScopedFailure failing("fopen", EIO, 1);
    EXPECT_EQ(openAs(temp.file("OLD.TXT"), kReadText), nullptr);
    EXPECT_EQ(platform::lastOpenError(), EIO);
  }
  std::FILE* f = openAs(temp.file("OLD.TXT"), kReadText);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(readStream(f), "old\n");
  std::fclose(f);
}

// A line is appended whole, whatever a signal or a short write does on the
// way; a full disk or an error of the device is reported with its number.
TEST(SystemCalls, AppendLineRetriesInterruptsAndReportsFullDisks) {
  ScopedTempDir temp;
  const std::string log = temp.file("a.log");
  const struct {
    int error;
    int times;
    bool ok;
  } cases[] = {
      {EINTR, 3, true}, {ENOSPC, -1, false}, {EDQUOT, -1, false}, {EIO, -1, false}, {EFBIG, 1, false},
  };
  std::string expected;
  for (const auto& c : cases) {
    std::FILE* stream = openAs(log, kAppendText);
    ASSERT_NE(stream, nullptr);
    int error = -1;
    {
      ScopedFailure failing("write", c.error, 0, c.times);
      EXPECT_EQ(platform::appendLine(stream, "line\n", 5, &error), c.ok) << std::strerror(c.error);
    }
    EXPECT_EQ(error, c.ok ? 0 : c.error) << std::strerror(c.error);
    std::fclose(stream);
    if (c.ok) expected += "line\n";
    EXPECT_EQ(readFile(log), expected) << std::strerror(c.error);
  }
}

// The one file read and written in place: a write or its sync that fails
// is a failure, an interrupted one is tried again; a read that fails
// reads nothing.
TEST(SystemCalls, UpdateFileWritesAndSyncsOrFails) {
  ScopedTempDir temp;
  const std::string path = temp.file("1.msg");
  writeFile(path, "old header");
  const struct {
    const char* call;
    int error;
    int times;
    bool ok;
  } cases[] = {
      {"pwrite", EINTR, 2, true}, {"pwrite", ENOSPC, -1, false}, {"pwrite", EIO, -1, false},
      {"fsync", EIO, -1, false},  {"fsync", ENOSPC, -1, false},
  };
  for (const auto& c : cases) {
    platform::UpdateFile f;
    ASSERT_TRUE(f.open(path.c_str()));
    {
      ScopedFailure failing(c.call, c.error, 0, c.times);
      EXPECT_EQ(f.writeAndSync(0, "new", 3), c.ok) << c.call << " " << std::strerror(c.error);
    }
    EXPECT_TRUE(f.close());
    if (c.ok) {
      EXPECT_EQ(readFile(path), "new header");
    }
    writeFile(path, "old header");
  }
  platform::UpdateFile f;
  ASSERT_TRUE(f.open(path.c_str()));
  char buffer[16] = {};
  {
    ScopedFailure interrupted("pread", EINTR, 0, 2);
    EXPECT_EQ(f.readAt(4, buffer, sizeof buffer), 6u);
    EXPECT_EQ(std::string(buffer, 6), "header");
  }
  {
    ScopedFailure failing("pread", EIO);
    EXPECT_EQ(f.readAt(0, buffer, sizeof buffer), 0u);
  }
  {
    ScopedFailure failing("fstat", EIO);
    EXPECT_FALSE(f.isRegular());
    EXPECT_FALSE(f.isOpen());
  }
  {
    ScopedFailure failing("open", EACCES);
    EXPECT_FALSE(f.open(path.c_str()));
  }
}

// The lock of a small shared state: an interrupted try is tried again, a
// lock held elsewhere is waited for up to the bound, and any other error
// gives up at once.
TEST(SystemCalls, OpenLockedRetriesInterruptsAndGivesUpOnErrors) {
  ScopedTempDir temp;
  const std::string path = temp.file(".state");
  platform::UpdateFile f;
  {
    ScopedFailure interrupted("flock", EINTR, 0, 3);
    EXPECT_TRUE(f.openLocked(path.c_str(), 1000));
    EXPECT_EQ(interrupted.failures(), 3);
  }
  EXPECT_TRUE(f.close());
  {
    ScopedFailure held("flock", EWOULDBLOCK);
    EXPECT_FALSE(f.openLocked(path.c_str(), 50));
    EXPECT_GT(held.failures(), 1);
    EXPECT_FALSE(f.isOpen());
  }
  {
    ScopedFailure failing("flock", ENOLCK);
    EXPECT_FALSE(f.openLocked(path.c_str(), 5000));
    EXPECT_EQ(failing.failures(), 1);
  }
  {
    ScopedFailure failing("open", ENOSPC);
    EXPECT_FALSE(f.openLocked(temp.file(".other").c_str(), 0));
  }
  EXPECT_FALSE(fileExists(temp.file(".other")));
}

// A file and a directory made durable: an error of the device fails the
// sync; a file or a file system that cannot be synced needs no sync.
TEST(SystemCalls, SyncsFailOnDeviceErrorsOnly) {
  ScopedTempDir temp;
  const std::string prefix = temp.path() + "/";
  const struct {
    int error;
    bool ok;
  } cases[] = {{EIO, false}, {ENOSPC, false}, {EDQUOT, false}, {EINVAL, true}, {EROFS, true}};
  for (const auto& c : cases) {
    std::FILE* f = openAs(temp.file("a.msg"), kWriteBinary);
    ASSERT_NE(f, nullptr);
    std::fputs("whole", f);
    {
      ScopedFailure failing("fsync", c.error);
      EXPECT_EQ(platform::syncFile(f), c.ok) << std::strerror(c.error);
      EXPECT_EQ(platform::syncDirectory(prefix), c.ok) << std::strerror(c.error);
    }
    std::fclose(f);
  }
  {
    ScopedFailure failing("open", EMFILE);
    EXPECT_FALSE(platform::syncDirectory(prefix));
  }
  {
    ScopedFailure failing("close", EIO, 0, 1);
    EXPECT_FALSE(platform::syncDirectory(prefix));
  }
}

// A new name is linked, never replacing one that exists; where the file
// system has no hard links, a rename that never replaces does the same.
// Whether this host has a rename that never replaces (Linux's renameat2).
bool hasRenameNoReplace() {
  using Fn = int (*)(const char*, const char*);
  const Fn standard = reinterpret_cast<Fn>(platform::systemCall("renameNoReplace"));
  errno = 0;
  return !(standard("/nonexistent/a", "/nonexistent/b") != 0 && errno == ENOSYS);
}

TEST(SystemCalls, LinkNewFallsBackToARenameThatNeverReplaces) {
  ScopedTempDir temp;
  const bool fallback = hasRenameNoReplace();
  const std::string net = temp.path() + "/";
  writeFile(net + "5.msg", "old five");
  const struct {
    int linkError;
    int renameError;  // of the rename that never replaces; 0: it works
    platform::LinkResult result;
  } cases[] = {
      {EEXIST, 0, platform::LinkResult::Exists},     {EIO, 0, platform::LinkResult::Failed},
      {ENOSPC, 0, platform::LinkResult::Failed},     {EMLINK, 0, platform::LinkResult::Failed},
      {EPERM, 0, platform::LinkResult::Linked},      {EOPNOTSUPP, 0, platform::LinkResult::Linked},
      {EPERM, EEXIST, platform::LinkResult::Exists}, {EPERM, EIO, platform::LinkResult::Failed},
  };
  for (const auto& c : cases) {
    const std::string tmp = platform::tempName(net);
    writeFile(tmp, "new");
    const std::string to = net + (c.renameError == EEXIST ? "5.msg" : "7.msg");
    platform::LinkResult result;
    {
      ScopedFailure link("link", c.linkError);
      if (c.renameError != 0) {
        ScopedFailure rename("renameNoReplace", c.renameError);
        result = platform::linkNew(tmp.c_str(), to.c_str());
      } else {
        result = platform::linkNew(tmp.c_str(), to.c_str());
      }
    }
    SCOPED_TRACE(std::string(std::strerror(c.linkError)) + ", then " + std::strerror(c.renameError));
    // Without the fallback, a file system without hard links fails.
    const bool fallsBack = c.linkError == EPERM || c.linkError == EOPNOTSUPP;
    const platform::LinkResult expected = fallsBack && !fallback ? platform::LinkResult::Failed : c.result;
    EXPECT_EQ(result, expected);
    EXPECT_EQ(readFile(net + "5.msg"), "old five");
    EXPECT_EQ(fileExists(net + "7.msg"), expected == platform::LinkResult::Linked);
    platform::removeFile(tmp.c_str());
    platform::removeFile((net + "7.msg").c_str());
  }
}

// Replacing, removing and making: each call's failure is the operation's,
// and what was there stays.
TEST(SystemCalls, ReplaceRemoveAndMakeReportTheirFailures) {
  ScopedTempDir temp;
  const std::string from = temp.file(".new");
  const std::string to = temp.file("list.rsp");
  writeFile(from, "new");
  writeFile(to, "old");
  {
    ScopedFailure failing("rename", EXDEV);
    EXPECT_FALSE(platform::replaceFile(from.c_str(), to.c_str()));
  }
  EXPECT_EQ(readFile(from), "new");
  EXPECT_EQ(readFile(to), "old");

  const struct {
    int error;
    bool gone;
  } removals[] = {{ENOENT, true}, {ENOTDIR, true}, {EACCES, false}, {EBUSY, false}, {EIO, false}};
  for (const auto& r : removals) {
    ScopedFailure failing("unlink", r.error);
    EXPECT_EQ(platform::removeFile(to.c_str()), r.gone) << std::strerror(r.error);
  }
  EXPECT_EQ(readFile(to), "old");

  {
    ScopedFailure failing("mkdir", ENOSPC);
    EXPECT_FALSE(platform::makeDirectory(temp.file("out").c_str()));
  }
  makeDir(temp.file("out"));
  {
    ScopedFailure failing("mkdir", EEXIST);
    EXPECT_TRUE(platform::makeDirectory(temp.file("out").c_str()));
    EXPECT_FALSE(platform::makeDirectory(to.c_str()));  // a file is no directory
  }
  {
    ScopedFailure failing("stat", EIO);
    EXPECT_EQ(platform::modifiedTime(to.c_str()), -1);
  }
}

// What a path names when it cannot be looked up, and a directory that may
// not be read, told apart from one that is not there, without root.
TEST(SystemCalls, PathsThatCannotBeLookedUpOrListed) {
  ScopedTempDir temp;
  makeDir(temp.file("Files"));
  const struct {
    int error;
    platform::PathKind kind;
    int reported;
  } cases[] = {
      {ENOENT, platform::PathKind::Missing, 0},          {ENOTDIR, platform::PathKind::Missing, 0},
      {EACCES, platform::PathKind::Unreachable, EACCES}, {ELOOP, platform::PathKind::Unreachable, ELOOP},
      {EIO, platform::PathKind::Unreachable, EIO},
  };
  for (const auto& c : cases) {
    ScopedFailure failing("stat", c.error);
    int error = -1;
    EXPECT_EQ(platform::pathKind(temp.file("Files").c_str(), &error), c.kind) << std::strerror(c.error);
    EXPECT_EQ(error, c.reported) << std::strerror(c.error);
  }
  for (int error : {EACCES, EMFILE, ENOENT}) {
    ScopedFailure failing("opendir", error);
    int reported = 0;
    EXPECT_FALSE(platform::canListDirectory(temp.file("Files").c_str(), &reported));
    EXPECT_EQ(reported, error);
  }
  EXPECT_TRUE(platform::canListDirectory(temp.file("Files").c_str()));
}

// A directory that cannot be opened or read has no hits, in either order;
// an error in the middle of a reading ends the search there.
TEST(SystemCalls, SearchesOfDirectoriesThatFail) {
  ScopedTempDir temp;
  for (const char* name : {"1.msg", "2.msg", "3.msg"}) writeFile(temp.file(name), name);
  for (bool ordered : {true, false}) {
    {
      ScopedFailure failing("opendir", EACCES);
      EXPECT_TRUE(hits(temp.file("*.msg"), ordered).empty()) << ordered;
    }
    {
      ScopedFailure failing("readdir", EIO);
      EXPECT_TRUE(hits(temp.file("*.msg"), ordered).empty()) << ordered;
    }
  }
  {
    ScopedFailure failing("opendir", EACCES);
    EXPECT_TRUE(platform::directoryNames(temp.path() + "/").empty());
    EXPECT_TRUE(platform::subdirectories(temp.path() + "/").empty());
    EXPECT_TRUE(platform::staleTemporaries(temp.path() + "/", 0).empty());
  }
  EXPECT_EQ(names(temp.file("*.msg")), (std::vector<std::string>{"1.msg", "2.msg", "3.msg"}));
}

// Making a site: a directory or file that cannot be given its mode is not
// left behind, and the error is the one that stopped it.
TEST(SystemCalls, SiteFilesThatCannotBeGivenTheirModeAreNotLeft) {
  ScopedTempDir temp;
  int error = 0;
  {
    ScopedFailure failing("chmod", EPERM);
    EXPECT_FALSE(platform::createDirectory(temp.file("site").c_str(), 0755, &error));
  }
  EXPECT_EQ(error, EPERM);
  {
    ScopedFailure failing("fchmod", EROFS);
    EXPECT_EQ(platform::createFile(temp.file("quaymark.cfg").c_str(), Form::Text, 0640, &error), nullptr);
  }
  EXPECT_EQ(error, EROFS);
  {
    ScopedFailure failing("symlink", EEXIST);
    EXPECT_FALSE(platform::placeProgram("/usr/bin/quaymark", temp.file("quaymark").c_str(), &error));
  }
  EXPECT_EQ(error, EEXIST);
  EXPECT_TRUE(listDir(temp.path()).empty());
}

// A child with a user's rights that cannot be started says why.
TEST(SystemCalls, RunAsUserThatCannotStartAChild) {
  platform::UserIds self;
  ASSERT_TRUE(platform::currentUser(self));
  for (const char* call : {"pipe", "fork"}) {
    ScopedFailure failing(call, call[0] == 'p' ? EMFILE : EAGAIN);
    int error = 0;
    EXPECT_EQ(platform::runAsUser(
                  self, nullptr, [] { return 0; }, &error),
              -1)
        << call;
    EXPECT_EQ(error, call[0] == 'p' ? EMFILE : EAGAIN) << call;
  }
}

// Whether a busy flag's process may still hold it: one that the system
// says is gone is gone; one that may not be signalled is there.
TEST(SystemCalls, ProcessMayHoldAsTheSystemTells) {
  const unsigned long pid = platform::processId();
  {
    ScopedFailure failing("kill", ESRCH);
    EXPECT_FALSE(platform::processMayHold(pid, platform::calendarTime()));
  }
  {
    ScopedFailure failing("kill", EPERM);
    EXPECT_TRUE(platform::processMayHold(pid, platform::calendarTime()));
  }
}

// The system log's line is dropped, never waited for, when there is no
// socket to be had or the daemon takes nothing now.
TEST(SystemCalls, SystemLogLinesThatCannotBeHandedOver) {
  ScopedTempDir temp;
  testing_support::SystemLogListener listener(temp.file("log"));
  if (!listener.skipReason().empty()) GTEST_SKIP() << listener.skipReason();
  ASSERT_TRUE(platform::systemLog("quaymark", "taken", listener.path().c_str()));
  const struct {
    const char* call;
    int error;
  } cases[] = {
      {"socket", EMFILE}, {"fcntl", EBADF}, {"connect", ECONNREFUSED}, {"send", EAGAIN}, {"send", ENOBUFS}};
  for (const auto& c : cases) {
    ScopedFailure failing(c.call, c.error);
    EXPECT_FALSE(platform::systemLog("quaymark", "dropped", listener.path().c_str())) << c.call;
  }
  // Only the line handed over came.
  const std::vector<std::string> lines = listener.received(2000);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("quaymark["), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("]: taken"), std::string::npos) << lines[0];
}

// The lock of a directory cannot be had when its directory does not open
// or another holds it.
TEST(SystemCalls, DirectoryLockThatCannotBeHad) {
  ScopedTempDir temp;
  const std::string prefix = temp.path() + "/";
  {
    ScopedFailure failing("flock", EWOULDBLOCK);
    platform::DirectoryLock lock;
    EXPECT_FALSE(lock.tryLock(prefix));
  }
  {
    ScopedFailure failing("open", EMFILE);
    platform::DirectoryLock lock;
    EXPECT_FALSE(lock.tryLock(prefix));
  }
  platform::DirectoryLock lock;
  EXPECT_TRUE(lock.tryLock(prefix));
}

// Putting a file in place: whatever fails on the way, nothing half-written
// is placed and no temporary stays; a directory that cannot be synced
// after the file is in place is a failure too.
TEST(SystemCalls, PutWholeFileLeavesNothingHalfDone) {
  ScopedTempDir temp;
  const std::string list = temp.file("list.rsp");
  writeFile(list, "old\n");
  const struct {
    const char* call;
    int error;
    int skip;
    bool placed;  // the new file is in place all the same
  } cases[] = {
      {"open", ENOSPC, 0, false},   {"fsync", EIO, 0, false}, {"rename", EXDEV, 0, false},
      {"rename", ENOSPC, 0, false}, {"fsync", EIO, 1, true},  {"open", EMFILE, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " " + std::strerror(c.error) + " after " + std::to_string(c.skip));
    std::string path = list;
    {
      ScopedFailure failing(c.call, c.error, c.skip, 1);
      EXPECT_EQ(platform::putWholeFile(path, "new\n"), platform::PutResult::Failed);
    }
    EXPECT_EQ(readFile(list), c.placed ? "new\n" : "old\n");
    EXPECT_EQ(platform::directoryNames(temp.path() + "/"), std::vector<std::string>{"list.rsp"});
    writeFile(list, "old\n");
  }
  platform::PutOptions put;
  put.placing = platform::Placing::NoReplace;
  for (int error : {EIO, ENOSPC, EACCES}) {
    ScopedFailure failing("link", error);
    std::string path = temp.file("1.msg");
    EXPECT_EQ(platform::putWholeFile(path, "new", put), platform::PutResult::Failed) << std::strerror(error);
    EXPECT_EQ(platform::directoryNames(temp.path() + "/"), std::vector<std::string>{"list.rsp"});
  }
}

// Files put in place together: the write-back of every one is started
// before the first sync, then each is synced once and their directory once.
// A start that fails is only a hint: the syncs decide.
TEST(SystemCalls, PutWholeFilesStartsEveryWriteBackBeforeTheFirstSync) {
  ScopedTempDir temp;
  std::vector<platform::WholeFile> files(3);
  for (std::size_t i = 0; i < files.size(); ++i) {
    files[i].path = temp.file("f" + std::to_string(i));
    files[i].contents = "file " + std::to_string(i);
  }
  ScopedFailure starts("startWriteBack", EIO);
  ScopedFailure syncs("fsync", EIO, 1000);  // counted, never failed
  bool asked = false;
  platform::putWholeFiles(files, [&] {
    asked = true;
    EXPECT_EQ(starts.calls(), 3);
    EXPECT_EQ(syncs.calls(), 0);
    return true;
  });
  EXPECT_TRUE(asked);
  EXPECT_EQ(syncs.calls(), 4);
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(files[i].result, platform::PutResult::Placed);
    EXPECT_EQ(readFile(files[i].path), "file " + std::to_string(i));
  }
  EXPECT_EQ(platform::directoryNames(temp.path() + "/").size(), 3u);
}

// A file of the group that cannot be written or synced fails alone, and
// leaves nothing; a directory that cannot be synced fails every file placed
// in it (they are in place, but may not survive a power loss).
TEST(SystemCalls, PutWholeFilesFailsOnlyWhatFailed) {
  ScopedTempDir temp;
  using platform::PutResult;
  const struct {
    const char* call;
    int error;
    int skip;
    std::vector<PutResult> results;
    std::vector<std::string> names;
  } cases[] = {
      {"open", ENOSPC, 1, {PutResult::Placed, PutResult::Failed, PutResult::Placed}, {"f0", "f2"}},
      {"fsync", EIO, 1, {PutResult::Placed, PutResult::Failed, PutResult::Placed}, {"f0", "f2"}},
      {"fsync", EIO, 3, {PutResult::Failed, PutResult::Failed, PutResult::Failed}, {"f0", "f1", "f2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " after " + std::to_string(c.skip));
    std::vector<platform::WholeFile> files(3);
    for (std::size_t i = 0; i < files.size(); ++i) {
      files[i].path = temp.file("f" + std::to_string(i));
      files[i].contents = "file " + std::to_string(i);
    }
    {
      ScopedFailure failing(c.call, c.error, c.skip, 1);
      platform::putWholeFiles(files);
    }
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(files[i].result, c.results[i]) << i;
    std::vector<std::string> names = platform::directoryNames(temp.path() + "/");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.names);
    for (const std::string& name : names) platform::removeFile(temp.file(name).c_str());
  }
}

// A lock that cannot be given back is reported.
TEST(SystemCalls, UnlockThatFailsIsReported) {
  ScopedTempDir temp;
  platform::UpdateFile f;
  ASSERT_TRUE(f.openLocked(temp.file(".state").c_str(), 0));
  {
    ScopedFailure failing("flock", EIO);
    EXPECT_FALSE(f.unlock());
  }
  EXPECT_TRUE(f.unlock());
}

}  // namespace
}  // namespace platform_test
