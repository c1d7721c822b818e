// The fault support of a POSIX host other than Linux (the BSDs, macOS):
// what faults_posix.cpp does not cover has no portable form, so the tests
// that need it are skipped with these reasons. Only POSIX headers here.
#include <cstdio>

#include "tests/support/faults.h"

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

}  // namespace testing_support
