// SPDX-License-Identifier: MIT
#include "runtime/main_sequence.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "assets/asset_block.h"
#include "effects2d/animation.h"
#include "effects2d/blit.h"
#include "effects2d/noise_table.h"
#include "effects2d/plasma.h"
#include "effects2d/rotozoom.h"
#include "effects2d/text.h"
#include "effects2d/tunnel.h"
#include "host/dos/dos.h"
#include "host/machine/audio_out.h"
#include "host/machine/console.h"
#include "host/machine/cpu.h"
#include "host/machine/display.h"
#include "host/machine/interrupts.h"
#include "host/machine/keyboard.h"
#include "host/machine/timer.h"
#include "music/gus_backend.h"
#include "music/player.h"
#include "music/sb_backend.h"
#include "render3d/flying_quads.h"
#include "render3d/mesh_objects.h"
#include "render3d/point.h"
#include "render3d/star_cloud.h"
#include "render3d/triangle.h"
#include "runtime/buffers.h"
#include "runtime/player_calls.h"
#include "runtime/screen.h"
#include "runtime/timeline.h"
#include "script/palettes.h"
#include "script/scene_state.h"
#include "host/machine/state_registry.h"

namespace ag {

uint8_t sound_card = 0;
uint8_t sound_irq = 7;
uint16_t sound_port = 0x220;
RunOptions run_options;

const char closing_banner[] = "Afterglow by vuox, 2026. Thank you for watching.\r\n$";

namespace {
const char out_of_memory[] = "Not enough memory !\r\n\r\n$";
// Progress lines in code page 437 (0x84 is a-umlaut, 0x94 o-umlaut).
const char progress_1[] = "\r\n M\x84mmiss\x84 on maailman valo.\r\n$";
const char progress_2[] = " Ikuisuus odottaa takanasi.\r\n$";
const char progress_3[] = " P\x94ly\x84 ilmassa, tomua maassa.\r\n$";
}  // namespace

uint8_t* take_block(std::size_t size) {
    uint8_t* block = host::alloc_block(size);
    if (!block) {
        host::print_dollar_string(out_of_memory);
        host::exit_to_dos();
    }
    return block;
}

void initialise_buffers() {
    vga_window = host::vga_memory();
    std::memset(work_screen, 0, screen_size + work_screen_guard_after);
    for (int y = 0; y < screen_height; ++y) row_table[y] = work_screen + y * screen_width;
    build_interp_table();

    plasma_buffer = take_block(plasma_buffer_size);
    screens_block = take_block(screens_block_size);
    std::memset(screens_block, 0, screens_block_size);
    small_screen = screens_block + 64000;
    picture_1 = take_block(picture_buffer_size);
    picture_2 = take_block(picture_buffer_size);
    tunnel_table = take_block(tunnel_table_size + radial_table_size);
    radial_table = tunnel_table + tunnel_table_size;
    text_buffer = take_block(text_buffer_size);
    std::memset(text_buffer, 0, text_buffer_size);

    // Face and flare into their texture windows; env_texture times 4.
    load_pictures();

    host::print_dollar_string(progress_1);
    build_tunnel_angles();
    host::print_dollar_string(progress_2);
    build_radial_table();
    host::print_dollar_string(progress_3);
    build_tunnel_depths();
    init_star_cloud();
}

void start_show() {
    if (!host::set_video_mode(0x13)) {
        host::restore_all();
        std::string why = host::last_display_error();
        std::fprintf(stderr, "afterglow: cannot open the display (%s)\n", why.c_str());
        host::exit_with_code(1);
    }
    host::write_palette(rose_palette.data());
    build_plasma_1();
    player_go();
    {
        // The cards stay where they are (their feed waits) until the
        // show's first state has been kept: the baseline of shared memory,
        // and the seek engine's first snapshot.
        host::IrqOff off;
        clock_start();
        if (run_options.hooks.clock_started) run_options.hooks.clock_started();
    }
}

bool run_one_frame() {
    if (run_options.hooks.before_frame) run_options.hooks.before_frame();
    host::service_timer();
    frame_routine();
    if (host::read_scan_code() == host::scan_esc) return false;
    if (tick_count >= show_end_tick || tick_count >= run_options.end_tick) return false;
    return true;
}

void run_frame_loop() {
    if (run_options.hooks.show_started) run_options.hooks.show_started();
    while (run_one_frame()) {
    }
    if (run_options.hooks.show_ended) run_options.hooks.show_ended();
}

uint32_t compute_exit_code() {
    uint32_t v = tick_count;
    v = (v & ~0xFFu) | ((v + noise_table[tick_count & 255]) & 0xFFu);
    v <<= 8;
    v |= host::read_timer_counter_byte();
    v = (v & ~0xFFu) | ((v + noise_table[v & 255]) & 0xFFu);
    // The value left over from printing the banner: where its text lies.
    v += static_cast<uint32_t>(reinterpret_cast<uintptr_t>(closing_banner) >> 4) & 0xFFFFu;
    return v;
}

void stop_show() {
    // The sound fades out before the player stops the card (stopping it cuts
    // the output at once), unless the run was cut short on purpose before the
    // end (a render's --until): a render up to any earlier tick stays as it
    // was, sample for sample.
    const bool cut_short = run_options.end_tick < show_end_tick && tick_count >= run_options.end_tick &&
                           tick_count < show_end_tick;
    // Esc stops the sound being heard at once (the page's device holds a
    // lead of sound ahead of it); at the show's end the sound queued ahead
    // plays out, faded after the last tick as the render's, and the frames
    // queued for it are shown meanwhile.
    const bool by_viewer = tick_count < show_end_tick && tick_count < run_options.end_tick;
    if (!cut_short) host::fade_out_audio(by_viewer, [] { host::show_queued_frames(); });
    clock_stop();
    player_finish();
    host::set_video_mode(3);
    host::print_dollar_string(closing_banner);
    host::mask_keyboard_irq(false);
    host::print_hex_dword(compute_exit_code(), 142);
}

void start_up() {
    host::enable_irq(0);
    choose_sound_device();
    host::mask_keyboard_irq(true);
    initialise_buffers();
    player_setup();
    start_show();
}

[[noreturn]] void demo_main() {
    start_up();
    run_frame_loop();
    stop_show();
    host::exit_to_dos();
}

void reset_everything() {
    // Every registered part in its order: the machine's (audio output,
    // cards, bus, devices), then the show's.
    host::reset_entries(0, 1 << 30);
}

void reset_main_sequence() {
    sound_card = 0;
    sound_irq = 7;
    sound_port = 0x220;
    run_options = RunOptions{};
}


namespace {

using host::MemoryRange;
using host::StateEntry;
using host::StateIo;

// The sound choice is settled before the show's clock starts (a snapshot's
// header pins it); the run's options are the caller's.
const host::StateRegistration main_sequence_state{StateEntry{
    .order = 370,
    .name = "main_sequence",
    .reset = reset_main_sequence,
    .transfer =
        [](StateIo& io) {
            io.pod(sound_card);
            io.pod(sound_irq);
            io.pod(sound_port);
        },
}};

}  // namespace

}  // namespace ag
