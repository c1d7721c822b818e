// The tool's path helpers in both path styles, run in this process.
#include <gtest/gtest.h>

#include <string>

#include "tool/tool.h"

namespace {

TEST(ToolPaths, DirectoryPrefixInBothStyles) {
  // A drive ends a prefix in the Windows style only; '\' and '/' in both.
  struct Case {
    const char* path;
    const char* posix;
    const char* windows;
  };
  const Case cases[] = {
      {"log/quaymark.log", "log/", "log/"},
      {"log\\quaymark.log", "log\\", "log\\"},
      {"/var/log/fido/quaymark.log", "/var/log/fido/", "/var/log/fido/"},
      {"C:\\FIDO\\QUAYMARK.LOG", "C:\\FIDO\\", "C:\\FIDO\\"},
      {"C:quaymark.log", "", "C:"},
      {"a/b\\c:d", "a/b\\", "a/b\\c:"},
      {"log/", "log/", "log/"},
      {"quaymark.log", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(directoryPrefix(c.path, PathStyle::Posix), c.posix) << c.path;
    EXPECT_EQ(directoryPrefix(c.path, PathStyle::Windows), c.windows) << c.path;
    EXPECT_EQ(directoryPrefix(c.path), hostPathStyle() == PathStyle::Windows ? c.windows : c.posix) << c.path;
  }
}

}  // namespace
