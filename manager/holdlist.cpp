// The hold-list command: the files that wait for the caller in every store,
// each with its current size, and their total.
#include <cstdint>

#include "manager/commands.h"
#include "manager/store.h"
#include "manager/texts.h"

int serveHoldList(const Site& site, Request& request) {
  answerPrintf(request, text::kHoldListHead);
  HeldTotals totals;
  for (const Store* store : kStores) {
    if (store->configured(site)) store->list(site, request, totals);
  }
  if (totals.files == 0) {
    bothPrintf(request, text::kNoAttaches);
  } else {
    bothPrintf(request, "%s", text::kRulerLine);
    bothPrintf(request, text::kHeldTotal, static_cast<long long>(totals.bytes), static_cast<int>(totals.files));
  }
  return 0;
}
