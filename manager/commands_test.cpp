// The hold list and cancel as the engine runs them, in this process: a site
// built in code, a request of the caller 2:463/68 with its answer file and
// log, and what the stores hold before and after.
#include "manager/commands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/profile.h"
#include "manager/request.h"
#include "manager/site.h"
#include "manager/store.h"
#include "msgbase/message.h"
#include "platform/platform.h"
#include "tests/support/message_bytes.h"
#include "tests/support/support.h"

using testing_support::fileExists;
using testing_support::makeDir;
using testing_support::readFile;
using testing_support::ScopedTempDir;
using testing_support::textLines;
using testing_support::WaitingAttach;
using testing_support::writeFile;

namespace {

// The current directory changed for the scope: a subject of two names
// holds relative paths, which a long temporary directory would not fit.
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir) : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InDirectory() { std::filesystem::current_path(before_); }

 private:
  std::filesystem::path before_;
};

class CommandsInProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    makeDir(temp.file("netmail"));
    makeDir(temp.file("out"));
    makeDir(temp.file("files"));
    site.netmailDir = temp.file("netmail");
    site.outboundDir = temp.file("out");
    site.ownAddress.parse("2:463/10");
    Node node;
    node.address.parse("2:463/68");
    node.password = "Secret";
    site.nodeList.push_back(node);
  }

  // Runs serve on a request of the listed caller with text, as a front end
  // does: its own answer file and log, closed when the request ends.
  int serve(int (*command)(const Site&, Request&), const std::string& text) {
    Request request(console);
    request.answer.open(platform::openFile(answerPath().c_str(), platform::Access::Append, platform::Form::Text));
    request.log.open(platform::openFile(logPath().c_str(), platform::Access::Append, platform::Form::Text));
    admitTo(site, request, site.nodeList[0].address, &site.nodeList[0]);
    request.text = text;
    return command(site, request);
  }

  std::string answerPath() const { return temp.file("answer.txt"); }
  std::string logPath() const { return temp.file("quaymark.log"); }
  std::string answer() const { return readFile(answerPath()); }
  std::string log() const { return readFile(logPath()); }
  std::string file(const std::string& name) const { return temp.file("files/" + name); }
  std::string flowFile() const { return temp.file("out/01cf0044.flo"); }

  ScopedTempDir temp;
  Site site;
  Console console;
};

// What waits in the netmail directory and in the outbound, listed in the
// stores' order, a message for another node passed over, with the total.
TEST_F(CommandsInProcess, TheHoldListGoesThroughEveryStore) {
  writeFile(file("a.zip"), std::string(10, 'a'));
  writeFile(file("b.zip"), std::string(5, 'b'));
  writeFile(file("c.zip"), std::string(7, 'c'));
  WaitingAttach mine;
  mine.subject = file("a.zip");
  writeFile(temp.file("netmail/1.msg"), mine.bytes());
  mine.subject = file("b.zip");
  writeFile(temp.file("netmail/2.msg"), mine.bytes());
  WaitingAttach other;
  other.subject = file("c.zip");
  other.destNode = 69;
  other.kludges = "\x01INTL 2:463/69 2:463/10\r";
  writeFile(temp.file("netmail/3.msg"), other.bytes());
  writeFile(flowFile(), "^" + file("c.zip") + "\n");

  EXPECT_EQ(serve(serveHoldList, ""), 0);
  const std::string listed =
      "       10 bytes in file a.zip\n"
      "        5 bytes in file b.zip\n"
      "        7 bytes in file c.zip\n"
      "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
      "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\n"
      "There are        22 bytes in 3 file(s)\n";
  EXPECT_EQ(answer(), textLines("File attaches for You:\n" + listed));
  EXPECT_EQ(log(), textLines(listed));
}

TEST_F(CommandsInProcess, AHoldListOfNothingSaysSo) {
  EXPECT_EQ(serve(serveHoldList, ""), 0);
  EXPECT_EQ(answer(), textLines("File attaches for You:\nNo attaches\n"));
  EXPECT_EQ(log(), textLines("No attaches\n"));
}

