// Site generator: writes stored messages byte by byte (190-byte header,
// words low byte first), with kludge lines in this system's order for some
// messages and in the orders of other programs for the rest.
#include "bench/site.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/stored_message.h"
#include "core/ascii.h"

namespace qmbench {
namespace {

// splitmix64: small, fast, and the same sequence on every compiler and
// library (std:: distributions are not).
class Rng {
 public:
  // A seed of 0 works like any other, because next() steps the state before using it.
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    // The state only steps by an odd constant, so it goes through all 2^64 values before it
    // repeats; the shifts and multiplications below scramble a copy of it and leave state_ alone.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // A number from lo to hi, both included.
  long range(long lo, long hi) { return lo + static_cast<long>(next() % static_cast<std::uint64_t>(hi - lo + 1)); }
  // The draw is 0 to 99, so 0 is never true and 100 is always true. Each call takes one number
  // from the sequence whatever the answer, so a call added or removed anywhere changes every later
  // choice for the same seed.
  bool percent(int p) { return range(0, 99) < p; }
  // The bounds come from the array's own size, so a table can grow without a change here, though
  // the site made from a given seed then changes.
  template <typename T, std::size_t N>
  const T& pick(const T (&items)[N]) {
    return items[static_cast<std::size_t>(range(0, static_cast<long>(N) - 1))];
  }

 private:
  std::uint64_t state_;
};

// The fields are filled by position in brace lists such as Address{zone, net, node, 0}, so their
// order matters. Point 0 stands for the node itself.
struct Address {
  int zone;
  int net;
  int node;
  int point;
};

constexpr const char* kPeople[] = {
    "SysOp",          "Anna Petrova", "Boris Kuznetsov", "Chris Walker",   "Dieter Braun",
    "Elena Sokolova", "Frank Miller", "Greta Lindqvist", "Hugo Martens",   "Ivan Orlov",
    "Jana Novak",     "Karl Weber",   "Lena Fischer",    "Mikko Virtanen", "Nina Berg",
    "Oleg Smirnov",   "Paul Dupont",  "Quentin Moreau",  "Rita Santos",    "Sergey Volkov",
    "Tomas Horak",    "Ursula Klein", "Viktor Popov",    "Wim de Vries",   "Yuri Gagarin"};
constexpr const char* kTopics[] = {"Re: nodelist update",      "Routing question",      "Your echomail feed",
                                   "Re: Re: session password", "Weekly statistics",     "Hello from the other net",
                                   "Re: broken packets",       "New point request",     "Areafix reply",
                                   "File echo subscription",   "Re: time zone change",  "Mailer upgrade notes",
                                   "Net meeting on Saturday",  "Re: crash mail policy", "Outbound cleanup"};
constexpr const char* kWords[] = {
    "the",     "node",   "mail",    "packet",   "echo",  "point", "system",  "please", "file",   "area",
    "session", "route",  "net",     "zone",     "hub",   "poll",  "archive", "tosser", "mailer", "nodelist",
    "update",  "thanks", "regards", "tomorrow", "modem", "line",  "busy",    "again",  "will",   "send",
    "check",   "config", "and",     "to",       "of",    "a",     "is",      "for",    "with",   "from"};
// The eight prefixes and six extensions are indexed in makeArea with the literal moduli 8 and 6; a
// table made shorter without changing those would be read past its end.
constexpr const char* kAreaPrefixes[] = {"UTL", "DOC", "SRC", "NLS", "PNT", "ECH", "GAM", "ARC"};
constexpr const char* kAreaExtensions[] = {"ZIP", "ARJ", "RAR", "LZH", "TXT", "EXE"};
constexpr const char* kOtherPids[] = {"Tosser 2.3", "NetMgr 1.07", "AreaFix/2 0.9", "MsgEd 4.10"};

std::string formatAddress(const Address& a) {
  char buf[64];
  // A zero point is left off: node 7 gives 2:5020/7, and its point 3 gives 2:5020/7.3.
  if (a.point != 0) {
    std::snprintf(buf, sizeof buf, "%d:%d/%d.%d", a.zone, a.net, a.node, a.point);
  } else {
    std::snprintf(buf, sizeof buf, "%d:%d/%d", a.zone, a.net, a.node);
  }
  return buf;
}

// What one message is, before its bytes are laid out.
struct Draft {
  std::string from;
  std::string to;
  std::string subject;
  // Only net and node go into the header fields; zone and point reach the file through the INTL,
  // TOPT and FMPT lines that layOut writes.
  Address dest{};
  Address orig{};
  std::uint16_t attribute = 0;
  std::vector<std::string> flagNames;  // the FLAGS line, in this order
  bool ownStyle = true;                // this system's kludge order
  bool withIntl = true;                // other programs sometimes leave INTL out
  std::string body;
};

// Makes one site from one sequence of random numbers: the area first, then the text pool, then the
// messages, which pick from both. A generator serves for one run, since the names, sizes and text
// it gathers are never cleared.
class Generator {
 public:
  Generator(const std::string& dir, const SitePlan& plan) : dir_(dir), plan_(plan), rng_(plan.seed) {}

