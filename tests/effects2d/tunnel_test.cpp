// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "effects2d/tunnel.h"
#include "host/machine/console.h"
#include "runtime/buffers.h"
#include "runtime/main_sequence.h"
#include "runtime/screen.h"
#include "script/scene_state.h"

namespace ag {
namespace {

TEST(FixedSqrt, GivesTheStatedRoots) {
    const struct {
        uint32_t n, root;
    } cases[] = {{1, 15},    {2, 22},     {4, 32},      {16, 63},     {100, 160},
                 {1000, 505}, {25281, 2543}, {35082, 2996}, {(1u << 25) - 1, 92681}};
    for (const auto& c : cases) EXPECT_EQ(fixed_sqrt(c.n), c.root) << "n = " << c.n;
    EXPECT_EQ(fixed_sqrt(0), 0u);
}

// The three tables are built once for the whole suite: the build walks
// about 732000 samples.
class TunnelTables : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        reset_everything();
        host::capture_console(true);
        build_tunnel_angles();
        build_radial_table();
        build_tunnel_depths();
        console = host::captured_console();
        host::capture_console(false);
        step_fraction_after = scene.step_fraction;
        std::memcpy(tables, tunnel_table, sizeof tables);
    }
    void SetUp() override {
        reset_everything();
        reset_tunnel();
        // reset_everything gives fresh zeroed stand-ins; put the tables back.
        std::memcpy(tunnel_table, tables, tunnel_table_size);
        std::memcpy(radial_table, tables + tunnel_table_size, radial_table_size);
    }
    static uint8_t angle(int x, int y) { return tables[2 * (y * 320 + x)]; }
    static uint8_t depth(int x, int y) { return tables[2 * (y * 320 + x) + 1]; }
    static uint8_t radial(int x, int y) { return tables[tunnel_table_size + y * 320 + x]; }

    static inline std::string console;
    static inline uint8_t step_fraction_after = 0;
    static inline uint8_t tables[tunnel_table_size + radial_table_size];
};

