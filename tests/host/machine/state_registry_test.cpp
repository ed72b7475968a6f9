// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/machine/state_registry.h"

namespace ag::host {
namespace {

// Two registered ranges that touch in memory, as two small tables may: a
// pointer to the start of the second is also one past the end of the first.
// It is written as a pointer into the second, so the room its users may
// read is the second's, and it reads back where it pointed.
TEST(StateIoTest, PointersToTheStartOfATouchingRangeGoIntoThatRange) {
    uint8_t memory[8] = {};
    const std::vector<MemoryRange> ranges = {MemoryRange{memory, 4}, MemoryRange{memory + 4, 4}};
    struct Case {
        uint8_t* pointer;
        std::size_t need;
    };
    const std::vector<Case> cases = {
        {memory, 4},      // the first range's start
        {memory + 4, 4},  // the second's start, just past the first's end
        {memory + 8, 0},  // one past the last range's end: an end marker
        {nullptr, 4},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        uint8_t* p = c.pointer;
        StateIo save(bytes, ranges);
        save.ptr_or_null(p, c.need);
        ASSERT_TRUE(save.ok()) << save.error();
        uint8_t* back = nullptr;
        StateIo check(bytes, StateIo::Mode::check, ranges);
        check.ptr_or_null(back, c.need);
        EXPECT_TRUE(check.ok()) << "pointer at offset " << (c.pointer ? c.pointer - memory : -1) << ": " << check.error();
        StateIo apply(bytes, StateIo::Mode::apply, ranges);
        apply.ptr_or_null(back, c.need);
        EXPECT_EQ(back, c.pointer);
    }
}

// A pointer read from bytes has exactly one way to be written, the one
// saving uses, so whatever is taken writes out the same bytes again. Other
// spellings of a valid address (an end marker where a range starts, a range
// that overlaps another, a null pointer with an offset) are refused.
TEST(StateIoTest, PointersWrittenOtherwiseThanSavingWritesThemAreRefused) {
    uint8_t memory[12] = {};
    // Two touching ranges, and a third inside the first two.
    const std::vector<MemoryRange> ranges = {MemoryRange{memory, 4}, MemoryRange{memory + 4, 4},
                                             MemoryRange{memory + 2, 4}};
    auto bytes_of = [](uint32_t range, uint64_t offset) {
        std::vector<uint8_t> b(12);
        std::memcpy(b.data(), &range, 4);
        std::memcpy(b.data() + 4, &offset, 8);
        return b;
    };
    struct Case {
        const char* name;
        uint32_t range;
        uint64_t offset;
        const char* says;  // "" when taken
    };
    const Case cases[] = {
        {"inside the first range", 0, 3, ""},
        {"an end marker of the last range", 1, 4, ""},
        {"null", 0xFFFFFFFFu, 0, ""},
        {"the second range's start as the first's end", 0, 4, "not written as this program writes it"},
        {"inside the first range through the third", 2, 0, "not written as this program writes it"},
        {"null with an offset", 0xFFFFFFFFu, 0x0200000000000000ull, "null pointer with an offset"},
        {"past its memory", 1, 5, "past its memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> b = bytes_of(c.range, c.offset);
        uint8_t* p = nullptr;
        StateIo check(b, StateIo::Mode::check, ranges);
        check.ptr_or_null(p, 0);
        if (*c.says == 0) {
            EXPECT_TRUE(check.ok()) << check.error();
            // Taken: it writes out the same bytes again.
            StateIo apply(b, StateIo::Mode::apply, ranges);
            apply.ptr_or_null(p, 0);
            std::vector<uint8_t> again;
            StateIo save(again, ranges);
            save.ptr_or_null(p, 0);
            EXPECT_EQ(again, b);
        } else {
            EXPECT_FALSE(check.ok());
            EXPECT_NE(check.error().find(c.says), std::string::npos) << check.error();
        }
    }
}

// What a pointer read from bytes may be depends on how its users treat it:
// the length they touch must lie inside its memory, null only where the code
// tests for it, writing only into memory the machine may change, a text
// pointer only into the registered texts. Each forged pointer is either
// taken or refused with its reason, for each kind of field.
TEST(StateIoTest, PointersAreCheckedForWhatTheirUsersDoWithThem) {
    // Four ranges with gaps between them, so that one past the end of one
    // is no other's start.
    uint8_t pool[80] = {};
    uint8_t* const owned = pool;
    uint8_t* const sealed = pool + 24;
    uint8_t* const table = pool + 48;
    uint8_t* const text = pool + 64;
    std::memcpy(text, "love", 5);
    std::vector<MemoryRange> ranges = {MemoryRange{owned, 16}, MemoryRange{sealed, 16, false, true},
                                       MemoryRange{table, 8}, MemoryRange{text, 5, true}};
    // As collect_ranges marks them: owned memory is writable, sealed
    // memory and constant tables are not.
    ranges[0].writable = true;
    enum Field { read8, read_or_null8, write8, text_pointer };
    struct Case {
        const char* name;
        Field field;
        uint32_t range;
        uint64_t offset;
        const char* says;  // "" when taken
    };
    constexpr uint32_t null = 0xFFFFFFFFu;
    const Case cases[] = {
        {"read: the last 8 bytes of its memory", read8, 0, 8, ""},
        {"read: 7 bytes before the end", read8, 0, 9, "too near the end"},
        {"read: one past the end", read8, 0, 16, "too near the end"},
        {"read: a constant table", read8, 2, 0, ""},
        {"read: null", read8, null, 0, "a null pointer"},
        {"read or null: null", read_or_null8, null, 0, ""},
        {"read or null: too near the end", read_or_null8, 2, 1, "too near the end"},
        {"write: owned memory", write8, 0, 0, ""},
        {"write: sealed memory", write8, 1, 0, "may not be written"},
        {"write: a constant table", write8, 2, 0, "may not be written"},
        {"write: null", write8, null, 0, "a null pointer"},
        {"text: its start", text_pointer, 3, 0, ""},
        {"text: its zero", text_pointer, 3, 4, ""},
        {"text: one past its zero", text_pointer, 3, 5, "outside the texts"},
        {"text: owned memory", text_pointer, 0, 0, "outside the texts"},
        {"text: a constant table", text_pointer, 2, 0, "outside the texts"},
        {"text: null", text_pointer, null, 0, "outside the texts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> b(12);
        std::memcpy(b.data(), &c.range, 4);
        std::memcpy(b.data() + 4, &c.offset, 8);
        uint8_t* p = owned;
        const uint8_t* t = text;
        StateIo check(b, StateIo::Mode::check, ranges);
        switch (c.field) {
        case read8: check.ptr(p, 8); break;
        case read_or_null8: check.ptr_or_null(p, 8); break;
        case write8: check.writable_ptr(p, 8); break;
        case text_pointer: check.text_ptr(t); break;
        }
        if (*c.says == 0) {
            EXPECT_TRUE(check.ok()) << check.error();
        } else {
            EXPECT_FALSE(check.ok());
            EXPECT_NE(check.error().find(c.says), std::string::npos) << check.error();
        }
        EXPECT_EQ(p, owned) << "checking changed the field";
        EXPECT_EQ(t, text) << "checking changed the field";
    }
}

void frame_a() {}
void frame_b() {}
void card_handler() {}

// Routines are named by an index into their role's own table: the index of
// a frame routine read where a card's interrupt handler belongs names a
// handler, or nothing.
TEST(StateIoTest, RoutinesAreReadFromTheirRolesTable) {
    register_routine(RoutineRole::frame, "test_frame_a", frame_a);
    register_routine(RoutineRole::frame, "test_frame_b", frame_b);
    register_routine(RoutineRole::card_irq, "test_card_handler", card_handler);
    const auto& frames = routine_table(RoutineRole::frame);
    const auto& handlers = routine_table(RoutineRole::card_irq);
    std::size_t card_index = handlers.size();
    for (std::size_t i = 0; i < handlers.size(); ++i)
        if (handlers[i].second == card_handler) card_index = i;
    ASSERT_LT(card_index, handlers.size());

    // A frame routine saved as a frame routine reads back as itself.
    std::vector<uint8_t> bytes;
    void (*f)() = frame_b;
    StateIo save(bytes, {});
    save.routine(f, RoutineRole::frame);
    void (*back)() = nullptr;
    StateIo apply(bytes, StateIo::Mode::apply, {});
    apply.routine(back, RoutineRole::frame);
    EXPECT_EQ(back, frame_b);

    // Every index past the handlers' table is refused where a handler
    // belongs, whatever it names in the frame routines' table.
    for (uint32_t index = static_cast<uint32_t>(handlers.size()); index < frames.size() + handlers.size(); ++index) {
        std::vector<uint8_t> b(4);
        std::memcpy(b.data(), &index, 4);
        void (*h)() = card_handler;
        StateIo check(b, StateIo::Mode::check, {});
        check.routine(h, RoutineRole::card_irq);
        EXPECT_FALSE(check.ok()) << index;
        EXPECT_NE(check.error().find("unknown routine"), std::string::npos) << check.error();
    }
    // Saving a routine in a role it was never registered for is the
    // program's fault.
    std::vector<uint8_t> wrong;
    StateIo save_wrong(wrong, {});
    void (*g)() = frame_a;
    EXPECT_THROW(save_wrong.routine(g, RoutineRole::card_irq), std::logic_error);
}

}  // namespace
}  // namespace ag::host
