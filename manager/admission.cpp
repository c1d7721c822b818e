#include "manager/admission.h"

#include "core/ascii.h"
#include "core/text.h"
#include "manager/texts.h"

namespace {

// Whole texts equal without regard to case, a NUL an ordinary byte.
bool samePassword(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!sameCharNoCase(a[i], b[i])) return false;
  }
  return true;
}

// A listed address of the caller: the address and its Node.
struct Listed {
  FidoAddress address;
  const Node* node;
};

// Compares the given passwords, in order, with the Node password of each
// listed address; the first that equals one proves that address. At most
// kWrongPasswordLimit different wrong ones are compared (a repeat of one
// is no new guess); each is noted by where it stood, never by its text,
// and the later passwords are only counted. Null when none proved.
const Listed* provedByPassword(const std::vector<Listed>& listed, const std::vector<Proof>& given,
                               Admission& admission) {
  std::vector<const Proof*> wrong;
  const Listed* proved = nullptr;
  for (const Proof& password : given) {
    if (wrong.size() == kWrongPasswordLimit) {
      ++admission.notCompared;
      continue;
    }
    bool repeat = false;
    for (const Proof* w : wrong) repeat = repeat || samePassword(w->password, password.password);
    if (repeat) continue;
    for (const Listed& aka : listed) {
      if (samePassword(aka.node->password, password.password)) {
        proved = &aka;
        break;
      }
    }
    if (proved) break;
    wrong.push_back(&password);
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
  // Passwords are compared only where they could prove a listed address.
  if (!listed.empty()) {
    if (const Listed* proved = provedByPassword(listed, ask.passwords, admission)) {
      return admitted(proved->address, proved->node, "password", std::move(admission));
    }
    if (ask.addresses.size() == 1 && ask.sessionProtected) {
      return admitted(listed[0].address, listed[0].node, "protected session", std::move(admission));
    }
    // A password given for a listed address that proves none of them.
    if (!ask.passwords.empty()) {
      return refused(Refusal::WrongPassword, listed[0].address, listed[0].address.format(), std::move(admission));
    }
  }
  if (site.publicAllowed && firstUnlisted) {
    return admitted(firstUnlisted->address, nullptr, nullptr, std::move(admission));
  }
  if (!listed.empty()) {
    // No password at all, and none that the session could prove: an
    // unprotected caller learns how to give one.
    const Refusal refusal = ask.sessionProtected ? Refusal::WrongPassword : Refusal::NoPassword;
    return refused(refusal, listed[0].address, listed[0].address.format(), std::move(admission));
  }
  if (firstUnlisted) {
    return refused(Refusal::Unlisted, firstUnlisted->address, firstUnlisted->address.format(), std::move(admission));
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
