// The file list made for a caller and the names near a miss, on real
// areas, run in this process: what each tier is shown, byte for byte.
#include "manager/filelist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "manager/request.h"
#include "manager/send.h"
#include "platform/platform.h"
#include "tests/support/support.h"

using testing_support::kWindowsHost;
using testing_support::makeDir;
using testing_support::ScopedTempDir;
using testing_support::writeFile;

namespace {

namespace fs = std::filesystem;

// 2001-01-01 12:00 UTC, and a day later.
constexpr std::int64_t kNoon = 978350400;
// The one later time lets a test tell beta.zip from the other files by date.
constexpr std::int64_t kNextNoon = kNoon + 86400;

// The file clock may count from another epoch than the system clock, so the time is carried over
// as a distance from now. The two clocks are read one after the other, so the result can be off by
// that moment; times at noon keep their date all the same.
void setTime(const std::string& path, std::int64_t unixTime) {
  const auto when = std::chrono::system_clock::from_time_t(static_cast<std::time_t>(unixTime));
  fs::last_write_time(path, fs::file_time_type::clock::now() + (when - std::chrono::system_clock::now()));
}

// The list without its second line, which holds the time it was made.
std::string withoutMade(const std::string& text) {
  // The text needs at least two line feeds: the first ends the title, the second ends the line
  // left out.
  const std::size_t first = text.find('\n');
  const std::size_t second = text.find('\n', first + 1);
  return text.substr(0, first + 1) + text.substr(second + 1);
}

// Builds a small site on disk for each test: five directories, six area lines and files of known
// size and time. The tests change the files or the areas first and then ask for a list, since
// makeFileList reads the directories anew at each call.
class FileListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Dir files, SDir members, LDir open (searched by name as a Dir is),
    // Lock vault (never searched), an empty Dir, and files named twice.
    for (const char* dir : {"files", "members", "open", "vault", "empty"}) makeDir(temp.file(dir));
    add("files/alpha.zip", 3000, kNoon);
    add("files/beta.zip", 20, kNextNoon);
    add("files/two words.txt", 5, kNoon);
    add("files/release-1.2.tar.gz", 7, kNoon);
    // This file is 52 bytes long and the next one 55, sizes that the expected list repeats,
    // because description files are listed like other files. Changing their text changes those
    // sizes and the totals.
    add("files/FILES.BBS", "ALPHA.ZIP  The first\r\n           | and second line\r\n", kNoon);
    // alpha.zip is described here as well, to show that FILES.BBS wins; the bytes from \x04 on
    // must not reach the list.
    add("files/descript.ion", "beta.zip Beta\\nin two lines\x04\xC2\r\nalpha.zip Not this one\r\n", kNoon);
    add("members/private.txt", 13, kNoon);
    add("open/readme.txt", 2, kNoon);
    add("vault/secret.txt", 1, kNoon);
    // The configuration in an area is never listed, nor sent.
    add("files/quaymark.cfg", "Node 2:5020/2 secret L\n", kNoon);
    // The path names the file just written inside a served area, so it is the configuration itself
    // that the tests expect to be left out.
    site.configPath = temp.file("files/quaymark.cfg");
    site.ownAddress = FidoAddress("2:5020/1");
    site.fromName = "Test Site";
    for (auto [dir, kind] : std::vector<std::pair<const char*, AreaKind>>{{"files", AreaKind::Dir},
                                                                          {"members", AreaKind::SDir},
                                                                          {"open", AreaKind::LDir},
                                                                          {"vault", AreaKind::Lock},
                                                                          {"empty", AreaKind::Dir},
                                                                          {"files", AreaKind::Dir}}) {
      // The areas keep this order in the list. The directory files comes twice, so a list that did
      // not skip the repeat would double its entries and totals.
      site.areaList.push_back(AreaEntry{dirPrefix(temp.file(dir).c_str()), kind});
    }
  }

  void add(const std::string& name, std::int64_t size, std::int64_t time) {
    add(name, std::string(static_cast<std::size_t>(size), 'x'), time);
  }
  void add(const std::string& name, const std::string& bytes, std::int64_t time) {
    writeFile(temp.file(name), bytes);
    // The time is set after the write, which would otherwise replace it with the present.
    setTime(temp.file(name), time);
  }
  std::string area(const char* dir) const { return dirPrefix(temp.file(dir).c_str()); }

  // The list for a caller of the tier, handed on in the session as the
  // request processor hands files on.
  FileList listFor(bool listed, std::int64_t byteLimit = kFileListLimit) {
    Request request(console);
    // The node's address is the same for both tiers; what makes the caller a listed one is the
    // pointer to a node, here one with default values.
    admitTo(site, request, FidoAddress("2:5020/9"), listed ? &node : nullptr);
    // Does nothing when called: the tests look at what may be handed on, not at a transfer.
    request.handOn = [](Request&, const char*, std::int64_t) {};
    FileListAsk ask;
    ask.forWhom = listed ? "listed nodes" : "public callers";
    ask.made = kNoon;
    ask.byteLimit = byteLimit;
    FileList list;
    // The outcome is kept in the fixture because the list is what is returned; a test reads made
    // right after its call, before another call replaces it.
    made = makeFileList(site, request, ask, list);
    return list;
  }

  ScopedTempDir temp;
  Site site;
  Node node;
  // Has no callbacks and no ident, so whatever is said or reported through it is dropped.
  Console console;
  bool made = false;
};

