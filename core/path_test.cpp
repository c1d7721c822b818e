// The path rules in both path styles, run in this process.
#include "core/path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Paths, DirectoryPrefixInBothStyles) {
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
    // Without a style the host's own must apply, so the expected column depends on where the test
    // runs.
    EXPECT_EQ(directoryPrefix(c.path), hostPathStyle() == PathStyle::Windows ? c.windows : c.posix) << c.path;
  }
}

}  // namespace

namespace {

TEST(Paths, LastComponentInBothStyles) {
  struct Case {
    const char* path;
    const char* posix;
    const char* windows;
  };
  const Case cases[] = {
      {"/srv/out/a.zip", "a.zip", "a.zip"},
      {"C:\\OUT\\A.ZIP", "A.ZIP", "A.ZIP"},
      {"C:A.ZIP", "C:A.ZIP", "A.ZIP"},
      {"sub\\a.zip", "a.zip", "a.zip"},
      {"dir/", "", ""},
      {"a.zip", "a.zip", "a.zip"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    // STREQ compares the characters; EXPECT_EQ on two char pointers would compare addresses.
    EXPECT_STREQ(lastComponent(c.path, PathStyle::Posix), c.posix) << c.path;
    EXPECT_STREQ(lastComponent(c.path, PathStyle::Windows), c.windows) << c.path;
  }
  // Null gives an empty text rather than null, so callers can use the result directly.
  EXPECT_STREQ(lastComponent(nullptr), "");
}

TEST(Paths, TrailingSeparatorsGoButARootStays) {
  EXPECT_EQ(withoutTrailingSeparators("/srv/out//"), "/srv/out");
  EXPECT_EQ(withoutTrailingSeparators("C:\\OUT\\"), "C:\\OUT");
  EXPECT_EQ(withoutTrailingSeparators("out\\/"), "out");
  EXPECT_EQ(withoutTrailingSeparators("/"), "/");
  // Trimming stops at one character, even when that character is itself a separator that followed
  // another.
  EXPECT_EQ(withoutTrailingSeparators("//"), "/");
  EXPECT_EQ(withoutTrailingSeparators(""), "");
}

TEST(Paths, ABackslashInAFoundNameSeparatesOnPosixOnly) {
  EXPECT_TRUE(nameHoldsSeparator("sub\\..\\x", PathStyle::Posix));
  // The style alone settles this: the Windows answer is false whatever the name holds.
  EXPECT_FALSE(nameHoldsSeparator("sub\\..\\x", PathStyle::Windows));
  EXPECT_FALSE(nameHoldsSeparator("a.zip", PathStyle::Posix));
  EXPECT_FALSE(nameHoldsSeparator(nullptr, PathStyle::Posix));
}

}  // namespace

namespace {

// The file name without a copy of the path is the name and extension that
// splitPath takes, under both rules.
TEST(SplitPath, FileNameOfIsTheNameAndExtension) {
  // These 304 characters exceed both text limits, so ".TXT" is cut off before the dot is looked
  // for. The wide rules leave 255 N and the narrow ones 8, both without an extension.
  const std::string longPath = std::string(300, 'N') + ".TXT";
  // The name starts at offset 252, so the wide limit of 260 leaves just LONGFILE and no dot. The
  // narrow limit of 80 ends inside the directory, whose first 8 D are then taken as the name.
  const std::string deep = "\\" + std::string(250, 'D') + "\\LONGFILENAME.TEXT";
  // The list's element type is deduced, so the null entry needs its cast to const char* like the
  // rest. The two c_str() pointers hold because their strings outlive the loop.
  for (const char* path : {"C:\\FIDO\\QUAYMARK.EXE",
                           "/srv/fido.d/quaymark",
                           "README.TXT",
                           "C:README",
                           "C:",
                           "C:\\FILES\\",
                           "a\\b/c",
                           "A.B.TXT",
                           "A.",
                           ".profile",
                           "*.?IP",
                           ".",
                           "..",
                           "C:\\FIDO\\..",
                           "FIDO/.",
                           "FIDO/...",
                           "  C:\\A.TXT",
                           "C:\\FILES\\LONGFILENAME.TEXT",
                           longPath.c_str(),
                           deep.c_str(),
                           "",
                           static_cast<const char*>(nullptr)}) {
    // Some paths separate the rules: the leading blanks of "  C:\A.TXT" are skipped only in the
    // narrow ones, so only there is C: a drive, yet both give A.TXT.
    for (SplitRules rules : {SplitRules::Wide, SplitRules::Narrow}) {
      const PathParts parts = splitPath(path, rules);
      // Left uninitialised on purpose of the check below: fileNameOf must end the text itself, for
      // a null path too.
      char out[kFileNameRoom];
      fileNameOf(path, out, rules);
      EXPECT_EQ(std::string(out), parts.name + parts.ext) << (path ? path : "(null)");
    }
  }
}

}  // namespace
