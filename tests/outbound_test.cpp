// The commands and the mailer's outbound, end to end: the built program run
// on a site whose outbound holds flow files made here, as a mailer or a
// tosser leaves them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/message_bytes.h"
#include "tests/support/support.h"

namespace {

using testing_support::fileExists;
using testing_support::kSep;
using testing_support::listDir;
using testing_support::readFile;
using testing_support::RunResult;
using testing_support::Site;
using testing_support::textLines;
using testing_support::writeFile;

// The rule between the listed files and the total: 39 bytes of one single-byte character, not
// UTF-8. It carries its own line end, so expected texts can be joined around it.
const std::string kRuler = std::string(39, '\xC4') + "\n";

// The caller 2:463/68 has its flow files at out/01cf0044.*.
const char kFlowBase[] = "out/01cf0044";

// The extra lines go last, behind every line given here, so an offset found in config("") also
// holds in a config with extras. Some tests cut or swap "Outbound out\n" that way, and the 13 they
// pass is its length with the line end: a change to that line here must change those numbers too.
// The flags apply to node 2:463/68 alone.
std::string config(const std::string& extra, const std::string& flags = "-") {
  return "Address 2:463/10\n"
         "NetMail netmail\n"
         "Log quaymark.log\n"
         "Outbound out\n"
         "Node 2:463/68 Secret " +
         flags +
         "\n"
         "Node 2:463/68.5 Pointword -\n"
         "Node 1:463/68 Zoneword -\n"
         "Dir files\n" +
         extra;
}

// A file attach for 2:463/68 as a tosser leaves it; attribute PVT, FIL, Local.
std::string attachMessage(const std::string& subject, std::uint16_t attribute = 0x0191) {
  // Only the subject, which is the attached file's full path, and the attribute vary between
  // tests; the rest keeps the defaults of WaitingAttach.
  testing_support::WaitingAttach m;
  m.subject = subject;
  m.attribute = attribute;
  return m.bytes();
}

// GoogleTest builds a new fixture for every test, so each has a Site of its own and starts with an
// empty outbound and an empty message directory. The tests in the later namespace blocks share it,
// and BlankNameLimits derives from it.
class OutboundTest : public ::testing::Test {
 protected:
  // Tests that need other settings call site.config again before they run the program. The
  // outbound has to be made here, because the program does not make a missing one (see
  // SendWithoutTheOutbound).
  void SetUp() override {
    site.config(config(""));
    testing_support::makeDir(site.file("out"));
    testing_support::makeDir(site.file("netmail"));
  }

  // The base is the net and the node in four hex digits each: 463 is 01cf and 68 is 0044. So
  // flow('h') is out/01cf0044.hlo, and flow('h', "out/01cf0045") is the same list for node 69.
  std::string flow(char flavour, const std::string& base = kFlowBase) const {
    return site.file(base + "." + (flavour == 'f' ? std::string("f") : std::string(1, flavour)) + "lo");
  }
  // One flag covers the node's flow files of all flavours, so it takes no flavour.
  std::string busy(const std::string& base = kFlowBase) const { return site.file(base + ".bsy"); }
  // A file of the site with its size in bytes, its full path as a flow line names it.
  std::string put(const std::string& name, std::size_t size) const {
    // The content is all 'x', so a test can tell a file left alone ("xxxx" for size 4) from one
    // that was emptied.
    writeFile(site.file(name), std::string(size, 'x'));
    return site.file(name);
  }

  // An empty request is left off the command line altogether, while an empty password is still
  // passed, as a public caller's is. The answer file is not cleared here: a test that runs the
  // program twice and reads the second answer empties answer.txt in between.
  RunResult command(const std::string& letter, const std::string& request = "",
                    const std::string& caller = "2:463/68", const std::string& password = "secret") const {
    std::vector<std::string> args{letter, "answer.txt", caller, password};
    if (!request.empty()) args.push_back(request);
    return site.run(args);
  }
  std::string answer() const { return readFile(site.file("answer.txt")); }
  // What the log holds behind the admission's line.
  std::string logged(const std::string& caller = "2:463/68") const {
    // The search runs from the end, so after several runs only the last one's lines come back. The
    // mark includes the line end, so "2:463/68" does not match the admission of "2:463/68.5". With
    // no admission found the whole log is returned, which makes a failed comparison show what was
    // logged instead.
    const std::string log = readFile(site.file("quaymark.log"));
    const std::string mark = textLines("+ Node " + caller + "\n");
    const std::size_t at = log.rfind(mark);
    return at == std::string::npos ? log : log.substr(at + mark.size());
  }

