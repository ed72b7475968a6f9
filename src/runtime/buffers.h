// SPDX-License-Identifier: MIT
// The blocks taken from the host at start-up, in the order they are taken.
// Each has one owning subsystem; they live until the program ends.
// Before start-up (and after reset_buffers) each pointer refers to a zeroed
// stand-in of the same size, so that effects can be exercised on their own.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ag {

constexpr std::size_t plasma_buffer_size = 65536;
constexpr std::size_t screens_block_size = 128000;
constexpr std::size_t picture_buffer_size = 65536;
constexpr std::size_t tunnel_table_size = 128000;
constexpr std::size_t radial_table_size = 64000;
constexpr std::size_t text_buffer_size = 65536;

extern uint8_t* plasma_buffer;  // block 1: 256x256 plasma texture
extern uint8_t* screens_block;  // block 2: two screens; small_screen in the second
extern uint8_t* picture_1;      // block 3: face picture as a 256-wide texture
extern uint8_t* picture_2;      // block 4: flare picture as a 256-wide texture
extern uint8_t* tunnel_table;   // block 5: 128000 bytes (angle, depth per pixel)
extern uint8_t* radial_table;   //          and the 64000-byte radial table behind it
extern uint8_t* text_buffer;    // block 6: 256-wide text texture and animation frame

void reset_buffers();

}  // namespace ag
