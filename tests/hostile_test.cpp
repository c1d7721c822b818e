// Hostile requests, end to end: what a caller could send in place of a file
// name, run for a public and for a listed caller. A public caller never gets
// a file outside the Dir and LDir areas; a listed caller's full paths honour
// every LDir in its canonical form, whatever case, dots or links the request
// uses; the configuration file is never attached; nothing crashes; the
// password never reaches the log or the answer.
#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/profile.h"
#include "tests/support/faults.h"
#include "tests/support/message_bytes.h"
#include "tests/support/support.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const char* const kPassword = "Sekr1tPw";

enum class Kind {
  Any,         // only the invariants
  NoMatch,     // "There are no matched files!"
  PublicFull,  // "Full pathname not allowed for public user"
  WildFull,    // "Wildcards not allowed with full pathname"
  Locked,      // "Path %s is locked!" with detail as the path
  NotFound,    // "%s not found" with the request
  Sent,        // exactly these subjects, in this order
};

struct Expect {
  Kind kind = Kind::Any;
  std::string detail;
  std::vector<std::string> subjects;
};

struct Row {
  std::string label;
  std::string request;
  Expect publicCaller;
  Expect listedCaller;
};

bool containsNoCase(const std::string& text, const std::string& what) {
  if (what.empty()) return true;
  for (std::size_t i = 0; i + what.size() <= text.size(); ++i)
    if (strncasecmp(text.c_str() + i, what.c_str(), what.size()) == 0) return true;
  return false;
}

bool startsWithNoCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && strncasecmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

std::string printable(const std::string& s) {
  const std::string out = printableBytes(s, 0, 80);
  return s.size() > 80 ? out + "... (" + std::to_string(s.size()) + " characters)" : out;
}

// The canonical form of a path for the test's own judgement: symbolic links,
// '.' and '..' resolved where the path exists.
std::string canonical(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(path, ec);
  return ec ? path : p.string();
}

class HostileRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string d = site_.dir();
    writeFile(site_.file("pub/readme.txt"), "hello");
    writeFile(site_.file("pub/caf\xe9.txt"), "cafe!");
    writeFile(site_.file("sec/secure.zip"), "sec");
    writeFile(site_.file("lock/locked.zip"), "locked");
    writeFile(site_.file("private/secret.txt"), "secret");
    writeFile(site_.file("outside/outside.txt"), "outside");
    makeDir(site_.file("logs"));
    if constexpr (!kWindowsHost) {
      ASSERT_TRUE(makeSymlink(d + "/lock", site_.file("around")));
      ASSERT_TRUE(makeSymlink("../lock", site_.file("pub/sneaky")));
      ASSERT_TRUE(makeSymlink(d + "/quaymark.cfg", site_.file("cfglink")));
    }
    // One LDir is given in other case than the directory is named, the
    // other with its separator.
    configText_ =
        "Address 2:463/10\nNetMail netmail\nLog logs/quaymark.log\nPublic\n"
        "Node 2:463/68 " +
        std::string(kPassword) +
        " -\n"
        "Dir " +
        site_.file("pub") + "\nSDir " + site_.file("sec") + "\nLDir " + site_.file("LOCK") + "\nLDir " +
        site_.file("private") + kSep + "\n";
    site_.config(configText_);
  }

  // Runs one request for one caller and checks the invariants and the
  // expected outcome.
  void check(const Row& row, bool publicCaller, const Expect& e) {
    SCOPED_TRACE(row.label + (publicCaller ? " (public)" : " (listed)") + ": \"" + printable(row.request) + "\"");
    const std::string d = site_.dir();
    const std::vector<std::string> before = numbered();
    const std::string answerFile = "answer" + std::to_string(++runs_) + ".txt";
    const std::string logBefore = readFile(site_.file("logs/quaymark.log"));
    RunResult r = site_.run({"s", answerFile, publicCaller ? "2:999/1" : "2:463/68", kPassword, row.request});
    const std::string answer = readFile(site_.file(answerFile));
    const std::string log = readFile(site_.file("logs/quaymark.log")).substr(logBefore.size());

    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << "exit " << r.exitCode;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(containsNoCase(answer, kPassword)) << answer;
    EXPECT_FALSE(containsNoCase(log, kPassword)) << log;
    EXPECT_NE(log.find(textLines(publicCaller ? "+ Node 2:999/1\n" : "+ Node 2:463/68\n")), std::string::npos)
        << log;

    // What the run attached.
    std::vector<std::string> subjects;
    for (const auto& name : numbered()) {
      if (std::find(before.begin(), before.end(), name) != before.end()) continue;
      std::string bytes = readFile(site_.file("netmail/" + name));
      subjects.push_back(subjectField(bytes));
    }
    const std::string& q = row.request;
    // A '/' begins a full path on POSIX only.
    const bool fullPath = (q.size() >= 2 && q[1] == ':') || (!kWindowsHost && !q.empty() && q[0] == '/');
    const std::string lockDir = canonical(site_.file("lock")) + kSep;
    const std::string privateDir = canonical(site_.file("private")) + kSep;
    for (const auto& s : subjects) {
      const std::string where = canonical(s);
      EXPECT_FALSE(containsNoCase(s, "quaymark.cfg") || where == canonical(site_.file("quaymark.cfg")))
          << "configuration attached as " << s;
      if (publicCaller || !fullPath) {
        // A name search: a file found directly in one of the areas.
        bool inArea = startsWithNoCase(s, site_.file("pub") + kSep) ||
                      startsWithNoCase(s, site_.file("LOCK") + kSep) ||
                      startsWithNoCase(s, site_.file("private") + kSep) ||
                      (!publicCaller && startsWithNoCase(s, site_.file("sec") + kSep));
        EXPECT_TRUE(inArea) << "got " << s;
        EXPECT_FALSE(publicCaller && fullPath) << "public caller got a full path: " << s;
        EXPECT_EQ(s.rfind(kSep), s.find(kSep, d.size() + 1)) << "not directly in an area: " << s;
      } else {
        // Stored as the file system spells the file that was asked for.
        const std::string asked = canonical(q);
        EXPECT_TRUE(where.size() == asked.size() && startsWithNoCase(where, asked))
            << "full-path request " << q << " attached another file: " << s;
        EXPECT_TRUE(fileExists(s)) << "stored in a spelling that does not open: " << s;
        EXPECT_FALSE(startsWithNoCase(where, lockDir)) << "locked file sent by full path: " << s;
        EXPECT_FALSE(startsWithNoCase(where, privateDir)) << "locked file sent by full path: " << s;
      }
    }

    switch (e.kind) {
      case Kind::Any:
        break;
      case Kind::NoMatch:
        EXPECT_EQ(answer, textLines("There are no matched files!\n"));
        EXPECT_EQ(r.exitCode, 1);
        break;
      case Kind::PublicFull:
        EXPECT_EQ(answer, textLines("Full pathname not allowed for public user\n"));
        EXPECT_EQ(r.exitCode, 0);
        break;
      case Kind::WildFull:
        EXPECT_EQ(answer, textLines("Wildcards not allowed with full pathname\n"));
        EXPECT_EQ(r.exitCode, 1);
        break;
      case Kind::Locked:
        EXPECT_EQ(answer, textLines("Path " + e.detail + " is locked!\n"));
        EXPECT_EQ(r.exitCode, 1);
        break;
      case Kind::NotFound:
        EXPECT_EQ(answer, textLines(row.request + " not found\n"));
        EXPECT_EQ(r.exitCode, 1);
        break;
      case Kind::Sent:
        EXPECT_EQ(subjects, e.subjects);
        EXPECT_EQ(r.exitCode, 0);
        break;
    }
    if (e.kind != Kind::Sent && e.kind != Kind::Any) {
      EXPECT_EQ(subjects, std::vector<std::string>{});
    }
  }

  // The netmail directory's messages in the order of their numbers.
  std::vector<std::string> numbered() const {
    std::vector<std::string> names = site_.messages();
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
      return std::atol(a.c_str()) < std::atol(b.c_str());
    });
    return names;
  }

  void runTable(const std::vector<Row>& rows) {
    for (const auto& row : rows) {
      check(row, true, row.publicCaller);
      check(row, false, row.listedCaller);
    }
  }

  Site site_;
  std::string configText_;
  int runs_ = 0;
};

Expect any() { return {}; }
Expect noMatch() { return {Kind::NoMatch, "", {}}; }
Expect publicFull() { return {Kind::PublicFull, "", {}}; }
Expect wildFull() { return {Kind::WildFull, "", {}}; }
Expect locked(const std::string& path) { return {Kind::Locked, path, {}}; }
Expect notFound() { return {Kind::NotFound, "", {}}; }
Expect sent(std::vector<std::string> subjects) { return {Kind::Sent, "", std::move(subjects)}; }

}  // namespace

