// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "assets/asset_block.h"
#include "effects2d/blit.h"
#include "embedded_data.h"
#include "runtime/buffers.h"
#include "runtime/main_sequence.h"

namespace ag {
namespace {

// The parameters ask for 160 bytes per row, 100 rows, 96 skipped bytes (a 256-byte stride) and a
// left shift of 2, so each level is multiplied by 4.
TEST(Blit, RowsLandAtTheirStrideWithTheShift) {
    reset_blit();
    std::vector<uint8_t> source(160 * 100);
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i % 16);
    // The 0xAA fill shows which target bytes are never written.
    std::vector<uint8_t> target(65536 + 16, 0xAA);
    blit_params = {160, 100, 96, 2};
    blit_image(source.data(), target.data());
    for (int r = 0; r < 100; ++r) {
        for (int c = 0; c < 160; ++c)
            ASSERT_EQ(target[r * 256 + c], uint8_t((source[r * 160 + c]) * 4)) << r << "," << c;
        for (int c = 160; c < 256; ++c) ASSERT_EQ(target[r * 256 + c], 0xAA) << "skipped bytes untouched";
    }
    // The first byte after the hundredth row is untouched.
    EXPECT_EQ(target[100 * 256], 0xAA);
    EXPECT_EQ(target[15], 60);  // level 15 becomes 60
}

// Shifts are done in 8 bits: 0x81 << 1 = 0x102 keeps 0x02, and a shift of 8 clears every byte. A
// skip of 1 makes the stride 3, so target bytes 2 and 5 keep their 9.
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

// The face picture lands shifted by 2 at a 256-byte stride, the flare picture lands unshifted at
// the same stride, and the environment texture is shifted by 2 in place inside asset_block.
TEST(Blit, StartUpLoadsThePictures) {
    reset_everything();
    reset_asset_block();
    load_pictures();
    for (int r = 0; r < 100; ++r)
        for (int c = 0; c < 160; ++c)
            ASSERT_EQ(picture_1[r * 256 + c], embedded::face_picture[r * 160 + c] * 4) << r << "," << c;
    for (int r = 0; r < 128; ++r)
        for (int c = 0; c < 128; ++c)
            ASSERT_EQ(picture_2[r * 256 + c], embedded::flare_picture[r * 128 + c]) << r << "," << c;
    // The rest of each block is never written.
    EXPECT_EQ(picture_1[160], 0);
    EXPECT_EQ(picture_1[100 * 256], 0);
    EXPECT_EQ(picture_2[128], 0);
    for (std::size_t i = 0; i < sizeof asset_block.env_texture; ++i)
        ASSERT_EQ(asset_block.env_texture[i], uint8_t(embedded::env_texture[i] << 2)) << i;
    // The pictures in the block stay as stored.
    EXPECT_EQ(std::memcmp(asset_block.face_picture, embedded::face_picture, 16000), 0);
    // load_pictures changed env_texture in the shared block, so it is restored for later tests.
    reset_asset_block();
}

}  // namespace
}  // namespace ag
