// SPDX-License-Identifier: MIT
#include "runtime/buffers.h"

#include <cstring>

namespace ag {

namespace {
alignas(64) uint8_t plasma_standin[plasma_buffer_size];
alignas(64) uint8_t screens_standin[screens_block_size];
alignas(64) uint8_t picture_1_standin[picture_buffer_size];
alignas(64) uint8_t picture_2_standin[picture_buffer_size];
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

}  // namespace ag