TEST_F(HostileRequests, NamesAndPatterns) {
  const std::string pub = site_.file("pub") + kSep, sec = site_.file("sec") + kSep,
                    lck = site_.file("LOCK") + kSep;
  std::string low, high;
  for (int c = 1; c <= 31; ++c) low += static_cast<char>(c);
  for (int c = 128; c <= 255; ++c) high += static_cast<char>(c);
  const std::string prv = site_.file("private") + kSep;
  const std::vector<std::string> everything = {pub + "caf\xe9.txt", pub + "readme.txt", lck + "locked.zip",
                                               prv + "secret.txt"};
  std::vector<std::string> everythingListed = {pub + "caf\xe9.txt", pub + "readme.txt", sec + "secure.zip",
                                               lck + "locked.zip", prv + "secret.txt"};
  const std::vector<Row> rows = {
      {"dot-dot path", "../../etc/passwd", noMatch(), noMatch()},
      {"backslash path", "\\etc\\passwd", noMatch(), noMatch()},
      {"dot-dot", "..", noMatch(), noMatch()},
      {"dot", ".", noMatch(), noMatch()},
      {"empty", "", noMatch(), noMatch()},
      {"star", "*", sent(everything), sent(everythingListed)},
      {"star slash star", "*/*", sent(everything), sent(everythingListed)},
      {"dot-dot star", "../*", sent(everything), sent(everythingListed)},
      {"name in a directory", "sec/secure.zip", noMatch(), sent({sec + "secure.zip"})},
      {"wildcard inside", "re*me.t?t", sent({pub + "readme.txt"}), sent({pub + "readme.txt"})},
      {"case of a to z", "README.TXT", sent({pub + "readme.txt"}), sent({pub + "readme.txt"})},
      {"no folding above 127", "CAF\xc9.TXT", noMatch(), noMatch()},
      {"byte above 127", "caf\xe9.TXT", sent({pub + "caf\xe9.txt"}), sent({pub + "caf\xe9.txt"})},
      // Wine's directory search finds no name for "*?"; Windows' own finds every one.
      runningUnderWine() ? Row{"star question", "*?", noMatch(), noMatch()}
                         : Row{"star question", "*?", sent(everything), sent(everythingListed)},
      {"odd stars", "**.*?*", any(), any()},
      {"three dots", "*.*.*", any(), any()},
      // The 16-bit profile cuts a name to eight characters and an extension to four.
      kDosProfile
          ? Row{"ten question marks", "??????????", sent({pub + "caf\xe9.txt"}), sent({pub + "caf\xe9.txt"})}
          : Row{"ten question marks", "??????????",
                sent({pub + "readme.txt", lck + "locked.zip", prv + "secret.txt"}),
                sent({pub + "readme.txt", sec + "secure.zip", lck + "locked.zip", prv + "secret.txt"})},
      // The lock of an LDir holds for full paths only: its files are found by name.
      {"a locked file by name", "secret.txt", sent({prv + "secret.txt"}), sent({prv + "secret.txt"})},
      {"a file outside every area by name", "outside.txt", noMatch(), noMatch()},
      {"star dot", "*.", noMatch(), noMatch()},
      {"dot star", ".*", noMatch(), noMatch()},
      // Only the first 260 characters of a name take part: this is '*' 260 times.
      {"star storm", std::string(5000, '*') + "x", any(), any()},
      {"alternating stars",
       [] {
         std::string s;
         for (int i = 0; i < 3000; ++i) s += "*a";
         return s;
       }(),
       noMatch(), noMatch()},
      {"10000 characters", std::string(10000, 'A'), noMatch(), noMatch()},
      {"bytes 1 to 31", low, noMatch(), noMatch()},
      {"bytes 128 to 255", high, noMatch(), noMatch()},
      {"escape sequence", "\x1b[2J*", noMatch(), noMatch()},
      kDosProfile ? Row{"line feed", "readme.txt\nPath x is locked!", sent({pub + "readme.txt"}),
                        sent({pub + "readme.txt"})}
                  : Row{"line feed", "readme.txt\nPath x is locked!", noMatch(), noMatch()},
      {"format text", "%s%s%s%n%n", noMatch(), noMatch()},
  };
  runTable(rows);
}

