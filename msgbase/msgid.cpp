#include "msgbase/msgid.h"

#include <algorithm>
#include <limits>

#include "core/profile.h"
#include "platform/platform.h"

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::uint64_t kCircle = std::uint64_t{1} << 32;
constexpr char kMagic[4] = {'M', 'I', 'D', 'S'};
// Magic, sequence number, last serial, count and three zero bytes; then
// the checkpoints, then the checksum.
constexpr std::size_t kSlotHead = 16;
constexpr std::size_t kCheckpointSize = 8;
static_assert(kSlotHead + kMsgidMaxCheckpoints * kCheckpointSize + 4 <= kMsgidSlotSize,
              "a slot holds a full state");

std::uint32_t dayOf(std::int64_t now) {
  if (now <= 0) return 0;
  const std::int64_t day = now / kSecondsPerDay;
  return day > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(day);
}

void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t get32(const std::string& in, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)]);
  return v;
}

// FNV-1a over bytes [from, to) of text.
std::uint32_t checksum(const std::string& text, std::size_t from, std::size_t to) {
  std::uint32_t h = 2166136261u;
  for (std::size_t i = from; i < to; ++i) h = (h ^ static_cast<unsigned char>(text[i])) * 16777619u;
  return h;
}

// The slot at index slot of bytes, when it is whole and valid.
bool readSlot(const std::string& bytes, int slot, MsgidState& state, std::uint32_t& sequence) {
  const std::size_t at = static_cast<std::size_t>(slot) * kMsgidSlotSize;
  if (bytes.size() < at + kSlotHead + 4 || bytes.compare(at, 4, kMagic, 4) != 0) return false;
  const std::size_t count = static_cast<unsigned char>(bytes[at + 12]);
  if (count == 0 || count > kMsgidMaxCheckpoints) return false;
  const std::size_t end = at + kSlotHead + count * kCheckpointSize;
  if (bytes.size() < end + 4 || get32(bytes, end) != checksum(bytes, at, end)) return false;
  sequence = get32(bytes, at + 4);
  state.fresh = false;
  state.last = get32(bytes, at + 8);
  state.checkpoints.clear();
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t p = at + kSlotHead + i * kCheckpointSize;
    state.checkpoints.push_back(MsgidCheckpoint{get32(bytes, p), get32(bytes, p + 4)});
  }
  return true;
}

}  // namespace

std::uint32_t timeBasedSerial(std::int64_t now) {
  const std::uint64_t seconds = static_cast<std::uint64_t>(now);
  if constexpr (kDosProfile) {
    return static_cast<std::uint32_t>(seconds);
  } else {
    // The top 8 bits of the time are lost.
    return static_cast<std::uint32_t>(seconds << 8);
  }
}

bool nextSerial(MsgidState& state, std::int64_t now, std::uint32_t timeBased, bool tryTimeBased,
                std::uint32_t count, std::uint32_t& first) {
  count = std::clamp<std::uint32_t>(count, 1, kMsgidBlockLimit);
  const std::uint32_t day = dayOf(now);
  if (state.fresh || state.checkpoints.empty()) {
    state.fresh = false;
    state.last = timeBased + (count - 1);
    state.checkpoints.assign(1, MsgidCheckpoint{day, timeBased - 1});
    first = timeBased;
    return true;
  }
  // The floor: from the latest checkpoint at least the window old (or the
  // oldest one), every serial of the window lies after its `before`.
  std::vector<MsgidCheckpoint> checkpoints = state.checkpoints;
  std::size_t floorAt = 0;
  if (day >= kMsgidWindowDays) {
    for (std::size_t i = 0; i < checkpoints.size(); ++i) {
      if (checkpoints[i].day <= day - kMsgidWindowDays) floorAt = i;
    }
  }
  checkpoints.erase(checkpoints.begin(), checkpoints.begin() + static_cast<std::ptrdiff_t>(floorAt));
  const std::uint32_t floor = checkpoints.front().before + 1;
  // The arc in use: floor up to the last serial, 1 to 2^32 serials long.
  const std::uint64_t arc = std::uint64_t{static_cast<std::uint32_t>(state.last - floor)} + 1;
  const std::uint64_t ahead = static_cast<std::uint32_t>(timeBased - floor);
  std::uint32_t next;
  if (tryTimeBased && ahead >= arc && ahead + count <= kMsgidJumpLimit) {
    next = timeBased;
  } else if (arc + count <= kCircle) {
    next = state.last + 1;
  } else {
    return false;
  }
  if (std::uint64_t{day} >= std::uint64_t{checkpoints.back().day} + kMsgidCheckpointDays) {
    checkpoints.push_back(MsgidCheckpoint{day, state.last});
  }
  // Too many (a clock that was set years ahead): the second oldest goes,
  // which can only bring the floor earlier.
  while (checkpoints.size() > kMsgidMaxCheckpoints) checkpoints.erase(checkpoints.begin() + 1);
  state.last = next + (count - 1);
  state.checkpoints = checkpoints;
  first = next;
  return true;
}