TEST_F(FileListTest, APublicCallerSeesItsAreasOnly) {
  const FileList list = listFor(false);
  ASSERT_TRUE(made);
  // Sizes end at column 23. The name release-1.2.tar.gz is too long to share the line with its
  // size, which moves to the next one. The limits in the second line come from defaults, as the
  // fixture sets none. The sizes in files add up as 52 + 3000 + 20 + 55 + 7 = 3134, and readme.txt
  // brings the total to 3136.
  EXPECT_EQ(list.text,
            "Files of 2:5020/1 (Test Site) for public callers\n"
            "Made 2001-01-01 12:00:00 UTC; limits: 5 files and 200000 bytes a request\n"
            "\n"
            "Area " +
                area("files") +
                "\n"
                "FILES.BBS            52 2001-01-01\n"
                "alpha.zip          3000 2001-01-01  The first\n"
                "                                    and second line\n"
                "beta.zip             20 2001-01-02  Beta\n"
                "                                    in two lines\n"
                "descript.ion         55 2001-01-01\n"
                "release-1.2.tar.gz\n"
                "                      7 2001-01-01\n"
                "5 file(s), 3134 bytes\n"
                "\n"
                "Area " +
                area("open") +
                "\n"
                "readme.txt            2 2001-01-01\n"
                "1 file(s), 2 bytes\n"
                "\n"
                "Total: 6 file(s), 3136 bytes in 2 area(s)\n");
  EXPECT_EQ(list.files, 6u);
  EXPECT_EQ(list.bytes, 3136);
  EXPECT_EQ(list.areas, 2u);
  EXPECT_FALSE(list.ended);
  // A Windows text file holds one more byte for each line feed, and size has to count it although
  // text does not.
  const std::int64_t lineFeeds = std::count(list.text.begin(), list.text.end(), '\n');
  EXPECT_EQ(list.size, static_cast<std::int64_t>(list.text.size()) + (kWindowsHost ? lineFeeds : 0));
}