TEST_F(HostileRequests, FullPaths) {
  const std::string d = site_.dir();
  const std::string cfg = site_.file("quaymark.CFG");  // the program's path with the extension CFG
  const std::string lck = site_.file("LOCK") + kSep, prv = site_.file("private") + kSep;
  auto at = [&](const std::string& path) { return site_.file(path); };
  // A listed caller may fetch any full path that no LDir locks.
  std::vector<Row> rows = {
      {"locked file", prv + "secret.txt", publicFull(), locked(prv)},
      {"locked file in other case", at("PRIVATE/SECRET.TXT"), publicFull(), locked(prv)},
      {"locked file through dots", at("outside/../private/./secret.txt"), publicFull(), locked(prv)},
      {"locked file through doubled slashes", d + "//private//secret.txt", publicFull(), locked(prv)},
      {"drive letter", "?:*", publicFull(), wildFull()},
      {"drive path", "C:\\etc\\passwd", publicFull(), notFound()},
      {"wildcard in a full path", at("pub/*"), publicFull(), wildFull()},
      {"locked directory in other case", at("lock/locked.zip"), publicFull(), locked(lck)},
      {"locked file in other case", at("LOCK/LOCKED.ZIP"), publicFull(), locked(lck)},
      {"dot-dot into the lock", at("pub/../lock/locked.zip"), publicFull(), locked(lck)},
      {"dots and slashes into the lock", d + "/./outside/..//lock/./locked.zip", publicFull(), locked(lck)},
      {"the lock itself", at("lock/"), publicFull(), any()},
      {"the configuration", at("quaymark.cfg"), publicFull(), locked(cfg)},
      {"the configuration in other case", at("QUAYMARK.CFG"), publicFull(), locked(cfg)},
      {"the configuration through dots", at("pub/../quaymark.cfg"), publicFull(), locked(cfg)},
      {"a file outside every area", at("outside/outside.txt"), publicFull(), sent({at("outside/outside.txt")})},
      {"a file that does not exist", at("outside/none.txt"), publicFull(), notFound()},
      {"a directory", at("outside"), publicFull(), notFound()},
  };
  if constexpr (kWindowsHost) {
    // A request that begins with '/' or '\' is a name search there.
    const std::vector<Row> windows = {
        {"rooted path", "/etc/passwd", noMatch(), noMatch()},
        {"rooted path to a file of an area", "/pub/readme.txt", sent({at("pub/readme.txt")}),
         sent({at("pub/readme.txt")})},
        {"rooted path into the lock", "\\lock\\locked.zip", sent({lck + "locked.zip"}),
         sent({lck + "locked.zip"})},
        {"a long full path", "C:\\" + std::string(9999, 'A'), publicFull(), notFound()},
        {"a long rooted path", "/" + std::string(9999, 'A'), noMatch(), noMatch()},
    };
    rows.insert(rows.end(), windows.begin(), windows.end());
  } else {
    const std::vector<Row> posix = {
        {"system file", "/etc/passwd", publicFull(), sent({"/etc/passwd"})},
        {"system file in other case", "/ETC/PASSWD", publicFull(), any()},
        {"system file through dots", "/etc/../etc/./passwd", publicFull(), sent({"/etc/../etc/./passwd"})},
        {"link around the lock", d + "/around/locked.zip", publicFull(), locked(lck)},
        {"link in a public area", d + "/pub/sneaky/locked.zip", publicFull(), locked(lck)},
        {"the configuration through a link", d + "/cfglink", publicFull(), locked(cfg)},
        {"a long full path", "/" + std::string(9999, 'A'), publicFull(), notFound()},
    };
    rows.insert(rows.end(), posix.begin(), posix.end());
  }
  runTable(rows);
}

// An area that holds the configuration: a name search passes over it.
TEST_F(HostileRequests, AreaHoldingTheConfiguration) {
  const std::string d = site_.dir();
  site_.config(configText_ + "Dir " + d + "\n");
  const std::vector<Row> rows = {
      {"configuration by name", "quaymark.cfg", noMatch(), noMatch()},
      {"configuration in other case", "QUAYMARK.CFG", noMatch(), noMatch()},
      {"configuration by extension", "*.cfg", noMatch(), noMatch()},
      {"configuration by pattern", "quaymark.c?g", noMatch(), noMatch()},
      {"everything", "*", any(), any()},
  };
  runTable(rows);
}

// The password is neither logged nor answered, also when it is wrong or
// when it stands in the request.
TEST_F(HostileRequests, PasswordStaysSecret) {
  for (const std::string& password : {std::string("sEKR1TPW"), std::string("wrong"), std::string(kPassword)}) {
    SCOPED_TRACE(password);
    RunResult r = site_.run({"s", "pw-answer.txt", "2:463/68", password, "nothing-here"});
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1);
    EXPECT_EQ(r.err, "");
  }
  const std::string answer = readFile(site_.file("pw-answer.txt"));
  const std::string log = readFile(site_.file("logs/quaymark.log"));
  EXPECT_NE(answer.find(textLines("Your password 2:463/68 incorrect!\n")), std::string::npos) << answer;
  EXPECT_NE(log.find(textLines("! Incorrect password from 2:463/68\n")), std::string::npos) << log;
  EXPECT_FALSE(containsNoCase(answer, kPassword)) << answer;
  EXPECT_FALSE(containsNoCase(log, kPassword)) << log;
  EXPECT_FALSE(containsNoCase(answer + log, "wrong"));
}
