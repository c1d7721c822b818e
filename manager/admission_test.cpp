// The admission decision, in this process: what a caller presented and
// proved against the site's nodes, its domain and Public, for the command
// line's caller and the request processor's alike; then the lines that
// tell it.
#include "manager/admission.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "manager/program.h"
#include "manager/request.h"
#include "manager/site.h"
#include "platform/platform.h"
#include "tests/support/support.h"

using testing_support::readFile;
using testing_support::ScopedTempDir;
using testing_support::textLines;

namespace {

// Builds the site that the tests decide against. Of its three Node lines two are for 2:463/68,
// with Secret before Second, so the cases can tell whether a later line for the same address
// counts: Second has to be refused as a wrong password. No siteDomain is set here, so the default
// one applies; the cases rely on it taking 2:463/68@fidonet as the site's own and
// 2:463/68@othernet as foreign.
Site siteOf(bool publicAllowed) {
  Site site;
  site.ownAddress.parse("2:463/10");
  site.publicAllowed = publicAllowed;
  // Public callers in the cases use 2:463/70, so that address has to stay out of this list. No
  // areas or aliases are added here either: a test that needs file passwords adds them itself.
  for (const char* line : {"2:463/68 Secret", "2:463/69 Other", "2:463/68 Second"}) {
    Node node;
    const std::string text = line;
    // The text is split at its first blank: "2:463/68 Secret" gives the address 2:463/68 and the
    // password Secret.
    node.address.parse(text.substr(0, text.find(' ')).c_str());
    node.password = text.substr(text.find(' ') + 1);
    site.nodeList.push_back(node);
  }
  return site;
}

AdmissionAsk commandLine(const char* address, const char* password) { return commandLineAsk(address, password); }

// The request processor's ask: its AKA lines, the passwords on request
// lines (numbered from 1), and the session's protection.
AdmissionAsk requestList(std::vector<const char*> akas, std::vector<const char*> passwords,
                         bool protectedSession) {
  // strictAddress and publicAtListed keep their false defaults, so an unreadable address is passed
  // over instead of refused as invalid. A test that wants a listed address served as public sets
  // publicAtListed on its own copy.
  AdmissionAsk ask;
  for (const char* aka : akas) ask.addresses.push_back(readPresentedAddress(aka));
  for (std::size_t i = 0; i < passwords.size(); ++i)
    ask.passwords.push_back(Proof{passwords[i], "request line " + std::to_string(i + 1), true});
  // Proves something only when akas holds exactly one address. With more it still has an effect: a
  // listed caller without a password is then refused with WrongPassword instead of NoPassword.
  ask.sessionProtected = protectedSession;
  return ask;
}

// One row of the decision table: the ask, the site's Public setting, and the fields expected in
// the Admission. The rows are filled by position, so a field added or moved here has to be added
// or moved in each row.
struct Case {
  const char* name;
  AdmissionAsk ask;
  bool publicAllowed;
  // What comes out: admitted at served (with the node's password, empty
  // for a public caller, and the proof), or refused with what is shown.
  bool admitted;
  // Compared for refusals too, where it is the address refused for. It is 0:0/0, the form of a
  // default FidoAddress, when the decision had no address of the site to name, as with an
  // unreadable one or one of another domain.
  const char* served;
  // Stands for the node itself: the passwords in siteOf all differ, so this tells which Node line
  // was matched, even between the two for 2:463/68.
  const char* nodePassword;
  const char* proof;
  Refusal refusal;
  const char* shown;
  // The places of the different wrong passwords, in the order given. A command line row leaves it
  // empty even when its password is wrong, because that password carries no place.
  std::vector<std::string> wrongPasswords;
  std::size_t notCompared;
};

// The rows pin down the order of the decision. Two listed addresses in a protected session are
// refused, since the session proves one address alone. An unproved 2:463/68 beside the unlisted
// 2:463/70 is served as public at the latter, while a wrong command line password refuses even
// where Public is on.
std::vector<Case> cases() {
  using R = Refusal;
  const char* none = "";
  return {
      {"command line: listed, its password in other letter case",
       commandLine("2:463/68", "SECRET"),
       false,
       true,
       "2:463/68",
       "Secret",
       "password",
       R::None,
       none,
       {},
       0},
      {"command line: a point 0 is the node",
       commandLine("2:463/68.0", "secret"),
       false,
       true,
       "2:463/68",
       "Secret",
       "password",
       R::None,
       none,
       {},
       0},
      {"command line: only the first Node line's password",
       commandLine("2:463/68", "Second"),
       false,
       false,
       "2:463/68",
       none,
       nullptr,
       R::WrongPassword,
       "2:463/68",
       {},
       0},
      {"command line: a wrong password even where Public admits",
       commandLine("2:463/69", ""),
       true,
       false,
       "2:463/69",
       none,
       nullptr,
       R::WrongPassword,
       "2:463/69",
       {},
       0},
      {"command line: unlisted",
       commandLine("2:463/70", "x"),
       false,
       false,
       "2:463/70",
       none,
       nullptr,
       R::Unlisted,
       "2:463/70",
       {},
       0},
      {"command line: unlisted but public",
       commandLine("2:463/70", ""),
       true,
       true,
       "2:463/70",
       none,
       nullptr,
       R::None,
       none,
       {},
       0},
      {"command line: a wildcard is invalid",
       commandLine("2:463/*", "Secret"),
       true,
       false,
       "0:0/0",
       none,
       nullptr,
       R::InvalidAddress,
       "2:463/*",
       {},
       0},
      {"request list: the password on a line proves the node",
       requestList({"2:463/68@fidonet"}, {"secret"}, false),
       false,
       true,
       "2:463/68",
       "Secret",
       "password",
       R::None,
       none,
       {},
       0},
      {"request list: a protected session proves one address alone",
       requestList({"2:463/68"}, {}, true),
       false,
       true,
       "2:463/68",
       "Secret",
       "protected session",
       R::None,
       none,
       {},
       0},
      {"request list: a protected session proves none of several",
       requestList({"2:463/68", "2:463/69"}, {}, true),
       false,
       false,
       "2:463/68",
       none,
       nullptr,
       R::WrongPassword,
       "2:463/68",
       {},
       0},
      {"request list: a password proves the address it is of",
       requestList({"2:463/68", "2:463/69"}, {"Other"}, false),
       false,
       true,
       "2:463/69",
       "Other",
       "password",
       R::None,
       none,
       {},
       0},
      {"request list: listed, no password, unprotected",
       requestList({"2:463/68"}, {}, false),
       false,
       false,
       "2:463/68",
       none,
       nullptr,
       R::NoPassword,
       "2:463/68",
       {},
       0},
      {"request list: an unproved listed address beside an unlisted one is served public",
       requestList({"2:463/68", "2:463/70"}, {}, false),
       true,
       true,
       "2:463/70",
       none,
       nullptr,
       R::None,
       none,
       {},
       0},
      {"request list: another domain is never a node",
       requestList({"2:463/68@othernet"}, {"Secret"}, false),
       false,
       false,
       "0:0/0",
       none,
       nullptr,
       R::Unlisted,
       "2:463/68@othernet",
       {},
       0},
      {"request list: wrong passwords, at most three compared, repeats no new guess",
       requestList({"2:463/68"}, {"a", "b", "a", "c", "Secret", "d"}, false),
       false,
       false,
       "2:463/68",
       none,
       nullptr,
       R::WrongPassword,
       "2:463/68",
       {"request line 1", "request line 2", "request line 4"},
       2},
      {"request list: a wrong password before the right one is noted",
       requestList({"2:463/68"}, {"a", "Secret"}, false),
       false,
       true,
       "2:463/68",
       "Secret",
       "password",
       R::None,
       none,
       {"request line 1"},
       0},
      {"request list: only unreadable addresses, the first one shown",
       requestList({"2:40000/1", "x"}, {}, false),
       true,
       false,
       "0:0/0",
       none,
       nullptr,
       R::Unlisted,
       "2:40000/1",
       {},
       0},
  };
}

TEST(AdmissionDecision, WhatWasPresentedAndProved) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const Site site = siteOf(c.publicAllowed);
    const Admission a = decideAdmission(site, c.ask);
    EXPECT_EQ(a.admitted, c.admitted);
    EXPECT_EQ(a.served.format(), c.served);
    // A public caller and a refused one both have a null node, which is compared as an empty
    // password.
    EXPECT_EQ(a.node ? a.node->password : std::string(), c.nodePassword);
    EXPECT_EQ(a.proof ? std::string(a.proof) : std::string(), c.proof ? c.proof : "");
    EXPECT_EQ(a.refusal, c.refusal);
    EXPECT_EQ(a.shown, c.shown);
    EXPECT_EQ(a.wrongPasswords, c.wrongPasswords);
    EXPECT_EQ(a.notCompared, c.notCompared);
  }
}