  bool run(SiteFacts& facts, std::string& error);

 private:
  bool writeFile(const std::string& path, const std::string& bytes, std::string& error);
  bool makeArea(std::string& error);
  void makeTextPool();
  std::string randomDate();
  std::string bodyOfLength(long length);
  Address otherAddress();
  long randomAreaFile();
  std::string attachSubject(bool forCaller, std::vector<long>* picked);
  Draft draftMessage(std::vector<long>& heldIndexes);
  Draft recallMessage(int k, std::vector<long>& heldIndexes);
  std::string layOut(const Draft& d);

  std::string dir_;
  SitePlan plan_;
  Rng rng_;
  std::string textPool_;
  // areaNames_ and areaSizes_ run in parallel: the index of a file is its number in makeArea's
  // loop, and the lists of held files store such indexes.
  std::vector<std::string> areaNames_;
  std::vector<long long> areaSizes_;
};

// Creates or empties the file and writes all the bytes; on failure it sets error and leaves
// whatever was written so far on disk.
bool Generator::writeFile(const std::string& path, const std::string& bytes, std::string& error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  std::size_t done = 0;
  // write may take fewer bytes than it was given, so the loop goes on from where the last call
  // stopped. An empty string skips the loop and leaves an empty file.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      // The text is built before the close, because close may change errno.
      error = "cannot write " + path + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts too.
  if (::close(fd) != 0) {
    error = "cannot close " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// The area: NODEDIFF.A01 to .A10 for the wildcard request, RECALL01.ZIP
// to RECALL10.ZIP for the cancel of ten files, then names such as
// UTL00042.ZIP (every ninth in lower case). Files are sparse, so their
// sizes look real without filling the disk.
bool Generator::makeArea(std::string& error) {
  const std::string area = dir_ + "/" + kAreaDir;
  // mkdir also fails when the directory is already there, so a second run into the same place
  // stops here rather than mixing two sites.
  if (::mkdir(area.c_str(), 0755) != 0) {
    error = "cannot create " + area + ": " + std::strerror(errno);
    return false;
  }
  for (long i = 0; i < plan_.areaFiles; ++i) {
    char name[32];
    if (i < kWildcardHits) {
      std::snprintf(name, sizeof name, "NODEDIFF.A%02ld", i + 1);
    } else if (i < kWildcardHits + kRecallHits) {
      std::snprintf(name, sizeof name, "RECALL%02ld.ZIP", i - kWildcardHits + 1);
    } else {
      // The prefix changes with each file and the extension with every eighth. File 40 has prefix
      // 40 % 8 = 0 (UTL) and extension (40 / 8) % 6 = 5 (EXE), and as 40 % 9 = 4 it ends up as
      // utl00040.exe.
      std::snprintf(name, sizeof name, "%s%05ld.%s", kAreaPrefixes[i % 8], i, kAreaExtensions[(i / 8) % 6]);
      if (i % 9 == 4) {
        for (char* p = name; *p; ++p) *p = asciiLower(*p);
      }
    }
    // Nine files in ten are small and the rest up to 400000 bytes. The size is kept in areaSizes_
    // so that run can add up held bytes without asking the file system.
    const long long size = rng_.percent(90) ? rng_.range(512, 90000) : rng_.range(90000, 400000);
    const std::string path = area + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // ftruncate lengthens the empty file without writing any data; the test of fd comes first, so
    // it is never called on a failed open.
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
      error = "cannot create " + path + ": " + std::strerror(errno);
      if (fd >= 0) ::close(fd);
      return false;
    }
    ::close(fd);
    areaNames_.push_back(name);
    areaSizes_.push_back(size);
  }
  return true;
}

// 64 KiB of words in lines of up to 78 characters, each ended by a CR, as
// message bodies are; bodies are slices of it.
void Generator::makeTextPool() {
  std::string line;
  while (textPool_.size() < 65536) {
    const std::string word = rng_.pick(kWords);
    // The 1 is the blank before the word. With 72 characters in the line, "file" still fits (72 +
    // 1 + 4 = 77), while "tomorrow" (72 + 1 + 8 = 81) ends the line and starts the next. The pool
    // grows by whole lines only, and the unfinished last line is dropped.
    if (line.size() + 1 + word.size() > 78) {
      textPool_ += line;
      textPool_ += '\r';
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
}

std::string Generator::randomDate() {
  char buf[32];
  // Days stop at 28 so that every month has them. The two blanks between the date and the time are
  // part of the layout, which the send yardstick writes in the same way.
  std::snprintf(buf, sizeof buf, "%02ld %s %02ld  %02ld:%02ld:%02ld", rng_.range(1, 28), rng_.pick(kMonths),
                rng_.range(0, 99), rng_.range(0, 23), rng_.range(0, 59), rng_.range(0, 59));
  return buf;
}

// Gives a random slice of the pool, which may begin and end in the middle of a word or line. The
// length is cut to the pool's size, so before makeTextPool has run every body would be empty. A
// length of 0 returns without taking a random number.
std::string Generator::bodyOfLength(long length) {
  const long poolSize = static_cast<long>(textPool_.size());
  if (length > poolSize) length = poolSize;
  if (length <= 0) return std::string();
  const long start = rng_.range(0, poolSize - length);
  return textPool_.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length));
}

// A node or point that is never the caller.
Address Generator::otherAddress() {
  Address a{};
  const long z = rng_.range(0, 99);
  // Of 100 draws, 80 give zone 2, ten give zone 1 and ten give a zone from 3 to 6.
  a.zone = z < 80 ? 2 : z < 90 ? 1 : static_cast<int>(rng_.range(3, 6));
  a.net = rng_.percent(30) ? kCallerNet : static_cast<int>(rng_.range(400, 6000));
  a.node = static_cast<int>(rng_.range(1, 999));
  a.point = rng_.percent(75) ? 0 : static_cast<int>(rng_.range(1, 30));
  // The test leaves out zone and point, so the caller's points and its net and node in other zones
  // are ruled out as well; those near misses come only from draftMessage, which plants them on
  // purpose.
  if (a.net == kCallerNet && a.node == kCallerNode) a.node = kCallerNode - 1;
  return a;
}

// The index of an area file that no recall message is planted for: the
// recall files are named only by theirs.
long Generator::randomAreaFile() {
  // The draw leaves out as many numbers as there are recall files, and the next line steps over
  // their block. With 100 files and ten hits of each kind, the draw is 0 to 89: 9 stays 9, 10
  // becomes 20 and 89 becomes 99, so 10 to 19 never come up. The area must be made first and hold
  // more than kRecallHits files, or the range is empty.
  const long index = rng_.range(0, static_cast<long>(areaNames_.size()) - 1 - kRecallHits);
  return index >= kWildcardHits ? index + kRecallHits : index;
}

// One to three paths of area files, relative to the site, separated by one
// blank; some written with backslashes, some naming a file that is gone.
std::string Generator::attachSubject(bool forCaller, std::vector<long>* picked) {
  const long count = rng_.range(1, 3);
  std::string subject;
  for (long k = 0; k < count; ++k) {
    const char sep = rng_.percent(30) ? '\\' : '/';
    std::string name;
    // Only the caller's attaches name missing files. No area file starts with GONE, so such a name
    // cannot match one by chance, and it is not put into picked, which keeps it out of the held
    // counts.
    if (forCaller && rng_.percent(5)) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "GONE%05ld.ZIP", rng_.range(0, 99999));
      name = buf;
    } else {
      const long index = randomAreaFile();
      name = areaNames_[static_cast<std::size_t>(index)];
      // The same file may be drawn twice for one subject, and is then listed twice here.
      if (picked) picked->push_back(index);
    }
    if (!subject.empty()) subject += ' ';
    subject += kAreaDir;
    subject += sep;
    subject += name;
  }
  return subject;
}

// Draws one message that is not a recall message. heldIndexes gets the area files named by an
// attach waiting for the caller and stays empty for every other kind.
Draft Generator::draftMessage(std::vector<long>& heldIndexes) {
  Draft d;
  const Address own{kOwnZone, kOwnNet, kOwnNode, 0};
  const Address caller{kCallerZone, kCallerNet, kCallerNode, 0};
  // In thousandths: 100 are attaches for the caller, 10 near misses, 140 attaches to others and
  // the remaining 750 ordinary mail.
  const long kind = rng_.range(0, 999);
  d.ownStyle = rng_.percent(60);
  // Own style always writes INTL, so the second draw is made only for the other styles.
  d.withIntl = d.ownStyle || rng_.percent(70);
  if (kind < 100) {
    // A file attach waiting for the caller.
    d.from = "Bench Station";
    d.to = "SysOp";
    d.dest = caller;
    d.orig = own;
    d.subject = attachSubject(true, &heldIndexes);
    d.attribute = attr::Local | attr::KillSent | attr::FileAttached | attr::Private;
    if (!d.ownStyle) {
      // A quarter of the other programs' attaches take this branch, and a fifth of the remaining
      // three quarters, 15 in 100, the next one; the other 60 in 100 have no FLAGS line.
      if (rng_.percent(25)) {
        // Some programs carry FIL only by name on the FLAGS line.
        d.attribute = static_cast<std::uint16_t>(d.attribute & ~attr::FileAttached);
        d.flagNames = {"KFS", "FIL"};
      } else if (rng_.percent(20)) {
        d.flagNames = {"KFS"};
      }
      d.body = bodyOfLength(rng_.range(0, 300));
    } else {
      d.flagNames = {"DIR"};
    }
  } else if (kind < 110) {
    // Near misses: the caller's points, the same net/node in another zone,
    // and plain mail to the caller.
    d.from = rng_.pick(kPeople);
    d.to = "SysOp";
    d.orig = own;
    d.dest = caller;
    // The first two cases are attaches that differ from the caller's address only in point or
    // zone, so a search that compares net and node alone would wrongly take them. The third has
    // the right address but is no attach.
    const long near = rng_.range(0, 2);
    if (near == 0) {
      d.dest.point = static_cast<int>(rng_.range(1, 3));
      d.attribute = 0x0190;
      d.subject = attachSubject(false, nullptr);
    } else if (near == 1) {
      d.dest.zone = 1;
      d.attribute = 0x0190;
      d.subject = attachSubject(false, nullptr);
    } else {
      d.attribute = 0x0101;
      d.subject = rng_.pick(kTopics);
      d.body = bodyOfLength(rng_.range(80, 1500));
    }
  } else if (kind < 250) {
    // File attaches to other nodes and points.
    d.from = "Bench Station";
    d.to = rng_.pick(kPeople);
    d.dest = otherAddress();
    d.orig = own;
    d.attribute = 0x0190;
    if (rng_.percent(30)) d.flagNames = {"DIR"};
    d.subject = attachSubject(false, nullptr);
  } else {
    // Ordinary netmail, in and out.
    d.from = rng_.pick(kPeople);
    d.to = rng_.pick(kPeople);
    d.dest = otherAddress();
    if (rng_.percent(50)) {
      d.orig = own;
      d.attribute = 0x0101;
    } else {
      d.orig = otherAddress();
      d.attribute = rng_.percent(50) ? 0x0001 : 0x0009;
    }
    if (rng_.percent(10)) d.flagNames = {"IMM"};
    d.subject = rng_.pick(kTopics);
    // Lengths lean towards short mail: 60 in 100 have at most 1500 characters and 2 in 100 have
    // 12000 or more. The longest, 30000, is well below the pool's 65536, so none is cut.
    const long r = rng_.range(0, 99);
    const long length = r < 60   ? rng_.range(80, 1500)
                        : r < 90 ? rng_.range(1500, 4000)
                        : r < 98 ? rng_.range(4000, 12000)
                                 : rng_.range(12000, 30000);
    d.body = bodyOfLength(length);
  }
  // Without INTL the reader takes the default zone: leave it out only where
  // that gives the same address.
  if (d.dest.zone != kOwnZone || d.orig.zone != kOwnZone) d.withIntl = true;
  return d;
}

// The k-th message (0 to kRecallHits - 1) from which kRecallPattern
// cancels: laid out as this system writes it, naming RECALL<k+1>.ZIP and,
// for every second one, another area file behind it.
Draft Generator::recallMessage(int k, std::vector<long>& heldIndexes) {
  Draft d;
  d.from = "Bench Station";
  d.to = "SysOp";
  d.dest = Address{kCallerZone, kCallerNet, kCallerNode, 0};
  d.orig = Address{kOwnZone, kOwnNet, kOwnNode, 0};
  d.attribute = attr::Local | attr::KillSent | attr::FileAttached | attr::Private;
  d.flagNames = {"DIR"};
  // The recall files follow the wildcard files in the area, so k = 3 is index 13 with ten wildcard
  // hits, which makeArea named RECALL04.ZIP.
  const long recall = kWildcardHits + k;
  heldIndexes.push_back(recall);
  // The backslash comes at k = 1, 4 and 7 and the second file at odd k, so the ten messages cover
  // both separators, each with and without a second file.
  d.subject = std::string(kAreaDir) + (k % 3 == 1 ? "\\" : "/") + areaNames_[static_cast<std::size_t>(recall)];
  if (k % 2 == 1) {
    const long other = randomAreaFile();
    heldIndexes.push_back(other);
    d.subject += std::string(" ") + kAreaDir + "/" + areaNames_[static_cast<std::size_t>(other)];
  }
  return d;
}

// The message's bytes: header, kludge lines, body, NUL.
std::string Generator::layOut(const Draft& d) {
  HeaderFields header;
  header.from = d.from;
  header.to = d.to;
  header.subject = d.subject;
  header.dateTime = randomDate();
  header.destNet = d.dest.net;
  header.destNode = d.dest.node;
  header.origNet = d.orig.net;
  header.origNode = d.orig.node;
  header.attribute = d.attribute;

  char buf[128];
  // The destination comes first and points are left out: mail to 1:5020/7.3 starts with INTL
  // 1:5020/7, and the 3 goes into TOPT.
  std::snprintf(buf, sizeof buf, "INTL %d:%d/%d %d:%d/%d", d.dest.zone, d.dest.net, d.dest.node, d.orig.zone,
                d.orig.net, d.orig.node);
  const std::string intl = buf;
  // The mask keeps the serial to eight hex digits where unsigned long has 64 bits. The address
  // text is a temporary that lives until snprintf has returned.
  std::snprintf(buf, sizeof buf, "MSGID: %s %08lx", formatAddress(d.orig).c_str(),
                static_cast<unsigned long>(rng_.next() & 0xFFFFFFFFu));
  const std::string msgid = buf;
  std::string flags;
  if (!d.flagNames.empty()) {
    flags = "FLAGS";
    for (const std::string& n : d.flagNames) flags += " " + n;
  }
  // An empty string here means that the line is left out, as for FMPT and FLAGS.
  const std::string topt = d.dest.point ? "TOPT " + std::to_string(d.dest.point) : "";
  const std::string fmpt = d.orig.point ? "FMPT " + std::to_string(d.orig.point) : "";

  std::string text;
  if (d.ownStyle) {
    if (!topt.empty()) appendKludge(text, topt);
    if (!fmpt.empty()) appendKludge(text, fmpt);
    appendKludge(text, intl);
    if (!flags.empty()) appendKludge(text, flags);
    appendKludge(text, msgid);
    appendKludge(text, "PID: Bench 1.0");
    text += d.body;
  } else {
    // The three orders put FLAGS, INTL and the point lines in different places, so a reader that
    // counts on a fixed position fails on some of these messages. This is also the only branch
    // that heeds withIntl.
    const long order = rng_.range(0, 2);
    if (order == 0) {
      appendKludge(text, msgid);
      if (rng_.percent(50)) appendKludge(text, "REPLY: 2:5020/7 5e3a91c0");
      appendKludge(text, std::string("PID: ") + rng_.pick(kOtherPids));
      appendKludge(text, "CHRS: CP866 2");
      if (d.withIntl) appendKludge(text, intl);
      if (!topt.empty()) appendKludge(text, topt);
      if (!fmpt.empty()) appendKludge(text, fmpt);
      if (!flags.empty()) appendKludge(text, flags);
    } else if (order == 1) {
      if (!flags.empty()) appendKludge(text, flags);
      if (!fmpt.empty()) appendKludge(text, fmpt);
      if (!topt.empty()) appendKludge(text, topt);
      if (d.withIntl) appendKludge(text, intl);
      appendKludge(text, msgid);
      appendKludge(text, "TZUTC: 0300");
    } else {
      appendKludge(text, "CHRS: LATIN-1 2");
      appendKludge(text, msgid);
      if (!topt.empty()) appendKludge(text, topt);
      if (d.withIntl) appendKludge(text, intl);
      if (!fmpt.empty()) appendKludge(text, fmpt);
      if (!flags.empty()) appendKludge(text, flags);
      appendKludge(text, std::string("TID: ") + rng_.pick(kOtherPids));
    }
    text += d.body;
    // The body is a slice that may stop in mid-line, so a CR comes first to put the tear line on a
    // line of its own.
    if (!d.body.empty()) text += "\r--- \r * Origin: somewhere else (2:5020/7)\r";
    appendKludge(text, "Via 2:5020/7 @20240101.120000.UTC Tosser 2.3");
  }
  std::string bytes = headerBytes(header);
  bytes += text;
  // Appended as a single character: the string literal "\0" would count as empty and add nothing.
  // The NUL is part of size(), so writeFile stores it and netmailBytes counts it.
  bytes += '\0';
  return bytes;
}

// Clears facts, then fills them while writing, so they describe a whole site only when the result
// is true. The directory itself must exist already, and a failure part way leaves the files made
// so far.
bool Generator::run(SiteFacts& facts, std::string& error) {
  facts = SiteFacts();
  if (plan_.messages < 0 || plan_.areaFiles < kLeastAreaFiles) {
    error =
        "a site needs at least " + std::to_string(kLeastAreaFiles) + " area files and no negative message count";
    return false;
  }
  if (!writeFile(dir_ + "/" + kConfigName, siteConfig(), error)) return false;
  if (!makeArea(error)) return false;
  // The file in the middle of the list is asked for. With 80 area files that is number 40, stored
  // as utl00040.exe and requested as UTL00040.EXE.
  const long single = plan_.areaFiles / 2;
  facts.singleRequest = areaNames_[static_cast<std::size_t>(single)];
  // Ask in the other case: the program matches names without regard to case.
  for (char& c : facts.singleRequest) {
    if (asciiLower(c) != c) {
      c = asciiLower(c);
    } else if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  makeTextPool();

  const std::string netmail = dir_ + "/" + kNetmailDir;
  if (::mkdir(netmail.c_str(), 0755) != 0) {
    error = "cannot create " + netmail + ": " + std::strerror(errno);
    return false;
  }
  // The recall messages lie spread over the directory, where there is room.
  std::vector<long> recallNumbers;
  // With at least two messages for each recall message, the numbers below are distinct and lie
  // between 1 and the message count: 20 messages give 1, 3, 5, 7, 9, 10, 12, 14, 16 and 18. With
  // fewer messages none are planted and recallMessages stays empty.
  if (plan_.messages >= 2 * kRecallHits) {
    for (long k = 0; k < kRecallHits; ++k) recallNumbers.push_back((k + 1) * plan_.messages / (kRecallHits + 1));
  }
  for (long number = 1; number <= plan_.messages; ++number) {
    std::vector<long> held;
    const auto recall = std::find(recallNumbers.begin(), recallNumbers.end(), number);
    const Draft d = recall == recallNumbers.end()
                        ? draftMessage(held)
                        : recallMessage(static_cast<int>(recall - recallNumbers.begin()), held);
    const std::string bytes = layOut(d);
    // Other programs name some files in upper case.
    char name[32];
    // Numbers 7, 57, 107 and so on get the upper-case ending.
    std::snprintf(name, sizeof name, number % 50 == 7 ? "%ld.MSG" : "%ld.msg", number);
    if (!writeFile(netmail + "/" + name, bytes, error)) return false;
    // Both the loop and recallNumbers ascend, so entry k of recallMessages is the message that
    // names recall file k + 1.
    if (recall != recallNumbers.end()) facts.recallMessages.push_back(name);
    facts.netmailBytes += static_cast<long long>(bytes.size());
    // An attach counts whether the attribute says so or only the FLAGS line does, since
    // draftMessage makes both kinds for the caller.
    const bool fil = (d.attribute & attr::FileAttached) != 0 ||
                     std::find(d.flagNames.begin(), d.flagNames.end(), "FIL") != d.flagNames.end();
    const bool toCaller =
        d.dest.zone == kCallerZone && d.dest.net == kCallerNet && d.dest.node == kCallerNode && d.dest.point == 0;
    // The counts follow names, not distinct files: a message naming one file twice and a missing
    // one adds 1 to callerAttaches, 2 to heldFiles and twice the file's size to heldBytes.
    if (fil && toCaller) {
      ++facts.callerAttaches;
      for (long index : held) {
        ++facts.heldFiles;
        facts.heldBytes += areaSizes_[static_cast<std::size_t>(index)];
      }
    }
  }
  facts.messages = plan_.messages;
  // Messages are numbered from 1 without gaps, so the highest number equals the count, and is 0
  // for an empty directory.
  facts.highestNumber = plan_.messages;
  return true;
}

}  // namespace

// The directories and the log are given by the same constants the generator uses, and Count and
// Size by the limits that the send yardstick applies itself. The system's address is spelled out
// here while the messages take it from kOwnZone, kOwnNet and kOwnNode, so the two must be changed
// together.
std::string siteConfig() {
  std::string cfg;
  cfg += "; Quaymark benchmark site, made by the benchmark's generator\n";
  cfg += "Address 2:5020/1\n";
  cfg += "Name Bench Station\n";
  cfg += std::string("NetMail ") + kNetmailDir + "\n";
  cfg += std::string("Log ") + kLogName + "\n";
  for (int node = 2; node <= 9; ++node) {
    cfg += "Node 2:5020/" + std::to_string(node) + " Pass" + std::to_string(node) + " P\n";
  }
  cfg += "Node 2:5020/99 Secret PKD\n";
  cfg += "Count " + std::to_string(kCountLimit) + "\n";
  cfg += "Size " + std::to_string(kSizeLimit) + "\n";
  cfg += "PubCount 5\n";
  cfg += "PubSize 200000\n";
  cfg += std::string("Dir ") + kAreaDir + "\n";
  return cfg;
}

bool generateSite(const std::string& dir, const SitePlan& plan, SiteFacts& facts, std::string& error) {
  Generator g(dir, plan);
  return g.run(facts, error);
}

}  // namespace qmbench