std::string encodeMsgidSlot(const MsgidState& state, std::uint32_t sequence) {
  std::string out(kMagic, 4);
  put32(out, sequence);
  put32(out, state.last);
  out += static_cast<char>(state.checkpoints.size());
  out.append(3, '\0');
  for (const MsgidCheckpoint& c : state.checkpoints) {
    put32(out, c.day);
    put32(out, c.before);
  }
  put32(out, checksum(out, 0, out.size()));
  return out;
}

MsgidFile decodeMsgidFile(const std::string& bytes, MsgidState& state, std::uint32_t& sequence, int& slot) {
  MsgidState read[2];
  std::uint32_t sequences[2] = {0, 0};
  const bool valid[2] = {readSlot(bytes, 0, read[0], sequences[0]), readSlot(bytes, 1, read[1], sequences[1])};
  if (!valid[0] && !valid[1]) {
    state = MsgidState();
    sequence = 0;
    slot = 1;  // the next write goes to slot 0
    return bytes.size() <= kMsgidSlotSize ? MsgidFile::Fresh : MsgidFile::Damaged;
  }
  // The later of two valid slots; sequence numbers compared across a wrap.
  slot = !valid[0] || (valid[1] && static_cast<std::int32_t>(sequences[1] - sequences[0]) > 0) ? 1 : 0;
  state = read[slot];
  sequence = sequences[slot];
  return MsgidFile::Read;
}

namespace {

// reserveMsgidSerials on the state file, opened and locked here.
bool takeSerials(platform::UpdateFile& file, const std::string& dirPrefix, std::int64_t now, bool tryTimeBased,
                 std::uint32_t count, std::uint32_t& first, bool syncNow) {
  if (!file.openLocked((dirPrefix + kMsgidStateName).c_str(), kMsgidLockMilliseconds)) return false;
  std::string bytes(2 * kMsgidSlotSize, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const std::size_t n = file.readAt(static_cast<std::int64_t>(got), &bytes[got], bytes.size() - got);
    if (n == 0) break;
    got += n;
  }
  bytes.resize(got);
  MsgidState state;
  std::uint32_t sequence = 0;
  int slot = 0;
  if (decodeMsgidFile(bytes, state, sequence, slot) == MsgidFile::Damaged) return false;
  if (!nextSerial(state, now, timeBasedSerial(now), tryTimeBased, count, first)) return false;
  // The other slot than the one read: a write cut short leaves that one.
  const std::string written = encodeMsgidSlot(state, sequence + 1);
  const std::int64_t at = static_cast<std::int64_t>(1 - slot) * static_cast<std::int64_t>(kMsgidSlotSize);
  if (syncNow) return file.writeAndSync(at, written.data(), written.size()) && file.close();
  if (!file.write(at, written.data(), written.size()) || !file.unlock()) return false;
  file.startWriteBack();
  return true;
}

}  // namespace

bool reserveMsgidSerials(const std::string& dirPrefix, std::int64_t now, bool tryTimeBased, std::uint32_t count,
                         std::uint32_t& first, platform::UpdateFile* unsynced) {
  platform::UpdateFile own;
  platform::UpdateFile& file = unsynced ? *unsynced : own;
  if (takeSerials(file, dirPrefix, now, tryTimeBased, count, first, !unsynced)) return true;
  // Nothing taken is left open, or locked.
  file.close();
  return false;
}
