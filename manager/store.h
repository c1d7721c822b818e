// The stores of what a caller is to get: the netmail directory (file-attach
// messages) and the mailer's outbound (flow files). Each is one row of
// kStores with the four things every command asks of a store: send hands a
// granted file on (deliver, then finish once a request's files are all
// handed on), the hold list lists what waits for the caller, and cancel
// detaches what fits the caller's pattern. The commands loop over the rows
// the site configures; AttachTo picks the row that send delivers to by its
// word. A row keeps what it needs between the files and the commands of one
// request in its own record (storeState), which the request holds for it.
//
// A new store (a JAM or Squish base) is one more row (kStoreCount one more)
// and the file with its functions, plus the keyword row of its setting
// (manager/config.cpp).
#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/profile.h"
#include "manager/request.h"
#include "manager/site.h"

// What the hold list adds up over the stores.
struct HeldTotals {
  std::int64_t bytes = 0;
  CountInt files = 0;
};

// What cancel adds up over the stores.
struct CancelTotals {
  std::int32_t cancelled = 0;  // files detached, each answered "File %s cancelled"
  bool answered = false;       // a failure or a busy store was answered
};

struct Store {
  // Its word in AttachTo ("NetMail") and in the configuration's messages.
  const char* word;
  // Whether the site has the store: its setting given.
  bool (*configured)(const Site& site);
  // Before a request hands files on: how many follow. Null: nothing to do.
  void (*begin)(const Site& site, Request& request, std::size_t files);
  // Hands one granted file on (full path and size) and writes its answer
  // and log lines, now or in finish. False when the file is gone since it
  // was found: a request for its full path then ends as one for a path
  // not found.
  bool (*deliver)(const Site& site, Request& request, const char* path, std::int64_t size);
  // After a request's last file was handed on: what the store holds back
  // until the whole request is durable. Null: nothing to do.
  void (*finish)(const Site& site, Request& request);
  // Whether the store can hand on the file at path at all. A file that it
  // cannot is still answered, when its turn comes, but takes nothing of the
  // request's Count and Size. Null: a path that reads as one name (no
  // blank, no control character), of a file that the run can open for
  // reading.
  bool (*canHandOn)(const Site& site, const char* path);
  // Lists every file that waits for the caller here, answered and logged
  // with its size, and adds it to the totals.
  void (*list)(const Site& site, Request& request, HeldTotals& totals);
  // Detaches the caller's waiting files whose name fits pattern (a name
  // without a directory), each answered and logged, and adds them up.
  void (*cancel)(const Site& site, Request& request, const char* pattern, CancelTotals& totals);
  // Adds the path of every file that waits for the caller here, as the
  // store names it (a message's subject, a flow file's line), to paths.
  void (*waiting)(const Site& site, Request& request, std::vector<std::string>& paths);
};

// The rows, in the order in which the hold list and cancel visit them: the
// netmail directory first.
constexpr std::size_t kStoreCount = 2;
extern const Store* const kStores[kStoreCount];

// The row whose word is word, without regard to case; null for none.
const Store* findStore(const char* word);

// The store that send delivers to: the one AttachTo names, or the first.
const Store& deliveryStore(const Site& site);

// The store's record of this request, made on first use: one State for
// each store and request.
template <typename State>
State& storeState(Request& request, const Store& store) {
  for (auto& slot : request.storeState) {
    if (slot.first == &store) return *std::any_cast<State>(&slot.second);
  }
  request.storeState.emplace_back(&store, State());
  return *std::any_cast<State>(&request.storeState.back().second);
}
