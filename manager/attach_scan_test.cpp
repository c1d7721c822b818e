// The split of attach subjects into names, the selection of the caller's
// file attaches, and the cancel command's rebuild of a header.
#include "manager/attach_scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// A 190-byte header whose every byte outside the subject is distinct from
// its neighbours, so that a stray write shows; attribute 0x0191.
std::string header(const std::string& subjectField) {
  std::string h(kHeaderSize, '\0');
  // Values run from 0x20 to 0x79 and then start over, so none of these bytes is NUL and a stray
  // terminator shows as well.
  for (std::size_t i = 0; i < kHeaderSize; ++i) h[i] = static_cast<char>(0x20 + i % 90);
  std::string field = subjectField;
  // Shorter text is filled up with NULs and longer text is cut, so the replace below keeps the
  // header's length and every offset behind the subject.
  field.resize(hdr::subjectSize, '\0');
  h.replace(hdr::subject, hdr::subjectSize, field);
  // Low byte first, as getWord reads it. The FIL bit is among those set; with it cleared the word
  // is 0x0181, which the tests expect when no name is left.
  h[hdr::attribute] = '\x91';
  h[hdr::attribute + 1] = '\x01';
  return h;
}

std::string rebuilt(std::string h, std::vector<bool> marks) {
  // Missing marks count as false: {true} lets only the first name stay.
  marks.resize(kSubjectWords, false);
  bool stay[kSubjectWords] = {marks[0], marks[1], marks[2]};
  rebuildAttachHeader(reinterpret_cast<unsigned char*>(&h[0]), stay);
  return h;
}

std::string field(const std::string& h) { return h.substr(hdr::subject, hdr::subjectSize); }
std::uint16_t attribute(const std::string& h) {
  return getWord(reinterpret_cast<const unsigned char*>(h.data()) + hdr::attribute);
}

// Bytes outside the subject field and the attribute word.
std::string outside(const std::string& h) {
  // The middle piece starts right behind the subject, but its length is measured from dateTime. It
  // ends at the attribute word only because the date field follows the subject directly.
  return h.substr(0, hdr::subject) + h.substr(hdr::subject + hdr::subjectSize, hdr::attribute - hdr::dateTime) +
         h.substr(hdr::attribute + 2);
}

std::vector<std::string> words(const char* subject) {
  SubjectWords w;
  splitSubject(subject, w);
  // Each row of w.word becomes a string up to its NUL, which splitSubject copies along with the
  // word.
  return std::vector<std::string>(w.word, w.word + w.count);
}

TEST(SplitSubject, ReadsUpToThreeNamesSeparatedByAnyWhiteSpace) {
  struct Case {
    const char* subject;
    std::vector<std::string> names;
  } cases[] = {
      {"", {}},
      {" \t\r\n\v\f", {}},
      {"C:\\FILES\\A.ZIP", {"C:\\FILES\\A.ZIP"}},
      {"  A.ZIP\tB.ZIP  ", {"A.ZIP", "B.ZIP"}},
      {"A\rB\nC\vD\fE", {"A", "B", "C"}},
      {"/srv/a b c d e", {"/srv/a", "b", "c"}},
      // Bytes of 128 and more are never white space.
      {"\xC4\xA0x \xFFy", {"\xC4\xA0x", "\xFFy"}},
  };
  for (const Case& c : cases) EXPECT_EQ(words(c.subject), c.names) << c.subject;
}

TEST(SplitSubject, MarksWhereTheUnreadNamesBegin) {
  SubjectWords w;
  splitSubject("A  B C\t D", w);
  EXPECT_EQ(w.count, 3);
  // C stands at offset 5, so end is 6, the tab behind it and not the D. rebuildAttachHeader skips
  // that white space itself.
  EXPECT_EQ(w.end, 6u);
  splitSubject("A B ", w);
  EXPECT_EQ(w.count, 2);
  // The search for a third name skips the trailing blank before it finds none, so end is the
  // text's length, 4, and not 3, where B stops.
  EXPECT_EQ(w.end, 4u);
}

