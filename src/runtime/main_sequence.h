// SPDX-License-Identifier: MIT
// The program's main sequence: start-up with its progress lines, the frame
// loop, and the shut-down with the closing banner and the exit code.
#pragma once
#include <cstdint>
#include <optional>

namespace ag {

// The sound choice: 0 Sound Blaster, 1 Gravis Ultrasound, 2 Sound Blaster
// Pro, above 2 no sound.
extern uint8_t sound_card;
extern uint8_t sound_irq;
extern uint16_t sound_port;
constexpr uint8_t mix_rate_code = 6;  // the player's index for 22222 Hz
constexpr uint8_t no_sound = 3;

struct RunOptions {
    // A sound choice made outside the program (the renderer's --sound);
    // nullopt asks the user through the dialogue.
    std::optional<uint8_t> preset_sound_card;
    // The frame loop also ends when tick_count reaches this (renderer --until).
    uint32_t end_tick = 3900;
    // The layer above the show (the viewer: pause, seeks, snapshots) acts
    // at four seams of the frame loop. Each is called when set; unset, the
    // loop runs the show alone (the renderer, the show's own tests).
    struct Hooks {
        void (*clock_started)() = nullptr;  // the clock has just started, interrupts held off
        void (*show_started)() = nullptr;   // the frame loop begins
        void (*before_frame)() = nullptr;   // before the due ticks and the frame routine
        void (*show_ended)() = nullptr;     // the frame loop has ended
    } hooks;
};
extern RunOptions run_options;

// The whole program: start-up, frame loop, shut-down. Always ends through
// exit_to_dos (or exit_with_code), never returns.
[[noreturn]] void demo_main();

void initialise_buffers();
// Ends the program with "Not enough memory !" when the block cannot be had.
uint8_t* take_block(std::size_t size);
// The start-up steps from the display mode to the running clock.
void start_show();
// demo_main up to the frame loop: the dialogue, the buffers and tables, the
// player, the display and the clock.
void start_up();
// The frame loop; returns when Esc is read or the show's end tick is reached.
void run_frame_loop();
// One pass of the frame loop: the viewer's pending work, the ticks that fell
// due, one frame routine, then the end checks. False when the loop would end
// there (Esc read, or the end tick reached).
bool run_one_frame();
// Shut-down steps up to (not including) exit_to_dos.
void stop_show();
uint32_t compute_exit_code();

extern const char closing_banner[];

void reset_main_sequence();
// Brings every subsystem back to its load-time state (tests, and the
// renderer before each run): walks the state registry in its order.
void reset_everything();

}  // namespace ag