// The lines of each refusal: to the answer and the log, or, for an invalid
// address, to the console and the log; the password notes go first, to
// the log only, and no password appears in any line.
TEST(AdmissionDecision, TellingARefusal) {
  // The ask and the whole text expected from each of the three outputs. An empty string is a check
  // as well: nothing may be written there.
  struct Told {
    AdmissionAsk ask;
    std::string console;
    std::string answer;
    std::string log;
  };
  const Told told[] = {
      {commandLine("2:463/*", "Secret"), "Invalid address 2:463/*\n", "", "! Invalid address 2:463/*\n"},
      {commandLine("2:463/70", "Secret"), "", "Your address 2:463/70 is unlisted in Quaymark config file\n",
       "! Unlisted address 2:463/70\n"},
      {commandLine("2:463/68", "Guess"), "", "Your password 2:463/68 incorrect!\n",
       "! Incorrect password from 2:463/68\n"},
      {requestList({"2:463/68"}, {"Guess"}, false), "", "Your password 2:463/68 incorrect!\n",
       "! Incorrect password 1 of 1, request line 1\n! Incorrect password from 2:463/68\n"},
      {requestList({"2:463/68"}, {}, false), "",
       "Node 2:463/68 is listed, but no password was given in this unprotected session\n"
       "Give your password on a request line to be served: FILENAME !password\n",
       "! Incorrect password from 2:463/68\n"},
      {requestList({"2:463/1\x1b[2J"}, {}, false), "",
       "Your address 2:463/1?[2J is unlisted in Quaymark config file\n", "! Unlisted address 2:463/1?[2J\n"},
  };
  // Public is off, otherwise 2:463/70 would be admitted and there would be no refusal to tell.
  const Site site = siteOf(false);
  for (const Told& t : told) {
    SCOPED_TRACE(t.ask.addresses[0].text);
    // A new directory for each row: the files are opened for appending, so a shared one would
    // carry lines over from the row before.
    ScopedTempDir temp;
    std::string console;
    Console captured;
    // The lambda writes to the string above by reference, so that string has to outlive the
    // request that uses this console.
    captured.toStandardOutput = [&console](const std::string& text) { console += text; };
    {
      // The request lives only in this block. It has to end before the files are read back, as
      // lines still held in a buffer could otherwise be missing from them.
      Request request(captured);
      request.answer.open(
          platform::openFile(temp.file("answer").c_str(), platform::Access::Append, platform::Form::Text));
      request.log.open(
          platform::openFile(temp.file("log").c_str(), platform::Access::Append, platform::Form::Text));
      const Admission a = decideAdmission(site, t.ask);
      EXPECT_FALSE(a.admitted);
      tellAdmission(a, request);
    }
    EXPECT_EQ(console, t.console);
    EXPECT_EQ(readFile(temp.file("answer")), textLines(t.answer));
    EXPECT_EQ(readFile(temp.file("log")), textLines(t.log));
    // Looks for the password itself, apart from the exact comparison above, so the check still
    // holds if the expected wording is changed.
    EXPECT_EQ(readFile(temp.file("log")).find("Guess"), std::string::npos);
  }
}