  Site site;
};

// ---- Messages marked Sent --------------------------------------------------

TEST_F(OutboundTest, AMessageMarkedSentNoLongerWaits) {
  // Without its Outbound line the site has messages as the only source of waiting files, so the
  // answers below depend on nothing but the Sent bit.
  site.config(config("", "-").replace(config("", "-").find("Outbound out\n"), 13, ""));
  const std::string a = put("files/a.zip", 3);
  const std::string b = put("files/b.zip", 5);
  writeFile(site.file("netmail/2.msg"), attachMessage(a, 0x0191 | 0x0008));  // SNT: handed on already
  writeFile(site.file("netmail/3.msg"), attachMessage(b));

  RunResult r = command("h");
  EXPECT_EQ(r.exitCode, 0);
  // Sizes are set right-aligned in nine columns, in the list and in the total alike. The 3 bytes
  // of a.zip appear in neither.
  EXPECT_EQ(answer(), textLines("File attaches for You:\n        5 bytes in file b.zip\n" + kRuler +
                                "There are         5 bytes in 1 file(s)\n"));

  // Cancelling it would tell the caller a failure as success.
  const std::string sent = readFile(site.file("netmail/2.msg"));
  writeFile(site.file("answer.txt"), "");
  // The name matches the pattern, so it is the Sent bit alone that keeps the message out. Both the
  // message's bytes and the file must come through unchanged.
  r = command("c", "a.zip");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(answer(), textLines("No files for wildcard \"a.zip\"\n"));
  EXPECT_EQ(readFile(site.file("netmail/2.msg")), sent);
  EXPECT_TRUE(fileExists(a));
}

// ---- The hold list ---------------------------------------------------------

TEST_F(OutboundTest, HoldListShowsTheFlowFilesAfterTheMessages) {
  // The sizes differ in magnitude on purpose: a file wrongly counted shows at once in the total,
  // as the 40000 bytes of sent.zip would.
  const std::string m = put("files/msg.zip", 7);
  writeFile(site.file("netmail/2.msg"), attachMessage(m));
  const std::string keep = put("files/keep.zip", 10);
  const std::string del = put("out/copy.zip", 200);
  const std::string trunc = put("files/trunc.zip", 3000);
  const std::string crash = put("files/crash.zip", 1);
  const std::string sent = put("files/sent.zip", 40000);
  // Seven lines, of which three are listed: the plain one, '^' and '#'. Lines with '~' or '!' are
  // skipped, gone.zip does not exist on disk, and the .pkt is mail rather than a file for the
  // caller.
  writeFile(flow('f'), keep + "\r\n^" + del + "\r\n#" + trunc + "\r\n~" + sent + "\r\n!" + sent + "\r\n" +
                           site.file("files/gone.zip") + "\r\n^" + site.file("out/0000abcd.pkt") + "\r\n");
  writeFile(site.file("out/0000abcd.pkt"), "mail");
  writeFile(flow('c'), crash + "\n");
  // Another node's and a point's lists are not the caller's.
  writeFile(site.file("out/01cf0045.flo"), sent + "\n");
  writeFile(site.file("out/01cf0044.pnt/00000005.flo"), sent + "\n");

  const RunResult r = command("h");
  EXPECT_EQ(r.exitCode, 0);
  // The message's file comes first, then the .clo list before the .flo list, each in the order of
  // its lines. The total is 7 + 1 + 10 + 200 + 3000 = 3218.
  const std::string lines =
      "        7 bytes in file msg.zip\n"
      "        1 bytes in file crash.zip\n"
      "       10 bytes in file keep.zip\n"
      "      200 bytes in file copy.zip\n"
      "     3000 bytes in file trunc.zip\n" +
      kRuler + "There are      3218 bytes in 5 file(s)\n";
  EXPECT_EQ(answer(), textLines("File attaches for You:\n" + lines));
  // The log gets the same lines as the caller, but without the heading.
  EXPECT_EQ(logged(), textLines(lines));
  // Listing changes nothing and takes no flag.
  EXPECT_EQ(listDir(site.file("out")), (std::vector<std::string>{"0000abcd.pkt", "01cf0044.clo", "01cf0044.flo",
                                                                 "01cf0044.pnt", "01cf0045.flo", "copy.zip"}));
}

// Point 5 has its lists in a directory named after its node, as 00000005.*, and a zone other than
// the site's own 2 has an outbound beside the first with the zone as extension: out.001. Each
// caller sees only its own list.
TEST_F(OutboundTest, HoldListOfAPointAndOfAnotherZone) {
  const std::string p = put("files/p.zip", 2);
  const std::string z = put("files/z.zip", 3);
  writeFile(site.file("out/01cf0044.pnt/00000005.hlo"), p + "\n");
  writeFile(site.file("out.001/01cf0044.dlo"), z + "\n");

  command("h", "", "2:463/68.5", "pointword");
  EXPECT_EQ(answer(), textLines("File attaches for You:\n        2 bytes in file p.zip\n" + kRuler +
                                "There are         2 bytes in 1 file(s)\n"));
  writeFile(site.file("answer.txt"), "");
  command("h", "", "1:463/68", "zoneword");
  EXPECT_EQ(answer(), textLines("File attaches for You:\n        3 bytes in file z.zip\n" + kRuler +
                                "There are         3 bytes in 1 file(s)\n"));
  writeFile(site.file("answer.txt"), "");
  // The node itself has no list in out, so it gets nothing, although its point and its namesake in
  // zone 1 both have files waiting.
  command("h");
  EXPECT_EQ(answer(), textLines("File attaches for You:\nNo attaches\n"));
}

// ---- Cancel ----------------------------------------------------------------

struct CancelCase {
  const char* name;
  std::string before;  // the flow file; "@name" stands for the site's files/name
  // Matched against the file name without its directory and without regard to case: "KEEP" finds
  // files/keep.
  const char* pattern;
  std::string after;                   // the flow file afterwards; "-" when it is removed
  std::vector<std::string> cancelled;  // the paths answered, in order
};

// Each case is a full cancel against one .flo file, and then checks four things: the answer and
// the log, the rewritten list, the outbound's leftovers, and what became of the listed files. A
// list with nothing left to send is removed even when skip lines remain in it, while a mail line
// keeps it in place.
TEST_F(OutboundTest, CancelRewritesTheFlowFileAndDoesWhatItsLinesSay) {
  const CancelCase cases[] = {
      {"every prefix, CR LF",
       "@keep\r\n^@del\r\n-@minus\r\n#@trunc\r\n~@keep\r\n",
       "*",
       "-",
       {"keep", "del", "minus", "trunc"}},
      {"one of three, LF and CR LF kept as they were",
       "@del\r\n@keep\n@trunc\n",
       "KEEP",
       "@del\r\n@trunc\n",
       {"keep"}},
      {"the same file twice", "^@del\n@del\n@keep\n", "del", "@keep\n", {"del", "del"}},
      {"a last line without its end", "@keep\n^@del", "d*", "@keep\n", {"del"}},
      {"skip lines stay, nothing else waits", "~@del\r\n!@trunc\r\n@keep\r\n", "keep", "-", {"keep"}},
      {"mail is never cancelled",
       "^@0000abcd.pkt\n#@1234abcd.mo0\n@keep\n",
       "*",
       "^@0000abcd.pkt\n#@1234abcd.mo0\n",
       {"keep"}},
  };
  for (const CancelCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Turns each "@name" into the full path, up to the next CR, LF or the end of the text. In
    // "^@del\n" the '@' is at 1 and the end at 5, so the four characters "@del" are replaced and
    // the prefix and line end stay. The search starts from the front every time, so it ends only
    // if the site's own path holds no '@'.
    auto expand = [&](std::string text) {
      for (std::size_t at; (at = text.find('@')) != std::string::npos;) {
        std::size_t end = at + 1;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
        text.replace(at, end - at, site.file("files/" + text.substr(at + 1, end - at - 1)));
      }
      return text;
    };
    // All six files are written anew for each case, since the case before may have deleted or
    // emptied some of them.
    for (const char* name : {"keep", "del", "minus", "trunc", "0000abcd.pkt", "1234abcd.mo0"}) {
      put(std::string("files/") + name, 4);
    }
    writeFile(flow('f'), expand(c.before));
    writeFile(site.file("answer.txt"), "");

    const RunResult r = command("c", c.pattern);
    EXPECT_EQ(r.exitCode, 0);
    std::string lines;
    // One line for each cancelled flow line, not for each file: a file listed twice is answered
    // twice.
    for (const std::string& name : c.cancelled) lines += "File " + site.file("files/" + name) + " cancelled\n";
    EXPECT_EQ(answer(), textLines(lines));
    EXPECT_EQ(logged(), textLines(lines));
    if (c.after == "-") {
      EXPECT_FALSE(fileExists(flow('f')));
    } else {
      // The lines that stay must match byte for byte, so a list with mixed line ends keeps each
      // line's own.
      EXPECT_EQ(readFile(flow('f')), expand(c.after));
    }
    // The flag is given back, and no temporary file stays.
    EXPECT_FALSE(fileExists(busy()));
    // The program's temporary files in the outbound have names that begin with a dot.
    for (const std::string& name : listDir(site.file("out"))) EXPECT_NE(name[0], '.') << name;
    // A keep line never removes its file; a delete line's file goes, a
    // truncate line's is emptied, each only when its line was cancelled.
    auto cancelledName = [&](const std::string& name) {
      for (const std::string& n : c.cancelled) {
        if (n == name) return true;
      }
      return false;
    };
    EXPECT_EQ(readFile(site.file("files/keep")), "xxxx");
    // The file "del" stands behind '^' in some cases and on a plain line in others, so it goes
    // only if it was cancelled and the list had it with '^'. In "the same file twice" it has both
    // kinds of line, and the '^' one decides: the file is gone.
    EXPECT_EQ(fileExists(site.file("files/del")),
              !cancelledName("del") || c.before.find("^@del") == std::string::npos);
    // A '-' prefix deletes just as '^' does.
    EXPECT_EQ(fileExists(site.file("files/minus")), !cancelledName("minus"));
    // Truncating leaves the file in place with no bytes. Under '!', as in the skip line case, it
    // is not cancelled and keeps its four.
    EXPECT_EQ(readFile(site.file("files/trunc")), cancelledName("trunc") ? "" : "xxxx");
    EXPECT_EQ(readFile(site.file("files/0000abcd.pkt")), "xxxx");
  }
}

TEST_F(OutboundTest, CancelTakesMessagesFirstThenFlowFilesOfEveryFlavour) {
  const std::string a = put("files/a.zip", 1);
  const std::string b = put("files/b.zip", 1);
  const std::string c = put("files/c.zip", 1);
  writeFile(site.file("netmail/2.msg"), attachMessage(a));
  writeFile(flow('h'), a + "\n");
  writeFile(flow('d'), b + "\n" + c + "\n");
  command("c", "*.zip");
  EXPECT_EQ(answer(), textLines("File " + a + " cancelled\nFile " + b + " cancelled\nFile " + c +
                                " cancelled\nFile " + a + " cancelled\n"));
  EXPECT_FALSE(fileExists(flow('h')));
  EXPECT_FALSE(fileExists(flow('d')));
  EXPECT_TRUE(fileExists(a));
}

// A cancel that matches nothing must leave no trace: the directory listing at the end would show a
// flag or a temporary file as well as a new list.
TEST_F(OutboundTest, CancelWithNothingToDoTouchesNoNode) {
  writeFile(flow('f'), site.file("files/a.zip") + "\n");
  command("c", "b.zip");
  EXPECT_EQ(answer(), textLines("No files for wildcard \"b.zip\"\n"));
  // Not even a point's or another zone's directory is made.
  writeFile(site.file("answer.txt"), "");
  // Neither caller has a list, and a busy flag for either could only be placed by first making the
  // directory it belongs in.
  command("c", "*", "2:463/68.5", "pointword");
  command("c", "*", "1:463/68", "zoneword");
  EXPECT_FALSE(fileExists(site.file("out/01cf0044.pnt")));
  EXPECT_FALSE(fileExists(site.file("out.001")));
  EXPECT_EQ(listDir(site.file("out")), std::vector<std::string>{"01cf0044.flo"});
}

// ---- A busy node -----------------------------------------------------------

TEST_F(OutboundTest, ABusyNodeIsLeftAloneByCancelAndSend) {
  const std::string a = put("files/a.zip", 4);
  writeFile(flow('f'), "^" + a + "\n");
  // The flag was written just now, so it counts as held whether or not a process 4711 exists: a
  // flag is taken over only after it has been unchanged for a long time.
  writeFile(busy(), "4711\n");
  // The clock covers both runs, the cancel and the send, so the bounds at the end are for two
  // waits together.
  const auto start = std::chrono::steady_clock::now();
  RunResult r = command("c", "a.zip");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(answer(), textLines("Outbound busy - try later, please\n"));
  EXPECT_EQ(logged(), textLines("Outbound busy - try later, please\n"));
  EXPECT_EQ(readFile(flow('f')), "^" + a + "\n");
  EXPECT_TRUE(fileExists(a));
  EXPECT_EQ(readFile(busy()), "4711\n");

  site.config(config("AttachTo Outbound\n"));
  writeFile(site.file("answer.txt"), "");
  r = command("s", "a.zip");
  EXPECT_EQ(r.exitCode, 0);
  // A cancel tells the caller that the outbound is busy, but a send reports only an internal
  // error; the reason is left to the log. Both end with exit code 0.
  EXPECT_EQ(answer(), textLines("Internal error - contact SysOp, please\n"));
  // The log says why.
  EXPECT_EQ(logged(),
            textLines("! Can not create FileAttach!\n! Busy flag " + testing_support::sepPath("out/01cf0044.bsy") +
                      " held by another process (a mailer in session with the node holds it)\n"));
  EXPECT_EQ(readFile(flow('f')), "^" + a + "\n");
  EXPECT_EQ(readFile(busy()), "4711\n");
  // Each waited a little, but not for ever.
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::seconds(5));
  EXPECT_LT(waited, std::chrono::seconds(30));
}

