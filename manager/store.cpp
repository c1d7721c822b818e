#include "manager/store.h"

#include "core/ascii.h"

// Each row lies in the file of its store.
extern const Store kNetmailStore;
extern const Store kOutboundStore;

const Store* const kStores[kStoreCount] = {&kNetmailStore, &kOutboundStore};

const Store* findStore(const char* word) {
  for (const Store* store : kStores) {
    if (equalsNoCase(store->word, word)) return store;
  }
  return nullptr;
}

const Store& deliveryStore(const Site& site) { return site.attachTo ? *site.attachTo : *kStores[0]; }
