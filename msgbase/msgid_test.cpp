/*
 * Checks the serials on three levels, each resting on the one before. First nextSerial is driven
 * in memory, by a table of states around one fixed day and then by five simulated years of runs.
 * Next, states go through encodeMsgidSlot and decodeMsgidFile as plain byte strings, which the
 * tests cut, pad or change at known offsets. Last, reserveMsgidSerials works on a real state file
 * in a temporary directory, with the real clock. Each test builds its own state or directory, so
 * none depends on the order they run in.
 */
#include "msgbase/msgid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/profile.h"
#include "platform/platform.h"
#include "tests/support/support.h"

namespace {

using testing_support::readFile;
using testing_support::ScopedTempDir;
using testing_support::writeFile;

constexpr std::int64_t kDay = 86400;
// Some day of 2027, and a moment in it.
constexpr std::uint32_t kToday = 20820;
// One hour into the day, so that whole days divided out of the result give `day` back: at(20820)
// is 1798851600, and that over 86400 is 20820 again.
constexpr std::int64_t at(std::uint32_t day) { return std::int64_t{day} * kDay + 3600; }

// Builds a state that has given out serials. Callers pass at least one checkpoint, since the arc
// is measured from one, and a stored slot without any does not count as valid.
MsgidState stateOf(std::uint32_t last, std::vector<MsgidCheckpoint> checkpoints) {
  MsgidState s;
  s.fresh = false;
  s.last = last;
  s.checkpoints = std::move(checkpoints);
  return s;
}

// One call of nextSerial with the state it starts from and all it must leave behind. Where `given`
// is false, the expected serial and checkpoints are not looked at, so such rows fill them with 0
// and an empty list.
struct SerialCase {
  const char* what;
  MsgidState before;
  std::int64_t now;
  std::uint32_t timeBased;
  bool tryTimeBased;
  std::uint32_t count;
  bool given;
  std::uint32_t serial;
  // The whole list expected, oldest first. On kToday + 1136 the window begins at kToday + 40, so
  // the entry of kToday goes and 0x7FFFFFFF becomes the floor; 0x05000000 lies 0x85000001 after
  // it, past the last serial at 0x78000001, and is taken. One day earlier the floor is still
  // 0x0FFFFFFF, the same value lies 0xF5000001 away, beyond kMsgidJumpLimit, and the next serial
  // is given instead.
  std::vector<MsgidCheckpoint> checkpointsAfter;
};

// GoogleTest finds this function by its argument's type and names a failing case by its text;
// without it the parameter would be printed as raw bytes.
void PrintTo(const SerialCase& c, std::ostream* os) { *os << c.what; }

class NextSerial : public ::testing::TestWithParam<SerialCase> {};

TEST_P(NextSerial, GivesTheTimeWhereItIsFreeAndOtherwiseTheNext) {
  const SerialCase& c = GetParam();
  // A copy, because the parameter is const and the refused cases compare the result with the state
  // before.
  MsgidState state = c.before;
  // A start value that no case expects, so that a refused call that writes to its output is
  // noticed.
  std::uint32_t serial = 0xDEADBEEF;
  ASSERT_EQ(nextSerial(state, c.now, c.timeBased, c.tryTimeBased, c.count, serial), c.given);
  if (!c.given) {
    EXPECT_EQ(serial, 0xDEADBEEFu);
    EXPECT_EQ(state.last, c.before.last);
    EXPECT_EQ(state.checkpoints.size(), c.before.checkpoints.size());
    return;
  }
  EXPECT_EQ(serial, c.serial) << std::hex << serial;
  EXPECT_FALSE(state.fresh);
  // A block's last serial is count - 1 after its first, and the sum wraps within 32 bits as the
  // circle does. The request for 5000 is cut to 1000 serials, so it ends at 0x39090000 + 999 =
  // 0x390903E7.
  EXPECT_EQ(state.last, c.serial + (std::min(c.count, kMsgidBlockLimit) - 1));
  // Must stop the test on a mismatch, as the loop below indexes both lists by the expected length.
  ASSERT_EQ(state.checkpoints.size(), c.checkpointsAfter.size());
  for (std::size_t i = 0; i < c.checkpointsAfter.size(); ++i) {
    EXPECT_EQ(state.checkpoints[i].day, c.checkpointsAfter[i].day) << i;
    EXPECT_EQ(state.checkpoints[i].before, c.checkpointsAfter[i].before) << std::hex << i;
  }
}

// The floor lies just before 0x39000000, so a last serial of 0x39090000 makes an arc of 0x90001
// serials, far from any limit. Cases that use it therefore turn on the time-based value alone.
const std::vector<MsgidCheckpoint> kOne = {{kToday, 0x38FFFFFF}};

// Work a case out as distances forward from the floor, within 32 bits. From 0x0FFFFFFF, the time
// 0xFFFFFFFF is 0xF0000000 away, exactly kMsgidJumpLimit, and is taken; 0x00000000 is one further
// and is not. A time behind the floor counts as almost a full circle ahead: 0x30000000 is
// 0xF7000001 from 0x38FFFFFF. For a block the end counts: ten from 0xFFFFFFF8 end at 0x00000001,
// 0xF0000002 away. A last serial equal to the floor means a full arc, not an empty one, so nothing
// is given.
INSTANTIATE_TEST_SUITE_P(
    Cases, NextSerial,
    ::testing::Values(SerialCase{"a fresh directory takes the time",
                                 MsgidState(),
                                 at(kToday),
                                 0x39090000,
                                 false,
                                 1,
                                 true,
                                 0x39090000,
                                 {{kToday, 0x3908FFFF}}},
                      SerialCase{"the same second again: the next", stateOf(0x39090000, kOne), at(kToday),
                                 0x39090000, true, 1, true, 0x39090001, kOne},
                      SerialCase{"a later second: its time", stateOf(0x39090000, kOne), at(kToday), 0x39090100,
                                 true, 1, true, 0x39090100, kOne},
                      SerialCase{"a later second, but not a run's first message", stateOf(0x39090000, kOne),
                                 at(kToday), 0x39090100, false, 1, true, 0x39090001, kOne},
                      SerialCase{"a burst ran ahead of the time", stateOf(0x39090500, kOne), at(kToday),
                                 0x39090100, true, 1, true, 0x39090501, kOne},
                      SerialCase{"the clock set back before the first serial", stateOf(0x39090500, kOne),
                                 at(kToday), 0x30000000, true, 1, true, 0x39090501, kOne},
                      // 194 days on, the 32-bit time comes round onto serials in use.
                      SerialCase{"the time come round onto the arc",
                                 stateOf(0x50000000, {{kToday, 0x0FFFFFFF}}),
                                 at(kToday + 1),
                                 0x20000000,
                                 true,
                                 1,
                                 true,
                                 0x50000001,
                                 {{kToday, 0x0FFFFFFF}}},
                      // Jumps leave a sixteenth of the circle for the serials after the last.
                      SerialCase{"a jump to the limit",
                                 stateOf(0x50000000, {{kToday, 0x0FFFFFFF}}),
                                 at(kToday + 1),
                                 0xFFFFFFFF,
                                 true,
                                 1,
                                 true,
                                 0xFFFFFFFF,
                                 {{kToday, 0x0FFFFFFF}}},
                      SerialCase{"no jump beyond the limit",
                                 stateOf(0x50000000, {{kToday, 0x0FFFFFFF}}),
                                 at(kToday + 1),
                                 0x00000000,
                                 true,
                                 1,
                                 true,
                                 0x50000001,
                                 {{kToday, 0x0FFFFFFF}}},
                      SerialCase{"the next serial goes round the circle",
                                 stateOf(0xFFFFFFFF, {{kToday, 0xFFFFFF00}}),
                                 at(kToday),
                                 0xFFFFFF80,
                                 true,
                                 1,
                                 true,
                                 0x00000000,
                                 {{kToday, 0xFFFFFF00}}},
                      SerialCase{"the whole circle in use",
                                 stateOf(0x00000000, {{kToday, 0x00000000}}),
                                 at(kToday),
                                 0x12345678,
                                 true,
                                 1,
                                 false,
                                 0,
                                 {}},
                      SerialCase{"the last serial before the whole circle",
                                 stateOf(0xFFFFFFFE, {{kToday, 0x00000000}}),
                                 at(kToday),
                                 0x12345678,
                                 true,
                                 1,
                                 true,
                                 0xFFFFFFFF,
                                 {{kToday, 0x00000000}}},
                      // A request takes the serials of its messages at once.
                      SerialCase{"a block from the time", stateOf(0x39090000, kOne), at(kToday), 0x39090100, true,
                                 10, true, 0x39090100, kOne},
                      SerialCase{"a block after the last", stateOf(0x39090500, kOne), at(kToday), 0x39090100, true,
                                 10, true, 0x39090501, kOne},
                      SerialCase{"a block that would pass the limit takes the next",
                                 stateOf(0x50000000, {{kToday, 0x0FFFFFFF}}),
                                 at(kToday),
                                 0xFFFFFFF8,
                                 true,
                                 10,
                                 true,
                                 0x50000001,
                                 {{kToday, 0x0FFFFFFF}}},
                      SerialCase{"a block that the circle cannot hold",
                                 stateOf(0xFFFFFFF0, {{kToday, 0x00000000}}),
                                 at(kToday),
                                 0x12345678,
                                 true,
                                 20,
                                 false,
                                 0,
                                 {}},
                      SerialCase{"a block of at most a thousand",
                                 MsgidState(),
                                 at(kToday),
                                 0x39090000,
                                 true,
                                 5000,
                                 true,
                                 0x39090000,
                                 {{kToday, 0x3908FFFF}}},
                      // Forty days on, a checkpoint of the last serial is kept.
                      SerialCase{"a checkpoint every forty days",
                                 stateOf(0x39090000, kOne),
                                 at(kToday + 40),
                                 0x60000000,
                                 true,
                                 1,
                                 true,
                                 0x60000000,
                                 {{kToday, 0x38FFFFFF}, {kToday + 40, 0x39090000}}},
                      SerialCase{"none before forty days", stateOf(0x39090000, kOne), at(kToday + 39), 0x60000000,
                                 true, 1, true, 0x60000000, kOne},
                      // The serials of more than three years ago free their part of the
                      // circle: the floor moves to the checkpoint of the window's start.
                      SerialCase{"within three years the floor stays",
                                 stateOf(0xF8000000, {{kToday, 0x0FFFFFFF}, {kToday + 40, 0x7FFFFFFF}}),
                                 at(kToday + 40 + kMsgidWindowDays - 1),
                                 0x05000000,
                                 true,
                                 1,
                                 true,
                                 0xF8000001,
                                 {{kToday, 0x0FFFFFFF}, {kToday + 40, 0x7FFFFFFF}, {kToday + 1135, 0xF8000000}}},
                      SerialCase{"three years on the floor moves",
                                 stateOf(0xF8000000, {{kToday, 0x0FFFFFFF}, {kToday + 40, 0x7FFFFFFF}}),
                                 at(kToday + 40 + kMsgidWindowDays),
                                 0x05000000,
                                 true,
                                 1,
                                 true,
                                 0x05000000,
                                 {{kToday + 40, 0x7FFFFFFF}, {kToday + 1136, 0xF8000000}}},
                      SerialCase{
                          "the floor moves no further than the window",
                          stateOf(0xF8000000,
                                  {{kToday, 0x0FFFFFFF}, {kToday + 40, 0x7FFFFFFF}, {kToday + 80, 0x8F000000}}),
                          at(kToday + 40 + kMsgidWindowDays),
                          0x05000000,
                          true,
                          1,
                          true,
                          0x05000000,
                          {{kToday + 40, 0x7FFFFFFF}, {kToday + 80, 0x8F000000}, {kToday + 1136, 0xF8000000}}}));

// More checkpoints than a slot holds (given by a clock that ran years ahead
// and was set back): the second oldest go, so the floor can only come
// earlier, and the state fits its slot again.
TEST(NextSerialCheckpoints, TooManyMergeIntoTheOldest) {
  std::vector<MsgidCheckpoint> many;
  // Forty checkpoints against a maximum of 29, the newest 1560 days ahead of the clock used below.
  // As the clock is behind it, the call adds no checkpoint of its own.
  for (std::uint32_t i = 0; i < 40; ++i) many.push_back({kToday + 40 * i, 0x1000 * i});
  MsgidState state = stateOf(0x100000, many);
  std::uint32_t serial = 0;
  ASSERT_TRUE(nextSerial(state, at(kToday), 0x100000, false, 1, serial));
  EXPECT_EQ(serial, 0x100001u);
  ASSERT_EQ(state.checkpoints.size(), kMsgidMaxCheckpoints);
  EXPECT_EQ(state.checkpoints[0].day, kToday);
  // Eleven entries have to go, those with i from 1 to 11. The oldest stays as the floor and is
  // followed by i = 12, so 1 + 28 entries remain.
  EXPECT_EQ(state.checkpoints[1].day, kToday + 40 * (40 - kMsgidMaxCheckpoints + 1));
  EXPECT_EQ(state.checkpoints.back().day, kToday + 40 * 39);
  // 29 checkpoints take 16 + 29 * 8 + 4 = 252 bytes; a thirtieth would make 260 and run into the
  // other slot.
  EXPECT_LE(encodeMsgidSlot(state, 1).size(), kMsgidSlotSize);
}

// Five years of a site, run by run: no serial comes again within three
// years, for the 32-bit time-based value (time << 8) and the 16-bit one
// (the time), at a run about every half hour, with bursts of many runs in
// one second and requests of up to ten files.
TEST(NextSerialOverYears, NoSerialComesAgainWithinThreeYears) {
  struct Profile {
    const char* name;
    // With a shift of 8 each second has 256 serials to itself, and the value comes round after
    // 2^24 seconds; with 0 each second has just one.
    int shift;
  };
  for (const Profile& p : {Profile{"32-bit", 8}, Profile{"16-bit", 0}}) {
    SCOPED_TRACE(p.name);
    MsgidState state;
    // Holds the latest time a serial was given. A later use overwrites the earlier one, since the
    // next distance has to be measured from the most recent.
    std::unordered_map<std::uint32_t, std::int64_t> given;  // serial -> when
    // The fixed seed makes every run of the test take the same path, so a failure can be repeated.
    std::uint64_t random = 12345;
    auto next = [&random](std::uint64_t bound) {
      random = random * 6364136223846793005ull + 1442695040888963407ull;
      // The low bits of such a generator repeat after short periods, so only the upper 31 bits are
      // used. The multiplication above wraps within 64 bits by design.
      return (random >> 33) % bound;
    };
    std::int64_t now = at(kToday);
    // 1830 days are well over the window of 1096, so serials age out and the floor moves while the
    // test runs; the 32-bit value comes round about nine times.
    const std::int64_t end = now + 5 * 366 * kDay;
    long requests = 0, messages = 0, timeBased = 0, repeats = 0;
    while (now < end) {
      // About one step in 500 is a burst of 200 requests in one second. At 5.5 serials each on
      // average they take some 1100, more than four seconds' worth of 32-bit values and about 18
      // minutes' worth of 16-bit ones, so the state runs ahead of the clock.
      const bool burst = next(500) == 0;
      const int runs = burst ? 200 : 1;
      for (int r = 0; r < runs; ++r) {
        // One request of a run, its serials taken at once.
        const std::uint32_t files = 1 + static_cast<std::uint32_t>(next(10));
        // Shifted in 64 bits and then cut to the low 32, which is what makes the value come round.
        const std::uint32_t time = static_cast<std::uint32_t>(static_cast<std::uint64_t>(now) << p.shift);
        std::uint32_t first = 0;
        ASSERT_TRUE(nextSerial(state, now, time, true, files, first)) << now;
        ++requests;
        // nextSerial does not tell which way it chose, so the choice is read off the result.
        if (first == time) ++timeBased;
        for (std::uint32_t f = 0; f < files; ++f) {
          // Wraps from 0xFFFFFFFF to 0, as a block may cross the end of the number range.
          const std::uint32_t serial = first + f;
          ++messages;
          auto it = given.find(serial);
          // A serial met again is no repeat once a full window has passed; within the same second
          // the difference is 0 and it counts as one.
          if (it != given.end() && now - it->second < std::int64_t{kMsgidWindowDays} * kDay) ++repeats;
          given[serial] = now;
        }
      }
      // At least one second, so the loop ends and the requests of two steps never share a time; at
      // most an hour.
      now += 1 + static_cast<std::int64_t>(next(3600));
    }
    EXPECT_EQ(repeats, 0);
    // Guards against a simulation too small to prove anything. About 88,000 steps with 1.4
    // requests of 5.5 messages each give some 675,000.
    EXPECT_GT(messages, 400000);
    std::printf(
        "[ figures  ] %s: %ld requests, %ld messages in five years; %ld requests began with their "
        "time-based serial\n",
        p.name, requests, messages, timeBased);
  }
}

// ---- The state file ---------------------------------------------------------

MsgidState sample() { return stateOf(0x6B3909EB, {{kToday, 0x6B3909E5}, {kToday + 40, 0x6B391000}}); }

// Returns void because ASSERT_EQ leaves the function it stands in. A differing count ends only
// this comparison, before the loop can index past the shorter list, and the calling test goes on.
void expectSame(const MsgidState& a, const MsgidState& b) {
  EXPECT_EQ(a.fresh, b.fresh);
  EXPECT_EQ(a.last, b.last);
  ASSERT_EQ(a.checkpoints.size(), b.checkpoints.size());
  for (std::size_t i = 0; i < a.checkpoints.size(); ++i) {
    EXPECT_EQ(a.checkpoints[i].day, b.checkpoints[i].day);
    EXPECT_EQ(a.checkpoints[i].before, b.checkpoints[i].before);
  }
}

TEST(MsgidFileBytes, OneSlotByteForByte) {
  const std::string slot = encodeMsgidSlot(sample(), 0x01020304);
  // The head is the mark, the sequence number, the last serial and the checkpoint count, four
  // bytes each. The count contains zero bytes, so its string needs an explicit length; without one
  // it would end at the first zero.
  const std::string head =
      std::string("MIDS") + "\x04\x03\x02\x01" + "\xEB\x09\x39\x6B" + std::string("\x02\0\0\0", 4);
  ASSERT_EQ(slot.size(), 16u + 2 * 8 + 4);
  EXPECT_EQ(slot.substr(0, 16), head);
  // The first checkpoint: day 20820 is 0x5154, stored as 54 51 00 00, and then the serial before
  // it.
  EXPECT_EQ(slot.substr(16, 8), std::string("\x54\x51\0\0\xE5\x09\x39\x6B", 8));
  MsgidState read;
  std::uint32_t sequence = 0;
  // Hides the helper at() for the rest of this test, as it does in the other tests that decode.
  int at = -1;
  // The slot is passed without padding: a file that ends right after its only slot is complete.
  ASSERT_EQ(decodeMsgidFile(slot, read, sequence, at), MsgidFile::Read);
  expectSame(read, sample());
  EXPECT_EQ(sequence, 0x01020304u);
  EXPECT_EQ(at, 0);
}

// The file as two slots: the later valid one wins, and a write of one slot
// cut short at any length leaves the other.
TEST(MsgidFileBytes, AWriteCutShortLeavesTheSlotBefore) {
  MsgidState older = sample();
  MsgidState newer = sample();
  // The checkpoints are equal in both states, so the last serial is what shows which slot was
  // read.
  newer.last += 5;
  const std::string first = encodeMsgidSlot(older, 7);
  const std::string second = encodeMsgidSlot(newer, 8);
  // encodeMsgidSlot returns just the bytes in use, here 36, while the second slot has to start at
  // offset 256; 220 zeros fill the gap.
  std::string whole = first + std::string(kMsgidSlotSize - first.size(), '\0') + second;
  MsgidState read;
  std::uint32_t sequence = 0;
  int at = -1;
  ASSERT_EQ(decodeMsgidFile(whole, read, sequence, at), MsgidFile::Read);
  EXPECT_EQ(read.last, newer.last);
  EXPECT_EQ(at, 1);
  // Goes from nothing of the second slot written to all but its last byte.
  for (std::size_t cut = 0; cut < second.size(); ++cut) {
    SCOPED_TRACE(cut);
    // Cut short, or with the bytes behind the cut still the old ones.
    for (const std::string& torn :
         {whole.substr(0, kMsgidSlotSize + cut),
          whole.substr(0, kMsgidSlotSize + cut) + std::string(second.size() - cut, '\x55')}) {
      // On the first pass the outputs still hold the newer slot's values, so the checks below also
      // show that decoding replaces them.
      ASSERT_EQ(decodeMsgidFile(torn, read, sequence, at), MsgidFile::Read);
      EXPECT_EQ(read.last, older.last);
      EXPECT_EQ(sequence, 7u);
      EXPECT_EQ(at, 0);
    }
  }
  // Sequence numbers compare across their wrap.
  whole = encodeMsgidSlot(older, 0xFFFFFFFF) + std::string(kMsgidSlotSize - first.size(), '\0') +
          encodeMsgidSlot(newer, 0);
  // 0 follows 0xFFFFFFFF by one step and must win; a plain comparison would choose the older slot
  // and give its later serials out again.
  ASSERT_EQ(decodeMsgidFile(whole, read, sequence, at), MsgidFile::Read);
  EXPECT_EQ(read.last, newer.last);
}

TEST(MsgidFileBytes, FreshOrDamaged) {
  const std::string slot = encodeMsgidSlot(sample(), 1);
  struct Case {
    const char* what;
    std::string bytes;
    MsgidFile result;
  };
  std::string noCheckpoint = slot;
  // Byte 12 is the low byte of the checkpoint count, which here was 2.
  noCheckpoint[12] = 0;
  std::string tooMany = slot;
  // 30 checkpoints would need 260 bytes, so a reader that believed the count would go past the
  // slot.
  tooMany[12] = static_cast<char>(kMsgidMaxCheckpoints + 1);
  std::string flipped = slot;
  // Byte 9 belongs to the last serial and turns 0x6B3909EB into 0x6B3908EB. That is as plausible a
  // serial as the true one, so only the checksum can tell.
  flipped[9] ^= 1;
  for (const Case& c : std::vector<Case>{
           {"empty", "", MsgidFile::Fresh},
           {"the first write cut short", slot.substr(0, slot.size() - 1), MsgidFile::Fresh},
           {"a slot of zeros", std::string(kMsgidSlotSize, '\0'), MsgidFile::Fresh},
           {"a changed byte", flipped, MsgidFile::Fresh},
           {"no checkpoint", noCheckpoint, MsgidFile::Fresh},
           {"more checkpoints than a slot holds", tooMany, MsgidFile::Fresh},
           // Two slots were written once: without a valid one, the file was
           // damaged from outside, and no serial is safe to give.
           {"two slots, neither valid", std::string(kMsgidSlotSize + slot.size(), 'x'), MsgidFile::Damaged},
           {"two slots, the second changed", flipped + std::string(kMsgidSlotSize - slot.size(), '\0') + flipped,
            MsgidFile::Damaged},
       }) {
    SCOPED_TRACE(c.what);
    // The outputs start with values that must not survive. A caller that goes on after Fresh would
    // otherwise continue from an old serial or sequence number.
    MsgidState read = sample();
    std::uint32_t sequence = 99;
    int at = -1;
    ASSERT_EQ(decodeMsgidFile(c.bytes, read, sequence, at), c.result);
    EXPECT_TRUE(read.fresh);
    // The first write then carries sequence number 1.
    EXPECT_EQ(sequence, 0u);
    EXPECT_EQ(at, 1);  // the next write goes to slot 0
  }
}

// ---- Taking serials from a directory ----------------------------------------

TEST(ReserveMsgidSerial, TakesTurnsInTheSlotsAndGoesOn) {
  ScopedTempDir d;
  const std::string prefix = d.path() + testing_support::kSep;
  // Read once and used for all three calls: after the first takes this second's value, the other
  // two have to take the serials after it, however slowly the test runs.
  const std::int64_t now = std::time(nullptr);
  std::uint32_t first = 0, second = 0, third = 0;
  ASSERT_TRUE(reserveMsgidSerials(prefix, now, true, 1, first));
  EXPECT_EQ(first, timeBasedSerial(now));
  // One checkpoint makes 28 bytes, and the first write is not padded to the slot size.
  EXPECT_EQ(readFile(d.file(kMsgidStateName)).size(), 16u + 8 + 4);
  ASSERT_TRUE(reserveMsgidSerials(prefix, now, true, 1, second));
  // The second write goes to offset 256 and leaves the first slot as it was, hence 256 + 28 = 284
  // bytes.
  EXPECT_EQ(readFile(d.file(kMsgidStateName)).size(), kMsgidSlotSize + 16 + 8 + 4);
  ASSERT_TRUE(reserveMsgidSerials(prefix, now, true, 1, third));
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(third, first + 2);
  MsgidState read;
  std::uint32_t sequence = 0;
  int at = -1;
  ASSERT_EQ(decodeMsgidFile(readFile(d.file(kMsgidStateName)), read, sequence, at), MsgidFile::Read);
  EXPECT_EQ(read.last, third);
  // Three writes from sequence 0, in slots 0, 1 and 0: the third replaced the oldest state, and
  // the second is still there to fall back on.
  EXPECT_EQ(sequence, 3u);
  EXPECT_EQ(at, 0);
}

TEST(ReserveMsgidSerial, ADamagedStateGivesNone) {
  ScopedTempDir d;
  // One byte more than a slot is enough to show that a second slot was begun, so the file cannot
  // pass for a first write cut short.
  const std::string damaged(kMsgidSlotSize + 1, 'x');
  writeFile(d.file(kMsgidStateName), damaged);
  std::uint32_t serial = 0;
  EXPECT_FALSE(reserveMsgidSerials(d.path() + testing_support::kSep, std::time(nullptr), true, 1, serial));
  // A refused call leaves the file alone. Starting a new state over it could give out serials that
  // are already in use.
  EXPECT_EQ(readFile(d.file(kMsgidStateName)), damaged);
  // The directory does not exist and is not made, so the state file cannot be opened.
  EXPECT_FALSE(
      reserveMsgidSerials(d.file("missing") + testing_support::kSep, std::time(nullptr), true, 1, serial));
}

TEST(ReserveMsgidSerial, TheTimeBasedValueOfTheProfile) {
  // In the 32-bit build the shift gives 0x6B3909E600, of which the low 32 bits are 0x3909E600; the
  // top byte of the time is lost.
  EXPECT_EQ(timeBasedSerial(0x6B3909E6), kDosProfile ? 0x6B3909E6u : 0x3909E600u);
}

// Serials taken to be made durable with their messages: the state is
// changed and its lock given back at once, so that another run takes the
// serials after them while the first still holds the file to sync; one that
// fails leaves nothing open.
TEST(ReserveMsgidSerial, LeftUnsyncedTheLockIsGivenBackAtOnce) {
  ScopedTempDir d;
  const std::string prefix = d.path() + testing_support::kSep;
  const std::int64_t now = std::time(nullptr);
  platform::UpdateFile unsynced;
  std::uint32_t first = 0, second = 0;
  ASSERT_TRUE(reserveMsgidSerials(prefix, now, true, 10, first, &unsynced));
  EXPECT_TRUE(unsynced.isOpen());
  // Passes no file to keep open, so this call syncs the state itself while the first one's file is
  // still open.
  ASSERT_TRUE(reserveMsgidSerials(prefix, now, true, 1, second));
  // The ten serials taken before are skipped although nothing had synced them yet: the change is
  // visible to other readers as soon as it is written.
  EXPECT_EQ(second, first + 10);
  // The caller's part of the agreement: sync first, then close, and only then put messages with
  // these serials in place.
  EXPECT_TRUE(unsynced.sync());
  EXPECT_TRUE(unsynced.close());

  const std::string damaged(kMsgidSlotSize + 1, 'x');
  writeFile(d.file(kMsgidStateName), damaged);
  // The same object is handed in again after its close, and it must come back closed, so that a
  // caller who gets false has nothing to sync or release.
  EXPECT_FALSE(reserveMsgidSerials(prefix, now, true, 1, first, &unsynced));
  EXPECT_FALSE(unsynced.isOpen());
}

}  // namespace