// ---- Send into the outbound -----------------------------------------------

struct FlavourCase {
  // The flags of the node line in the config. They have no bearing on the public caller, whose
  // node is not listed there.
  const char* flags;
  const char* caller;
  const char* password;
  char flavour;
  // The default lets the rows for 2:463/68 leave the base out; only the public caller's row names
  // another.
  const char* base = kFlowBase;
};

// With two flags, hold wins over crash ("ch" goes to .hlo) and crash wins over direct ("cd" goes
// to .clo). No flag gives .flo. Node 69 is 0045 in hex, hence the base in the last row.
TEST_F(OutboundTest, SendListsEachFileInTheFlowFileOfItsFlavour) {
  const FlavourCase cases[] = {
      {"-", "2:463/68", "secret", 'f'},           {"c", "2:463/68", "secret", 'c'},
      {"h", "2:463/68", "secret", 'h'},           {"d", "2:463/68", "secret", 'd'},
      {"ch", "2:463/68", "secret", 'h'},          {"cd", "2:463/68", "secret", 'c'},
      {"-", "2:463/69", "", 'h', "out/01cf0045"},  // a public caller's files wait for it to call
  };
  const std::string a = put("files/a.zip", 12);
  const std::string b = put("files/b.zip", 34);
  for (const FlavourCase& c : cases) {
    SCOPED_TRACE(c.flags);
    site.config(config("AttachTo Outbound\nPublic\n", c.flags));
    // The lists of the case before have to go, or the new lines would be appended to them and the
    // count of files in the outbound would be wrong.
    for (const std::string& name : listDir(site.file("out"))) {
      std::remove(site.file("out/" + name).c_str());
    }
    writeFile(site.file("answer.txt"), "");
    const RunResult r = command("s", "*.zip", c.caller, c.password);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(answer(), textLines("Send file " + std::string("files") + kSep +
                                  "a.zip (12 bytes)\nSend file files" + kSep + "b.zip (34 bytes)\n"));
    const std::string files = std::string("files") + kSep;
    EXPECT_NE(readFile(site.file("quaymark.log"))
                  .find(textLines("= Send " + files + "a.zip [12 bytes]\n= Send " + files + "b.zip [34 bytes]\n")),
              std::string::npos);
    // A list made new gets the host's line ends, with full paths and no prefix, so the mailer
    // keeps the files after sending them.
    EXPECT_EQ(readFile(flow(c.flavour, c.base)), textLines(a + "\n" + b + "\n"));
    // A single entry rules out a second flavour, a busy flag left behind and a temporary file.
    EXPECT_EQ(listDir(site.file("out")).size(), 1u);
    // No message is made.
    EXPECT_EQ(site.messages(), std::vector<std::string>{});
  }
}

