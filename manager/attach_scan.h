// The netmail directory's file attaches for one caller: the scan that the
// cancel and hold-list commands share, the split of an attach subject into
// its first three names, and the cancel command's rebuild of a header whose
// names were detached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/address.h"
#include "core/number.h"
#include "manager/site.h"
#include "msgbase/message.h"
#include "msgbase/reader.h"
#include "platform/platform.h"

// A subject is read as "%s %s %s" reads it: the first three names only.
constexpr int kSubjectWords = 3;
constexpr std::size_t kSubjectWordSize = 80;

struct SubjectWords {
  char word[kSubjectWords][kSubjectWordSize];
  int count = 0;
  // Offset just behind the last word read; when three were read, the names
  // that are not read (if any) begin here.
  std::size_t end = 0;
};

// Splits a subject that ends at its NUL or after the 72 bytes of the field,
// whichever comes first: runs of non-white-space, leading white space
// skipped, at most three. "  A.ZIP\tB.ZIP" => {"A.ZIP", "B.ZIP"}.
void splitSubject(const char* subject, SubjectWords& out);

// The selection of both commands: addressed to the caller in all four parts
// and carrying the FIL bit.
bool isAttachFor(const FidoAddress& dest, std::uint16_t attribute, const FidoAddress& caller);

// Changes a header after its subject's names were matched: stay[i] tells
// whether the i-th of the first three names stays attached (marks of names
// the subject does not have are ignored). The new subject is the staying
// names, one blank between them, then, when the subject has more after its
// third name, one blank (unless no name stays) and that rest without its
// leading white space. It is written with its NUL from the start of the
// field; the bytes behind the NUL keep their values, and nothing is written
// beyond the field. When nothing at all is left, the subject stays as it was
// and the FIL bit is cleared. No other byte of the header changes.
// "A B C  D E", stay {true, false, false} => "A D E"
void rebuildAttachHeader(unsigned char header[kHeaderSize], const bool stay[kSubjectWords]);

// What the scans of one request list share, so that the netmail directory
// is read once however many lines ask for the hold list or cancel: the
// messages that the first scan selected, in its order, and the highest
// message number it saw. A later scan reads those messages again, and the
// ones numbered above that highest one (written since, by this run or
// another) up to the first number that does not exist.
struct AttachMemo {
  bool scanned = false;
  std::vector<std::string> names;
  std::int64_t highest = 0;
};

// Every *.msg of the site's netmail directory in the directory search's
// order, read with the message reader (default zone: this system's), and
// of them only the file attaches for the caller. Messages that cannot be read are
// passed over, and so are messages marked Sent. The outputs of the current
// message are valid until next(). The current message stays open for update
// until next(), so that a header written back reaches the very file that
// was read.
class AttachScan {
 public:
  // With a memo, the first scan fills it and later ones work from it.
  AttachScan(const Site& site, const FidoAddress& caller, AttachMemo* memo = nullptr);
  AttachScan(const AttachScan&) = delete;
  AttachScan& operator=(const AttachScan&) = delete;

  // Moves to the next file attach for the caller; false when there is none.
  bool next();
  // Reads the current message again through its open handle, for one that
  // changed since it was read; false when it is no longer a file attach
  // for the caller (or no longer reads).
  bool reread();
  // The message's path: the netmail directory, its separator, the name found.
  const char* path() const { return path_.c_str(); }
  // The current message, open for update until next().
  platform::UpdateFile& file() { return file_; }

  unsigned char header[kHeaderSize];
  char subject[kSubjectBufferSize];
  std::uint16_t attribute = 0;
  std::uint16_t flags = 0;

 private:
  bool readCurrent();
  bool nextRemembered();

  FidoAddress caller_;
  std::int16_t defaultZone_ = 0;
  platform::DirSearch search_;
  platform::UpdateFile file_;
  std::string prefix_;
  std::string path_;
  bool started_ = false;
  bool done_ = false;
  AttachMemo* memo_ = nullptr;
  std::size_t remembered_ = 0;  // the memo's next name
};
