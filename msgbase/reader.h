// Reading one stored message back, whoever wrote it.
#pragma once

#include <cstdint>

#include "core/address.h"
#include "msgbase/writer.h"

// Results of readMessage.
constexpr int kReadOk = 0;
constexpr int kReadUnreadable = 1;  // did not open "r+b", or shorter than a header
constexpr int kReadNoMemory = 2;

// Outputs given as null are skipped; outputs are written only on kReadOk.
// Buffer sizes: header 190, names 37, subject 73, msgid 50, pid 100.
int readMessage(const char* path, unsigned char* headerCopy, char* toName, char* fromName,
                char* subject, char* msgid, char* pid, FidoAddress& dest, FidoAddress& orig,
                std::uint16_t& attribute, std::uint16_t& flags, MessageOpenFn open,
                std::int16_t defaultZone);
