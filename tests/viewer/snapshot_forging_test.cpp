// SPDX-License-Identifier: MIT
// Snapshot bytes forged as an attacker would: a real snapshot with one
// pointer or routine changed, resealed so that it passes the checksum. Each
// forgery is either refused with one line, leaving the machine as it was,
// or taken; then it is restored and the show runs on for a stretch of
// frames (the sanitizer build of this suite catches any read or write
// outside the program's memory).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/machine/state_registry.h"
#include "host/machine/timer.h"
#include "runtime/main_sequence.h"
#include "runtime/screen.h"
#include "runtime/timeline.h"
#include "viewer/snapshot.h"
#include "show_recording.h"

namespace ag {
namespace {

using host::StateField;
constexpr uint32_t null_index = 0xFFFFFFFFu;

void start(uint8_t card) { test::start_show_in_process(card, 5); }

void reseal(std::vector<uint8_t>& bytes) {
    const uint64_t sum = snapshot_checksum(std::span<const uint8_t>(bytes).first(bytes.size() - 8));
    std::memcpy(bytes.data() + bytes.size() - 8, &sum, 8);
}

// Where the small state's byte `at` lies in snapshot bytes.
std::size_t in_bytes(uint32_t at) { return snapshot_state_offset + 8 + at; }

struct Pointer {
    uint32_t range;
    uint64_t offset;
};

Pointer read_pointer(const std::vector<uint8_t>& bytes, const StateField& f) {
    Pointer p{};
    std::memcpy(&p.range, bytes.data() + in_bytes(f.offset), 4);
    std::memcpy(&p.offset, bytes.data() + in_bytes(f.offset) + 4, 8);
    return p;
}

std::vector<uint8_t> with_pointer(std::vector<uint8_t> bytes, const StateField& f, Pointer p) {
    std::memcpy(bytes.data() + in_bytes(f.offset), &p.range, 4);
    std::memcpy(bytes.data() + in_bytes(f.offset) + 4, &p.offset, 8);
    reseal(bytes);
    return bytes;
}

std::vector<uint8_t> with_u32(std::vector<uint8_t> bytes, std::size_t at, uint32_t v) {
    std::memcpy(bytes.data() + at, &v, 4);
    reseal(bytes);
    return bytes;
}

std::vector<uint8_t> with_u64(std::vector<uint8_t> bytes, std::size_t at, uint64_t v) {
    std::memcpy(bytes.data() + at, &v, 8);
    reseal(bytes);
    return bytes;
}

// The fields of an entry of the current layout, in order.
std::vector<StateField> fields_of(const std::vector<StateField>& layout, const char* entry) {
    std::vector<StateField> out;
    for (const StateField& f : layout)
        if (std::strcmp(f.entry, entry) == 0) out.push_back(f);
    return out;
}

// Reads forged bytes: a refusal is one line and changes nothing; what is
// taken is restored and runs `frames` frames. Returns the refusal, or "".
std::string try_forgery(const std::vector<uint8_t>& bytes, int frames) {
    const uint32_t tick = tick_count;
    const std::vector<uint8_t> before = snapshot_to_bytes(snapshot());
    std::string why;
    std::optional<Snapshot> got = snapshot_from_bytes(bytes, why);
    if (!got) {
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(why.find('\n'), std::string::npos) << why;
        EXPECT_EQ(tick_count, tick);
        EXPECT_EQ(snapshot_to_bytes(snapshot()), before) << "a refusal changed the machine: " << why;
        return why;
    }
    restore(*got);
    for (int i = 0; i < frames; ++i)
        if (!run_one_frame()) break;
    return "";
}

// The six forgeries a review found reaching memory, each on the sound
// choice whose code it reached: all are refused now, each with its line.
TEST(SnapshotForgingTest, TheReviewsForgeriesAreRefused) {
    start(0);
    ASSERT_TRUE(test::run_to_tick(phase_start_table[5] + 20));
    test::stop_listening();
    const std::vector<uint8_t> good = snapshot_to_bytes(snapshot());
    const std::vector<StateField> layout = state_layout_now();
    std::vector<host::MemoryRange> ranges;
    host::collect_ranges(ranges);

    const std::vector<StateField> buffers = fields_of(layout, "buffers");
    const std::vector<StateField> mixer = fields_of(layout, "music_mixer");
    const std::vector<StateField> stars = fields_of(layout, "star_cloud");
    const std::vector<StateField> text = fields_of(layout, "text");
    const std::vector<StateField> module = fields_of(layout, "music_module");
    const std::vector<StateField> interrupts = fields_of(layout, "interrupts");
    ASSERT_GE(buffers.size(), 1u);
    ASSERT_GE(mixer.size(), 3u);
    ASSERT_GE(stars.size(), 3u);
    ASSERT_EQ(text.size(), 1u);
    ASSERT_GE(module.size(), 6u);
    ASSERT_EQ(interrupts.size(), 16u + 2u);  // 16 lines, the mask, the acknowledgements
    ASSERT_EQ(mixer[0].kind, StateField::Kind::pointer);
    ASSERT_EQ(text[0].kind, StateField::Kind::pointer);

    // 16 bytes before the end of the plasma buffer.
    const Pointer plasma = read_pointer(good, buffers[0]);
    ASSERT_LT(plasma.range, ranges.size());
    const Pointer near_plasma_end{plasma.range, ranges[plasma.range].size - 16};
    // A range that is not a text (the plasma buffer's) for the text pointer.
    const Pointer not_a_text{plasma.range, 0};
    // The frame routine's index, as a handler of the sound card's line.
    const auto& frames_table = host::routine_table(host::RoutineRole::frame);
    const auto& card_table = host::routine_table(host::RoutineRole::card_irq);
    ASSERT_GT(frames_table.size(), card_table.size());
    const uint32_t a_frame_routine = static_cast<uint32_t>(frames_table.size() - 1);

    struct Forgery {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* says;
    };
    const Forgery cases[] = {
        {"the output ring 16 bytes before the plasma buffer's end", with_pointer(good, mixer[2], near_plasma_end),
         "too near the end"},
        {"the mix buffer 16 bytes before the plasma buffer's end", with_pointer(good, mixer[0], near_plasma_end),
         "too near the end"},
        {"a null star cloud", with_pointer(good, stars[0], Pointer{null_index, 0}), "null pointer"},
        {"the text pointer into a buffer", with_pointer(good, text[0], not_a_text), "outside the texts"},
        {"an instrument table offset that wraps", with_u64(good, in_bytes(module[5].offset), ~uint64_t{0} - 1),
         "not the one the player loaded"},
        {"a frame routine as the sound card's handler", with_u32(good, in_bytes(interrupts[sound_irq].offset), a_frame_routine),
         "unknown routine"},
    };
    start(0);
    ASSERT_TRUE(test::run_to_tick(20));
    test::stop_listening();
    for (const Forgery& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string why = try_forgery(c.bytes, 0);
        EXPECT_NE(why.find(c.says), std::string::npos) << (why.empty() ? "taken" : why);
    }
    // The true bytes, resealed the same way, are taken.
    std::vector<uint8_t> same = good;
    reseal(same);
    EXPECT_EQ(try_forgery(same, 0), "");
    reset_everything();
}

// Every pointer field of the small state, forged into each kind of place:
// null, the first and the last byte of its memory, one past its end, the
// start of another range of owned memory and of a constant table; every
// routine field as no routine, other routines and an unknown one. Bases in
// phases that use every kind of pointer (buffers, text, the star cloud, the
// objects, the quads, the tunnel, the face), with each sound choice that
// has pointers of its own.
TEST(SnapshotForgingTest, EveryPointerAndRoutineForgedIsRefusedOrRunsClean) {
    const uint32_t bases[] = {phase_start_table[3] + 30,  phase_start_table[7] + 30,  phase_start_table[10] + 30,
                              phase_start_table[13] + 30, phase_start_table[19] + 30, phase_start_table[23] + 30,
                              phase_start_table[29] + 30, phase_start_table[34] + 5};
    for (const uint8_t card : {uint8_t{0}, uint8_t{1}}) {
        start(card);
        std::vector<host::MemoryRange> memory, ranges;
        host::collect_memory(memory);
        host::collect_ranges(ranges);
        // Another owned range (the largest), and the first constant table.
        uint32_t other_owned = 0, constant = null_index;
        for (uint32_t i = 0; i < memory.size(); ++i)
            if (memory[i].size > memory[other_owned].size) other_owned = i;
        for (uint32_t i = static_cast<uint32_t>(memory.size()); i < ranges.size(); ++i)
            if (!ranges[i].text && constant == null_index) constant = i;
        ASSERT_NE(constant, null_index);

        int taken = 0, refused = 0;
        for (const uint32_t base : bases) {
            ASSERT_TRUE(test::run_to_tick(base));
            test::stop_listening();
            const Snapshot here = snapshot();
            const std::vector<uint8_t> good = snapshot_to_bytes(here);
            for (const StateField& f : state_layout_now()) {
                if (f.kind == StateField::Kind::routine) {
                    // No routine, the first and the second of some role's
                    // table, and an index past every table.
                    uint32_t real = 0;
                    std::memcpy(&real, good.data() + in_bytes(f.offset), 4);
                    for (const uint32_t index : {null_index, 0u, 1u, 1000u}) {
                        if (index == real) continue;
                        SCOPED_TRACE(std::string(f.entry) + " routine at " + std::to_string(f.offset) + " -> " +
                                     std::to_string(index) + ", tick " + std::to_string(base) + ", card " +
                                     std::to_string(card));
                        const std::string why = try_forgery(with_u32(good, in_bytes(f.offset), index), 8);
                        ++(why.empty() ? taken : refused);
                        restore(here);
                    }
                    continue;
                }
                if (f.kind != StateField::Kind::pointer) continue;
                const Pointer real = read_pointer(good, f);
                const uint64_t size = real.range == null_index ? 0 : ranges[real.range].size;
                const Pointer forged[] = {
                    {null_index, 0},           {real.range, 0}, {real.range, size ? size - 1 : 0},
                    {real.range, size},        {other_owned, 0}, {constant, 0},
                };
                for (const Pointer& p : forged) {
                    if (p.range == real.range && p.offset == real.offset) continue;
                    if (p.range == null_index && real.range == null_index) continue;
                    SCOPED_TRACE(std::string(f.entry) + " at " + std::to_string(f.offset) + " -> range " +
                                 std::to_string(p.range) + " offset " + std::to_string(p.offset) + ", tick " +
                                 std::to_string(base) + ", card " + std::to_string(card));
                    const std::string why = try_forgery(with_pointer(good, f, p), 8);
                    ++(why.empty() ? taken : refused);
                    restore(here);
                }
            }
        }
        // Both outcomes occur: the sweep reached the checks and the runs.
        EXPECT_GT(refused, 0);
        EXPECT_GT(taken, 0);
        reset_everything();
    }
}

}  // namespace
}  // namespace ag
