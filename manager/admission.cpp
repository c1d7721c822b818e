#include "manager/admission.h"

#include "core/text.h"
#include "manager/texts.h"

namespace {

// A listed address of the caller: the address and its Node.
struct Listed {
  FidoAddress address;
  const Node* node;
};

// Compares the given passwords, in order, with the Node password of each
// listed address and, for a request line's, with the site's alias and area
// passwords; the first that equals a Node password proves that address.
// A password that equals none is wrong; at most kWrongPasswordLimit
// different wrong ones are compared (a repeat of one is no new guess), and
// the later passwords are compared with nothing, only counted. Each wrong
// one is noted by where it stood, never by its text. Null when none
// proved.
const Listed* provedByPassword(const Site& site, const std::vector<Listed>& listed,
                               const std::vector<Proof>& given, Admission& admission) {
  std::vector<const Proof*> wrong;
  const Listed* proved = nullptr;
  for (const Proof& password : given) {
    // A caller without a listed address is asked no node's password.
    if (listed.empty() && !password.mayOpenFiles) {
      admission.uses.push_back(PasswordUse::Ignored);
      continue;
    }
    if (wrong.size() == kWrongPasswordLimit) {
      ++admission.notCompared;
      admission.uses.push_back(PasswordUse::NotCompared);
      continue;
    }
    bool repeat = false;
    for (const Proof* w : wrong) repeat = repeat || samePassword(w->password, password.password);
    if (repeat) {
      admission.uses.push_back(PasswordUse::Wrong);
      continue;
    }
    const Listed* of = nullptr;
    for (const Listed& aka : listed) {
      if (samePassword(aka.node->password, password.password)) {
        of = &aka;
        break;
      }
    }
    if (of) {
      if (!proved) proved = of;
      admission.uses.push_back(PasswordUse::Node);
    } else if (password.mayOpenFiles && isFilePassword(site, password.password)) {
      admission.uses.push_back(PasswordUse::File);
    } else {
      admission.uses.push_back(PasswordUse::Wrong);
      wrong.push_back(&password);
    }
  }
  for (const Proof* w : wrong) {
    if (!w->where.empty()) admission.wrongPasswords.push_back(w->where);
  }
  return proved;
}

Admission admitted(const FidoAddress& served, const Node* node, const char* proof, Admission&& admission) {
  admission.admitted = true;
  admission.served = served;
  admission.node = node;
  admission.proof = proof;
  return std::move(admission);
}

Admission refused(Refusal refusal, const FidoAddress& address, std::string shown, Admission&& admission) {
  admission.refusal = refusal;
  admission.served = address;
  admission.shown = std::move(shown);
  return std::move(admission);
}

}  // namespace

Admission decideAdmission(const Site& site, const AdmissionAsk& ask) {
  Admission admission;
  if (ask.addresses.empty()) return refused(Refusal::Unlisted, FidoAddress(), std::string(), std::move(admission));
  if (ask.strictAddress && !ask.addresses[0].readable) {
    return refused(Refusal::InvalidAddress, FidoAddress(), ask.addresses[0].text, std::move(admission));
  }
  std::vector<Listed> listed;
  const PresentedAddress* firstUnlisted = nullptr;
  for (const PresentedAddress& presented : ask.addresses) {
    // The command line's address is the host's, 4D: of this site whatever it holds.
    if (!(ask.strictAddress ? presented.readable : isOfDomain(presented, site.siteDomain))) continue;
    if (const Node* node = findNode(site, presented.address)) {
      listed.push_back(Listed{presented.address, node});
    } else if (!firstUnlisted) {
      firstUnlisted = &presented;
    }
  }
  // Passwords are compared only for a caller that can be served: one with
  // a listed address, or a public one.
  const bool servable = !listed.empty() || (site.publicAllowed && firstUnlisted);
  const Listed* proved = servable ? provedByPassword(site, listed, ask.passwords, admission) : nullptr;
  if (!listed.empty()) {
    if (proved) return admitted(proved->address, proved->node, "password", std::move(admission));
    if (ask.addresses.size() == 1 && ask.sessionProtected) {
      return admitted(listed[0].address, listed[0].node, "protected session", std::move(admission));
    }
    // A password given that can only be a node's, and proves none of them.
    bool nodeOnly = false;
    for (const Proof& password : ask.passwords) nodeOnly = nodeOnly || !password.mayOpenFiles;
    if (nodeOnly) {
      return refused(Refusal::WrongPassword, listed[0].address, listed[0].address.format(), std::move(admission));
    }
  }
  if (site.publicAllowed && firstUnlisted) {
    return admitted(firstUnlisted->address, nullptr, nullptr, std::move(admission));
  }
  if (!listed.empty() && site.publicAllowed && ask.publicAtListed) {
    admission.listedUnproved = true;
    return admitted(listed[0].address, nullptr, nullptr, std::move(admission));
  }
  if (!listed.empty()) {
    // A request line's password that proved nothing refuses as a wrong
    // one; no password at all, and none that the session could prove: an
    // unprotected caller learns how to give one.
    const Refusal refusal =
        !ask.passwords.empty() || ask.sessionProtected ? Refusal::WrongPassword : Refusal::NoPassword;
    return refused(refusal, listed[0].address, listed[0].address.format(), std::move(admission));
  }
  if (firstUnlisted) {
    return refused(Refusal::Unlisted, firstUnlisted->address, firstUnlisted->address.format(),
                   std::move(admission));
  }
  // Nothing the site can serve: the first address as it was presented.
  return refused(Refusal::Unlisted, FidoAddress(), ask.addresses[0].text, std::move(admission));
}

void tellAdmission(const Admission& admission, Request& request) {
  const unsigned wrong = static_cast<unsigned>(admission.wrongPasswords.size());
  for (unsigned i = 0; i < wrong; ++i) {
    logPrintf(request, text::kLogWrongPasswordNote, i + 1, wrong, admission.wrongPasswords[i].c_str());
  }
  if (admission.notCompared > 0) {
    logPrintf(request, text::kLogPasswordsNotCompared, static_cast<unsigned>(admission.notCompared),
              static_cast<unsigned>(kWrongPasswordLimit));
  }
  const char* shown = admission.shown.c_str();
  switch (admission.refusal) {
    case Refusal::None:
      return;
    case Refusal::InvalidAddress:
      sayf(request.console, text::kInvalidAddress, shown);
      logPrintf(request, text::kLogInvalidAddress, shown);
      return;
    case Refusal::Unlisted:
      answerPrintf(request, text::kUnlisted, shownText(admission.shown).c_str());
      logPrintf(request, text::kLogUnlisted, shown);
      return;
    case Refusal::WrongPassword:
      // The presented password is never written anywhere.
      answerPrintf(request, text::kWrongPassword, shown);
      logPrintf(request, text::kLogWrongPassword, shown);
      return;
    case Refusal::NoPassword:
      answerPrintf(request, text::kNoPasswordGiven, shown);
      answerPrintf(request, text::kHowToGivePassword);
      logPrintf(request, text::kLogWrongPassword, shown);
      return;
  }
}

bool haveAreas(const Site& site, Request& request) {
  if (hasSearchArea(site)) return true;
  answerPrintf(request, text::kNoAreas);
  logPrintf(request, text::kLogNoAreas);
  return false;
}