TEST_F(FileListTest, AListedNodeSeesTheSecureAreasToo) {
  const FileList list = listFor(true);
  ASSERT_TRUE(made);
  const std::string text = withoutMade(list.text);
  // With the second line gone, the first blank line closes the header, so this compares the whole
  // header.
  EXPECT_EQ(text.substr(0, text.find("\n\n") + 2), "Files of 2:5020/1 (Test Site) for listed nodes\n\n");
  const std::string members =
      "Area " + area("members") + "\nprivate.txt          13 2001-01-01\n1 file(s), 13 bytes\n";
  EXPECT_NE(text.find(members), std::string::npos) << text;
  // The areas follow the configuration, in which members stands before open.
  EXPECT_LT(text.find(members), text.find("Area " + area("open")));
  // The public caller's 6 files and 3136 bytes, and private.txt with 13 bytes more.
  EXPECT_NE(text.find("Total: 7 file(s), 3149 bytes in 3 area(s)\n"), std::string::npos) << text;
  // Looks in the full text, since the limits stand in the line that withoutMade removes.
  EXPECT_NE(list.text.find("limits: 10 files and 500000 bytes a request"), std::string::npos);
  // Never the Lock, the configuration, a name with a blank, an empty area.
  for (const std::string& never : {std::string("secret.txt"), std::string("quaymark.cfg"),
                                   std::string("two words"), "Area " + area("vault"), "Area " + area("empty")})
    EXPECT_EQ(list.text.find(never), std::string::npos) << never;
}

// A link to the configuration is the configuration.
TEST_F(FileListTest, ALinkToTheConfigurationIsNotListed) {
  if (kWindowsHost) GTEST_SKIP() << "symbolic links need rights that a Windows user may lack";
  fs::create_symlink(temp.file("files/quaymark.cfg"), temp.file("open/harmless.txt"));
  // A plain file beside the link proves that the area was walked and listed, so the missing link
  // is not just a missing area.
  add("open/zzz.txt", 1, kNoon);
  const FileList list = listFor(true);
  EXPECT_EQ(list.text.find("harmless.txt"), std::string::npos) << list.text;
  EXPECT_NE(list.text.find("zzz.txt"), std::string::npos) << list.text;
}

TEST_F(FileListTest, DescriptionFilesAreFoundInAnyCase) {
  // Only the case of the names changes. Without its description file an entry would end after the
  // date, so the expected texts fail if the search misses either one.
  fs::rename(temp.file("files/FILES.BBS"), temp.file("files/files.bbs"));
  fs::rename(temp.file("files/descript.ion"), temp.file("files/DESCRIPT.ION"));
  const FileList list = listFor(false);
  EXPECT_NE(list.text.find("alpha.zip          3000 2001-01-01  The first\n"), std::string::npos) << list.text;
  EXPECT_NE(list.text.find("beta.zip             20 2001-01-02  Beta\n"), std::string::npos) << list.text;
}

TEST_F(FileListTest, AnAreaWithoutFilesForTheCallerListsNone) {
  // One area is empty and the other is closed to a public caller: both must vanish without a
  // heading, leaving the line that says so and a total of zeros.
  site.areaList = {AreaEntry{area("empty"), AreaKind::Dir}, AreaEntry{area("members"), AreaKind::SDir}};
  const FileList list = listFor(false);
  ASSERT_TRUE(made);
  EXPECT_EQ(
      withoutMade(list.text),
      "Files of 2:5020/1 (Test Site) for public callers\n\nNo files\n\nTotal: 0 file(s), 0 bytes in 0 area(s)\n");
}

