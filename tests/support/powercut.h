// A scratch ext4 file system that a test can stop as a power cut would, for
// checking what a run left on disk once it has exited. Linux only, as root:
// the image is loop-mounted, and the cut is the file system's going-down
// call without a journal flush, so whatever the journal has not committed
// is lost, just as when the power fails. Then the image is unmounted and
// mounted again (the journal replayed), and the test inspects what is left.
//
//   PowerCutDisk disk;
//   if (!disk.ready()) GTEST_SKIP() << disk.reason();
//   ... set up below disk.root(), then disk.settle() ...
//   RunResult r = runProcess(...);          // the run under test
//   ASSERT_TRUE(disk.cutAndRemount()) << disk.reason();
//   ... read below disk.root() ...
//
// For a cut in the middle of a run, the run is held under the tracer at a
// system call, disk.cut() is done there, the run killed, and then
// disk.remount().
#pragma once

#include <string>

#include "tests/support/support.h"

namespace testing_support {

class PowerCutDisk {
 public:
  // Makes an image of sizeMiB, formats it as ext4 and mounts it on a fresh
  // directory. When the machine cannot (not Linux, not root, no mkfs.ext4,
  // no free loop device, no ext4 in the kernel), ready() is false and
  // reason() says why.
  explicit PowerCutDisk(int sizeMiB = 32);
  ~PowerCutDisk();
  PowerCutDisk(const PowerCutDisk&) = delete;
  PowerCutDisk& operator=(const PowerCutDisk&) = delete;

  bool ready() const { return mounted_; }
  const std::string& reason() const { return reason_; }
  // The mount point, without a trailing separator.
  const std::string& root() const { return root_; }
  // root() + "/" + name
  std::string file(const std::string& name) const { return root_ + "/" + name; }
  // A directory outside the image, for what must survive the cut whatever
  // it does (the program's configuration, its answer and log files).
  const ScopedTempDir& outside() const { return temp_; }

  // Commits everything written so far to the image, so that only what
  // follows is at stake in the cut. False on failure.
  bool settle();
  // The power cut: stops the file system without flushing its journal,
  // unmounts it and mounts the image again. False, with reason(), when any
  // step fails (the file system is then left unmounted).
  bool cutAndRemount() { return cut() && remount(); }
  // The two halves, for a cut while a run is held at a system call: cut()
  // stops the file system (every later call on it fails), then the run is
  // killed, and remount() unmounts the image and mounts it again.
  bool cut();
  bool remount();

 private:
  bool mount();
  bool unmount();

  ScopedTempDir temp_;
  std::string image_;
  int copies_ = 0;  // images copied from the one cut (see mount())
  std::string root_;
  std::string reason_;
  bool mounted_ = false;
};

}  // namespace testing_support