// 64-bit FNV-1a over every second byte from `first`.
uint64_t fnv1a(const uint8_t* bytes, std::size_t size, std::size_t first = 0, std::size_t step = 1) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t i = first; i < size; i += step) {
        h ^= bytes[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

// Every byte of the three tables, as they come out of the ray walk computed
// with 64-bit-mantissa intermediates: the double walk (and the same code in
// WebAssembly) must give exactly these.
TEST_F(TunnelTables, WholeTablesMatchTheExtendedPrecisionBuild) {
    EXPECT_EQ(fnv1a(tables, tunnel_table_size, 0, 2), 0x5837f8dc2933f5c0ull) << "angles";
    EXPECT_EQ(fnv1a(tables, tunnel_table_size, 1, 2), 0x4c98ba9066ad8f55ull) << "depths";
    EXPECT_EQ(fnv1a(tables + tunnel_table_size, radial_table_size), 0x534dde36c5101e9eull) << "radial";
}

TEST_F(TunnelTables, SampleEntriesAreExact) {
    const struct {
        int x, y;
        int angle, depth, radial;
    } cases[] = {
        {0, 0, 169, 120, 249},    {319, 0, 86, 71, 249},   {0, 199, 214, 63, 249},
        {319, 199, 41, 126, 249}, {160, 0, 128, 58, 212},  {160, 199, 255, 58, 212},
        {0, 100, 191, 242, 239},  {319, 100, 64, 240, 240}, {200, 100, 64, 61, 170},
        {100, 50, 163, 28, 198},  {250, 180, 34, 73, 224},  {160, 100, 255, 0, 61},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "(" << c.x << ", " << c.y << ")");
        EXPECT_EQ(angle(c.x, c.y), c.angle);
        EXPECT_EQ(depth(c.x, c.y), c.depth);
        EXPECT_EQ(radial(c.x, c.y), c.radial);
    }
}

TEST_F(TunnelTables, RadialRowAndCentre) {
    const int row99[] = {0,   107, 134, 146, 160, 167, 176, 184, 190, 195, 200,
                         205, 211, 215, 219, 222, 226, 230, 232, 236, 240};
    for (int k = 0; k < 21; ++k) EXPECT_EQ(radial(159 + 8 * k, 99), row99[k]) << "x = " << 159 + 8 * k;
    // Distance 1 from the centre still gives 0 (fixed_sqrt(1) = 15 -> t = 0).
    EXPECT_EQ(radial(160, 99), 0);
    EXPECT_EQ(radial(158, 99), 0);
    EXPECT_EQ(radial(159, 100), 0);
    int highest = 0;
    for (std::size_t p = 0; p < radial_table_size; ++p) highest = std::max<int>(highest, tables[tunnel_table_size + p]);
    EXPECT_EQ(highest, 249);
}

TEST_F(TunnelTables, EveryEntryIsWrittenAndDepthsStayInRange) {
    // Rebuild over a pattern: any entry the rays miss keeps it.
    std::memset(tunnel_table, 0xEE, tunnel_table_size);
    host::capture_console(true);
    build_tunnel_angles();
    build_tunnel_depths();
    host::capture_console(false);
    EXPECT_EQ(std::memcmp(tunnel_table, tables, tunnel_table_size), 0);
    int deepest = 0;
    for (int p = 0; p < 64000; ++p) deepest = std::max<int>(deepest, tables[2 * p + 1]);
    EXPECT_LE(deepest, 253);
}

TEST_F(TunnelTables, DepthPassPrintsItsLineAndDots) {
    EXPECT_EQ(console, " Decrunching animations" + std::string(33, '.'));
    // 731978 samples leave 74 in the shared byte counter.
    EXPECT_EQ(step_fraction_after, 74);
}

TEST(TunnelProgress, DotsComeEvery85Or86Carries) {
    uint8_t samples = 0, dots = 0;
    std::vector<long> at;
    for (long n = 1; n <= 731978; ++n)
        if (count_depth_sample(samples, dots)) at.push_back(n);
    ASSERT_EQ(at.size(), 33u);
    EXPECT_EQ(at[0], 22016);
    EXPECT_EQ(at[1] - at[0], 85 * 256);
    EXPECT_EQ(at[2] - at[1], 85 * 256);
    EXPECT_EQ(at[3] - at[2], 86 * 256);
    EXPECT_EQ(samples, 74);
}

TEST_F(TunnelTables, PlainAndSpiralRenderersFollowTheTables) {
    // A texture whose texel equals its column.
    for (int p = 0; p < 65536; ++p) plasma_buffer[p] = static_cast<uint8_t>(p & 255);
    draw_tunnel_plain();
    for (int p = 0; p < 64000; p += 97) ASSERT_EQ(work_screen[p], tables[2 * p]) << p;
    clear_screen();
    draw_tunnel();
    for (int p = 0; p < 64000; p += 97)
        ASSERT_EQ(work_screen[p], uint8_t(tables[2 * p] + tables[tunnel_table_size + p])) << p;
}

TEST_F(TunnelTables, RenderersAddWithSaturationAndWrapTheOffsets) {
    // Texel = its row; offsets wrap: 255 + 1 = 0.
    for (int p = 0; p < 65536; ++p) plasma_buffer[p] = static_cast<uint8_t>(p >> 8);
    std::memset(work_screen, 200, 64000);
    tunnel_u_offset = 3;
    tunnel_v_offset = 255;
    tunnel_v_offset += 1;
    draw_tunnel_plain();
    for (int p = 0; p < 64000; p += 89) ASSERT_EQ(work_screen[p], std::min(255, 200 + tables[2 * p + 1])) << p;
    tunnel_v_offset = 7;
    clear_screen();
    draw_tunnel();
    for (int p = 0; p < 64000; p += 89) ASSERT_EQ(work_screen[p], uint8_t(tables[2 * p + 1] + 7)) << p;
}

TEST(TunnelCore, ValueRules) {
    const struct {
        int texel, radial, value;
    } cases[] = {
        {108, 0, 0},     // h = 20, 108 + 20 = 128 -> cut to 0
        {107, 0, 127},   // just below the cut
        {0, 107, 127},   // h = 127 lifts a dark texel
        {5, 108, 5},     // h = 128 -> 0
        {63, 235, 63},   // h = 255 -> 0
        {10, 249, 23},   // radial 249 wraps to h = 13
        {120, 249, 0},   // 120 + 13 = 133 -> 0
    };
    for (const auto& c : cases)
        EXPECT_EQ(tunnel_core_value(uint8_t(c.texel), uint8_t(c.radial)), c.value)
            << c.texel << " at radial " << c.radial;
}

TEST(TunnelCore, RendererUsesTheCoreValue) {
    reset_everything();
    reset_tunnel();
    // Pixel 5: angle 10, depth 3, radial 100 (h = 120); every other entry is 0.
    tunnel_table[10] = 10;
    tunnel_table[11] = 3;
    radial_table[5] = 100;
    plasma_buffer[3 * 256 + 110] = 9;  // u = 10 + 100: c = 129 is cut to 0
    plasma_buffer[0] = 50;             // radial 0: h = 20, c = 70
    work_screen[5] = 250;
    work_screen[6] = 200;
    draw_tunnel_core();
    EXPECT_EQ(work_screen[5], 250);
    EXPECT_EQ(work_screen[6], 255);
    EXPECT_EQ(work_screen[7], 70);
}

}  // namespace
}  // namespace ag
