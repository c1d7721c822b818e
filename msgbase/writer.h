// Creating a stored message as a new numbered file in the netmail directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/address.h"
#include "msgbase/message.h"

// Opens a message file; null when the open fails.
using MessageOpenFn = std::FILE* (*)(const char* path, const char* mode);

// The open function the system passes to writeMessage and readMessage. A
// message is a regular file: to read, any other kind of file under a
// message's name (a FIFO, a device) does not open, and the open never waits.
std::FILE* openMessageFile(const char* path, const char* mode);

// The serial of the MSGID line written last by this run, 0 before the
// first. The serials themselves come from the netmail directory's state
// (msgbase/msgid.h): a run's first one is time-based where that is free.
extern std::uint32_t msgidSerial;

// How many numbers writeMessage tries when the ones it picks have been
// taken by other runs since its scan; then it gives up with null.
constexpr int kNumberTries = 1000;

// The most characters of the names and the subject that a header holds:
// each field keeps one byte for its NUL.
constexpr std::size_t kNameLimit = hdr::toUserNameSize - 1;
constexpr std::size_t kSubjectLimit = hdr::subjectSize - 1;
static_assert(hdr::fromUserNameSize == hdr::toUserNameSize, "one limit serves both names");

// What one new message carries. Texts given as null are left out: empty
// names and subject, no REPLY or PID line, no body (and so no closing NUL).
struct NewMessage {
  const char* dir = nullptr;       // the netmail directory; null makes no message
  const char* toName = nullptr;    // cut to kNameLimit
  const char* fromName = nullptr;  // cut to kNameLimit
  FidoAddress dest;
  FidoAddress orig;
  const char* subject = nullptr;  // cut to kSubjectLimit
  const char* reply = nullptr;    // the REPLY line when not empty
  std::uint16_t attribute = 0;
  std::uint16_t flags = 0;  // the FLAGS line when not 0
  std::uint16_t cost = 0;
  const char* productId = nullptr;  // the PID line, even when empty
  const char* charset = nullptr;    // the CHRS line after it, when given ("CP437 2")
  const char* body = nullptr;
};

// Appends the text that follows a message's header, in a stored message
// and in a packed one alike: the kludge lines in their fixed order (TOPT,
// FMPT, INTL, FLAGS, MSGID with serial, REPLY, PID, CHRS, each under its
// condition), then the body and its NUL. The directory and the header's
// fields play no part.
void appendMessageText(std::string& out, const NewMessage& message, std::uint32_t msgid);

// The MSGID serial of one more message of this run that is written
// elsewhere than into the netmail directory dir (a netmail packet), taken
// from dir's state as writeMessage takes its own: no two messages of the
// site share a serial. False when it cannot be taken; no message may carry
// one then.
bool takeMsgidSerial(const char* dir, std::uint32_t& serial);

// The numbering of the messages that one caller (a request) writes. It
// scans a directory once: later messages into the same directory take the
// numbers after the one linked last, which the exclusive link keeps from
// ever taking a number that exists, so the scan of 100,000 names is not
// repeated for every file of a request. A fresh one scans again.
struct MessageNumbering {
  std::string prefix;           // the directory prefix of the message linked last
  std::int32_t nextNumber = 0;  // the number after it; 0: scan first
  // The MSGID serials work the same way: the caller tells how many
  // messages it is about to write (messagesAhead), and the first of them
  // takes serials for all at once (up to kMsgidBlockLimit, at least one),
  // which the others use in turn; one change of the directory's state for
  // a request, not one per message. Serials not used are never given again.
  std::uint32_t messagesAhead = 0;
  std::string serialPrefix;  // the directory the serials are of
  std::uint32_t nextSerial = 0;
  std::uint32_t serialsLeft = 0;
};

// Creates one message; returns its full path (valid until the next call) or
// null when no message was written. Nothing half-written is left behind.
// The message is written under a hidden temporary name in dir, flushed,
// and linked to the name of the next free number, so that no file that
// exists is ever truncated. The 16-bit profile refuses a full path of more
// than 79 characters. numbering null scans the directory for this message
// alone. A scan also removes the temporaries that killed runs left in dir
// (platform::staleTemporaries: of the writer's form, unchanged for
// platform::kStaleTempSeconds, so that no running writer still holds one).
// The MSGID serial is taken from the directory's state file first
// (reserveMsgidSerials, or numbering's serials taken before); when it
// cannot be, no message is written.
const char* writeMessage(const NewMessage& message, MessageOpenFn open, MessageNumbering* numbering = nullptr);

// Creates the messages of a request at once, each as writeMessage creates
// one, numbered in their order, at about the cost of one wait for the disk
// rather than one for each: every message is written whole under its
// hidden temporary name first and the write-back of all started together,
// then the MSGID state that their serials came from and each message are
// synced, and only then is each linked to its number's name. So a message
// is never seen half-written, and one that a power cut catches before its
// name is in place is no message at all. paths gets one entry per message:
// its full path, or empty when it was not written. numbering null numbers
// them by one scan of their own. As with writeMessage, the directory is
// synced by syncMessageDirectory.
void writeMessages(const std::vector<NewMessage>& messages, MessageOpenFn open, MessageNumbering* numbering,
                   std::vector<std::string>& paths);

// Makes the names of the messages that writeMessage linked into dir since
// the last call survive a power loss; false when that failed. writeMessage
// syncs each message's bytes itself, but not the directory entry that gives
// it its number: one call after the last message of a request covers all
// (writeMessages likewise).
bool syncMessageDirectory(const char* dir);
