// SPDX-License-Identifier: MIT
// Snapshot bytes as hostile input. The show starts once per sound choice in
// this process (virtual time at the reference pace) and takes real
// snapshots at a few ticks. An input is
//   byte 0: the sound choice (low two bits: none, sb, sbpro, gus);
//   byte 1: which real snapshot to start from (low bits), and bit 7: the
//           rest is a whole snapshot body rather than a small state only;
//   the rest: the small state that replaces the real snapshot's (or the
//           whole body), followed by a checksum that matches, so forged
//           bytes reach every subsystem's checks rather than stopping at the
//           checksum.
// The invariant: snapshot_from_bytes either refuses with one line and
// leaves the machine as it was (tick, every registered memory range), or
// accepts; then the snapshot is restored, re-serialises to the same small
// state and to bytes that read back, and the show runs on for some frames
// under the sanitizers.
//
// With AG_SNAPSHOT_SEEDS=DIR set, the target writes its real snapshots as
// inputs into DIR (fuzz/corpus/snapshot_bytes holds a few of them).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/dos/dos.h"
#include "host/machine/console.h"
#include "host/machine/display.h"
#include "host/machine/state_registry.h"
#include "host/machine/timer.h"
#include "runtime/main_sequence.h"
#include "runtime/snapshot.h"
#include "runtime/timeline.h"

namespace {

using namespace ag;

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

constexpr uint8_t cards[4] = {no_sound, 0, 2, 1};
constexpr uint32_t seed_ticks[3] = {150, 1200, 2600};
constexpr uint8_t whole_body = 0x80;

struct Show {
    int card = -1;
    std::vector<Snapshot> snapshots;
    std::vector<std::vector<uint8_t>> bytes;
};

Show& show() {
    static Show s;
    return s;
}

bool run_frames(int n) {
    try {
        for (int i = 0; i < n; ++i)
            if (!run_one_frame()) return false;
    } catch (const host::ProgramExit&) {
        return false;
    }
    return true;
}

// The show started for sound choice `c` (0..3), with its real snapshots.
void start_show_for(int c) {
    Show& s = show();
    if (s.card == c) return;
    reset_everything();
    host::set_virtual_time(3, 7, 1);
    host::capture_console(true);
    host::set_display_backend(nullptr);
    run_options = RunOptions{};
    run_options.preset_sound_card = cards[c];
    run_options.keep_shared_state = true;
    start_up();
    s.card = c;
    s.snapshots.clear();
    s.bytes.clear();
    for (uint32_t tick : seed_ticks) {
        while (tick_count < tick) check(run_frames(1), "the show ended before its seed ticks");
        s.snapshots.push_back(snapshot());
        s.bytes.push_back(snapshot_to_bytes(s.snapshots.back()));
    }
}

uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The small state inside snapshot bytes.
std::vector<uint8_t> state_of(const std::vector<uint8_t>& bytes) {
    const uint64_t n = load64(bytes.data() + snapshot_state_offset);
    const uint8_t* p = bytes.data() + snapshot_state_offset + 8;
    return std::vector<uint8_t>(p, p + n);
}

uint64_t mix(uint64_t h, const uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

// Everything a refusal must leave alone: the tick and every byte of every
// registered memory range.
uint64_t machine_hash() {
    std::vector<host::MemoryRange> memory;
    host::collect_memory(memory);
    uint64_t h = mix(0xCBF29CE484222325ull, reinterpret_cast<const uint8_t*>(&tick_count), sizeof tick_count);
    for (const host::MemoryRange& m : memory) h = mix(h, m.data, m.size);
    return h;
}

void seal(std::vector<uint8_t>& body) {
    const uint64_t sum = snapshot_checksum(body);
    const auto* b = reinterpret_cast<const uint8_t*>(&sum);
    body.insert(body.end(), b, b + sizeof sum);
}

void write_seeds(const char* dir) {
    for (int c = 0; c < 4; ++c) {
        start_show_for(c);
        for (std::size_t i = 0; i < show().bytes.size(); ++i) {
            std::vector<uint8_t> input = {static_cast<uint8_t>(c), static_cast<uint8_t>(i)};
            const std::vector<uint8_t> state = state_of(show().bytes[i]);
            input.insert(input.end(), state.begin(), state.end());
            const std::string path = std::string(dir) + "/card" + std::to_string(c) + "_tick" +
                                     std::to_string(seed_ticks[i]);
            FILE* f = std::fopen(path.c_str(), "wb");
            check(f != nullptr, "cannot write a seed");
            std::fwrite(input.data(), 1, input.size(), f);
            std::fclose(f);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* dir = std::getenv("AG_SNAPSHOT_SEEDS")) write_seeds(dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    start_show_for(data[0] & 3);
    Show& s = show();
    const std::size_t base = (data[1] & 0x7F) % s.snapshots.size();
    restore(s.snapshots[base]);

    std::vector<uint8_t> bytes;
    const std::vector<uint8_t>& real = s.bytes[base];
    if (data[1] & whole_body) {
        bytes.assign(data + 2, data + size);
    } else {
        // The real snapshot with the input as its small state.
        bytes.assign(real.begin(), real.begin() + snapshot_state_offset);
        const uint64_t n = size - 2;
        const auto* len = reinterpret_cast<const uint8_t*>(&n);
        bytes.insert(bytes.end(), len, len + sizeof n);
        bytes.insert(bytes.end(), data + 2, data + size);
        const std::size_t pages_at = snapshot_state_offset + 8 + static_cast<std::size_t>(load64(real.data() + snapshot_state_offset));
        bytes.insert(bytes.end(), real.begin() + static_cast<long>(pages_at), real.end() - 8);
    }
    seal(bytes);

    const uint64_t before = machine_hash();
    std::string why;
    std::optional<Snapshot> got = snapshot_from_bytes(bytes, why);
    if (!got) {
        check(!why.empty(), "a refusal without a reason");
        check(why.find('\n') == std::string::npos, "a refusal on more than one line");
        check(machine_hash() == before, "a refusal changed the machine");
        return 0;
    }
    check(why.empty() || why.find('\n') == std::string::npos, "a reason on more than one line");

    // Accepted: restore it; what it holds comes back out the same.
    restore(*got);
    const std::vector<uint8_t> again = snapshot_to_bytes(snapshot());
    check(state_of(again) == state_of(bytes), "the restored state does not re-serialise to the same state");
    std::string why_again;
    std::optional<Snapshot> reread = snapshot_from_bytes(again, why_again);
    check(reread.has_value(), "a restored snapshot's bytes are refused");
    check(snapshot_to_bytes(*reread) == again, "a restored snapshot's bytes do not read back equal");

    run_frames(20);
    return 0;
}
