// SPDX-License-Identifier: MIT
#include "runtime/buffers.h"

#include <cstring>
#include "host/machine/state_registry.h"

namespace ag {

namespace {
// Each array matches the size of the block its pointer takes at start-up and is aligned to 64
// bytes. The pointers refer to these arrays before start-up and after reset_buffers.
alignas(64) uint8_t plasma_standin[plasma_buffer_size];
alignas(64) uint8_t screens_standin[screens_block_size];
alignas(64) uint8_t picture_1_standin[picture_buffer_size];
alignas(64) uint8_t picture_2_standin[picture_buffer_size];
// One array holds both tables back to back, 128000 + 64000 bytes, as start-up takes them in one
// block. This keeps radial_table exactly tunnel_table_size bytes after tunnel_table in both cases.
alignas(64) uint8_t tunnel_standin[tunnel_table_size + radial_table_size];
alignas(64) uint8_t text_standin[text_buffer_size];
}  // namespace

uint8_t* plasma_buffer = plasma_standin;
uint8_t* screens_block = screens_standin;
uint8_t* picture_1 = picture_1_standin;
uint8_t* picture_2 = picture_2_standin;
uint8_t* tunnel_table = tunnel_standin;
uint8_t* radial_table = tunnel_standin + tunnel_table_size;
uint8_t* text_buffer = text_standin;

// Zeroes every array first, then points each pointer back at its array, so any block taken at
// start-up is no longer referred to.
void reset_buffers() {
    std::memset(plasma_standin, 0, sizeof plasma_standin);
    std::memset(screens_standin, 0, sizeof screens_standin);
    std::memset(picture_1_standin, 0, sizeof picture_1_standin);
    std::memset(picture_2_standin, 0, sizeof picture_2_standin);
    std::memset(tunnel_standin, 0, sizeof tunnel_standin);
    std::memset(text_standin, 0, sizeof text_standin);
    plasma_buffer = plasma_standin;
    screens_block = screens_standin;
    picture_1 = picture_1_standin;
    picture_2 = picture_2_standin;
    tunnel_table = tunnel_standin;
    radial_table = tunnel_standin + tunnel_table_size;
    text_buffer = text_standin;
}

namespace {

using host::MemoryRange;
using host::StateEntry;
using host::StateIo;

// The stand-ins are the buffers until start-up takes the blocks.
const host::StateRegistration buffers_state{StateEntry{
    .order = 210,
    .name = "buffers",
    .reset = reset_buffers,
    .transfer =
        [](StateIo& io) {
            // Seven regions go through the current pointers, so the same code saves or restores
            // either the taken blocks or the static arrays. The tunnel and radial tables travel as
            // two parts of 128000 and 64000 bytes.
            io.writable_ptr(plasma_buffer, plasma_buffer_size);
            io.writable_ptr(screens_block, screens_block_size);
            io.writable_ptr(picture_1, picture_buffer_size);
            io.writable_ptr(picture_2, picture_buffer_size);
            io.writable_ptr(tunnel_table, tunnel_table_size);
            io.writable_ptr(radial_table, radial_table_size);
            io.writable_ptr(text_buffer, text_buffer_size);
        },
    .memory =
        [](std::vector<MemoryRange>& out) {
            // Only the six static arrays are listed. The tunnel array covers both tables in one
            // range.
            out.push_back(MemoryRange{plasma_standin, sizeof plasma_standin});
            out.push_back(MemoryRange{screens_standin, sizeof screens_standin});
            out.push_back(MemoryRange{picture_1_standin, sizeof picture_1_standin});
            out.push_back(MemoryRange{picture_2_standin, sizeof picture_2_standin});
            out.push_back(MemoryRange{tunnel_standin, sizeof tunnel_standin});
            out.push_back(MemoryRange{text_standin, sizeof text_standin});
        },
}};

}  // namespace

}  // namespace ag
