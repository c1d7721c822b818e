// Reading one stored message back, whoever wrote it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/address.h"
#include "msgbase/writer.h"

// Results of readMessage.
constexpr int kReadOk = 0;
constexpr int kReadUnreadable = 1;  // did not open "r+b", or shorter than a header
// No memory for the text buffer. The buffer is the reader's own fixed
// 4096 bytes, so this result is kept for callers but never given.
constexpr int kReadNoMemory = 2;

// Outputs given as null are skipped; outputs are written only on kReadOk.
// Buffer sizes: header 190, names 37, subject 73, msgid 50, pid 100.
// Kludge lines are found anywhere in the first 4000 bytes of text (up to
// its first NUL); a missing or malformed INTL line gives both addresses
// defaultZone, and an INTL, FMPT or TOPT number beyond 16 bits counts as
// not read.
// readMessage of a message file already opened "r+b" and not yet read;
// the stream stays open, at no position to rely on.
int readOpenMessage(std::FILE* stream, unsigned char* headerCopy, char* toName, char* fromName,
                    char* subject, char* msgid, char* pid, FidoAddress& dest, FidoAddress& orig,
                    std::uint16_t& attribute, std::uint16_t& flags, std::int16_t defaultZone);
int readMessage(const char* path, unsigned char* headerCopy, char* toName, char* fromName,
                char* subject, char* msgid, char* pid, FidoAddress& dest, FidoAddress& orig,
                std::uint16_t& attribute, std::uint16_t& flags, MessageOpenFn open,
                std::int16_t defaultZone);