TEST(SplitSubject, StopsAtTheEndOfAFieldWithoutNul) {
  // The field's 72 bytes without a NUL, the date behind them.
  std::string h = header(std::string(70, 'X') + " Y");
  SubjectWords w;
  splitSubject(h.c_str() + hdr::subject, w);
  ASSERT_EQ(w.count, 2);
  EXPECT_EQ(std::string(w.word[0]), std::string(70, 'X'));
  EXPECT_EQ(std::string(w.word[1]), "Y");
  // The bytes behind the field are not NUL, so a split that looked only for a NUL would run on
  // into them.
  EXPECT_EQ(w.end, hdr::subjectSize);
}

TEST(IsAttachFor, WantsAllFourPartsAndTheFilBit) {
  const FidoAddress caller("2:463/68");
  EXPECT_TRUE(isAttachFor(FidoAddress("2:463/68"), attr::FileAttached, caller));
  // A point of 0 equals no point given, and further attribute bits do not matter here: Sent is
  // refused in readCurrent, not in isAttachFor.
  EXPECT_TRUE(isAttachFor(FidoAddress("2:463/68.0"), 0xFFFF, caller));
  EXPECT_FALSE(isAttachFor(FidoAddress("2:463/68.1"), attr::FileAttached, caller));
  EXPECT_FALSE(isAttachFor(FidoAddress("1:463/68"), attr::FileAttached, caller));
  EXPECT_FALSE(isAttachFor(FidoAddress("2:463/69"), attr::FileAttached, caller));
  EXPECT_FALSE(isAttachFor(FidoAddress("2:464/68"), attr::FileAttached, caller));
  EXPECT_FALSE(isAttachFor(FidoAddress("2:463/68"), 0xFFFF & ~attr::FileAttached, caller));
  EXPECT_FALSE(isAttachFor(FidoAddress("2:463/68"), attr::FileAttached, FidoAddress("2:463/68.2")));
}

TEST(RebuildAttachHeader, Cases) {
  const std::string zeros(hdr::subjectSize, '\0');
  // Expected fields hold NULs inside, so they are built with explicit lengths. In the first case
  // the 14 bytes of B.ZIP's path and a NUL cover offsets 0 to 14, and the old text from 15 on
  // remains: 29 bytes, then zeros.
  auto pad = [&](const std::string& s) { return s + zeros.substr(s.size()); };
  struct Case {
    const char* what;
    std::string subject;  // the old field
    std::vector<bool> stay;
    std::string field;  // the new field, all 72 bytes
    std::uint16_t attribute;
  } cases[] = {
      {"one of two stays",
       "C:\\FILES\\A.ZIP C:\\FILES\\B.ZIP",
       {false, true},
       pad(std::string("C:\\FILES\\B.ZIP\0C:\\FILES\\B.ZIP", 29)),
       0x0191},
      {"every name stays, single blanks", "A  \t B", {true, true}, pad(std::string("A B\0 B", 6)), 0x0191},
      {"no name stays", "A.ZIP B.ZIP", {false, false}, pad("A.ZIP B.ZIP"), 0x0181},
      {"no name at all", "  \t ", {}, pad("  \t "), 0x0181},
      {"empty subject", "", {true, true, true}, zeros, 0x0181},
      {"marks beyond the names are ignored", "A", {false, true, true}, pad("A"), 0x0181},
      {"bytes behind the NUL keep their values",
       std::string("A B\0GARBAGE", 11),
       {false, true},
       pad(std::string("B\0B\0GARBAGE", 11)),
       0x0191},
      {"the fourth name stays attached",
       "/f/A /f/B /f/C /f/D",
       {true, false, true},
       pad(std::string("/f/A /f/C /f/D\0/f/D", 19)),
       0x0191},
      {"only the fourth name is left",
       "/f/A /f/B /f/C /f/D",
       {false, false, false},
       pad(std::string("/f/D\0/f/B /f/C /f/D", 19)),
       0x0191},
      {"the rest loses its leading white space only",
       "A B C\t\tD  E ",
       {false, false, false},
       pad(std::string("D  E \0\tD  E ", 12)),
       0x0191},
      {"kept names, then the rest", "A   B C  D", {true, true, true}, pad(std::string("A B C D\0 D", 10)), 0x0191},
      {"white space after the third name is no name", "A B C   ", {false, false, false}, pad("A B C   "), 0x0181},
  };
  for (const Case& c : cases) {
    const std::string before = header(c.subject);
    const std::string after = rebuilt(before, c.stay);
    EXPECT_EQ(field(after), c.field) << c.what;
    EXPECT_EQ(attribute(after), c.attribute) << c.what;
    // The attribute word is left out of this comparison because clearing the FIL bit is a
    // permitted change; it has its own check above.
    EXPECT_EQ(outside(after), outside(before)) << c.what;
  }
}

