// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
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
        save.ptr(p, c.need);
        ASSERT_TRUE(save.ok()) << save.error();
        uint8_t* back = nullptr;
        StateIo check(bytes, StateIo::Mode::check, ranges);
        check.ptr(back, c.need);
        EXPECT_TRUE(check.ok()) << "pointer at offset " << (c.pointer ? c.pointer - memory : -1) << ": " << check.error();
        StateIo apply(bytes, StateIo::Mode::apply, ranges);
        apply.ptr(back, c.need);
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
        check.ptr(p);
        if (*c.says == 0) {
            EXPECT_TRUE(check.ok()) << check.error();
            // Taken: it writes out the same bytes again.
            StateIo apply(b, StateIo::Mode::apply, ranges);
            apply.ptr(p);
            std::vector<uint8_t> again;
            StateIo save(again, ranges);
            save.ptr(p);
            EXPECT_EQ(again, b);
        } else {
            EXPECT_FALSE(check.ok());
            EXPECT_NE(check.error().find(c.says), std::string::npos) << check.error();
        }
    }
}

}  // namespace
}  // namespace ag::host
