// SPDX-License-Identifier: MIT
// The loader's view of an S3M module image: the header fields the player
// uses, the channel map, the instruments' C2Spd table, the order search and
// the checks that keep every read of the player inside the image.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ag::music {

constexpr uint8_t order_skip = 0xFE;
constexpr uint8_t order_end = 0xFF;
constexpr int max_instruments = 99;
constexpr int pattern_rows = 64;
// Bytes behind a sample's end that a module provides for the mixer's read-ahead.
constexpr uint32_t sample_tail = 512;

// Offsets of the song header fields.
namespace s3m {
constexpr std::size_t ord_num = 0x20;
constexpr std::size_t ins_num = 0x22;
constexpr std::size_t pat_num = 0x24;
constexpr std::size_t initial_speed = 0x31;
constexpr std::size_t initial_tempo = 0x32;
constexpr std::size_t channel_settings = 0x40;
constexpr std::size_t orders = 0x60;
// Offsets inside an instrument header.
constexpr std::size_t ins_type = 0x00;
constexpr std::size_t ins_mem_seg = 0x0E;
constexpr std::size_t ins_length = 0x10;
constexpr std::size_t ins_loop_begin = 0x14;
constexpr std::size_t ins_loop_end = 0x18;
constexpr std::size_t ins_volume = 0x1C;
constexpr std::size_t ins_flags = 0x1F;
constexpr std::size_t ins_c2spd = 0x20;
constexpr std::size_t ins_header_used = 0x22;  // bytes of the header that are read
}  // namespace s3m

struct ModuleView {
    const uint8_t* image = nullptr;
    std::size_t size = 0;
    uint16_t order_count = 0;    // OrdNum
    uint8_t instrument_count = 0;  // low byte of InsNum
    uint16_t pattern_count = 0;  // PatNum
    std::size_t instrument_table = 0;  // offset of the instrument parapointers
    std::size_t pattern_table = 0;     // offset of the pattern parapointers
};
extern ModuleView module_view;

// 8363 Hz unless an instrument says otherwise; entry k is instrument k + 1.
extern uint16_t c2spd_table[max_instruments];

// Checks a module image before anything reads it: header and tables inside
// the image, at most 99 instruments, a usable tempo, a pattern in the order
// list before its end, every pattern it names inside the image with 64
// complete rows, every instrument header inside the image. Returns "" when
// the image can be played, else one line saying what is wrong.
//
// What can be played safely although the file is not quite right is taken
// as it is, and `warnings` (when given) gets one line per kind of thing:
// initial speed 0 (taken as 6), unused channels (0xFF) before used ones
// (the channels after the count are not played), an order list without the
// end marker (its end serves as one), AdLib instruments (silent), samples
// cut short by the end of the file (silence after what is there), notes
// naming instruments the file does not have (silent: an instrument without a
// sample), orders naming a pattern the file does not have or one without
// data (parapointer 0), which play as 64 empty rows. Then one line per kind
// of command the player does not play (ignored_commands), in the patterns
// the order list names.
//
// The player never changes the image, so what this check has seen is what
// the player reads.
std::string check_module(const uint8_t* image, std::size_t size, std::vector<std::string>* warnings = nullptr);

// The effect commands (and forms of them) that the player plays, and the
// ones it ignores, as afterglow-play --help lists them.
extern const char* const played_commands;
extern const char* const ignored_commands;

// Instrument types of the format: 1 is a sampled instrument, 2..7 are AdLib
// (FM) instruments, which have no sample data; 0 is an empty slot.
constexpr uint8_t ins_type_adlib_first = 2;
bool is_adlib_instrument(const uint8_t* header);

// Prepares the player for a checked image without writing into it: channel
// map, c2spd_table, speed (initial speed 0 taken as 6) and tick rate,
// channels' samples forgotten, song positioned at the first pattern. Returns
// false when the order list names no pattern.
bool prepare_module(const uint8_t* image, std::size_t size);
// The speed a module starts at: its initial speed, 6 for 0 (speed 0 would
// stop the song, as A00 would; other players take 6).
uint32_t initial_speed(const uint8_t* image);

// From order index `start`: skip markers are passed over; the end marker (or
// the end of the order list) restarts the search at 0 once when it started
// above 0. On success sets song.pattern_offset, song.next_order, song.row = 0.
// A pattern the file does not have, or one without data, gets
// no_pattern_data: its 64 rows are read as empty.
bool find_pattern(uint32_t start);
// No real pattern's rows start here (they follow a parapointer of at least 1
// and the pattern's length word).
constexpr uint32_t no_pattern_data = 0;

// The sample fields of instrument `index` (0-based) as the channels take them.
// For a sampled instrument whose flags do not say "loop", the low 16 bits of
// loop begin and loop end count as 0 (the high words stay as they are): a
// loop end other than 0 (software mixer) or other than the loop begin
// (Gravis Ultrasound) then marks a looped sample. An instrument the file
// does not have, an AdLib instrument or a header outside the image is an
// empty sample.
struct InstrumentSample {
    const uint8_t* data;
    uint32_t limit;  // readable bytes from data inside the image
    uint32_t length;
    uint32_t loop_begin;
    uint32_t loop_end;
    uint8_t volume;
};
InstrumentSample instrument_sample(uint8_t index);

uint16_t read_u16(const uint8_t* p);
uint32_t read_u32(const uint8_t* p);

void reset_module();
// The image (and its size) that prepare_module was last given; null with
// size 0 before any.
bool is_prepared_module(const uint8_t* image, std::size_t size);

}  // namespace ag::music
