// The stored-message format as the tests expect it: the 190-byte header,
// the kludge lines and the body laid out from the format's rules, written
// apart from msgbase's codec and writer so that a fault there cannot hide in
// an expectation. Only the widths of the header fields come from msgbase's
// table (hdr::), and the oracle's own test pins them against a header laid
// out by hand; the field order, the byte order, the kludge lines and the
// FLAGS names are spelt out here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/address.h"
#include "msgbase/writer.h"

namespace testing_support {

// A 16-bit word, low byte first.
std::string word(std::uint16_t value);
// text cut or padded with NULs to width bytes.
std::string fixed(const std::string& text, std::size_t width);

// The bytes of a text literal, NULs inside it included.
template <std::size_t N>
std::string bytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

FidoAddress addr(int zone, int net, int node, int point);

// The 190 header bytes of a stored message, field after field, as stored:
// each text cut or padded with NULs to its width, so that a full field has
// no NUL. The defaults are a message from Sysop at 2:463/10 to Caller at
// 2:463/68, written on 05 Mar 95 at 14:07:09.
struct HeaderBytes {
  std::string fromUserName = "Sysop";
  std::string toUserName = "Caller";
  std::string subject;
  std::string dateTime = "05 Mar 95  14:07:09";
  std::uint16_t timesRead = 0;
  std::uint16_t destNode = 68;
  std::uint16_t origNode = 10;
  std::uint16_t cost = 0;
  std::uint16_t origNet = 463;
  std::uint16_t destNet = 463;
  std::string reserved;  // the 8 reserved bytes, padded with NULs
  std::uint16_t replyTo = 0;
  std::uint16_t attribute = 0;
  std::uint16_t nextReply = 0;

  std::string bytes() const;
};

// A file attach waiting for 2:463/68 as another program of the site may
// have left it: the header of HeaderBytes with this subject, destination
// and attribute (PVT, FIL, Local), the kludge lines and the body as given,
// and the NUL that ends the text.
struct WaitingAttach {
  std::string subject;
  std::uint16_t destNet = 463;
  std::uint16_t destNode = 68;
  std::uint16_t attribute = 0x0191;
  std::string kludges = "\x01INTL 2:463/68 2:463/10\r";
  std::string body = "";

  std::string bytes() const;
};

// One kludge line: SOH, the text, CR.
std::string kludge(const std::string& text);
// "2:463/10", and "2:463/10.5" for a point.
std::string addressText(const FidoAddress& a);

// A message as the writer is asked to write it, and the bytes it must give:
// the names cut to 35 characters, the subject to 71, the date and time to
// 19, each with a NUL behind it; then TOPT, FMPT, INTL, FLAGS, MSGID, REPLY
// and PID, each line under its condition, the body and its NUL.
struct WrittenMessage {
  std::string toName;  // a null name is written as an empty one
  std::string fromName;
  FidoAddress dest = addr(2, 463, 68, 0);
  FidoAddress orig = addr(2, 463, 10, 0);
  std::string subject;
  std::string reply;  // empty: no REPLY line
  std::uint16_t attribute = 0;
  std::uint16_t flags = 0;  // the FLAGS line names the profile's bits
  std::uint16_t cost = 0;
  std::optional<std::string> productId;  // none: no PID line
  std::optional<std::string> body;       // none: no body and no final NUL
  std::string dateTime = "05 Mar 95  14:07:09";
  std::string serial = "00000000";  // eight hexadecimal digits

  std::string header() const;  // the 190 header bytes
  std::string text() const;    // what follows them
  std::string bytes() const { return header() + text(); }
};

// What the writer is given to write m into the directory dir: the texts
// point into m and dir, which must outlive the result. The date and the
// serial are the writer's own.
NewMessage newMessage(const WrittenMessage& m, const std::string& dir);

// The file attach that the program writes: from Quaymark at 2:463/10 to
// SysOp at 2:463/68, FIL, the program's own PID line and an empty body.
WrittenMessage fileAttach(const std::string& subject);

// Empty when actual is the message of expected byte for byte, except for
// the date and time field and the MSGID serial, whose values are only
// checked for their shape ("05 Mar 95  14:07:09" and its NUL; eight
// lower-case hexadecimal digits) and returned through dateTime and serial
// when given; otherwise what differs.
std::string compareWritten(const std::string& actual, const WrittenMessage& expected,
                           std::string* dateTime = nullptr, std::string* serial = nullptr);

// count bytes of s from from, for the message of a failing test: control
// and high bytes as \xNN.
std::string printableBytes(const std::string& s, std::size_t from, std::size_t count);

// The subject field of stored bytes, up to its NUL; empty when the bytes are
// shorter than a header.
std::string subjectField(const std::string& message);
// The attribute word of stored bytes; 0 when they are shorter than a header.
std::uint16_t attributeWord(const std::string& message);

}  // namespace testing_support
