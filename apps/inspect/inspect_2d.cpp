// SPDX-License-Identifier: MIT
// Tables and textures of the 2D effects, and single frames of the grain and
// the rotozoomer, built the way start-up and the scenes build them.
#include <cstdio>
#include <string>
#include <vector>

#include "effects2d/animation.h"
#include "effects2d/noise_table.h"
#include "effects2d/plasma.h"
#include "effects2d/rotozoom.h"
#include "effects2d/tunnel.h"
#include "host/dos/dos.h"
#include "host/machine/console.h"
#include "inspect/inspect.h"
#include "render3d/point.h"
#include "render3d/trig.h"
#include "runtime/buffers.h"
#include "runtime/screen.h"

namespace ag {
namespace {

// A byte option (0..255); exits with a message when it is out of range.
uint8_t byte_option(const InspectArgs& a, const char* key, long fallback) {
    // Read as a long and range-checked before the cast, so --phase 300 stops the run with exit
    // code 2 instead of wrapping to 44.
    const long v = a.get_int(key, fallback);
    if (v < 0 || v > 255) {
        std::fprintf(stderr, "afterglow-inspect: --%s takes 0..255\n", key);
        std::exit(2);
    }
    return static_cast<uint8_t>(v);
}

// Each output is written only when its path was given, raw first. The first failed write returns 1
// and skips the rest. With neither path, nothing is written and 0 is returned.
int write_outputs(const InspectArgs& a, const void* raw, std::size_t raw_size, const uint8_t* picture, int width,
                  int height) {
    if (!a.raw.empty() && !write_file(a.raw, raw, raw_size)) return 1;
    if (!a.png.empty() && !write_stretched_png(a.png, picture, width, height)) return 1;
    return 0;
}

// A curve of n values in 0..range-1 as a picture n wide and range high.
std::vector<uint8_t> plot(const std::vector<int>& values, int range) {
    // The image is values.size() wide and range high, all black. Value v in column i sets the
    // pixel in row range-1-v, so 0 lands on the bottom row. Each value must lie in 0..range-1,
    // because the index is not bounded.
    std::vector<uint8_t> img(values.size() * range, 0);
    for (std::size_t i = 0; i < values.size(); ++i) img[(range - 1 - values[i]) * values.size() + i] = 255;
    return img;
}

// The tunnel precompute with its progress output kept off the terminal.
void build_tunnel_tables() {
    host::capture_console(true);
    build_tunnel_angles();
    build_radial_table();
    build_tunnel_depths();
    // Released after all three builds, so later output of the run reaches the terminal again.
    host::capture_console(false);
}

int dump_tunnel_table(const InspectArgs& a) {
    build_tunnel_tables();
    // Picture: the angle bytes on the left, the depth bytes on the right.
    std::vector<uint8_t> img(640 * 200);
    // The table holds two bytes per pixel: the angle at the even index and the depth at the odd
    // one. Pixel (10, 1) uses bytes 660 and 661, which are shown at columns 10 and 330 of row 1.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            img[y * 640 + x] = tunnel_table[2 * (y * 320 + x)];
            img[y * 640 + 320 + x] = tunnel_table[2 * (y * 320 + x) + 1];
        }
    // The raw file keeps the interleaved order; only the picture is split.
    return write_outputs(a, tunnel_table, tunnel_table_size, img.data(), 640, 200);
}

int dump_radial_table(const InspectArgs& a) {
    build_radial_table();
    return write_outputs(a, radial_table, radial_table_size, radial_table, 320, 200);
}

void set_plasma_variables(const InspectArgs& a) {
    plasma_phase = byte_option(a, "phase", 0);
    plasma_count_1 = byte_option(a, "c1", 0);
    plasma_count_2 = byte_option(a, "c2", 0);
}

int dump_plasma(const InspectArgs& a, void (*build)()) {
    // Reset comes first, then the options, so build() sees the option values rather than those the
    // reset leaves.
    reset_plasma();
    set_plasma_variables(a);
    build();
    // The buffer is 256 by 256 texels, so the raw bytes and the picture are the same 65536 bytes.
    return write_outputs(a, plasma_buffer, plasma_buffer_size, plasma_buffer, 256, 256);
}

int dump_interp_table(const InspectArgs& a) {
    build_interp_table();
    // Row b of the picture holds the 64 four-byte blends from b.
    return write_outputs(a, interp_table, sizeof interp_table, interp_table, 256, 64);
}

int dump_sine_table(const InspectArgs& a) {
    std::vector<uint8_t> raw;
    std::vector<int> values;
    for (int32_t v : sine_table) {
        // Each entry is split into four bytes, low byte first, so the raw file is little-endian on
        // any host; -1 becomes four bytes of all ones.
        const uint32_t u = static_cast<uint32_t>(v);
        for (int k = 0; k < 4; ++k) raw.push_back(static_cast<uint8_t>(u >> (8 * k)));
        // Maps -2048..2048 onto 0..256: -2048 gives 0, 0 gives 128, and 2048 gives 256, which is
        // one past the last row of the plot.
        values.push_back((v + 2048) / 16);  // 0..256
    }
    // Clamps that top value to 255 so plot stays within its 256 rows.
    for (int& v : values) v = v > 255 ? 255 : v;
    const std::vector<uint8_t> img = plot(values, 256);
    // The width 512 must match the number of entries, since plot makes one column per value.
    return write_outputs(a, raw.data(), raw.size(), img.data(), 512, 256);
}

int dump_byte_sine_table(const InspectArgs& a) {
    const std::vector<int> values(byte_sine_table, byte_sine_table + 512);
    // Plotted on 128 rows, so every byte of the table must be at most 127.
    const std::vector<uint8_t> img = plot(values, 128);
    return write_outputs(a, byte_sine_table, 512, img.data(), 512, 128);
}

int dump_noise_table(const InspectArgs& a) {
    const std::vector<int> values(noise_table, noise_table + 256);
    const std::vector<uint8_t> img = plot(values, 256);
    return write_outputs(a, noise_table, 256, img.data(), 256, 256);
}

int dump_grain(const InspectArgs& a) {
    reset_plasma();
    set_plasma_variables(a);
    grain_shift = byte_option(a, "shift", 3);
    // The timer byte is pinned for this one draw and released after it, so draw_grain reads the
    // chosen value and later code reads the live timer.
    host::set_timer_counter_override(byte_option(a, "timer-byte", 0));
    // The screen is cleared first so the result is only what the grain adds.
    clear_screen();
    draw_grain();
    host::set_timer_counter_override(std::nullopt);
    return write_outputs(a, work_screen, screen_size, work_screen, 320, 200);
}

int dump_rotozoom(const InspectArgs& a) {
    reset_plasma();
    set_plasma_variables(a);
    build_plasma_1();
    reset_rotozoom();
    // Both options are set after reset_rotozoom, so they are the values draw_rotozoom sees.
    rotozoom_angle = byte_option(a, "zoom", 0);
    point_registers.angle_z = byte_option(a, "angle", 0);
    // Zeroed so the picture holds only what one draw_rotozoom writes into the 160 by 100 small
    // screen.
    std::fill(small_screen, small_screen + small_size, uint8_t{0});
    draw_rotozoom(plasma_buffer);
    return write_outputs(a, small_screen, small_size, small_screen, 160, 100);
}

}  // namespace