// The list already there ends its lines in CR LF, so the new line must do so on every host. The
// older lines stay in front unchanged, the skipped one included.
TEST_F(OutboundTest, SendAppendsToAFlowFileAsItsLinesEnd) {
  site.config(config("AttachTo Outbound\n"));
  const std::string a = put("files/a.zip", 5);
  const std::string older = "^" + site.file("out/copy.zip") + "\r\n~" + site.file("out/sent.zip") + "\r\n";
  writeFile(flow('f'), older);
  RunResult r = command("s", "a.zip");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(logged(), textLines("= Send files" + std::string(1, kSep) + "a.zip [5 bytes]\n"));
  EXPECT_EQ(readFile(flow('f')), older + a + "\r\n");
  // A full-path request too, and a point's list in its own directory.
  writeFile(site.file("answer.txt"), "");
  // The answer names the file the way it was asked for, here by its full path. The point's
  // directory does not exist yet and is made by this send.
  r = command("s", a, "2:463/68.5", "pointword");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(answer(), textLines("Send file " + a + " (5 bytes)\n"));
  EXPECT_EQ(readFile(site.file("out/01cf0044.pnt/00000005.flo")), textLines(a + "\n"));
  EXPECT_FALSE(fileExists(site.file("out/01cf0044.pnt/00000005.bsy")));
}

