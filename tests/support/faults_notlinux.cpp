// The fault support that only a Linux host has (a loop-mounted ext4 image
// cut off without a journal flush, and a ptrace tracer), as every other host
// answers for it: each test that needs it is skipped with these reasons.
#include "tests/support/powercut.h"
#include "tests/support/tracer.h"

namespace testing_support {

PowerCutDisk::PowerCutDisk(int) { reason_ = "a loop-mounted ext4 image needs a Linux host"; }
PowerCutDisk::~PowerCutDisk() = default;
bool PowerCutDisk::mount() { return false; }
bool PowerCutDisk::unmount() { return false; }
bool PowerCutDisk::settle() { return false; }
bool PowerCutDisk::cut() { return false; }
bool PowerCutDisk::remount() { return false; }

// The tracer (tests/support/tracer.h) is ptrace on Linux.
std::string needTracer() { return "the tracer runs on Linux only"; }

std::string childString(int, long) { return ""; }

bool onlyLooks(const SyscallStop&) { return false; }

TracedRun runTraced(const std::string&, const std::string&, const std::vector<std::string>&, const std::string&,
                    const TraceFn&, int) {
  return TracedRun();
}

}  // namespace testing_support
