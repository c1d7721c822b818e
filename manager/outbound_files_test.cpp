// The outbound on disk: busy flags and flow files, run in this process.
#include "manager/outbound_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/platform.h"
#include "tests/support/support.h"

namespace {

using testing_support::fileExists;
using testing_support::readFile;
using testing_support::ScopedTempDir;
using testing_support::writeFile;

std::string baseIn(const ScopedTempDir& dir, const char* address) {
  return outbound::nodeBase(dir.file("out"), 2, FidoAddress(address));
}

TEST(BusyFlag, TakenExclusivelyWithTheProcessIdAndReleased) {
  ScopedTempDir dir;
  testing_support::makeDir(dir.file("out"));
  const std::string base = baseIn(dir, "2:5020/1");
  ASSERT_EQ(outbound::takeBusy(base), outbound::BusyResult::Taken);
  EXPECT_EQ(readFile(base + ".bsy"), std::to_string(platform::processId()) + "\n");
  // A second taker, this process or a mailer, finds the node busy.
  EXPECT_EQ(outbound::takeBusy(base), outbound::BusyResult::Busy);
  EXPECT_EQ(outbound::takeBusyWaiting(base, 200), outbound::BusyResult::Busy);
  outbound::releaseBusy(base);
  EXPECT_FALSE(fileExists(base + ".bsy"));
  EXPECT_EQ(outbound::takeBusy(base), outbound::BusyResult::Taken);
  outbound::releaseBusy(base);
}

// A flag that another program holds now (a mailer that found ours stale,
// removed it and took the node) is never removed by the release.
TEST(BusyFlag, OnlyOurOwnFlagIsReleased) {
  ScopedTempDir dir;
  testing_support::makeDir(dir.file("out"));
  const std::string base = baseIn(dir, "2:5020/1");
  ASSERT_EQ(outbound::takeBusy(base), outbound::BusyResult::Taken);
  platform::removeFile((base + ".bsy").c_str());
  writeFile(base + ".bsy", "4711\n");
  outbound::releaseBusy(base);
  EXPECT_EQ(readFile(base + ".bsy"), "4711\n");
}

TEST(BusyFlag, AWaitingTakerGetsTheFlagOnceTheHolderLetsGo) {
  ScopedTempDir dir;
  testing_support::makeDir(dir.file("out"));
  const std::string base = baseIn(dir, "2:5020/1");
  writeFile(base + ".bsy", "4711\n");
  std::thread holder([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    platform::removeFile((base + ".bsy").c_str());
  });
  EXPECT_EQ(outbound::takeBusyWaiting(base, 5000), outbound::BusyResult::Taken);
  holder.join();
  EXPECT_EQ(readFile(base + ".bsy"), std::to_string(platform::processId()) + "\n");
  outbound::releaseBusy(base);
}

TEST(BusyFlag, APointsAndAnotherZonesDirectoriesAreMade) {
  ScopedTempDir dir;
  testing_support::makeDir(dir.file("out"));
  for (const char* address : {"2:5020/1.7", "3:100/2.1", "4:1/1"}) {
    const std::string base = baseIn(dir, address);
    ASSERT_EQ(outbound::takeBusy(base), outbound::BusyResult::Taken) << address;
    EXPECT_TRUE(fileExists(base + ".bsy")) << address;
    outbound::releaseBusy(base);
  }
  // An outbound that is a file cannot hold any node's flag.
  writeFile(dir.file("flat"), "");
  EXPECT_EQ(outbound::takeBusy(outbound::nodeBase(dir.file("flat"), 2, FidoAddress("2:1/1"))),
            outbound::BusyResult::Failed);
}

TEST(FlowFiles, ReplacedWholeOrRemovedWhenNothingWaits) {
  ScopedTempDir dir;
  testing_support::makeDir(dir.file("out"));
  const std::string flow = baseIn(dir, "2:5020/1") + ".flo";
  writeFile(flow, "^/out/a.zip\r\n/files/b.zip\r\n");

  std::string contents;
  ASSERT_TRUE(outbound::readFlowFile(flow, contents));
  EXPECT_EQ(contents, "^/out/a.zip\r\n/files/b.zip\r\n");

  EXPECT_EQ(outbound::replaceFlowFile(flow, "/files/b.zip\r\n"), outbound::ReplaceResult::Written);
  EXPECT_EQ(readFile(flow), "/files/b.zip\r\n");
  // Only lines that send nothing are left: the flow file goes.
  EXPECT_EQ(outbound::replaceFlowFile(flow, "~/files/b.zip\r\n\r\n"), outbound::ReplaceResult::Removed);
  EXPECT_FALSE(fileExists(flow));
  // No temporary file stays behind.
  EXPECT_EQ(testing_support::listDir(dir.file("out")), std::vector<std::string>{});

  bool missing = false;
  EXPECT_FALSE(outbound::readFlowFile(flow, contents, &missing));
  EXPECT_TRUE(missing);
}

TEST(FlowFiles, AFailedReplaceLeavesTheOldListAndNoTemporaryFile) {
  ScopedTempDir dir;
  // The flow file's directory does not exist: nothing can be written there.
  const std::string flow = dir.file("gone") + testing_support::kSep + "139c0001.flo";
  EXPECT_EQ(outbound::replaceFlowFile(flow, "/files/b.zip\n"), outbound::ReplaceResult::Failed);
  EXPECT_EQ(testing_support::listDir(dir.path()), std::vector<std::string>{});
}

}  // namespace

