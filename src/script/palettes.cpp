// SPDX-License-Identifier: MIT
#include "script/palettes.h"

#include <initializer_list>

namespace ag {

namespace {

// One palette anchor: index is the palette entry from 0 to 255, and r, g, b are its components in
// the 0..63 range that the palettes use.
struct Keypoint {
    int index;
    int r, g, b;
};

// Entries between two keypoints lie on the straight line between them,
// rounded to the nearest step.
Palette ramp(std::initializer_list<Keypoint> keys) {
    // Value-initialized to zeros, so entries below the first key or above the last one stay black;
    // the tables here start at 0 and end at 255, so none are left out.
    Palette p{};
    const Keypoint* prev = keys.begin();
    for (const Keypoint* k = keys.begin(); k != keys.end(); ++k) {
        // The first key has no segment before it; it only starts prev.
        if (k == keys.begin()) continue;
        int span = k->index - prev->index;
        for (int i = prev->index; i <= k->index; ++i) {
            int t = i - prev->index;
            // Rounds the weighted average to nearest by adding half of span before dividing.
            // Example: keys {15, r 2} and {27, r 5} give span 12; at i = 21, t = 6, so (2*6*2 +
            // 5*6*2 + 12) / 24 = 96 / 24 = 4 (exact 3.5 rounds up).
            auto lerp = [&](int a, int b) { return (a * (span - t) * 2 + b * t * 2 + span) / (2 * span); };
            // Entry i takes bytes 3i..3i+2, so index 255 fills the last byte of the 768.
            p[static_cast<std::size_t>(i) * 3 + 0] = static_cast<uint8_t>(lerp(prev->r, k->r));
            p[static_cast<std::size_t>(i) * 3 + 1] = static_cast<uint8_t>(lerp(prev->g, k->g));
            p[static_cast<std::size_t>(i) * 3 + 2] = static_cast<uint8_t>(lerp(prev->b, k->b));
        }
        // A shared key is written by both segments, but t = span on one and t = 0 on the next both
        // give exactly its value.
        prev = k;
    }
    return p;
}

}  // namespace

// Black, dark red, pale pink, white.
const Palette rose_palette = ramp({
    {0, 0, 0, 0},        {15, 2, 1, 1},       {27, 5, 1, 1},       {109, 25, 9, 9},   {116, 27, 10, 10},
    {122, 27, 11, 11},   {136, 31, 14, 14},   {198, 46, 33, 33},   {212, 51, 40, 40}, {222, 54, 47, 47},
    {224, 55, 47, 47},   {247, 63, 63, 63},   {255, 63, 63, 63},
});

// Black, red, amber, yellow, white.
const Palette fire_palette = ramp({
    {0, 0, 0, 0},       {6, 2, 0, 0},       {24, 13, 0, 0},     {35, 20, 1, 0},     {44, 24, 2, 0},
    {69, 37, 10, 1},    {70, 38, 11, 2},    {96, 42, 17, 5},    {134, 48, 28, 10},  {174, 54, 41, 18},
    {181, 55, 42, 19},  {197, 57, 47, 22},  {198, 58, 48, 23},  {220, 60, 54, 40},  {239, 62, 60, 57},
    {245, 63, 63, 63},  {255, 63, 63, 63},
});

// Black, blue-grey, white.
const Palette steel_palette = ramp({
    {0, 0, 0, 0},       {4, 1, 1, 1},       {14, 3, 3, 8},      {34, 10, 10, 21},   {36, 12, 12, 23},
    {56, 16, 16, 28},   {83, 24, 24, 35},   {128, 41, 41, 48},  {191, 53, 53, 56},  {195, 53, 53, 57},
    {224, 63, 63, 63},  {255, 63, 63, 63},
});

}  // namespace ag