TEST_F(OutboundTest, SendWithoutTheOutbound) {
  // The offset comes from config("") but is used in the longer text, which works because the extra
  // lines stand behind the replaced one.
  site.config(config("AttachTo Outbound\n").replace(config("").find("Outbound out\n"), 13, "Outbound nowhere\n"));
  put("files/a.zip", 5);
  const RunResult r = command("s", "a.zip");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(answer(), textLines("Internal error - contact SysOp, please\n"));
  EXPECT_EQ(logged(), textLines("! Can not create FileAttach!\n"));
  // A mistyped outbound is not made: the mailer would never look there.
  EXPECT_FALSE(fileExists(site.file("nowhere")));
}

TEST_F(OutboundTest, AFlowFileThatCannotBeWrittenStaysAsItWas) {
  if (testing_support::kWindowsHost) GTEST_SKIP() << "a file size limit for the child is POSIX only";
  // Under a file size limit the new list cannot be written whole.
  const std::string big = site.file("files/") + std::string(100, 'k') + ".zip";
  std::string older;
  for (int i = 0; i < 20; ++i) older += big + "\n";
  const std::string del = put("files/del.zip", 3);
  older += "^" + del + "\n";
  writeFile(flow('f'), older);
  testing_support::ChildSetup limit;
  // The limit is set for the child only; the test itself has already written the longer list. It
  // holds for every file the child writes, so its answer and log must stay below 1024 bytes too.
  limit.fileSizeLimit = 1024;
  auto runLimited = [&](const std::vector<std::string>& args) {
    return testing_support::runProcessWith(site.program(), site.program(), args, site.dir(), limit);
  };

  RunResult r = runLimited({"c", "answer.txt", "2:463/68", "secret", "del.zip"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(answer(), textLines("Internal error - contact SysOp, please\n"));
  EXPECT_EQ(logged(), textLines("! Can not rewrite out" + std::string(1, kSep) + "01cf0044.flo\n"));
  // The old list survives whole, and the file of the '^' line with it: deleting may come only
  // after the list has been rewritten, or the list would go on naming a file that is gone.
  EXPECT_EQ(readFile(flow('f')), older);
  EXPECT_TRUE(fileExists(del));  // not cancelled, so not deleted

  site.config(config("AttachTo Outbound\n"));
  writeFile(site.file("answer.txt"), "");
  put("files/a.zip", 5);
  // A send has to write the old lines plus one, so it meets the same limit. No partial list,
  // temporary file or flag may be left.
  r = runLimited({"s", "answer.txt", "2:463/68", "secret", "a.zip"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(answer(), textLines("Internal error - contact SysOp, please\n"));
  EXPECT_EQ(readFile(flow('f')), older);
  EXPECT_EQ(listDir(site.file("out")), std::vector<std::string>{"01cf0044.flo"});
}

// Mistakes in the config stop any command, even a plain hold list: the exit code is 1 and the
// message goes to standard output, not to the answer file.
TEST_F(OutboundTest, AttachToNeedsAKnownWayAndTheOutbound) {
  site.config(config("AttachTo Mailbox\n"));
  RunResult r = command("h");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, textLines("Invalid AttachTo Mailbox\n"));

  // The lower case word is accepted as the outbound way, since the complaint is about the missing
  // directory and not about an invalid AttachTo.
  site.config(config("AttachTo outbound\n").replace(config("").find("Outbound out\n"), 13, ""));
  r = command("h");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, textLines("AttachTo Outbound without Outbound dir\n"));

  // The first Outbound line wins; a later one is noted and passed over.
  site.config(config("Outbound elsewhere\nAttachTo Outbound\n"));
  put("files/a.zip", 5);
  r = command("s", "a.zip");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, textLines("Outbound dir already defined, ignored\n"));
  EXPECT_EQ(readFile(flow('f')), textLines(site.file("files/a.zip") + "\n"));
  // Removed so that the empty listing at the end proves the netmail way wrote nothing to the
  // outbound.
  std::remove(flow('f').c_str());

  // The default, said aloud, attaches to messages as before.
  site.config(config("AttachTo NetMail\n"));
  put("files/a.zip", 5);
  r = command("s", "a.zip");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(site.messages(), std::vector<std::string>{"1.msg"});
  EXPECT_EQ(listDir(site.file("out")), std::vector<std::string>{});
}

}  // namespace