// What each password given comes to: a node's, a file's (an alias's or an
// area's password), or a wrong one, in one count of at most three wrong
// ones for both; a request line's word that proves nothing refuses only
// where no public service is open to the caller.
TEST(AdmissionDecision, EachPasswordIsANodesAFilesOrAWrongOneInOneCount) {
  using U = PasswordUse;
  // One row for the use made of each password. Both Public switches belong to the row and are put
  // into the site and the ask by the loop, so whatever the ask held for publicAtListed is
  // overwritten.
  struct UseCase {
    const char* name;
    AdmissionAsk ask;
    bool publicAllowed;
    bool publicAtListed;
    // One entry for each password given, in the same order, including those that were ignored or
    // not compared.
    std::vector<PasswordUse> uses;
    bool admitted;
    const char* served;
    bool listed;          // served as the listed node
    bool listedUnproved;  // served public at the listed address
  };
  // In the second row beta, club and BETA open files and leave the count alone, while x, y and z
  // fill it, so Secret comes too late and the node stays unproved. In the third Secret comes
  // first: the node is proved and stays admitted, yet a, b and c still use up the count and beta
  // is no longer compared.
  const std::vector<UseCase> cases = {
      {"a file password proves no node but is no wrong one",
       requestList({"2:463/68"}, {"beta", "Secret"}, false),
       false,
       false,
       {U::File, U::Node},
       true,
       "2:463/68",
       true,
       false},
      {"file passwords do not use up the count; three wrong ones do",
       requestList({"2:463/68"}, {"beta", "x", "club", "y", "BETA", "z", "Secret"}, false),
       false,
       false,
       {U::File, U::Wrong, U::File, U::Wrong, U::File, U::Wrong, U::NotCompared},
       false,
       "2:463/68",
       false,
       false},
      {"after the node's proof a wrong word still counts",
       requestList({"2:463/68"}, {"Secret", "a", "b", "c", "beta"}, false),
       false,
       false,
       {U::Node, U::Wrong, U::Wrong, U::Wrong, U::NotCompared},
       true,
       "2:463/68",
       true,
       false},
      {"a public caller's words are file passwords or wrong ones",
       requestList({"2:463/70"}, {"beta", "Secret", "x"}, false),
       true,
       false,
       {U::File, U::Wrong, U::Wrong},
       true,
       "2:463/70",
       false,
       false},
      {"a public caller's Password line is asked of nobody",
       [] {
         AdmissionAsk ask = requestList({"2:463/70"}, {"beta"}, false);
         // Built by hand because requestList makes only passwords that may open files. Leaving out
         // the third field keeps mayOpenFiles false, and as 2:463/70 is not listed, the password
         // is ignored without counting as wrong; beta behind it is still tried.
         ask.passwords.insert(ask.passwords.begin(), Proof{"anything", "Password line"});
         return ask;
       }(),
       true,
       false,
       {U::Ignored, U::File},
       true,
       "2:463/70",
       false,
       false},
      {"a listed address that proved nothing: public where the front end allows it",
       requestList({"2:463/68"}, {"beta", "x"}, false),
       true,
       true,
       {U::File, U::Wrong},
       true,
       "2:463/68",
       false,
       true},
      {"a listed address that proved nothing, no password at all: public too",
       requestList({"2:463/68", "2:463/69"}, {}, true),
       true,
       true,
       {},
       true,
       "2:463/68",
       false,
       true},
      {"an unlisted address beside it is served first",
       requestList({"2:463/68", "2:463/70"}, {"x"}, false),
       true,
       true,
       {U::Wrong},
       true,
       "2:463/70",
       false,
       false},
      {"a front end that does not allow it refuses the unproved listed address",
       requestList({"2:463/68"}, {"beta"}, false),
       true,
       false,
       {U::File},
       false,
       "2:463/68",
       false,
       false},
      {"the command line's password is a node's only: wrong, it refuses",
       commandLine("2:463/68", "beta"),
       true,
       true,
       {U::Wrong},
       false,
       "2:463/68",
       false,
       false},
  };
  Site site = siteOf(false);
  // The area and the alias below let beta and club come out as File instead of Wrong. The rows
  // give beta and BETA for the Beta set here, so letter case must not matter for file passwords
  // either.
  site.areaList.push_back(AreaEntry{"beta/", AreaKind::Dir, "Beta"});
  site.aliasList.push_back(AliasEntry{"CLUB", "club.txt", false, "club"});
  for (const UseCase& c : cases) {
    SCOPED_TRACE(c.name);
    site.publicAllowed = c.publicAllowed;
    // The rows are const, so the switch is set on a copy.
    AdmissionAsk ask = c.ask;
    ask.publicAtListed = c.publicAtListed;
    const Admission a = decideAdmission(site, ask);
    EXPECT_EQ(a.uses, c.uses);
    EXPECT_EQ(a.admitted, c.admitted);
    EXPECT_EQ(a.served.format(), c.served);
    EXPECT_EQ(a.node != nullptr, c.listed);
    EXPECT_EQ(a.listedUnproved, c.listedUnproved);
    // Holds because each refused row here gives at least one password to a listed address. A row
    // refused as unlisted, or for giving no password, would need an expected refusal of its own.
    EXPECT_EQ(a.refusal, a.admitted ? Refusal::None : Refusal::WrongPassword);
  }
}

}  // namespace
