// The serials of the MSGID lines: no two messages of a netmail directory
// carry the same serial within three years, whatever runs write them at
// once and whichever build writes them.
//
// A serial is a 32-bit number, and the serials given out within the last
// three years lie on one arc of that circle: from a floor (the first serial
// that may still be that young) on to the last one given. A run's first
// message (in the 16-bit build every message) takes the time-based value
// (the 32-bit build: the time in seconds shifted left by 8 bits, within 32
// bits; the 16-bit build: the time itself) when that value lies ahead of
// the arc and the arc so grown leaves a sixteenth of the circle; otherwise,
// and for a run's further messages, the serial after the last. The 32-bit
// build's time-based value comes round every 194 days, so within three
// years it is free only until fifteen sixteenths of the circle are spent
// (about half a year of a site's first three); after that the messages take
// the next serials, and the time-based value comes back as the serials of
// three years ago free their part of the circle. The 16-bit build's
// time-based value spends less than a fortieth of the circle in three
// years: it is free for every run that the one before did not overtake.
//
// The state (the last serial and, every 40 days, a checkpoint of it) lives
// in the file kMsgidStateName of the netmail directory, changed under an
// exclusive lock and on the disk before the serial is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {
class UpdateFile;
}

// The state file's name in the netmail directory: hidden, as it is no
// message.
constexpr char kMsgidStateName[] = ".msgid";

// How long a serial must not come again, and how often the state keeps a
// checkpoint of the last serial; in days.
constexpr std::uint32_t kMsgidWindowDays = 1096;  // three years, a leap day included
constexpr std::uint32_t kMsgidCheckpointDays = 40;
// The most checkpoints a state holds: one older than the window and one
// every 40 days within it.
constexpr std::size_t kMsgidMaxCheckpoints = kMsgidWindowDays / kMsgidCheckpointDays + 2;
// How far the arc may grow by taking time-based values: all but a
// sixteenth of the circle, so that 268 million serials are always left for
// the messages that take the one after the last.
constexpr std::uint64_t kMsgidJumpLimit = (std::uint64_t{1} << 32) - (std::uint64_t{1} << 28);
// How long a run waits for the state while other runs hold it.
constexpr int kMsgidLockMilliseconds = 10000;
// The most serials taken at once, for the messages of one request.
constexpr std::uint32_t kMsgidBlockLimit = 1000;

// Every serial given out on or after day `day` (days since 1970) lies
// after `before` on the arc.
struct MsgidCheckpoint {
  std::uint32_t day = 0;
  std::uint32_t before = 0;
};

struct MsgidState {
  bool fresh = true;                         // no serial given out yet
  std::uint32_t last = 0;                    // the serial given out last
  std::vector<MsgidCheckpoint> checkpoints;  // by day, oldest first
};

// The time-based value of the profile for a calendar time in seconds.
std::uint32_t timeBasedSerial(std::int64_t now);

// Gives out count serials (1 to kMsgidBlockLimit) that follow each other,
// from first on, at calendar time now, and changes state so. With
// tryTimeBased (a run's first message, and in the 16-bit build every
// request) first is timeBased where that is free; otherwise the serial
// after the last. False, and state unchanged, when they are not free (the
// arc would hold the whole circle).
bool nextSerial(MsgidState& state, std::int64_t now, std::uint32_t timeBased, bool tryTimeBased,
                std::uint32_t count, std::uint32_t& first);

// The state file: two slots of kMsgidSlotSize bytes, written in turn, each
// with a sequence number and a checksum, so that a write cut short by a
// power loss leaves the slot written before it. Every number is stored
// little-endian, byte by byte.
constexpr std::size_t kMsgidSlotSize = 256;
// The bytes of one slot for state, with its sequence number.
std::string encodeMsgidSlot(const MsgidState& state, std::uint32_t sequence);
enum class MsgidFile { Read, Fresh, Damaged };
// Reads the file's bytes: the state of the valid slot with the higher
// sequence number, that number and the slot's index. A file that has
// never held more than one slot and holds no valid one is Fresh: its one
// write was cut short before any serial was used. Otherwise, without a
// valid slot, Damaged.
MsgidFile decodeMsgidFile(const std::string& bytes, MsgidState& state, std::uint32_t& sequence, int& slot);

// Takes count serials (as nextSerial gives them) for messages written now
// into the netmail directory with the prefix dirPrefix (which ends in a
// separator or is empty): the state file is locked, read, changed and
// synced, then released. False when that cannot be done (the file does not
// open or lock, is damaged, cannot be written) or no serial is free: no
// message may be written then.
//
// With unsynced, the state is made durable together with the messages: it
// is changed and its lock given back, its write-back started, and unsynced
// keeps it open for the caller, who syncs it (and closes it) before any
// message that carries one of the serials is put in place. A run that
// takes serials meanwhile reads the change, and its own sync makes both
// durable; a power cut before the sync loses only serials that no message
// carries.
bool reserveMsgidSerials(const std::string& dirPrefix, std::int64_t now, bool tryTimeBased, std::uint32_t count,
                         std::uint32_t& first, platform::UpdateFile* unsynced = nullptr);
