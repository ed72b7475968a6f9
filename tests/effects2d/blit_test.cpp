#include <gtest/gtest.h>

#include <vector>

#include "effects2d/blit.h"

namespace ag {
namespace {

TEST(Blit, RowsLandAtTheirStrideWithTheShift) {
    reset_blit();
    std::vector<uint8_t> source(160 * 100);
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i % 16);
    std::vector<uint8_t> target(65536 + 16, 0xAA);
    blit_params = {160, 100, 96, 2};
    blit_image(source.data(), target.data());
    for (int r = 0; r < 100; ++r) {
        for (int c = 0; c < 160; ++c)
            ASSERT_EQ(target[r * 256 + c], uint8_t((source[r * 160 + c]) * 4)) << r << "," << c;
        for (int c = 160; c < 256; ++c) ASSERT_EQ(target[r * 256 + c], 0xAA) << "skipped bytes untouched";
    }
    EXPECT_EQ(target[100 * 256], 0xAA);
    EXPECT_EQ(target[15], 60);  // level 15 becomes 60
}

TEST(Blit, ShiftsWrapModulo256) {
    const uint8_t source[] = {0x81, 0xFF, 0x40, 0x01};
    const struct {
        uint8_t shift;
        uint8_t out[4];
    } cases[] = {
        {0, {0x81, 0xFF, 0x40, 0x01}},
        {1, {0x02, 0xFE, 0x80, 0x02}},
        {7, {0x80, 0x80, 0x00, 0x80}},
        {8, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        uint8_t target[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        blit_params = {2, 2, 1, c.shift};
        blit_image(source, target);
        const uint8_t expected[8] = {c.out[0], c.out[1], 9, c.out[2], c.out[3], 9, 9, 9};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(target[i], expected[i]) << "shift " << int(c.shift) << " byte " << i;
    }
}

}  // namespace
}  // namespace ag
