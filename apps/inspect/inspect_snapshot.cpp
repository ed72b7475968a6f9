// SPDX-License-Identifier: MIT
// Snapshot files: one taken at a tick of the show in virtual time, and what
// a file holds and whether this program would take it.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/dos/dos.h"
#include "host/machine/console.h"
#include "host/machine/display.h"
#include "inspect/inspect.h"
#include "runtime/main_sequence.h"
#include "runtime/timeline.h"
#include "viewer/snapshot.h"
#include "viewer/viewer.h"

namespace ag {
namespace {

// Turns the --sound name into the card number that start_show puts into run_options; an unknown
// name leaves card as it was and returns false.
bool parse_sound(const std::string& name, uint8_t& card) {
    if (name == "sb") card = 0;
    else if (name == "gus") card = 1;
    else if (name == "sbpro") card = 2;
    else if (name == "none") card = no_sound;
    else return false;
    return true;
}

// The show started in this process in virtual time, up to its baseline.
void start_show(uint8_t card, unsigned ticks_per_step, unsigned frames_per_step, uint64_t seed) {
    // Everything is reset first so that the show starts from the same state even when one process
    // starts it more than once, as describe_snapshot_file can after its own checks.
    reset_everything();
    host::set_virtual_time(ticks_per_step, frames_per_step, seed);
    host::capture_console(true);
    host::set_display_backend(nullptr);
    run_options = RunOptions{};
    run_options.preset_sound_card = card;
    attach_viewer(true);
    start_up();
}

// Exit codes: 2 for bad arguments, 1 when the show exits before the tick or the file cannot be
// written, 0 once the bytes are written.
int make_snapshot(const InspectArgs& a) {
    uint8_t card = 0;
    if (!parse_sound(a.get("sound", "sb"), card)) {
        std::fprintf(stderr, "afterglow-inspect: --sound takes none, sb, sbpro or gus\n");
        return 2;
    }
    const long tick = a.get_int("tick", 0);
    const long seed = a.get_int("seed", 1);
    // The tick must lie in 0 to show_end_tick - 1, and the seed must not be negative, before it is
    // cast to uint64_t.
    if (tick < 0 || tick >= static_cast<long>(show_end_tick) || seed < 0) {
        std::fprintf(stderr, "afterglow-inspect: --tick takes 0 to %u, --seed a number from 0\n", show_end_tick - 1);
        return 2;
    }
    try {
        // The pace is 3 ticks per step and 7 frames per step, and the snapshot records it, so a
        // file made here states that pace.
        start_show(card, 3, 7, static_cast<uint64_t>(seed));
        // A frame that returns false stops the loop early, and the snapshot is then taken at
        // whatever tick was reached; a ProgramExit thrown by start-up or by any frame lands in the
        // catch instead.
        while (tick_count < static_cast<uint32_t>(tick))
            if (!run_one_frame()) break;
    } catch (const host::ProgramExit&) {
        std::fprintf(stderr, "afterglow-inspect: the show ended before tick %ld\n", tick);
        return 1;
    }
    const std::vector<uint8_t> bytes = snapshot_to_bytes(snapshot());
    // The bytes go only to the --raw path.
    return write_file(a.raw, bytes.data(), bytes.size()) ? 0 : 1;
}

// Exit codes: 2 when --file is missing or unreadable, 1 when the file is refused, 0 when it is
// accepted; the header is printed before any check, so a refused file still shows what it holds.
int describe_snapshot_file(const InspectArgs& a) {
    const std::string path = a.get("file");
    if (path.empty()) {
        std::fprintf(stderr, "afterglow-inspect: snapshot_info needs --file FILE\n");
        return 2;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "afterglow-inspect: cannot read %s\n", path.c_str());
        return 2;
    }
    // The whole file is read into memory, because both the header check and snapshot_from_bytes
    // take the complete byte vector.
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::printf("file: %s (%zu bytes)\n", path.c_str(), bytes.size());
    SnapshotHeader h;
    std::string why;
    if (!read_snapshot_header(bytes, h, why)) {
        std::printf("refused: %s\n", why.c_str());
        return 1;
    }
    std::printf("format: %u\n", h.version);
    std::printf("sound: %s\n", sound_choice_name(h.sound_card).c_str());
    std::printf("time: %s, %u frames per %u ticks, seed %llu\n", h.time_mode ? "virtual" : "real",
                h.frames_per_step, h.ticks_per_step, static_cast<unsigned long long>(h.seed));
    // Ticks are shown at 30 a second with one decimal: tick 95 prints 3.1 s (95 / 30 = 3, and 95 %
    // 30 = 5 gives 5 * 10 / 30 = 1).
    std::printf("tick: %u (%u.%u s), frame %llu\n", h.tick, h.tick / 30, h.tick % 30 * 10 / 30,
                static_cast<unsigned long long>(h.frame));
    std::printf("state: %llu bytes, %llu pages of memory\n", static_cast<unsigned long long>(h.state_size),
                static_cast<unsigned long long>(h.page_count));
    // Whether it is taken: the show started the way the file says, then
    // the bytes read as the renderer and the page would read them.
    if (h.time_mode == 0) {
        std::printf("refused: taken in real time; only the run that took it can read it\n");
        return 1;
    }
    uint8_t card = h.sound_card;
    // Only the card numbers that parse_sound can produce (0, 1, 2 and no_sound) are accepted.
    if (card > 2 && card != no_sound) {
        std::printf("refused: %s\n", sound_choice_name(card).c_str());
        return 1;
    }
    // A zero pace, or one above 1000, is refused here, before it can reach set_virtual_time.
    if (h.ticks_per_step == 0 || h.frames_per_step == 0 || h.ticks_per_step > 1000 || h.frames_per_step > 1000) {
        std::printf("refused: a pace no run has (%u frames per %u ticks)\n", h.frames_per_step, h.ticks_per_step);
        return 1;
    }
    try {
        // The show is started with the file's own card, pace and seed, so snapshot_from_bytes
        // checks the bytes against a show that began the way the file says.
        start_show(card, h.ticks_per_step, h.frames_per_step, h.seed);
    } catch (const host::ProgramExit&) {
        std::printf("refused: the show did not start\n");
        return 1;
    }
    if (!snapshot_from_bytes(bytes, why)) {
        // The reason from snapshot_from_bytes is printed exactly as given, without the "refused:"
        // prefix.
        std::printf("%s\n", why.c_str());
        return 1;
    }
    std::printf("accepted\n");
    return 0;
}

}  // namespace

AG_INSPECT("snapshot", "snapshot bytes of the show at --tick T (--sound none|sb|sbpro|gus, --seed N)", make_snapshot);
// This entry is registered by hand instead of through AG_INSPECT; the false at the end goes with
// snapshot_info needing only --file and no output file.
const InspectRegistrar snapshot_info_entry{
    "snapshot_info", "--file FILE: what a snapshot file holds and whether this program takes it", describe_snapshot_file, false};

}  // namespace ag
