// Reading one stored message back, whoever wrote it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/address.h"
#include "msgbase/message.h"
#include "msgbase/writer.h"

// Results of readMessage.
constexpr int kReadOk = 0;
constexpr int kReadUnreadable = 1;  // did not open "r+b", or shorter than a header

// Sizes of the text buffers that readMessage fills: each header field and
// its NUL, and the longest MSGID and PID values kept, with theirs.
constexpr std::size_t kNameBufferSize = hdr::toUserNameSize + 1;
constexpr std::size_t kSubjectBufferSize = hdr::subjectSize + 1;
constexpr std::size_t kMsgidBufferSize = 50;
constexpr std::size_t kPidBufferSize = 100;

// What readMessage hands back. The text outputs point to buffers of the
// sizes above (the header copy to kHeaderSize bytes); those given as null
// are skipped. Every output is written only on kReadOk.
struct MessageReadout {
  unsigned char* header = nullptr;
  char* toName = nullptr;
  char* fromName = nullptr;
  char* subject = nullptr;
  char* msgid = nullptr;
  char* pid = nullptr;
  FidoAddress dest;
  FidoAddress orig;
  std::uint16_t attribute = 0;  // the header's, plus the attribute names of the FLAGS line
  std::uint16_t flags = 0;      // the FLAGS-word names of the FLAGS line
};

// Kludge lines are found anywhere in the first 4000 bytes of text (up to
// its first NUL); INTL, FMPT and TOPT are read with a blank or a colon
// behind the word ("\x01TOPT 5", "\x01TOPT: 5"). A missing or malformed INTL
// line gives both addresses defaultZone, and an INTL, FMPT or TOPT number
// beyond 16 bits counts as not read.
int readMessage(const char* path, MessageReadout& out, MessageOpenFn open, std::int16_t defaultZone);
// What readMessage reads of a message file: the header and up to 4000
// bytes of text.
constexpr std::size_t kMessageReadSize = kHeaderSize + 4000;
// readMessage of bytes already read from a message file: the first got
// (at most kMessageReadSize) bytes of block, which has room for one more.
int decodeMessage(unsigned char* block, std::size_t got, MessageReadout& out, std::int16_t defaultZone);
// Whether a header's destination net and node (which no kludge changes)
// are net and node: a scan for one address passes over every other message
// without decoding its text.
bool headerNetNodeIs(const unsigned char* header, std::int16_t net, std::int16_t node);
