// Creating a stored message as a new numbered file in the netmail directory.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/address.h"

// Opens a message file; null when the open fails.
using MessageOpenFn = std::FILE* (*)(const char* path, const char* mode);

// The open function the system passes to writeMessage and readMessage. A
// message is a regular file: any other kind of file under a message's name
// (a FIFO, a device) does not open, and the open never waits.
std::FILE* openMessageFile(const char* path, const char* mode);

// Serial of the MSGID line: 0 at start, then time << 8, then +1 per message
// (unused in the 16-bit profile, whose serial is the time itself).
extern std::uint32_t msgidSerial;

// -1 when dir is null or holds no *.MSG, otherwise the highest number that
// begins a name (0 when none begins with a number).
std::int32_t highestMessageNumber(const char* dir);

// How many numbers writeMessage tries when the ones it picks have been
// taken by other runs since its scan; then it gives up with null.
constexpr int kNumberTries = 1000;

// Creates one message; returns its full path (valid until the next call) or
// null when no message was written. Nothing half-written is left behind.
// The message is written under a hidden temporary name in dir, flushed,
// and linked to the name of the next free number, so that no file that
// exists is ever truncated. The 16-bit profile refuses a full path of more
// than 79 characters.
const char* writeMessage(const char* dir, const char* toName, const char* fromName,
                         FidoAddress dest, FidoAddress orig, const char* subject,
                         const char* reply, std::uint16_t attribute, std::uint16_t flags,
                         std::uint16_t cost, const char* productId, const char* body,
                         MessageOpenFn open);
