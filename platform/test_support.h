// What the platform tests share: the host-neutral contract
// (contract_test.cpp) and each host's own part (posix/posix_test.cpp,
// windows/windows_test.cpp), of which the build takes the host's. The
// fixtures whose files differ by host are made by the host's part; so are
// the few hooks below, where the contract needs what only the host can do.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/support.h"

namespace platform_test {

using platform::Access;
using platform::Form;
using testing_support::fileExists;
using testing_support::listDir;
using testing_support::makeDir;
using testing_support::readFile;
using testing_support::ScopedTempDir;
using testing_support::writeFile;

// An open of the system, with the C mode that names it.
struct Mode {
  const char* name;
  Access access;
  Form form;
};
constexpr Mode kReadText{"rt", Access::Read, Form::Text};
constexpr Mode kReadBinary{"rb", Access::Read, Form::Binary};
constexpr Mode kUpdateBinary{"r+b", Access::Update, Form::Binary};
constexpr Mode kWriteBinary{"wb", Access::Write, Form::Binary};
constexpr Mode kCreateBinary{"wbx", Access::CreateNew, Form::Binary};
constexpr Mode kCreateText{"wtx", Access::CreateNew, Form::Text};
constexpr Mode kAppendText{"at", Access::Append, Form::Text};
constexpr Mode kAppendReadText{"a+t", Access::AppendRead, Form::Text};

inline std::FILE* openAs(const std::string& path, const Mode& mode) {
  return platform::openFile(path.c_str(), mode.access, mode.form);
}

// Runs the body with the current directory changed, and changes it back.
class InDir {
 public:
  explicit InDir(const std::string& dir) {
    std::error_code ec;
    old_ = std::filesystem::current_path(ec);
    if (ec) std::abort();
    std::filesystem::current_path(dir, ec);
    if (ec) std::abort();
  }
  ~InDir() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
    if (ec) std::abort();
  }
  InDir(const InDir&) = delete;
  InDir& operator=(const InDir&) = delete;

 private:
  std::filesystem::path old_;
};

struct Hit {
  std::string name;
  std::int64_t size;
};

inline std::vector<Hit> hits(const std::string& pattern, bool ordered = true) {
  std::vector<Hit> out;
  platform::DirSearch search;
  for (bool more = search.findFirst(pattern.c_str(), ordered); more; more = search.findNext())
    out.push_back({search.name(), search.size()});
  return out;
}

inline std::vector<std::string> names(const std::string& pattern, bool ordered = true) {
  std::vector<std::string> out;
  for (const Hit& h : hits(pattern, ordered)) out.push_back(h.name);
  return out;
}

// The names that a search for pattern finds are expected, in that order;
// an unordered search finds the same names in any order.
inline void expectFound(const std::string& pattern, const std::vector<std::string>& expected) {
  EXPECT_EQ(names(pattern), expected) << pattern;
  std::vector<std::string> unordered = names(pattern, false);
  std::vector<std::string> sorted = expected;
  std::sort(unordered.begin(), unordered.end());
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(unordered, sorted) << pattern << " unordered";
}

inline std::string readStream(std::FILE* f) {
  std::string s;
  int c;
  while ((c = std::fgetc(f)) != EOF) s += static_cast<char>(c);
  return s;
}

// A directory "Files" with regular files and every kind of entry that the
// host never finds; msgs are the *.msg names found there, in natural order.
// The host's part makes it.
class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  ScopedTempDir temp;
  std::string dir;
  std::vector<std::string> msgs;
};

class OpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(temp.file("quaymark.cfg"), "cfg\n");
    writeFile(temp.file("netmail/1.msg"), "m1");
    writeFile(temp.file("site/Outbound/a.log"), "log\n");
  }
  std::string at(const std::string& rel) const { return temp.path() + "/" + rel; }
  ScopedTempDir temp;
};

class PathKindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(temp.file("Files/a.txt"), "a");
    makeDir(temp.file("Empty"));
  }
  std::string at(const std::string& name) const { return temp.file(name); }
  ScopedTempDir temp;
};

class LinkNewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    net = temp.file("netmail") + "/";
    writeFile(net + "5.msg", "old five");
    writeFile(net + "6.MSG", "old six");
    tmp = platform::tempName(net);
    writeFile(tmp, "new message");
  }
  ScopedTempDir temp;
  std::string net;
  std::string tmp;
};

// Hooks of the host's part.
// Whether another program that this one starts would inherit the stream.
bool isInherited(std::FILE* stream);
// Sets the time zone of the C library (TZ), or unsets it for null.
void setTimeZone(const char* zone);
// The broken-down UTC time of a calendar time.
std::tm utcTime(std::time_t t);

}  // namespace platform_test
