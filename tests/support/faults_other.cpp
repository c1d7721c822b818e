// The fault support of a POSIX host other than Linux (the BSDs, macOS):
// what faults_posix.cpp does not cover has no portable form, so the tests
// that need it are skipped with these reasons. Only POSIX headers here.
#include <cstdio>

#include "tests/support/faults.h"
#include "tests/support/powercut.h"
#include "tests/support/tracer.h"

namespace testing_support {

ScopedTmpfs::ScopedTmpfs(const std::string& mountPoint, std::int64_t, std::int64_t)
    : path_(mountPoint), reason_("mounting a tmpfs for a test is supported on Linux only") {}

ScopedTmpfs::~ScopedTmpfs() {}

ScopedImmutable::ScopedImmutable(const std::string& path)
    : path_(path), reason_("the immutable attribute is set by the tests on Linux only") {}

ScopedImmutable::~ScopedImmutable() {}

std::string needFailingStreams() { return "a stream with write functions of its own is made on Linux only"; }

std::FILE* failingStream(std::FILE* real, const char*, std::size_t, bool) {
  std::fclose(real);
  return nullptr;
}

PowerCutDisk::PowerCutDisk(int) { reason_ = "a loop-mounted ext4 image needs a Linux host"; }
PowerCutDisk::~PowerCutDisk() = default;
bool PowerCutDisk::mount() { return false; }
bool PowerCutDisk::unmount() { return false; }
bool PowerCutDisk::settle() { return false; }
bool PowerCutDisk::cutAndRemount() { return false; }

// The tracer (tests/support/tracer.h) is ptrace on Linux.
std::string needTracer() { return "the tracer runs on Linux only"; }

std::string childString(int, long) { return ""; }

TracedRun runTraced(const std::string&, const std::string&, const std::vector<std::string>&, const std::string&,
                    const TraceFn&, int) {
  return TracedRun();
}

}  // namespace testing_support