// Each AG_INSPECT makes a static registrar named after its line, which adds the entry to the
// registry during static initialisation. A repeated name would replace the earlier entry.
AG_INSPECT("tunnel_table", "128000 bytes: angle then depth per pixel (png: angles | depths)", dump_tunnel_table);
AG_INSPECT("radial_table", "64000 radial bytes of the tunnel", dump_radial_table);
// The lambdas fit dump_plasma's extra builder argument to the InspectFn signature.
AG_INSPECT("plasma1", "65536 texels of build_plasma_1 [--phase P --c1 A --c2 B]",
           [](const InspectArgs& a) { return dump_plasma(a, build_plasma_1); });
AG_INSPECT("plasma2", "65536 texels of build_plasma_2 [--phase P --c1 A --c2 B]",
           [](const InspectArgs& a) { return dump_plasma(a, build_plasma_2); });
AG_INSPECT("plasma3", "65536 texels of build_plasma_3 [--phase P --c1 A --c2 B]",
           [](const InspectArgs& a) { return dump_plasma(a, build_plasma_3); });
AG_INSPECT("plasma4", "65536 texels of build_plasma_4 [--phase P --c1 A --c2 B]",
           [](const InspectArgs& a) { return dump_plasma(a, build_plasma_4); });
AG_INSPECT("interp_table", "16384 bytes of four-step blends (png: 256x64)", dump_interp_table);
AG_INSPECT("sine_table", "512 little-endian signed 32-bit sines then cosines (png: curve)", dump_sine_table);
AG_INSPECT("byte_sine_table", "512 bytes 127*|sin| then 127*|cos| (png: curve)", dump_byte_sine_table);
AG_INSPECT("noise_table", "256 noise bytes (png: plot)", dump_noise_table);
AG_INSPECT("grain",
           "64000 bytes the grain adds to a black screen "
           "[--phase P --c1 A --c2 B --shift S (3) --timer-byte T]",
           dump_grain);
AG_INSPECT("rotozoom", "16000 bytes of small_screen after one rotozoom of plasma1 [--zoom Z --angle A]",
           dump_rotozoom);

}  // namespace ag
