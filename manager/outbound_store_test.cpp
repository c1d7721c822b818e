#include "manager/outbound_store.h"

#include <gtest/gtest.h>

#include "msgbase/message.h"

namespace {

TEST(FlowFlavour, FromTheWordsTheMessageWouldCarry) {
  struct Case {
    std::uint16_t attributes;
    std::uint16_t flags;
    char flavour;
  };
  const Case cases[] = {
      {attr::FileAttached | attr::Local, 0, 'f'},
      {attr::Private | attr::KillSent, 0, 'f'},
      {attr::Crash, 0, 'c'},
      {attr::Hold, 0, 'h'},
      {0, flag::Dir, 'd'},
      {0, flag::KillFileSent | flag::TruncFileSent, 'f'},
      // Hold before crash before direct: what the caller is to pick up is
      // never called out for.
      {attr::Crash | attr::Hold, 0, 'h'},
      {attr::Crash, flag::Dir, 'c'},
      // A public caller's words: HLD, Local, K/S and FIL; DIR.
      {0x0390, 0x0001, 'h'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(flowFlavour(c.attributes, c.flags), c.flavour) << c.attributes << " " << c.flags;
  }
}

}  // namespace