namespace {

using testing_support::fileExists;
using testing_support::kSep;
using testing_support::readFile;
using testing_support::RunResult;
using testing_support::textLines;
using testing_support::writeFile;

// Three files for one busy node get three answers but cost one wait. The busy test above expects
// two waits to take at least five seconds together; at half of that each, three in a row would
// take 7.5 and break the bound of six.
TEST_F(OutboundTest, ANodeFoundBusyIsNotWaitedForAgainInOneRequest) {
  site.config(config("AttachTo Outbound\n"));
  for (const char* name : {"files/a.zip", "files/b.zip", "files/c.zip"}) put(name, 1);
  writeFile(busy(), "4711\n");
  const auto start = std::chrono::steady_clock::now();
  const RunResult r = command("s", "*.zip");
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(answer(), textLines("Internal error - contact SysOp, please\n"
                                "Internal error - contact SysOp, please\n"
                                "Internal error - contact SysOp, please\n"));
  EXPECT_LT(waited, std::chrono::seconds(6));
  EXPECT_FALSE(fileExists(flow('f')));
}

TEST_F(OutboundTest, ANameThatWouldBreakTheFlowFileIsNotListed) {
  if (testing_support::kWindowsHost) GTEST_SKIP() << "Windows names hold no line ends";
  site.config(config("AttachTo Outbound\n"));
  // A line end in a name would give the mailer a line of the caller's making.
  put("files/x\n^evil.zip", 1);
  // A blank at the end of a name is refused, while one inside a name is accepted in the outbound
  // way (see ANameWithBlanksIsListedAndCounted).
  put("files/x trailing.zip ", 1);
  const std::string fine = put("files/y.zip", 2);
  const RunResult r = command("s", "*");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(answer(),
            "Internal error - contact SysOp, please\nInternal error - contact SysOp, please\n"
            "Send file files/y.zip (2 bytes)\n");
  // The log writes the line end in the name as '?', so the name cannot start a log line of its own
  // either. The two refusals do not stop the third file from being listed.
  EXPECT_EQ(logged(),
            "! Path unfit for flow file: files/x?^evil.zip\n! Path unfit for flow file: files/x trailing.zip \n"
            "= Send files/y.zip [2 bytes]\n");
  EXPECT_EQ(readFile(flow('f')), fine + "\n");
}

}  // namespace

