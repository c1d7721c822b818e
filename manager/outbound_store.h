// The mailer's outbound as a store, when an Outbound line names it: send
// lists a granted file in the caller's flow file (AttachTo Outbound), the
// hold list shows what waits in the caller's flow files, and cancel takes
// lines out of them, each under the node's busy flag.
#pragma once

#include <cstdint>
#include <string>

#include "core/address.h"
#include "manager/site.h"

// How long send and cancel wait for a node that another program has busy.
constexpr int kOutboundWaitMilliseconds = 3000;

// A node's outbound files without extension (outbound::nodeBase of the
// site's Outbound); empty without an Outbound line.
std::string outboundBaseOf(const Site& site, const FidoAddress& node);

// The flavour of the flow file that a file goes to, from the words its
// message would have carried: hold 'h', crash 'c', direct (FLAGS DIR) 'd',
// otherwise normal 'f'. Hold comes first, then crash: a file that the
// caller is to pick up is never called out for.
char flowFlavour(std::uint16_t attributes, std::uint16_t flags);
