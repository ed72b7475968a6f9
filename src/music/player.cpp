// SPDX-License-Identifier: MIT
#include "music/player.h"

#include "host/dos/dos.h"
#include "music/backend.h"
#include "music/mixer.h"
#include "music/module.h"
#include "music/sequencer.h"
#include "host/machine/state_registry.h"

namespace ag::music {

// Dispatches the player's numbered functions onto the shared PlayerState `player` and the back end
// that player_init made active. Start, stop, poll, load and amplification all go through
// active_backend(), so player_init has to come first. Loading runs check_module and then
// prepare_module before the back end hears of the module. Starting reads the first row and
// computes timing before the back end starts. The snapshot entry saves the player record, and it
// accepts a restored module pointer only when that pointer is the image the loader last prepared.
PlayerState player;

bool player_init(uint8_t device, uint8_t rate_index, uint8_t irq, uint16_t port) {
    // Only ever sets stereo: a later call without bit 7 keeps an earlier call's stereo until
    // reset_player clears the record.
    if (device & device_stereo_bit) player.stereo = true;
    player.device_type = device & 0x3F;
    player.port = port;
    player.irq = irq;
    // The rate index selects the Sound Blaster's output rate; an index past the
    // table cannot be played there. The Ultrasound plays at its own rate and
    // ignores the index, so for it nothing here can fail.
    if (rate_index < output_rate_count)
        player.rate_index = rate_index;
    else if (player.device_type != device_ultrasound)
        return false;
    Backend& backend = device_backend(player.device_type);
    set_active_backend(&backend);
    return backend.init();
}

void player_start() {
    if (player.playing) return;
    read_row();
    // Timing is computed after the first row, from song.speed and song.tick_rate as that row left
    // them; it also reloads tick_countdown from the speed.
    recompute_timing();
    active_backend().start();
    player.playing = true;
}

void player_stop() {
    if (!player.playing) return;
    player.playing = false;
    active_backend().stop();
}

void player_poll() {
    if (player.device_type == device_ultrasound || !player.playing) return;
    active_backend().poll();
}

int32_t player_get_position() {
    // Worked: next_order 3 and row 6 give (3 - 1) * 64 + 6 - 1 = 133. With next_order 1 and row 0
    // the unsigned result is 0xFFFFFFFF, returned as -1.
    return static_cast<int32_t>((song.next_order - 1) * 64u + song.row - 1u);
}

bool player_load_module(const uint8_t* image, std::size_t size) {
    // No warning list is passed, so only the failure text counts; any non-empty text refuses the
    // image before prepare_module touches the player.
    if (!check_module(image, size).empty()) return false;
    if (!prepare_module(image, size)) return false;
    active_backend().module_loaded();
    return true;
}

bool player_set_order(uint8_t order) {
    // find_pattern rewrites song's position fields; interrupts stay off until it returns, so
    // nothing run from an interrupt reads them half changed.
    host::IrqOff held;
    return find_pattern(order);
}

void player_set_amplification(uint8_t amplification) {
    host::IrqOff held;
    player.amplification = amplification;
    // The tables are rebuilt at once, so the new amplification is heard; the Ultrasound does not
    // mix in software and skips them.
    if (player.device_type != device_ultrasound) build_mixer_tables();
}

PlayerResult player_call(uint8_t function, const PlayerArgs& a) {
    PlayerResult r;
    switch (function) {
    case fn_init:
        r.ok = player_init(a.device, a.rate_index, a.irq, a.port);
        break;
    case fn_start:
        player_start();
        break;
    case fn_stop:
        player_stop();
        break;
    case fn_poll:
        player_poll();
        break;
    case fn_get_position:
        r.position = player_get_position();
        break;
    case fn_load_module:
        r.ok = player_load_module(a.module, a.module_size);
        break;
    case fn_set_order:
        r.ok = player_set_order(a.order);
        break;
    case fn_set_amplification:
        player_set_amplification(a.amplification);
        break;
    // Unknown numbers return the default result: ok true and position 0.
    default:  // 0, 6, 9 and every number above 10
        break;
    }
    return r;
}

void reset_player() {
    player = PlayerState{};
    reset_backends();
}

void reset_music() {
    reset_player();
    reset_module();
    reset_sequencer();
    reset_mixer();
}

namespace {

using host::MemoryRange;
using host::StateEntry;
using host::StateIo;

// The back ends are chosen at start-up (player_init); the sound choice in a
// snapshot's header pins them.
const host::StateRegistration player_state{StateEntry{
    .order = 350,
    .name = "music_player",
    .reset = reset_player,
    .transfer =
        [](StateIo& io) {
            // A loaded device type above device_sound_blaster_pro fails the load.
            io.in_range(player.device_type, uint8_t{0}, uint8_t{device_sound_blaster_pro}, "device type");
            io.flag(player.stereo);
            io.pod(player.port);
            io.pod(player.irq);
            io.pod(player.mix_rate);
            io.pod(player.rate_index);
            io.flag(player.playing);
            io.pod(player.amplification);
            io.pod(player.global_volume);
            // The module the loader prepared, or none.
            const uint8_t* image = io.saving() ? player.module : nullptr;
            io.ptr(player.module, [&image](const uint8_t* q) { image = q; return true; }, "module");
            std::size_t size = io.saving() ? player.module_size : 0;
            io.value(size);
            // is_prepared_module compares with what prepare_module last got (null and 0 before
            // any), so a snapshot cannot point the player at memory check_module never saw.
            if (!io.saving() && io.ok() && !is_prepared_module(image, size))
                return io.fail("a module that is not the one the player loaded");
            // module_size is written only when the load is applied, after that check has passed.
            if (io.applying() && io.ok()) player.module_size = size;
        },
}};

}  // namespace

}  // namespace ag::music