namespace {

// A '\' in a name is a separator to the program on POSIX: a file named
// "sub\..\..\secret.txt" would be granted as itself but named to the mailer,
// or looked up, as "secret.txt" two directories up.
TEST_F(OutboundTest, ANameWithABackslashIsNoFileOfTheArea) {
  if (testing_support::kWindowsHost) GTEST_SKIP() << "Windows names hold no backslash";
  // This is the file the odd name would lead to if its backslashes were read as separators: from
  // files/sub two directories up. The directory files/sub is made too, so that such a path would
  // really resolve.
  writeFile(site.file("secret.txt"), "the site's secret");
  testing_support::makeDir(site.file("files/sub"));
  put("files/sub\\..\\..\\secret.txt", 3);
  const std::string fine = put("files/sub.zip", 2);
  for (const char* way : {"AttachTo Outbound\n", "AttachTo NetMail\n"}) {
    SCOPED_TRACE(way);
    site.config(config(way));
    writeFile(site.file("answer.txt"), "");
    // The pattern matches the start of the odd name, the directory and sub.zip, yet only sub.zip
    // is answered; the odd name is passed over without a line of its own.
    const RunResult r = command("s", "sub*");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(answer(), "Send file files/sub.zip (2 bytes)\n");
  }
  // Checked after both runs: the flow file holds the one line of the first way, and the one
  // message comes from the second.
  EXPECT_EQ(readFile(flow('f')), fine + "\n");
  EXPECT_EQ(site.messages(), std::vector<std::string>{"1.msg"});
}

}  // namespace

