// SPDX-License-Identifier: MIT
// Memory blocks as the DOS front hands them out: conventional ones come from
// the memory DMA reaches, extended ones from anywhere else; the failure hook
// makes exactly the chosen call fail, of either kind.
#include <gtest/gtest.h>

#include "host/dos/dos.h"
#include "host/machine/memory_map.h"

namespace ag::host {
namespace {

class MemoryBlocksTest : public ::testing::Test {
protected:
    void SetUp() override { reset_host(); }
    void TearDown() override { reset_host(); }
};

TEST_F(MemoryBlocksTest, EachKindComesFromItsOwnMemory) {
    set_conventional_next(0x30000);
    uint8_t* low = alloc_block(4096, MemoryKind::conventional);
    ASSERT_NE(low, nullptr);
    EXPECT_EQ(physical_address(low), 0x30000u);
    uint8_t* high = alloc_block(4096, MemoryKind::extended);
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(physical_address(high), no_physical_address);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(low[i] | high[i], 0) << "blocks start zero-filled, at " << i;
}

TEST_F(MemoryBlocksTest, TheChosenCallFailsAndOnlyThatOne) {
    for (MemoryKind kind : {MemoryKind::conventional, MemoryKind::extended}) {
        set_alloc_failure_at(1);
        EXPECT_NE(alloc_block(16, kind), nullptr);
        EXPECT_EQ(alloc_block(16, kind), nullptr);
        EXPECT_NE(alloc_block(16, kind), nullptr);
    }
}

}  // namespace
}  // namespace ag::host
