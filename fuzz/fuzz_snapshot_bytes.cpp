// SPDX-License-Identifier: MIT
// Snapshot bytes as hostile input. The show starts once in this process
// (virtual time at the reference pace, the Ultrasound, or the sound choice
// AG_SNAPSHOT_CARD names: none, sb, sbpro or gus) and takes real snapshots
// at a few early ticks. An input is
//   byte 0: which real snapshot to start from (low bits), and bit 7: the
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
// inputs into DIR (fuzz/corpus/snapshot_bytes holds them for the Ultrasound).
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

// Early ticks: starting the show is part of every fuzzing run's set-up.
constexpr uint32_t seed_ticks[3] = {40, 150, 400};
constexpr uint8_t whole_body = 0x80;

struct Show {
    bool started = false;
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

uint8_t card_from_environment() {
    const char* name = std::getenv("AG_SNAPSHOT_CARD");
    const std::string c = name ? name : "gus";
    if (c == "none") return no_sound;
    if (c == "sb") return 0;
    if (c == "sbpro") return 2;
    return 1;
}

// The show started once, with its real snapshots.
void start_show_once() {
    Show& s = show();
    if (s.started) return;
    reset_everything();
    host::set_virtual_time(3, 7, 1);
    host::capture_console(true);
    host::set_display_backend(nullptr);
    run_options = RunOptions{};
    run_options.preset_sound_card = card_from_environment();
    run_options.keep_shared_state = true;
    start_up();
    s.started = true;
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
    for (std::size_t i = 0; i < show().bytes.size(); ++i) {
        std::vector<uint8_t> input = {static_cast<uint8_t>(i)};
        const std::vector<uint8_t> state = state_of(show().bytes[i]);
        input.insert(input.end(), state.begin(), state.end());
        const std::string path = std::string(dir) + "/tick" + std::to_string(seed_ticks[i]);
        FILE* f = std::fopen(path.c_str(), "wb");
        check(f != nullptr, "cannot write a seed");
        std::fwrite(input.data(), 1, input.size(), f);
        std::fclose(f);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    start_show_once();
    if (const char* dir = std::getenv("AG_SNAPSHOT_SEEDS")) write_seeds(dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    Show& s = show();
    const std::size_t base = (data[0] & 0x7F) % s.snapshots.size();
    restore(s.snapshots[base]);

    std::vector<uint8_t> bytes;
    const std::vector<uint8_t>& real = s.bytes[base];
    if (data[0] & whole_body) {
        bytes.assign(data + 1, data + size);
    } else {
        // The real snapshot with the input as its small state.
        bytes.assign(real.begin(), real.begin() + snapshot_state_offset);
        const uint64_t n = size - 1;
        const auto* len = reinterpret_cast<const uint8_t*>(&n);
        bytes.insert(bytes.end(), len, len + sizeof n);
        bytes.insert(bytes.end(), data + 1, data + size);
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
