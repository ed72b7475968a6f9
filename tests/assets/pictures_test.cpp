// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "assets/asset_block.h"
#include "embedded_data.h"

namespace ag {
namespace {

class PicturesTest : public ::testing::Test {
protected:
    void SetUp() override { reset_asset_block(); }
};

std::set<int> levels(const uint8_t* p, std::size_t n) { return {p, p + n}; }

TEST_F(PicturesTest, ResetRestoresTheEmbeddedOriginals) {
    // Start-up scales the environment texture in place; a reset undoes that.
    for (auto& t : asset_block.env_texture) t = uint8_t(t << 2);
    asset_block.animation_data[5] ^= 0xff;
    asset_block.font_padding[1] = 7;
    reset_asset_block();
    EXPECT_EQ(0, std::memcmp(asset_block.env_texture, embedded::env_texture, 32768));
    EXPECT_EQ(0, std::memcmp(asset_block.animation_data, embedded::animation_data, 19 * 1900));
    EXPECT_EQ(asset_block.font_padding[1], 0);
}

TEST_F(PicturesTest, TextureWindowRunsIntoThePictures) {
    // Rows 128..255 of the window at env_texture are the unscaled picture bytes.
    const uint8_t* window = asset_block.env_texture;
    EXPECT_EQ(window + 128 * 256, asset_block.face_picture);
    EXPECT_EQ(window + 128 * 256 + 32000, asset_block.flare_picture);
    EXPECT_EQ(0, std::memcmp(window + 128 * 256 + 16000, embedded::group_picture, 16000));
}

TEST_F(PicturesTest, EnvironmentTextureIsFlatLeftAndASphereRight) {
    std::set<int> right;
    for (int y = 0; y < env_texture_height; ++y)
        for (int x = 0; x < env_texture_width; ++x) {
            int v = asset_block.env_texture[y * 256 + x];
            if (x < 128) {
                ASSERT_EQ(v, 63) << x << "," << y;
            } else {
                right.insert(v);
            }
        }
    EXPECT_EQ(*right.begin(), 0);
    EXPECT_EQ(*right.rbegin(), 63);
    EXPECT_GT(right.size(), 48u);  // smooth shading, not a few flat tones
    // The middle of the sphere, which the objects show most, is lit (not background).
    const uint8_t* t = asset_block.env_texture;
    for (int dy = -30; dy <= 30; dy += 10)
        for (int dx = -30; dx <= 30; dx += 10) EXPECT_GT(t[(64 + dy) * 256 + 192 + dx], 0);
}

struct GreyCase {
    const char* name;
    const uint8_t* pixels;
    std::size_t size;
    int max_value;
    std::size_t min_levels;
};

TEST_F(PicturesTest, GreyPicturesUseTheirRanges) {
    const GreyCase cases[] = {
        {"face", asset_block.face_picture, 16000, 15, 16},
        {"group", asset_block.group_picture, 16000, 13, 13},
    };
    for (const auto& c : cases) {
        auto used = levels(c.pixels, c.size);
        EXPECT_LE(*used.rbegin(), c.max_value) << c.name;
        EXPECT_EQ(*used.rbegin(), c.max_value) << c.name;
        EXPECT_GE(used.size(), c.min_levels) << c.name;
    }
}

TEST_F(PicturesTest, FlareIsBrightInTheMiddleAndBlackWellInsideItsBorder) {
    const uint8_t* f = asset_block.flare_picture;
    EXPECT_EQ(*std::max_element(f, f + 16384), 247);
    EXPECT_GE(f[63 * 128 + 63], 240);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            int dx = 2 * x - 127, dy = 2 * y - 127;  // twice the distance from the middle
            if (dx * dx + dy * dy > 118 * 118) {
                ASSERT_EQ(f[y * 128 + x], 0) << x << "," << y;
            }
        }
    // The diagonal streak: brighter along the rising diagonal than across it.
    int along = 0, across = 0;
    for (int k = 12; k <= 30; ++k) {
        along += f[(63 - k) * 128 + 63 + k] + f[(63 + k) * 128 + 63 - k];
        across += f[(63 - k) * 128 + 63 - k] + f[(63 + k) * 128 + 63 + k];
    }
    EXPECT_GT(along, 2 * across);
}

}  // namespace
}  // namespace ag
