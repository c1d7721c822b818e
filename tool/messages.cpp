// list and show: the stored messages of a netmail directory, one line each,
// and one message in full. Messages are read as the program reads them
// (the same reader, so the same zones, points and FLAGS), but only for
// reading: the tool never opens a message for update.
#include <cstdio>
#include <string>

#include "core/str.h"
#include "msgbase/message.h"
#include "msgbase/reader.h"
#include "platform/platform.h"
#include "tool/tool.h"

namespace {

// A read-only open in place of the program's "r+b": a message that the
// tool may read but not change is still shown.
std::FILE* openForReading(const char* path, const char*) {
  return platform::openRegularFile(path, platform::Access::Read, platform::Form::Binary);
}

struct ReadResult {
  bool ok = false;
  FidoAddress dest, orig;
  std::uint16_t attribute = 0;
  std::uint16_t flags = 0;
  char subject[kSubjectBufferSize] = "";
};

ReadResult readOne(const std::string& path) {
  ReadResult r;
  MessageReadout read;
  read.subject = r.subject;
  r.ok = readMessage(path.c_str(), read, openForReading, kZoneUnknown) == kReadOk;
  r.dest = read.dest;
  r.orig = read.orig;
  r.attribute = read.attribute;
  r.flags = read.flags;
  return r;
}

// The message's number is its name without the extension: 2.msg => 2.
std::string numberOf(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// A column of at least width characters, and always one blank behind it.
std::string column(const std::string& text, std::size_t width) {
  return text.size() >= width ? text + ' ' : text + std::string(width - text.size(), ' ');
}

// A part of the filter's address that is a wildcard matches any value.
bool partMatches(std::int16_t wanted, std::int16_t value) { return wanted == -1 || wanted == value; }

bool addressedTo(const FidoAddress& dest, const DestinationFilter& f) {
  if (!f.active) return true;
  // A message without INTL has no zone to compare: its net and node decide.
  if (dest.zone != kZoneUnknown && !partMatches(f.address.zone, dest.zone)) return false;
  if (!partMatches(f.address.net, dest.net) || !partMatches(f.address.node, dest.node)) return false;
  return !f.pointGiven || partMatches(f.address.point, dest.point);
}

// Why a message file did not read: it did not open, or it is too short.
std::string readFailure(const std::string& path, std::int64_t size) {
  std::FILE* f = platform::openRegularFile(path.c_str(), platform::Access::Read, platform::Form::Binary);
  if (!f) return "cannot be read: Err " + std::to_string(platform::lastOpenError());
  std::fclose(f);
  if (size < static_cast<std::int64_t>(kHeaderSize))
    return "too short: " + std::to_string(size) + " bytes, less than the " + std::to_string(kHeaderSize) +
           "-byte header";
  return "cannot be read";
}

// A tosser that keeps its highwater mark in 1.msg never sends that
// message: the site keeps a placeholder there, and list says which it is.
std::string subjectText(const std::string& number, const ReadResult& r) {
  const std::string subject = readable(r.subject);
  if (number != "1") return subject;
  const bool blank = r.orig.net == 0 && r.orig.node == 0 && r.dest.net == 0 && r.dest.node == 0;
  if (subject.empty() && blank && !(r.attribute & attr::FileAttached))
    return "(placeholder: holds the tosser's highwater mark, never sent)";
  return subject + "  (1.msg: a tosser that keeps its highwater mark there never sends it)";
}

}  // namespace

int listMessages(const char* netmailDir, const DestinationFilter& filter) {
  DosStr dir(netmailDir);
  dir.addDirSeparator();
  const std::string prefix = dir.text() ? dir.text() : "";
  int error = 0;
  const DirState state = probeDirectory(prefix, error);
  if (state != DirState::Readable) {
    const std::string unreadable = "cannot be read (Err " + std::to_string(error) + ")";
    std::fprintf(stderr, "quaymark-tool: %s: %s\n", readable(netmailDir).c_str(),
                 state == DirState::Missing        ? "no such directory"
                 : state == DirState::NotDirectory ? "not a directory"
                                                   : unreadable.c_str());
    return kToolFailed;
  }

  platform::DirSearch search;
  int shownCount = 0;
  // The headings go above the first line shown.
  const auto heading = [&shownCount] {
    if (shownCount++ > 0) return;
    std::printf("%s%s   %s%s%s%s\n", column("Msg", 5).c_str(), column("From", 15).c_str(),
                column("To", 15).c_str(), column("Attributes", 18).c_str(), column("FLAGS", 7).c_str(), "Subject");
  };
  for (bool found = search.findFirst((prefix + "*.MSG").c_str()); found; found = search.findNext()) {
    const std::string name = search.name();
    const std::string path = prefix + name;
    const std::string number = readable(numberOf(name));
    const ReadResult r = readOne(path);
    if (!r.ok) {
      heading();
      std::printf("%s(%s)\n", column(number, 5).c_str(), readFailure(path, search.size()).c_str());
      continue;
    }
    if (!addressedTo(r.dest, filter)) continue;
    heading();
    std::printf("%s%s-> %s%s%s%s\n", column(number, 5).c_str(), column(addressText(r.orig), 15).c_str(),
                column(addressText(r.dest), 15).c_str(), column(attributeNames(r.attribute), 18).c_str(),
                column(flagWordNames(r.flags), 7).c_str(), subjectText(number, r).c_str());
  }
  if (shownCount == 0) std::printf("(no messages)\n");
  return kToolOk;
}

namespace {

// The text behind a header is read up to this size; a message is never
// anywhere near it.
constexpr std::size_t kShowLimit = 1 << 20;

void printField(const char* label, const std::string& value) { std::printf("%-13s%s\n", label, value.c_str()); }

std::string hexWord(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
  return text;
}

// The lines of the text: each ends in a CR (a LF right behind it belongs
// to the line end); a line that begins with SOH is a kludge line.
void printText(const std::string& text) {
  std::string kludges, body;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\r', pos);
    const bool ended = end != std::string::npos;
    if (!ended) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = ended ? end + 1 : end;
    if (ended && pos < text.size() && text[pos] == '\n') ++pos;
    if (!line.empty() && line[0] == '\x01') {
      kludges += "  " + readable(line) + "\n";
    } else {
      body += "  " + readable(line) + "\n";
    }
  }
  std::printf("Kludge lines:\n%s", kludges.empty() ? "  (none)\n" : kludges.c_str());
  std::printf("Body:\n%s", body.empty() ? "  (empty)\n" : body.c_str());
}

}  // namespace

