// What the three commands do in the mailer's outbound, when an Outbound line
// names it: the hold list also shows what waits in the caller's flow files,
// cancel also detaches files from them, and send can list its files there
// instead of attaching them to messages.
#pragma once

#include <cstdint>
#include <string>

#include "core/address.h"
#include "core/profile.h"

// How long send and cancel wait for a node that another program has busy.
constexpr int kOutboundWaitMilliseconds = 3000;

// A node's outbound files without extension (outbound::nodeBase of the
// configured Outbound); empty without an Outbound line.
std::string outboundBaseOf(const FidoAddress& node);

// The flavour of the flow file that a file goes to, from the words its
// message would have carried: hold 'h', crash 'c', direct (FLAGS DIR) 'd',
// otherwise normal 'f'. Hold comes first, then crash: a file that the
// caller is to pick up is never called out for.
char flowFlavour(std::uint16_t attributes, std::uint16_t flags);

// The hold list's part: every file still to be sent in the caller's flow
// files of every flavour (mail bundles and packets aside), with its size,
// answered and logged as a message's file is, and added to the totals.
void listOutboundFiles(std::int64_t& totalBytes, CountInt& fileCount);

struct OutboundCancel {
  std::int32_t cancelled = 0;  // lines taken out of flow files
  bool answered = false;       // a busy node or an error was answered
};
// The cancel command's part: the lines whose file name fits pattern are
// taken out of the caller's flow files, each rewritten whole under the
// node's busy flag; a delete or truncate line gets that done once the new
// list is in place. A node busy beyond the wait is left alone.
OutboundCancel cancelOutboundFiles(const char* pattern);

// The send command's way into the outbound is outboundDelivery (send.h).
