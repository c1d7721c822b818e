// A netmail packet of one message read back as a tosser reads it, apart
// from msgbase's packet writer: the type 2+ header's fields by their
// offsets, the packed message's fixed part, its names and subject up to
// their NULs, its text, and what follows the text.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/address.h"

namespace testing_support {

struct PacketRead {
  bool whole = false;  // the header, one message and its text's NUL were there
  // The header: origin and destination as a 2+ reader takes them (the net
  // of an origin that is a point from auxNet when origNet is -1), the
  // password up to its first NUL, the product code, type and capability
  // words.
  FidoAddress orig;
  FidoAddress dest;
  int origNetField = 0;
  int auxNet = 0;
  std::string password;
  int packetType = 0;
  int capability = 0;
  int capabilityCopy = 0;
  int productLow = 0;
  int year = 0;
  int month = 0;  // 0 to 11, as stored
  // The packed message.
  int messageType = 0;
  int origNode = 0;
  int destNode = 0;
  int origNet = 0;
  int destNet = 0;
  int attribute = 0;
  int cost = 0;
  std::string dateTime;
  std::string toName;
  std::string fromName;
  std::string subject;
  std::string text;  // without its NUL
  std::string rest;  // the bytes after the text's NUL: the packet's end
};

PacketRead readPacketBytes(const std::string& bytes);

// The little-endian word at offset at of b.
int wordAt(const std::string& b, std::size_t at);

// A stored message (*.MSG) as a tosser wrote it from a packet: the names
// and subject up to their NULs (a tosser may leave other bytes behind
// them), the header's nets and nodes, and the text up to its NUL. whole is
// false when the 190-byte header is not all there.
struct StoredRead {
  bool whole = false;
  std::string fromName;
  std::string toName;
  std::string subject;
  int destNode = 0;
  int origNode = 0;
  int origNet = 0;
  int destNet = 0;
  std::string text;
};

StoredRead readStoredBytes(const std::string& bytes);

// The values of a text's kludge lines (SOH, key, value, CR) whose key
// begins with key ("MSGID: "), in order; the body is the text after the
// last kludge line that leads it.
std::vector<std::string> kludgeValues(const std::string& text, const std::string& key);
std::string bodyAfterKludges(const std::string& text);

// A text file's lines as a message body: each line ended by a CR.
// "a\nb\n" and "a\r\nb\r\n" => "a\rb\r".
std::string crLines(const std::string& text);

}  // namespace testing_support
