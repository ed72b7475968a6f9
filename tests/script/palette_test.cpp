// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdlib>

#include "script/palettes.h"

namespace ag {
namespace {

// A keypoint: a palette index and its r, g and b values, each in 0 to 63.
struct Key { int index, r, g, b; };

// Checks every entry against the straight line between its two keypoints,
// allowing one step of rounding either way.
void expect_on_ramp(const Palette& p, std::initializer_list<Key> keys, const char* name) {
    // Walks each pair of consecutive keypoints. The keys must be in strictly ascending index
    // order, because the difference in index is a divisor.
    const Key* prev = keys.begin();
    for (const Key* k = keys.begin() + 1; k != keys.end(); prev = k, ++k) {
        for (int i = prev->index; i <= k->index; ++i) {
            // t is the fraction of the way between the two keys. For example, for rose at index
            // 21, between {15,2,1,1} and {27,5,1,1}, t is 0.5 and red should be 3.5, so a value of
            // 3 or 4 passes.
            double t = double(i - prev->index) / (k->index - prev->index);
            int comp[3] = {prev->r, prev->g, prev->b}, next[3] = {k->r, k->g, k->b};
            for (int c = 0; c < 3; ++c) {
                double want = comp[c] + (next[c] - comp[c]) * t;
                // The palette is stored as r,g,b triples, so entry i starts at byte 3i.
                int got = p[static_cast<std::size_t>(i * 3 + c)];
                EXPECT_LE(std::abs(got - want), 1.0) << name << " entry " << i << " component " << c;
            }
        }
    }
    // Keypoints themselves are exact, components stay in 0..63.
    for (const Key& k : keys) {
        EXPECT_EQ(p[static_cast<std::size_t>(k.index * 3)], k.r) << name << " key " << k.index;
        EXPECT_EQ(p[static_cast<std::size_t>(k.index * 3 + 1)], k.g) << name << " key " << k.index;
        EXPECT_EQ(p[static_cast<std::size_t>(k.index * 3 + 2)], k.b) << name << " key " << k.index;
    }
    // Every byte is range-checked, including bytes past the last key.
    for (uint8_t v : p) EXPECT_LE(v, 63) << name;
}

// Each key list runs from index 0 to index 255, so all 256 entries of every palette are checked
// against a ramp.
TEST(PaletteTest, PalettesFollowTheirKeypoints) {
    expect_on_ramp(rose_palette,
                   {{0, 0, 0, 0}, {15, 2, 1, 1}, {27, 5, 1, 1}, {109, 25, 9, 9}, {116, 27, 10, 10},
                    {122, 27, 11, 11}, {136, 31, 14, 14}, {198, 46, 33, 33}, {212, 51, 40, 40},
                    {222, 54, 47, 47}, {224, 55, 47, 47}, {247, 63, 63, 63}, {255, 63, 63, 63}},
                   "rose");
    expect_on_ramp(fire_palette,
                   {{0, 0, 0, 0}, {6, 2, 0, 0}, {24, 13, 0, 0}, {35, 20, 1, 0}, {44, 24, 2, 0},
                    {69, 37, 10, 1}, {70, 38, 11, 2}, {96, 42, 17, 5}, {134, 48, 28, 10},
                    {174, 54, 41, 18}, {181, 55, 42, 19}, {197, 57, 47, 22}, {198, 58, 48, 23},
                    {220, 60, 54, 40}, {239, 62, 60, 57}, {245, 63, 63, 63}, {255, 63, 63, 63}},
                   "fire");
    expect_on_ramp(steel_palette,
                   {{0, 0, 0, 0}, {4, 1, 1, 1}, {14, 3, 3, 8}, {34, 10, 10, 21}, {36, 12, 12, 23},
                    {56, 16, 16, 28}, {83, 24, 24, 35}, {128, 41, 41, 48}, {191, 53, 53, 56},
                    {195, 53, 53, 57}, {224, 63, 63, 63}, {255, 63, 63, 63}},
                   "steel");
}

}  // namespace
}  // namespace ag