namespace {

using testing_support::ScopedTempDir;
using testing_support::writeFile;

struct WaitingCase {
  const char* address;
  // Flow files by their name below the temporary directory, and their bytes.
  std::vector<std::pair<std::string, std::string>> flowFiles;
  // flavour and path of every waiting line, in the order read.
  std::vector<std::pair<char, std::string>> waiting;
};

TEST(FlowFiles, WhatWaitsForANodeInEveryFlavour) {
  const WaitingCase cases[] = {
      // Every prefix, CR LF ends: only lines still to send count.
      {"2:5020/1",
       {{"out/139c0001.flo",
         "/f/keep.zip\r\n /f/blank.zip\r\n^/f/del.zip\r\n-/f/minus.zip\r\n#/f/trunc.zip\r\n~/f/sent.zip\r\n"
         "!/f/skip.zip\r\n\r\n   \r\n"}},
       {{'f', "/f/keep.zip"},
        {'f', "/f/blank.zip"},
        {'f', "/f/del.zip"},
        {'f', "/f/minus.zip"},
        {'f', "/f/trunc.zip"}}},
      // LF ends, a last line without one, every flavour in its order.
      {"2:5020/1",
       {{"out/139c0001.hlo", "/f/h.zip\n"},
        {"out/139c0001.clo", "/f/c.zip"},
        {"out/139c0001.ilo", "^/f/i.zip\n"},
        {"out/139c0001.dlo", "/f/d.zip\n"},
        {"out/139c0001.flo", "/f/f.zip\n"}},
       {{'c', "/f/c.zip"}, {'d', "/f/d.zip"}, {'f', "/f/f.zip"}, {'h', "/f/h.zip"}, {'i', "/f/i.zip"}}},
      // Mail in the lists is no waiting file.
      {"2:5020/1",
       {{"out/139c0001.flo", "^/out/0000abcd.pkt\n#/out/1234abcd.mo0\n/out/139c0001.out\n/f/a.zip\n"}},
       {{'f', "/f/a.zip"}}},
      // The same file twice: two lines, two waiting copies.
      {"2:5020/1", {{"out/139c0001.flo", "/f/a.zip\n^/f/a.zip\n"}}, {{'f', "/f/a.zip"}, {'f', "/f/a.zip"}}},
      // A point's lists lie in the node's .pnt directory; the node's own are not the point's.
      {"2:5020/1.7",
       {{"out/139c0001.flo", "/f/node.zip\n"}, {"out/139c0001.pnt/00000007.clo", "/f/point.zip\n"}},
       {{'c', "/f/point.zip"}}},
      // Another zone's lists lie beside the outbound.
      {"1:5020/1",
       {{"out/139c0001.flo", "/f/own-zone.zip\n"}, {"out.001/139c0001.dlo", "/f/zone1.zip\n"}},
       {{'d', "/f/zone1.zip"}}},
      // Nothing there at all.
      {"2:5020/2", {{"out/139c0001.flo", "/f/a.zip\n"}}, {}},
  };
  for (const WaitingCase& c : cases) {
    ScopedTempDir dir;
    testing_support::makeDir(dir.file("out"));
    for (const auto& flow : c.flowFiles) writeFile(dir.file(flow.first), flow.second);
    const std::string base = outbound::nodeBase(dir.file("out"), 2, FidoAddress(c.address));
    std::vector<std::pair<char, std::string>> got;
    for (const outbound::WaitingFile& w : outbound::waitingFiles(base)) {
      got.emplace_back(w.flavour, w.line.path);
      EXPECT_EQ(w.flowFile, outbound::flowFileName(base, w.flavour));
    }
    EXPECT_EQ(got, c.waiting) << c.address << " " << c.flowFiles.front().second;
  }
}

}  // namespace
