// SPDX-License-Identifier: MIT
// The DOS-services front of the virtual PC: what a DOS program takes from the
// machine and from DOS (memory blocks, the timer's counter, the environment,
// the exit) and the owner of the machine (run_program, reset_host). It sits on
// top of the devices (host/machine) and the cards (host/cards); nothing below
// includes it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/machine/cpu.h"

namespace ag::host {

// ---- Process exit --------------------------------------------------------
// exit_to_dos unwinds to run_program, which restores the terminal and the
// display and returns the code. Thrown, never caught by show code.
struct ProgramExit {
    int code;
};
[[noreturn]] void exit_to_dos();
[[noreturn]] void exit_with_code(int code);

// Runs a program body with every host resource restored on every way out:
// normal end, exit_to_dos, an exception, Ctrl-C, Ctrl-\, SIGTERM or a hang-up
// (these end the process by the same signal once the terminal is restored).
// Returns the exit code.
int run_program(const std::function<void()>& body);

// Restores the terminal and closes the display; safe to call more than once.
void restore_all();

// Opens /dev/null on any of standard input, output and error that the
// program was started without, so that no file, pipe or display connection
// opened later takes their numbers (and the key reader or a message ends up
// on it). Programs call it first thing.
void open_standard_files();

// ---- Memory ---------------------------------------------------------------
enum class MemoryKind { extended, conventional };
// Returns a block of the given size (zero-filled, so runs are repeatable) or
// nullptr when the block cannot be had. Blocks live until reset_host().
uint8_t* alloc_block(std::size_t size, MemoryKind kind = MemoryKind::extended);
// Marks a block whose bytes never change again (a module image the player
// has checked): snapshot bytes may not bring pages of it and no pointer read
// from them may write into it. False when `block` is no block's start.
bool seal_block(const uint8_t* block);
// Tests: make the n-th following call (0 = the next one) fail; -1 never fails.
void set_alloc_failure_at(int n);
std::size_t allocated_block_count();

// ---- Timer counter byte ---------------------------------------------------
// One byte of the system timer's running count: low and high byte in turn.
uint8_t read_timer_counter_byte();
// Tests and inspection: every read gives this byte.
void set_timer_counter_override(std::optional<uint8_t> value);

// ---- Environment ----------------------------------------------------------
// The environment block: zero-terminated "NAME=value" strings, ended by an
// empty string.
const char* environment();
// Tests: replace the block by these entries (nullopt = the process's own).
void set_environment(std::optional<std::vector<std::string>> entries);

// ---- Time mode ------------------------------------------------------------
// Virtual time (see host/machine/cpu.h for the rule), with the seed of the
// generator that stands in for the timer's free-running counter.
void set_virtual_time(unsigned ticks_per_step, unsigned frames_per_step, uint64_t seed);
// The seed of the timer's counter byte (set_virtual_time's, else 1).
uint64_t virtual_time_seed();
// Real time; the counter's generator starts again from the last seed given
// (1 unless a program set another), so the bytes read are a render's.
void set_real_time();

// Brings every subsystem of the virtual PC back to its power-on state
// (tests call this between cases).
void reset_host();

}  // namespace ag::host
