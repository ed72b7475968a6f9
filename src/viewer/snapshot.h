// SPDX-License-Identifier: MIT
// Snapshots of the whole virtual PC and the show on it. A snapshot holds
// every registered subsystem's small state (host/machine/state_registry.h)
// and, of the memory the subsystems own, the 4 KiB pages that differ from the
// baseline taken once start-up is done (mark_shared_state). Pages equal to
// the baseline are shared by every snapshot, as are the baseline's copies.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/machine/state_registry.h"

namespace ag {

struct SnapshotData;

// Movable and copyable; copies share everything (a snapshot never changes).
class Snapshot {
public:
    Snapshot() = default;
    explicit Snapshot(std::shared_ptr<const SnapshotData> d) : d_(std::move(d)) {}
    bool empty() const { return !d_; }
    const SnapshotData& data() const { return *d_; }

private:
    std::shared_ptr<const SnapshotData> d_;
};

struct SnapshotInfo {
    uint32_t tick = 0;
    uint64_t frame = 0;          // frames served since the timer was programmed
    std::size_t owned_bytes = 0;  // what this snapshot holds of its own
};

// The baseline: start-up is done. Memory as it is now is shared by every
// snapshot taken later; a snapshot can be restored only over the same
// baseline (the same start-up with the same options).
void mark_shared_state();
bool shared_state_marked();
// On the main thread, at a frame boundary (between frame routine calls).
Snapshot snapshot();
// Puts everything back; no tick or frame routine runs. The snapshot must
// have been taken over the baseline marked now (or one equal to it), else
// std::logic_error.
void restore(const Snapshot& s);
SnapshotInfo snapshot_info(const Snapshot& s);

// Bytes that a fresh process which has run the same start-up with the same
// options can read back. Anything that does not match, or damaged bytes,
// give nullopt and one line in `why`; nothing is changed either way.
std::vector<uint8_t> snapshot_to_bytes(const Snapshot& s);
std::optional<Snapshot> snapshot_from_bytes(std::span<const uint8_t> bytes, std::string& why);
// What must match between the run that took a snapshot and the one that
// restores it: the sound choice, the time mode and pace, the seed, and the
// hash of the start-up's memory.
struct SnapshotPins {
    uint8_t sound_card = 0;
    uint8_t time_mode = 0;
    uint32_t ticks_per_step = 0;
    uint32_t frames_per_step = 0;
    uint64_t seed = 0;
    uint64_t baseline_hash = 0;
};
// What the header of snapshot bytes says, read without starting the show:
// the format version, the pins of the run that took it, where in the show
// it was taken, and the sizes of its parts.
struct SnapshotHeader : SnapshotPins {
    uint32_t version = 0;
    uint32_t tick = 0;
    uint64_t frame = 0;
    uint64_t state_size = 0;
    uint64_t page_count = 0;
};
// False with one line in `why` for bytes that are no snapshot, another
// version's, damaged or cut short.
bool read_snapshot_header(std::span<const uint8_t> bytes, SnapshotHeader& header, std::string& why);
// The format version this program writes and reads.
uint32_t snapshot_format_version();
// "the Sound Blaster", "the Gravis Ultrasound", "no sound" ...
std::string sound_choice_name(uint8_t sound_card);

// The checksum that ends snapshot bytes, over every byte before it (tools
// and the fuzz target that forge bytes which pass it).
uint64_t snapshot_checksum(std::span<const uint8_t> body);
// The fields of the small state as a snapshot taken now would write them
// (offsets into the small state's bytes).
std::vector<host::StateField> state_layout_now();
// Where the small state lies in snapshot bytes: after the header, as a
// 64-bit length and then its bytes.
constexpr std::size_t snapshot_state_offset = 50;

}  // namespace ag
