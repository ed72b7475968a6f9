// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>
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

}  // namespace
}  // namespace ag::host