namespace {

// A flow file lists names with blanks, which no message subject can hold:
// in the outbound way such files are delivered, so they count against
// Count and Size as every other file does, for a public caller too. In the
// netmail way they get no message and take nothing of the limits.
struct BlankNameLimitCase {
  const char* what;
  const char* way;
  const char* caller;    // listed 2:463/68 or public 2:234/5
  std::size_t fileSize;  // each of three files with a blank in its name
  const char* answer;    // "" when each file is answered on its own
  // 1 when a limit refuses the request, 0 when the files are answered one by one.
  int exitCode;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's description with the
// parameter instead of its raw bytes.
void PrintTo(const BlankNameLimitCase& c, std::ostream* os) { *os << c.what; }

class BlankNameLimits : public OutboundTest, public ::testing::WithParamInterface<BlankNameLimitCase> {};

TEST_P(BlankNameLimits, EveryWayHoldsEveryLimit) {
  const BlankNameLimitCase& c = GetParam();
  // Listed and public callers get limits of the same size from separate settings, so one body
  // serves both.
  site.config(config(std::string(c.way) + "Count 2\nSize 1000\nPublic\nPubCount 2\nPubSize 1000\n"));
  std::vector<std::string> paths;
  for (const char* name : {"files/a b.txt", "files/c d.txt", "files/e f.txt"})
    paths.push_back(put(name, c.fileSize));
  const std::string caller = c.caller;
  const RunResult r = command("s", "*.txt", caller, caller == "2:463/68" ? "secret" : "");
  EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
  const std::string base = caller == "2:463/68" ? "out/01cf0044" : "out/00ea0005";
  // A broken limit refuses the request as a whole: not even the files that would have fitted are
  // listed.
  if (*c.answer) {
    EXPECT_EQ(answer(), textLines(c.answer));
    EXPECT_EQ(listDir(site.file("out")), std::vector<std::string>{});
  } else {
    std::string lines;
    for (const char* name : {"a b.txt", "c d.txt", "e f.txt"}) {
      lines += "Can not send files" + std::string(1, kSep) + name + " - blank or control character in its path\n";
    }
    EXPECT_EQ(answer(), textLines(lines));
  }
  EXPECT_EQ(site.messages(), std::vector<std::string>{});
}

// With 10 bytes each, three files are 30 bytes, far below 1000, so only the count of 3 against 2
// can break. With 600 each, two files already make 1200, over the size limit. The netmail rows
// have three files of 600, which would break both limits if counted, so their exit code 0 shows
// that nothing was.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlankNameLimits,
    ::testing::Values(
        BlankNameLimitCase{"outbound, listed, three files over Count", "AttachTo Outbound\n", "2:463/68", 10,
                           "You exceeded COUNT limit - 2 files\n", 1},
        BlankNameLimitCase{"outbound, public, three files over PubCount", "AttachTo Outbound\n", "2:234/5", 10,
                           "You exceeded COUNT limit - 2 files\n", 1},
        BlankNameLimitCase{"outbound, listed, two files over Size", "AttachTo Outbound\nCount 10\n", "2:463/68",
                           600, "You exceeded SIZE limit - 1000 bytes\n", 1},
        BlankNameLimitCase{"outbound, public, two files over PubSize", "AttachTo Outbound\nPubCount 10\n",
                           "2:234/5", 600, "You exceeded SIZE limit - 1000 bytes\n", 1},
        BlankNameLimitCase{"netmail, listed: no message, nothing counted", "", "2:463/68", 600, "", 0},
        BlankNameLimitCase{"netmail, public: no message, nothing counted", "", "2:234/5", 600, "", 0}));

// Within the limits, a name with blanks is listed whole and counted.
TEST_F(OutboundTest, ANameWithBlanksIsListedAndCounted) {
  site.config(config("AttachTo Outbound\nCount 2\n"));
  const std::string a = put("files/a b.txt", 3);
  const std::string c = put("files/c.txt", 4);
  // Two files against Count 2: reaching the limit exactly is allowed.
  RunResult r = command("s", "*.txt");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(answer(), textLines("Send file files" + std::string(1, kSep) + "a b.txt (3 bytes)\nSend file files" +
                                std::string(1, kSep) + "c.txt (4 bytes)\n"));
  EXPECT_EQ(readFile(flow('f')), textLines(a + "\n" + c + "\n"));
  // A third file breaks Count, the blank one counted among the three.
  put("files/e.txt", 1);
  writeFile(site.file("answer.txt"), "");
  r = command("s", "*.txt");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(answer(), textLines("You exceeded COUNT limit - 2 files\n"));
  // The refused request adds nothing, so the list still holds just the two lines of the first run.
  EXPECT_EQ(readFile(flow('f')), textLines(a + "\n" + c + "\n"));
}

}  // namespace