int showMessage(const char* path) {
  std::FILE* f = platform::openRegularFile(path, platform::Access::Read, platform::Form::Binary);
  if (!f) {
    std::fprintf(stderr, "quaymark-tool: %s: cannot be read (Err %d)\n", readable(path).c_str(),
                 platform::lastOpenError());
    return kToolFailed;
  }
  unsigned char raw[kHeaderSize];
  const std::size_t got = std::fread(raw, 1, kHeaderSize, f);
  if (got < kHeaderSize) {
    std::fclose(f);
    std::fprintf(stderr, "quaymark-tool: %s: not a stored message: %zu bytes, less than the %zu-byte header\n",
                 readable(path).c_str(), got, kHeaderSize);
    return kToolFailed;
  }
  // The text runs to its NUL; what follows it is only counted.
  std::string text;
  bool ended = false;
  long long after = 0, cut = 0;
  for (int c; (c = std::fgetc(f)) != EOF;) {
    if (ended) {
      ++after;
    } else if (c == '\0') {
      ended = true;
    } else if (text.size() < kShowLimit) {
      text += static_cast<char>(c);
    } else {
      ++cut;
    }
  }
  const bool readError = std::ferror(f) != 0;
  std::fclose(f);
  if (readError) {
    std::fprintf(stderr, "quaymark-tool: %s: read error\n", readable(path).c_str());
    return kToolFailed;
  }

  MessageHeader h;
  decodeHeader(raw, h);
  // Zones, points and FLAGS as the program reads them.
  ReadResult r = readOne(path);
  if (!r.ok) {
    r.orig.net = static_cast<std::int16_t>(h.origNet);
    r.orig.node = static_cast<std::int16_t>(h.origNode);
    r.dest.net = static_cast<std::int16_t>(h.destNet);
    r.dest.node = static_cast<std::int16_t>(h.destNode);
    r.orig.zone = r.dest.zone = kZoneUnknown;
    r.attribute = h.attribute;
  }
  const char* zoneNote = r.dest.zone == kZoneUnknown ? "  (no INTL line: zone not given)" : "";

  printField("Message:", readable(path));
  printField("From:", readable(fieldText(h.fromUserName, hdr::fromUserNameSize)));
  printField("To:", readable(fieldText(h.toUserName, hdr::toUserNameSize)));
  printField("Subject:", readable(fieldText(h.subject, hdr::subjectSize)));
  printField("Date:", readable(fieldText(h.dateTime, hdr::dateTimeSize)));
  printField("Origin:", addressText(r.orig) + "  (header net/node " + std::to_string(h.origNet) + "/" +
                            std::to_string(h.origNode) + ")" + zoneNote);
  printField("Destination:", addressText(r.dest) + "  (header net/node " + std::to_string(h.destNet) + "/" +
                                 std::to_string(h.destNode) + ")" + zoneNote);
  printField("Times read:", std::to_string(h.timesRead));
  printField("Cost:", std::to_string(h.cost));
  printField("Reply to:", std::to_string(h.replyTo));
  printField("Next reply:", std::to_string(h.nextReply));
  printField("Attributes:", hexWord(h.attribute) + "  " + attributeNames(h.attribute));
  if (r.attribute != h.attribute)
    printField("", "with the FLAGS line: " + hexWord(r.attribute) + "  " + attributeNames(r.attribute));
  printField("FLAGS:", hexWord(r.flags) + "  " + flagWordNames(r.flags));
  std::string reserved;
  for (std::size_t i = 0; i < hdr::reservedSize; ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, "%s%02X", i ? " " : "", static_cast<unsigned>(h.reserved[i]));
    reserved += byte;
  }
  printField("Reserved:", reserved);
  printText(text);
  if (cut > 0) std::printf("(%lld more bytes of text not shown)\n", cut);
  if (!ended) std::printf("(no NUL ends the message)\n");
  if (after > 0) std::printf("(%lld more bytes after the text's end)\n", after);
  return kToolOk;
}
