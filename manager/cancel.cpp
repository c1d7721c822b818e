// The cancel command: the caller's pattern detaches matching files from
// what waits for it in every store.
#include <cstdint>
#include <string>

#include "core/path.h"
#include "core/str.h"
#include "manager/commands.h"
#include "manager/store.h"
#include "manager/texts.h"

int serveCancel(const Site& site, Request& request) {
  // C:\FILES\*.ZIP cancels by file name: *.ZIP from whatever directory.
  DosStr requestName(request.text.c_str());
  if (requestName.text()) requestName.toFileName();
  const char* pattern = requestName.text() ? requestName.text() : "";
  CancelTotals totals;
  // A request too long to be matched as given matches nothing, rather than
  // what its cut form would ("255 '*' then x" is not "*"), in every store.
  if (splitKeepsName(request.text.c_str())) {
    for (const Store* store : kStores) {
      if (store->configured(site)) store->cancel(site, request, pattern, totals);
    }
    // What waits for the caller is read again when next asked.
    request.waitingPaths.reset();
  }
  if (totals.cancelled == 0 && !totals.answered)
    bothPrintf(request, text::kNoFilesForWildcard, request.text.c_str());
  return 0;
}
