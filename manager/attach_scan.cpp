#include "manager/attach_scan.h"

#include <cstring>

#include "core/number.h"
#include "core/path.h"
#include "core/str.h"
#include "core/text.h"
#include "msgbase/reader.h"

// Length of the subject: up to its NUL, never beyond the field.
static std::size_t subjectLength(const char* subject) {
  std::size_t n = 0;
  while (n < hdr::subjectSize && subject[n] != '\0') ++n;
  return n;
}

void splitSubject(const char* subject, SubjectWords& out) {
  const std::size_t n = subjectLength(subject);
  std::size_t i = 0;
  out.count = 0;
  std::string word;
  while (out.count < kSubjectWords && nextWord(subject, n, i, WordSpace::Scan, word)) {
    // A word is at most the 72 bytes of the field, so it fits its buffer.
    std::memcpy(out.word[out.count++], word.c_str(), word.size() + 1);
  }
  out.end = i;
}

bool isAttachFor(const FidoAddress& dest, std::uint16_t attribute, const FidoAddress& caller) {
  return dest == caller && (attribute & attr::FileAttached) != 0;
}

void rebuildAttachHeader(unsigned char header[kHeaderSize], const bool stay[kSubjectWords]) {
  char* field = reinterpret_cast<char*>(header + hdr::subject);
  const std::size_t n = subjectLength(field);
  SubjectWords words;
  splitSubject(field, words);

  // The new text is never longer than the old one: each name keeps its
  // length and each run of white space between them becomes one blank at
  // most. The bounds checks below only make that certain.
  char text[hdr::subjectSize];
  std::size_t len = 0;
  auto add = [&](const char* from, std::size_t count) {
    if (len > 0 && len < sizeof text) text[len++] = ' ';
    if (count > sizeof text - len) count = sizeof text - len;
    std::memcpy(text + len, from, count);
    len += count;
  };
  for (int i = 0; i < words.count; ++i) {
    if (stay[i]) add(words.word[i], std::strlen(words.word[i]));
  }
  // Names after the third are not read, so they stay attached as they were.
  std::size_t rest = words.end;
  while (rest < n && isScanSpace(field[rest])) ++rest;
  if (rest < n) add(field + rest, n - rest);

  if (len == 0) {
    const std::uint16_t attribute = getWord(header + hdr::attribute);
    putWord(header + hdr::attribute, static_cast<std::uint16_t>(attribute & ~attr::FileAttached));
    return;
  }
  std::memcpy(field, text, len);
  // A text that fills the whole field has no NUL, as the subject read had none.
  if (len < hdr::subjectSize) field[len] = '\0';
}

AttachScan::AttachScan(const Site& site, const FidoAddress& caller, AttachMemo* memo)
    : caller_(caller), defaultZone_(site.ownAddress.zone), memo_(memo) {
  prefix_ = dirPrefix(site.netmailDir ? site.netmailDir->c_str() : nullptr);
}

bool AttachScan::next() {
  if (memo_ && memo_->scanned) return nextRemembered();
  while (!done_) {
    bool found;
    if (!started_) {
      started_ = true;
      found = search_.findFirst((prefix_ + "*.msg").c_str());
    } else {
      found = search_.findNext();
    }
    if (!found) {
      done_ = true;
      if (memo_) memo_->scanned = true;
      break;
    }
    std::int64_t number = 0;
    const char* digits = search_.name();
    if (memo_ && scanDecimal(digits, number) && number > memo_->highest) memo_->highest = number;
    // Opened for update: a message that cannot be rewritten counts as
    // unreadable. It is opened in the directory that the search holds.
    if (file_.openHit(search_, prefix_) && readCurrent()) {
      // One path buffer for the whole scan: its capacity is kept between messages.
      path_.assign(prefix_);
      path_.append(search_.name());
      if (memo_) memo_->names.emplace_back(search_.name());
      return true;
    }
  }
  file_.close();
  return false;
}

bool AttachScan::nextRemembered() {
  while (!done_) {
    if (remembered_ < memo_->names.size()) {
      path_.assign(prefix_);
      path_.append(memo_->names[remembered_++]);
      if (file_.open(path_.c_str()) && readCurrent()) return true;
      continue;
    }
    // Then what was written since, number by number.
    const std::string name = std::to_string(memo_->highest + 1) + ".msg";
    path_.assign(prefix_);
    path_.append(name);
    if (!file_.open(path_.c_str()) && platform::pathKind(path_.c_str()) == platform::PathKind::Missing) {
      done_ = true;
      break;
    }
    ++memo_->highest;
    if (file_.isOpen() && readCurrent()) {
      memo_->names.push_back(name);
      remembered_ = memo_->names.size();
      return true;
    }
  }
  file_.close();
  return false;
}

// Only a message that is selected needs to be known for a regular file:
// what a FIFO or a device under a message's name gives is never used.
bool AttachScan::readCurrent() {
  unsigned char block[kMessageReadSize + 1];
  const std::size_t got = file_.readAt(0, block, kMessageReadSize);
  // Most messages are for other nodes: their text is never decoded.
  if (got >= kHeaderSize && !headerNetNodeIs(block, caller_.net, caller_.node)) return false;
  MessageReadout read;
  read.header = header;
  read.subject = subject;
  if (decodeMessage(block, got, read, defaultZone_) != kReadOk) return false;
  attribute = read.attribute;
  flags = read.flags;
  // A message marked Sent was handed on already: its file no longer waits here.
  return isAttachFor(read.dest, attribute, caller_) && (attribute & attr::Sent) == 0 && file_.isRegular();
}

bool AttachScan::reread() { return file_.isOpen() && readCurrent(); }
