// SPDX-License-Identifier: MIT
// The music player's single entry point: player_call with a function number
// 0..255 and its arguments; the result is one success flag (and, for
// function 5, the song position).
#pragma once
#include <cstddef>
#include <cstdint>

#include "music/state.h"

namespace ag::music {

enum PlayerFunction : uint8_t {
    fn_none_0 = 0,
    fn_init = 1,
    fn_start = 2,
    fn_stop = 3,
    fn_poll = 4,
    fn_get_position = 5,
    fn_none_6 = 6,
    fn_load_module = 7,
    fn_set_order = 8,
    fn_none_9 = 9,
    fn_set_amplification = 10,
};

// Bit 7 of player_init's device byte asks for stereo; bits 0..5 are the device.
constexpr uint8_t device_stereo_bit = 0x80;

// The arguments a function may take; each function reads only its own.
struct PlayerArgs {
    uint8_t device = 0;        // 1: device byte
    uint8_t rate_index = 6;    // 1: index into output_rate_table
    uint8_t irq = 7;           // 1
    uint16_t port = 0x210;     // 1
    const uint8_t* module = nullptr;  // 7: the module image, read for as long as it plays
    std::size_t module_size = 0;  // 7: its size in bytes (every read stays inside)
    uint8_t order = 0;         // 8
    uint8_t amplification = 48;  // 10
};

struct PlayerResult {
    bool ok = true;
    int32_t position = 0;  // function 5
};

PlayerResult player_call(uint8_t function, const PlayerArgs& args = {});

// The functions behind the numbers.
bool player_init(uint8_t device, uint8_t rate_index, uint8_t irq, uint16_t port);
void player_start();
void player_stop();
void player_poll();
int32_t player_get_position();
bool player_load_module(const uint8_t* image, std::size_t size);
bool player_set_order(uint8_t order);
void player_set_amplification(uint8_t amplification);

// Back to load-time state: player record and back-end slots.
void reset_player();
// Every music subsystem: player, module view, sequencer, mixer.
void reset_music();

}  // namespace ag::music