TEST(RebuildAttachHeader, FullFieldIsWrittenWithoutNulAndNotBeyond) {
  // 72 bytes of names with single blanks and no NUL: kept whole, the date
  // field behind it untouched.
  const std::string full = std::string(30, 'A') + " " + std::string(30, 'B') + " " + std::string(10, 'C');
  ASSERT_EQ(full.size(), hdr::subjectSize);
  const std::string before = header(full);
  const std::string after = rebuilt(before, {true, true, true});
  // Nothing is dropped or squeezed, so the new text fills the field again and the whole header
  // must come back identical.
  EXPECT_EQ(after, before);

  const std::string shorter = rebuilt(before, {true, false, true});
  // 30 + 1 + 10 is 41 bytes of text, with the NUL at offset 41; from 42 on the old bytes must
  // still stand.
  EXPECT_EQ(field(shorter).substr(0, 42), std::string(30, 'A') + " " + std::string(10, 'C') + '\0');
  EXPECT_EQ(field(shorter).substr(42), full.substr(42));
  EXPECT_EQ(outside(shorter), outside(before));
}

// Every name of a subject, not only the first three.
std::vector<std::string> allNames(const std::string& field) {
  std::vector<std::string> names;
  // Without a NUL, find gives npos, and the minimum then takes the whole field.
  std::string text = field.substr(0, std::min(field.find('\0'), field.size()));
  std::string word;
  // The added blank ends the last name, which would otherwise never be pushed.
  for (char c : text + ' ') {
    if (isScanSpace(c)) {
      if (!word.empty()) names.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return names;
}

TEST(RebuildAttachHeader, NoNameIsLostOrMadeUp) {
  // A fixed seed gives the same subjects in every run, so a failing round number can be
  // reproduced.
  std::mt19937 random(1995);
  // Half of these characters are white space, which makes short names and long gaps frequent. The
  // index below leaves out the literal's own NUL.
  const char alphabet[] = "AB. \t\r\n\xC4";
  for (int round = 0; round < 5000; ++round) {
    std::string subject(hdr::subjectSize, '\0');
    // The length can reach the full 72, so fields without a NUL occur too.
    const std::size_t length = random() % (hdr::subjectSize + 1);
    for (std::size_t i = 0; i < length; ++i) subject[i] = alphabet[random() % (sizeof alphabet - 1)];
    // A NUL dropped into the text leaves old bytes behind it, which must not be taken for names.
    if (random() % 4 == 0) subject[random() % hdr::subjectSize] = '\0';
    const std::vector<bool> stay = {random() % 2 == 0, random() % 2 == 0, random() % 2 == 0};

    const std::string before = header(subject);
    const std::string after = rebuilt(before, stay);
    const std::vector<std::string> old = allNames(subject);
    std::vector<std::string> left;
    for (std::size_t i = 0; i < old.size(); ++i) {
      // Names after the third have no mark and must survive whatever the marks say.
      if (i >= 3 || stay[i]) left.push_back(old[i]);
    }
    ASSERT_EQ(outside(after), outside(before)) << round;
    if (left.empty()) {
      ASSERT_EQ(field(after), field(before)) << round;
      ASSERT_EQ(attribute(after), 0x0181) << round;
    } else {
      // Comparing the lists in full checks order and repeated names as well, not just which names
      // are present.
      ASSERT_EQ(allNames(field(after)), left) << round;
      ASSERT_EQ(attribute(after), 0x0191) << round;
      const std::size_t oldLength = std::min(field(before).find('\0'), hdr::subjectSize);
      ASSERT_LE(std::min(field(after).find('\0'), hdr::subjectSize), oldLength) << round;
    }
  }
}

}  // namespace
