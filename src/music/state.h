// SPDX-License-Identifier: MIT
// The music player's state: one player, one song position, 32 channels.
// The loader, the sequencer, the software mixer and the output back ends all
// read and write these records; nothing outside the player touches them.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ag::music {

constexpr int max_channels = 32;

enum DeviceType : uint8_t {
    device_sound_blaster = 0,
    device_ultrasound = 1,
    device_sound_blaster_pro = 2,
};

struct PlayerState {
    uint8_t device_type = device_sound_blaster;
    bool stereo = false;  // set by player_init, never cleared
    uint16_t port = 0x210;
    uint8_t irq = 7;
    uint16_t mix_rate = 22222;  // output frames per second of the software mixer
    uint8_t rate_index = 6;
    bool playing = false;
    uint8_t amplification = 48;
    uint8_t global_volume = 64;  // fixed
    const uint8_t* module = nullptr;  // the module image (read, never changed)
    std::size_t module_size = 0;
};
extern PlayerState player;

// loop_state flags
constexpr uint8_t loop_start_set = 1;
constexpr uint8_t loop_jump_pending = 2;
constexpr uint8_t loop_counting = 4;

struct SongState {
    uint32_t speed = 6;  // ticks per row
    uint32_t tick_rate = 50;
    uint32_t tick_countdown = 0;
    uint32_t samples_per_tick = 0;
    uint32_t samples_until_tick = 0;
    bool first_tick = false;
    bool order_jump_pending = false;
    uint32_t next_order = 0;  // order index after the pattern now playing
    uint8_t row = 0;          // rows already read from the current pattern
    uint32_t pattern_offset = 0;  // module offset of the next row's packed data
    uint32_t loop_offset = 0;
    uint8_t loop_row = 0;
    uint8_t loop_counter = 0;
    uint8_t loop_state = 0;
    // Rows that would have run past the end of the image and ended their
    // pattern there instead (none in a module the loader's check accepted).
    uint32_t rows_cut_short = 0;
};
extern SongState song;

// gus_pending flags: work for the voice update after the row
constexpr uint8_t pending_trigger = 1;
constexpr uint8_t pending_volume = 2;
constexpr uint8_t pending_stop = 4;

struct Channel {
    bool enabled = false;
    bool right_side = false;
    bool active = false;
    uint8_t gus_pending = 0;
    uint8_t volume = 0;
    uint8_t instrument = 0;  // 0-based
    uint32_t position = 0;
    uint32_t position_fraction = 0;
    // The current sample: sample_limit bytes from sample_data are inside the
    // module image (the sample, its tail, clipped at the image's end); the
    // mixer reads silence beyond them.
    const uint8_t* sample_data = nullptr;
    uint32_t sample_limit = 0;
    uint32_t sample_length = 0;
    uint32_t loop_begin = 0;
    uint32_t loop_end = 0;
    uint32_t period = 0;
    uint32_t portamento_target = 0;
    uint8_t command = 0;
    uint8_t info_memory = 0;
    uint8_t volume_slide_memory = 0;
    uint8_t portamento_speed = 0;
    uint8_t vibrato_param = 0;
    uint8_t vibrato_position = 0;
    bool vibrato_continues = false;
    bool vibrato_active = false;
    uint8_t arpeggio_step = 0;
    uint8_t retrigger_countdown = 0;
    uint32_t sample_step = 0;
    uint32_t sample_step_fraction = 0;
};
extern Channel channels[max_channels];

// Channels 0 .. channel_count - 1 are handled by the sequencer's ticks and
// the mixer (set by the loader from the channel settings).
extern uint8_t channel_count;

}  // namespace ag::music