// One pattern detaches from both stores: the message keeps its other file
// (its header rewritten in place, byte for byte but the subject), the flow
// file loses its line, and the file it was to delete after sending goes.
TEST_F(CommandsInProcess, CancelDetachesInEveryStore) {
  writeFile(file("a.zip"), "a");
  writeFile(file("b.zip"), "b");
  writeFile(file("c.zip"), "c");
  const std::string a = testing_support::sepPath("files/a.zip");
  const std::string b = testing_support::sepPath("files/b.zip");
  WaitingAttach mine;
  mine.subject = a + " " + b;
  writeFile(temp.file("netmail/2.msg"), mine.bytes());
  writeFile(flowFile(), "^" + a + "\n" + file("c.zip") + "\n");

  {
    InDirectory site(temp.path());
    EXPECT_EQ(serve(serveCancel, "A.*"), 0);
  }
  const std::string cancelled = "File " + a + " cancelled\n";
  EXPECT_EQ(answer(), textLines(cancelled + cancelled));
  EXPECT_EQ(log(), textLines(cancelled + cancelled));
  WaitingAttach kept = mine;
  kept.subject = b;
  std::string expected = mine.bytes();
  // The new subject and its NUL from the start of the field; the bytes
  // behind them keep their old values.
  expected.replace(hdr::subject, kept.subject.size() + 1, kept.subject + std::string(1, '\0'));
  EXPECT_EQ(readFile(temp.file("netmail/2.msg")), expected);
  EXPECT_EQ(readFile(flowFile()), file("c.zip") + "\n");
  EXPECT_FALSE(fileExists(file("a.zip")));
  EXPECT_TRUE(fileExists(file("b.zip")));
}

TEST_F(CommandsInProcess, CancelOfNothingSaysSo) {
  writeFile(flowFile(), file("c.zip") + "\n");
  EXPECT_EQ(serve(serveCancel, "C:\\FILES\\*.ARJ"), 0);
  EXPECT_EQ(answer(), textLines("No files for wildcard \"C:\\FILES\\*.ARJ\"\n"));
  EXPECT_EQ(readFile(flowFile()), file("c.zip") + "\n");
}

// A pattern too long to be matched as given would be matched cut, 255 '*'
// that fit every name; it matches nothing, in the outbound as in the
// netmail directory.
TEST_F(CommandsInProcess, APatternTooLongMatchesNothingInAnyStore) {
  writeFile(file("a.zip"), "a");
  WaitingAttach mine;
  mine.subject = file("a.zip");
  writeFile(temp.file("netmail/2.msg"), mine.bytes());
  writeFile(flowFile(), "^" + file("a.zip") + "\n");
  const std::string pattern(kDosProfile ? 81 : 256, '*');
  EXPECT_EQ(serve(serveCancel, pattern), 0);
  EXPECT_EQ(answer(), textLines("No files for wildcard \"" + pattern + "\"\n"));
  EXPECT_EQ(readFile(flowFile()), "^" + file("a.zip") + "\n");
  EXPECT_EQ(readFile(temp.file("netmail/2.msg")), mine.bytes());
  EXPECT_TRUE(fileExists(file("a.zip")));
}

// AttachTo names the store that send hands its files to, by its word.
TEST_F(CommandsInProcess, SendDeliversToTheStoreAttachToNames) {
  writeFile(file("a.zip"), "0123456789");
  site.areaList.push_back(AreaEntry{temp.file("files") + testing_support::kSep, AreaKind::Dir});
  site.attachTo = findStore("outbound");
  ASSERT_NE(site.attachTo, nullptr);
  EXPECT_EQ(serve(serveSend, "a.zip"), 0);
  EXPECT_EQ(answer(), textLines("Send file " + file("a.zip") + " (10 bytes)\n"));
  EXPECT_TRUE(testing_support::listDir(temp.file("netmail")).empty());
  // A listed node without flag letters gets the normal flavour.
  const std::string flow = readFile(flowFile());
  EXPECT_NE(flow.find("a.zip"), std::string::npos) << flow;
  EXPECT_EQ(findStore("NetMail"), kStores[0]);
  EXPECT_EQ(findStore("JAM"), nullptr);
}

// On POSIX a drive means nothing: the full path C:a.zip is the file of that
// name in the current directory, and send hands on that very file, not
// C:C:a.zip.
TEST_F(CommandsInProcess, AFullPathWithADriveOnPosixIsTheFileAsNamed) {
  if (testing_support::kWindowsHost) GTEST_SKIP() << "C: is a drive on Windows";
  writeFile(temp.file("C:a.zip"), "0123456789");
  site.areaList.push_back(AreaEntry{temp.file("files") + "/", AreaKind::Dir});
  int code = 0;
  {
    InDirectory here(temp.path());
    code = serve(serveSend, "C:a.zip");
  }
  EXPECT_EQ(code, 0);
  EXPECT_EQ(answer(), textLines("Send file C:a.zip (10 bytes)\n"));
  const std::vector<std::string> messages = testing_support::listDir(temp.file("netmail"));
  ASSERT_EQ(messages, std::vector<std::string>{"1.msg"});
  EXPECT_EQ(testing_support::subjectField(readFile(temp.file("netmail/1.msg"))), "C:a.zip");
}

}  // namespace
