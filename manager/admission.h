// Admitting the calling node: a decision over what the caller presented
// and proved, returned as data, the same for every front end; and the
// lines that tell it.
//
// A listed node is served only when it proved its address: a password
// given by the caller that equals the node's (compared without regard to
// case), or the mailer's check of the session when the caller presented
// one address alone. A request line's password that is no node's may be
// a file password: it does not refuse the caller, who is served at the
// tier it proved. A mailer passes on, unchecked, every address that has
// no password there, even first in the list of a protected session, and
// every address that cannot be read as well; so with several addresses,
// whatever they hold, "protected" proves none of them. An address of
// another domain than the site's (or one that cannot be read) is never a
// node of the configuration and is not served. Otherwise the caller is
// public, served at an address of the site's domain that is not listed,
// when Public allows it; else refused.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/address.h"
#include "manager/request.h"
#include "manager/site.h"

// A password the caller gave, and where it stood ("Password line",
// "request line 4"). A password whose place is empty is not named in the
// log when it is wrong: the refusal says all there is to say.
struct Proof {
  std::string password;
  std::string where;
  // A request line's "!password", which may also be the password of an
  // alias or an area; false for one that can only be a node's (the
  // command line's, an information file's Password line).
  bool mayOpenFiles = false;
};

// The most wrong passwords compared in one request: a caller cannot try
// more guesses than these in one session, node and file passwords
// together.
constexpr std::size_t kWrongPasswordLimit = 3;

// What one password given came to, in the order they were tried.
enum class PasswordUse {
  Node,         // the Node password of a listed address of the caller
  File,         // no node's, but the password of an alias or an area of the site
  Wrong,        // neither: a wrong one (counted once, however often given)
  NotCompared,  // given after the limit of wrong ones: compared with nothing
  Ignored,      // a node's password from a caller with no listed address: asked of nobody
};

// What the caller presented and proved.
struct AdmissionAsk {
  // Every address as presented, in order, the unreadable ones included.
  std::vector<PresentedAddress> addresses;
  // The passwords given, in order; compared in order until one proves an
  // address, at most kWrongPasswordLimit different wrong ones.
  std::vector<Proof> passwords;
  // The mailer's session check passed (a protected session): it proves the
  // one address of a caller that presented one alone.
  bool sessionProtected = false;
  // The command line's one address, as the host passes it: it must be a
  // concrete address (one that cannot be read is refused as invalid,
  // before anything else), and it is of this site, whatever it holds.
  bool strictAddress = false;
  // A listed address that proves nothing may be served as a public caller
  // (where Public allows it and no unlisted address was presented), never
  // with that node's hold list, cancel or SDir areas: a front end that
  // hands files on in the caller's session. Otherwise it is refused.
  bool publicAtListed = false;
};

enum class Refusal {
  None,
  InvalidAddress,  // the one address cannot be read (strictAddress)
  Unlisted,        // no listed address, and Public does not admit the caller
  WrongPassword,   // a listed address, and the passwords given prove none
  NoPassword,      // a listed address, no password, an unprotected session
};

struct Admission {
  bool admitted = false;
  FidoAddress served;           // the address served (admitted), or refused for
  const Node* node = nullptr;   // the served node; null for a public caller
  const char* proof = nullptr;  // how a listed node was proved: "password", "protected session"
  Refusal refusal = Refusal::None;
  std::string shown;  // the address as the refusal shows it
  // The wrong passwords compared, by where they stood, and how many more
  // were given but not compared.
  std::vector<std::string> wrongPasswords;
  std::size_t notCompared = 0;
  // What each password of the ask came to, in its order.
  std::vector<PasswordUse> uses;
  // Served as a public caller at a listed address that proved nothing
  // (AdmissionAsk::publicAtListed): not that node's hold list or cancel.
  bool listedUnproved = false;
};

// The verdict for the caller, as the site's nodes, domain and Public say.
Admission decideAdmission(const Site& site, const AdmissionAsk& ask);

// Writes what the decision says: the wrong passwords' notes to the log,
// then a refusal's lines (the invalid address to the console's standard
// output and the log, every other refusal to the answer and the log).
void tellAdmission(const Admission& admission, Request& request);

// The check that follows an admission when the command needs areas: false,
// after "There are no defined areas - contact SysOp, please!", when the
// site has none to search.
bool haveAreas(const Site& site, Request& request);
