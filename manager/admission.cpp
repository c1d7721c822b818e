// Admitting the calling node: a concrete address, listed with its password
// or let in as public, and a directory to serve when it asks for files.
#include "manager/admission.h"

#include <cstdio>

#include "core/ascii.h"
#include "manager/commands.h"
#include "manager/runstate.h"

Node* findNode(const FidoAddress& address) {
  for (Node* n = run.nodeList; n; n = n->next) {
    if (n->address == address) return n;
  }
  return nullptr;
}

namespace {

}  // namespace

bool admitCaller(const char* address, const char* password) {
  run.callerAddress.parse(address);
  if (run.callerAddress.hasWildcard() || run.callerAddress.isInvalid()) {
    std::printf("Invalid address %s\n", address);
    logPrintf("! Invalid address %s\n", address);
    closeLog();
    return false;
  }

  run.callerNode = findNode(run.callerAddress);
  if (!run.callerNode) {
    if (!run.publicAllowed) {
      answerPrintf("Your address %s is unlisted in Quaymark config file\n", run.callerAddress.format());
      logPrintf("! Unlisted address %s\n", run.callerAddress.format());
      closeBoth(1);
      return false;
    }
    run.publicCaller = true;
  } else if (!equalsNoCase(run.callerNode->password, password)) {
    // The presented password is never written anywhere.
    answerPrintf("Your password %s incorrect!\n", run.callerAddress.format());
    logPrintf("! Incorrect password from %s\n", run.callerAddress.format());
    closeBoth(1);
    return false;
  }

  logPrintf("+ Node %s\n", address);

  if (commandOf(run.runMode).needsAreas && !hasSearchArea(run.areaList)) {
    answerPrintf("There are no defined areas - contact SysOp, please!\n");
    logPrintf("! There are no defined areas!\n");
    closeBoth(1);
    return false;
  }
  return true;
}