// The list never takes more than it may: it ends after the last whole
// entry that fits, and says so; a limit that not even its frame fits makes
// none.
TEST_F(FileListTest, EndsAtItsByteLimit) {
  const FileList whole = listFor(true);
  ASSERT_TRUE(made);
  // Even one byte less than the whole list cuts it: an entry is taken only if 256 bytes stay free
  // behind it, while the lines that really close this list take some 60.
  for (std::int64_t limit : {whole.size - 1, whole.size / 2 + 300, std::int64_t{900}}) {
    SCOPED_TRACE(limit);
    const FileList cut = listFor(true, limit);
    ASSERT_TRUE(made);
    EXPECT_TRUE(cut.ended);
    EXPECT_LE(cut.size, limit);
    EXPECT_LT(cut.files, whole.files);
    // The closing line must name the limit that was asked for, not the size reached.
    EXPECT_NE(cut.text.find("The list ends here: it may not be longer than " + std::to_string(limit) + " bytes\n"),
              std::string::npos)
        << cut.text;
    EXPECT_NE(cut.text.find("Total: " + std::to_string(cut.files) + " file(s)"), std::string::npos);
  }
  // The spare 512 bytes cover the 256 kept free for the closing lines, so the last entry fits and
  // the text is the same as without a tight limit.
  const FileList exact = listFor(true, whole.size + 512);
  EXPECT_FALSE(exact.ended);
  EXPECT_EQ(exact.text, whole.text);
  // The room for the closing lines alone is more than 200 bytes, so this fails whatever the
  // header's length.
  listFor(true, 200);
  EXPECT_FALSE(made);
}

// An update request's test holds for the list as for a request by name.
TEST_F(FileListTest, LeavesOutWhatTheAdmitsTestRefuses) {
  // Built by hand, as listFor offers no way to set an admits test.
  Request request(console);
  admitTo(site, request, FidoAddress("2:5020/9"), nullptr);
  request.handOn = [](Request&, const char*, std::int64_t) {};
  // The bound lies an hour after noon, between the two times of the fixture: of the public
  // caller's files only beta.zip, a day later, passes.
  request.admits = [](const Request&, const char* path) { return platform::modifiedTime(path) > kNoon + 3600; };
  FileListAsk ask;
  FileList list;
  ASSERT_TRUE(makeFileList(site, request, ask, list));
  EXPECT_EQ(list.files, 1u);
  EXPECT_NE(list.text.find("beta.zip"), std::string::npos) << list.text;
}

struct NearNamesCase {
  const char* what;
  const char* request;
  bool listed;
  std::vector<std::string> want;
};

// Inherits the fixture's site, so its files can be near a request as well as those added by the
// test.
class NearNames : public FileListTest, public ::testing::WithParamInterface<NearNamesCase> {};

TEST_P(NearNames, AreTheCallersOwn) {
  const NearNamesCase& c = GetParam();
  // The area open is walked after files, so its names lead once the order is reversed.
  // NODELIST.ZIP is found before the lower-case names, so it comes behind them and is not among
  // the three.
  for (const char* name :
       {"nodelist.001", "nodelist.002", "nodelist.003", "NODELIST.ZIP", "bink100.zip", "bink101.arj"})
    add(std::string("open/") + name, 1, kNoon);
  add("members/nodelist.999", 1, kNoon);
  add("members/private2.txt", 1, kNoon);
  add("files/nodelist 2.zip", 1, kNoon);
  Request request(console);
  admitTo(site, request, FidoAddress("2:5020/9"), c.listed ? &node : nullptr);
  request.handOn = [](Request&, const char*, std::int64_t) {};
  EXPECT_EQ(nearNames(site, request, c.request, 3), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, NearNames,
    ::testing::Values(
        NearNamesCase{"the last found first, three at most",
                      "nodelist.zap",
                      false,
                      {"nodelist.003", "nodelist.002", "nodelist.001"}},
        NearNamesCase{"another extension before version digits",
                      "nodelist2.zip",
                      false,
                      {"nodelist.003", "nodelist.002", "nodelist.001"}},
        NearNamesCase{"version digits after the same stem", "bink102.zip", false, {"bink101.arj", "bink100.zip"}},
        NearNamesCase{"never what the tier may not have", "private.txt", false, {}},
        NearNamesCase{"for a listed node", "private.zip", true, {"private.txt", "private2.txt"}},
        NearNamesCase{"a name found in two areas once", "alpha.rar", false, {"alpha.zip"}},
        NearNamesCase{"nothing near", "gamma.zip", false, {}},
        NearNamesCase{"no names near a wildcard", "alpha.*", false, {}}));

}  // namespace
