// SPDX-License-Identifier: MIT
#include "music/module.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "music/state.h"
#include "host/machine/state_registry.h"

namespace ag::music {

ModuleView module_view;

namespace {
// What prepare_module last made of the image it was given: everything the
// module's state may hold once a module is loaded. Not state itself (it is
// start-up's, and never read from bytes): snapshot bytes must match it.
struct Prepared {
    ModuleView view;
    uint16_t c2spd[max_instruments];
    uint8_t channel_count = 0;
};
Prepared& prepared() {
    static Prepared p;
    return p;
}
}  // namespace
uint16_t c2spd_table[max_instruments];
uint8_t channel_count = 0;

namespace {

// An empty sample for instruments that do not exist.
const uint8_t no_sample[1] = {0x80};

std::string format(const char* fmt, long long a = 0, long long b = 0, long long c = 0) {
    char text[200];
    std::snprintf(text, sizeof text, fmt, a, b, c);
    return text;
}

// Walks the 64 rows of a packed pattern at `offset` (its length word first).
// The first note that names an instrument beyond `instruments` is noted in
// `unknown` (pattern, row, instrument) when none was noted before.
struct UnknownInstrument {
    bool seen = false;
    long long pattern = 0, row = 0, instrument = 0, notes = 0;
};

// Commands the player does not play, by kind: how often, and where first.
// A kind's key orders the warning lines: 16 x the command byte, plus the
// sub-command for S; every byte above 26 shares one key.
constexpr int s_command = 19;
constexpr int last_command = 26;
constexpr int other_bytes_key = 16 * (last_command + 1);
struct IgnoredUse {
    long long count = 0, pattern = 0, row = 0;
};
using IgnoredCommands = IgnoredUse[other_bytes_key + 1];

// The key of the kind a command is, or -1 when the player plays it.
int ignored_key(uint8_t command, uint8_t info) {
    switch (command) {
    case 0:      // no command
    case 1:      // A (A00 is ignored by every player, so by this one too)
    case 2:      // B
    case 4: case 5: case 6: case 7: case 8:  // D E F G H
    case 10: case 11: case 12:               // J K L
    case 15:     // O
    case 17:     // Q
        return -1;
    case 3:      // C: the row it names is not played
        return info != 0 ? 16 * 3 : -1;
    case s_command: {
        // S00 takes the last value: played as whatever that was.
        const int x = info >> 4;
        return info == 0 || (x >= 0xB && x <= 0xE) ? -1 : 16 * s_command + x;
    }
    case 20:     // T: tempos of 33 and more
        return info > 32 ? -1 : 16 * 20;
    default:
        return command > last_command ? other_bytes_key : 16 * command;
    }
}

// The warning line of one kind.
std::string ignored_line(int key, const IgnoredUse& use) {
    static const char* const letter_names[last_command + 1] = {
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        "tremor", nullptr, nullptr, nullptr, "channel volume", "channel volume slide", nullptr,
        "panning slide", nullptr, "tremolo", nullptr, "tempo slide", "fine vibrato", "global volume",
        "global volume slide", "panning", "panbrello", "MIDI macro"};
    static const char* const s_names[16] = {
        "filter",           "glissando",   "finetune",      "vibrato waveform", "tremolo waveform",
        "panbrello waveform", "fine pattern delay", "instrument control", "panning", "sound control",
        "stereo control",   nullptr,       nullptr,         nullptr,            nullptr,
        "funk repeat"};
    const std::string where =
        use.count == 1 ? format("(pattern %lld, row %lld)", use.pattern, use.row)
                       : format("(%lld times, the first in pattern %lld, row %lld)", use.count, use.pattern, use.row);
    const int command = key / 16;
    if (key == other_bytes_key) return "command bytes above 26 (not commands of the format) are ignored " + where;
    if (command == 3)
        return "the row of a pattern break (C with a value) is not played: the next pattern starts at row 0 " + where;
    std::string name;
    if (command == s_command)
        name = format("S%llXx (", key % 16) + s_names[key % 16] + ")";
    else if (command == 20)
        name = "T below 33 (tempo slide)";
    else
        name = std::string(1, static_cast<char>('A' + command - 1)) + " (" + letter_names[command] + ")";
    return "command " + name + " is not played: ignored " + where;
}

std::string check_pattern(const uint8_t* image, std::size_t size, unsigned pattern, std::size_t offset,
                          unsigned instruments, UnknownInstrument& unknown, IgnoredCommands& ignored) {
    std::size_t at = offset + 2;
    if (at > size) return format("pattern %lld lies outside the file (offset %lld)", pattern, offset);
    for (int r = 0; r < pattern_rows; ++r) {
        for (;;) {
            if (at >= size) return format("pattern %lld runs past the end of the file in row %lld", pattern, r);
            uint8_t what = image[at++];
            if (what == 0) break;
            std::size_t bytes = ((what & 0x20) ? 2 : 0) + ((what & 0x40) ? 1 : 0) + ((what & 0x80) ? 2 : 0);
            if (at + bytes > size)
                return format("pattern %lld runs past the end of the file in row %lld", pattern, r);
            if (what & 0x20) {
                uint8_t note = image[at];
                uint8_t ins = image[at + 1];
                if (note != 0xFE && ins > instruments) {
                    if (!unknown.seen) unknown = {true, pattern, r, ins, 0};
                    ++unknown.notes;
                }
            }
            if (what & 0x80) {
                const std::size_t command_at = at + bytes - 2;
                if (int key = ignored_key(image[command_at], image[command_at + 1]); key >= 0) {
                    IgnoredUse& use = ignored[key];
                    if (use.count++ == 0) use.pattern = pattern, use.row = r;
                }
            }
            at += bytes;
        }
    }
    return "";
}

// "3, 5, 9" for the first few numbers of a list, "..." after them.
std::string number_list(const std::vector<unsigned>& numbers) {
    std::string out;
    for (std::size_t i = 0; i < numbers.size() && i < 8; ++i) out += (i ? ", " : "") + std::to_string(numbers[i]);
    if (numbers.size() > 8) out += ", ...";
    return out;
}

}  // namespace

const char* const played_commands =
    "A (speed; A00 is ignored), B (order jump), C (pattern break, to row 0), D (volume slide), "
    "E and F (portamento down, up), G (tone portamento), H (vibrato), J (arpeggio), "
    "K (vibrato and volume slide), L (tone portamento and volume slide), O (sample offset), "
    "Q (retrigger), S (SBx pattern loop, SCx note cut, SDx note delay, SEx pattern delay), "
    "T (tempo, 33 and above)";
const char* const ignored_commands =
    "I (tremor), R (tremolo), U (fine vibrato), V (global volume), X and S8x (panning), "
    "the row of C, T below 33, the other S commands, and M, N, P, W, Y, Z";

uint16_t read_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t read_u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool is_adlib_instrument(const uint8_t* header) { return header[s3m::ins_type] >= ins_type_adlib_first; }

std::string check_module(const uint8_t* image, std::size_t size, std::vector<std::string>* warnings) {
    std::vector<std::string> notes;
    if (!image) return "no module image";
    if (size < s3m::orders)
        return format("file too short for a module header (%lld bytes, at least %lld needed)",
                      static_cast<long long>(size), static_cast<long long>(s3m::orders));
    const unsigned orders = read_u16(image + s3m::ord_num);
    const unsigned instruments = read_u16(image + s3m::ins_num);
    const unsigned patterns = read_u16(image + s3m::pat_num);
    if (instruments > max_instruments)
        return format("%lld instruments, at most %lld are supported", instruments, max_instruments);
    const std::size_t ins_table = s3m::orders + orders;
    const std::size_t pat_table = ins_table + 2 * instruments;
    if (pat_table + 2 * std::size_t{patterns} > size)
        return format("order list and parapointers (%lld orders, %lld instruments, %lld patterns) run past the "
                      "end of the file",
                      orders, instruments, patterns);
    if (image[s3m::initial_tempo] * 50 / 125 == 0)
        return format("initial tempo %lld is below 3", image[s3m::initial_tempo]);
    if (image[s3m::initial_speed] == 0) notes.push_back("initial speed 0 is taken as 6");

    // Channel map: the player plays the first channel_count channels, one
    // for each setting that is not 0xFF; an enabled setting after a 0xFF gap
    // can lie beyond them.
    {
        unsigned counted = 0;
        for (int c = 0; c < max_channels; ++c) counted += image[s3m::channel_settings + c] != 0xFF;
        std::vector<unsigned> lost;
        for (unsigned c = counted; c < max_channels; ++c)
            if (image[s3m::channel_settings + c] < 0x80) lost.push_back(c + 1);
        if (!lost.empty())
            notes.push_back(
                (counted == 1 ? std::string("unused channels (setting 0xFF) before used ones: only channel 1 is played, ")
                              : format("unused channels (setting 0xFF) before used ones: only channels 1 to %lld are "
                                       "played, ",
                                       counted)) +
                (lost.size() == 1 ? "channel " + number_list(lost) + " is not" : "channels " + number_list(lost) + " are not"));
    }

    // Order list: a pattern before the end marker (or before the list's end,
    // which the order search takes as one), and every pattern the list names
    // (a jump may reach entries behind the end marker).
    const uint8_t* order_list = image + s3m::orders;
    const uint8_t* end_marker = std::find(order_list, order_list + orders, order_end);
    bool pattern_before_end = std::any_of(order_list, end_marker, [](uint8_t o) { return o != order_skip; });
    if (!pattern_before_end) return "order list names no pattern";
    if (end_marker == order_list + orders)
        notes.push_back("the order list has no end marker (0xFF): the song starts again after its last entry");
    bool checked[256] = {};
    UnknownInstrument unknown;
    IgnoredCommands ignored;
    std::vector<unsigned> missing, empty;
    for (unsigned i = 0; i < orders; ++i) {
        uint8_t p = order_list[i];
        if (p == order_skip || p == order_end || checked[p]) continue;
        checked[p] = true;
        if (p >= patterns) {
            missing.push_back(p);
            continue;
        }
        std::size_t offset = std::size_t{read_u16(image + pat_table + 2 * p)} * 16;
        if (offset == 0) {
            empty.push_back(p);
            continue;
        }
        std::string why = check_pattern(image, size, p, offset, instruments, unknown, ignored);
        if (!why.empty()) return why;
    }
    if (!missing.empty())
        notes.push_back(format("the order list names patterns the file does not have (%lld patterns in the file): "
                               "they play as 64 empty rows (pattern ",
                               patterns) +
                        number_list(missing) + ")");
    if (!empty.empty())
        notes.push_back("patterns without data (parapointer 0) play as 64 empty rows (pattern " +
                        number_list(empty) + ")");
    if (unknown.seen)
        notes.push_back(format(unknown.notes == 1 ? "%lld note names an instrument the file does not have (instrument "
                                                    "%lld in pattern %lld"
                                                  : "%lld notes name instruments the file does not have (the first: "
                                                    "instrument %lld in pattern %lld",
                               unknown.notes, unknown.instrument, unknown.pattern) +
                        format(", row %lld): played as silence", unknown.row));

    // Instruments: the header fields that are read, and the sample data.
    std::vector<unsigned> adlib, cut_short;
    for (unsigned k = 0; k < instruments; ++k) {
        std::size_t header = std::size_t{read_u16(image + ins_table + 2 * k)} * 16;
        if (header + s3m::ins_header_used > size)
            return format("instrument %lld header lies outside the file (offset %lld)", k + 1,
                          static_cast<long long>(header));
        if (is_adlib_instrument(image + header)) {
            adlib.push_back(k + 1);
            continue;
        }
        std::size_t data = std::size_t{read_u16(image + header + s3m::ins_mem_seg)} * 16;
        uint64_t length = read_u32(image + header + s3m::ins_length);
        if (length != 0 && data + length > size) cut_short.push_back(k + 1);
    }
    if (!adlib.empty())
        notes.push_back("AdLib instruments, which have no sample, play as silence (instrument " +
                        number_list(adlib) + ")");
    if (!cut_short.empty())
        notes.push_back("samples cut short by the end of the file play what is there, then silence (instrument " +
                        number_list(cut_short) + ")");
    for (int key = 0; key <= other_bytes_key; ++key)
        if (ignored[key].count) notes.push_back(ignored_line(key, ignored[key]));
    if (warnings) warnings->insert(warnings->end(), notes.begin(), notes.end());
    return "";
}

uint32_t initial_speed(const uint8_t* image) {
    const uint8_t speed = image[s3m::initial_speed];
    return speed ? speed : 6;
}

bool prepare_module(const uint8_t* image, std::size_t size) {
    if (!image || size < s3m::orders) return false;
    ModuleView& m = module_view;
    m.image = image;
    m.size = size;
    m.order_count = read_u16(image + s3m::ord_num);
    m.instrument_count = static_cast<uint8_t>(read_u16(image + s3m::ins_num));
    m.pattern_count = read_u16(image + s3m::pat_num);
    m.instrument_table = s3m::orders + m.order_count;
    m.pattern_table = m.instrument_table + 2 * std::size_t{m.instrument_count};
    player.module = image;
    player.module_size = size;

    // Channel map: 0xFF settings are skipped; bit 7 counts the channel but
    // leaves it disabled; settings 8..15 are the right-hand channels.
    channel_count = 0;
    for (int c = 0; c < max_channels; ++c) {
        uint8_t s = image[s3m::channel_settings + c];
        if (s == 0xFF) {
            channels[c].enabled = false;
            continue;
        }
        ++channel_count;
        channels[c].enabled = s < 0x80;
        channels[c].right_side = (s & 0x7F) >= 8;
    }

    // Whether an instrument loops is worked out where its sample is taken
    // (instrument_sample): nothing here writes into the image, so every byte
    // stays as the check saw it.
    std::fill(std::begin(c2spd_table), std::end(c2spd_table), uint16_t{8363});
    for (unsigned k = 0; k < m.instrument_count && k < max_instruments; ++k) {
        if (m.instrument_table + 2 * k + 2 > size) break;
        const std::size_t header = std::size_t{read_u16(image + m.instrument_table + 2 * k)} * 16;
        if (header + s3m::ins_header_used <= size) c2spd_table[k] = read_u16(image + header + s3m::ins_c2spd);
    }

    // The channels must not keep pointers into an image they no longer play.
    for (Channel& ch : channels) {
        ch.active = false;
        ch.sample_data = no_sample;
        ch.sample_limit = 0;
        ch.sample_length = ch.loop_begin = ch.loop_end = 0;
    }

    // A pattern loop's start is an offset into the image it was read from.
    song.loop_state = 0;
    song.rows_cut_short = 0;
    song.speed = initial_speed(image);
    song.tick_rate = image[s3m::initial_tempo] * 50u / 125u;
    Prepared& p = prepared();
    p.view = m;
    std::copy(std::begin(c2spd_table), std::end(c2spd_table), p.c2spd);
    p.channel_count = channel_count;
    return find_pattern(0);
}

bool find_pattern(uint32_t start) {
    const ModuleView& m = module_view;
    if (!m.image) return false;
    bool started_above_zero = start > 0;
    uint32_t i = start;
    for (;;) {
        // Past the order list counts as its end marker.
        uint8_t entry = i < m.order_count && s3m::orders + i < m.size ? m.image[s3m::orders + i] : order_end;
        ++i;
        if (entry == order_skip) continue;
        if (entry == order_end) {
            if (!started_above_zero) return false;
            started_above_zero = false;
            i = 0;
            continue;
        }
        const std::size_t at = m.pattern_table + 2 * std::size_t{entry};
        const uint32_t parapointer = entry < m.pattern_count && at + 2 <= m.size ? read_u16(m.image + at) : 0;
        song.pattern_offset = parapointer ? parapointer * 16 + 2 : no_pattern_data;
        song.next_order = i;
        song.row = 0;
        return true;
    }
}

InstrumentSample instrument_sample(uint8_t index) {
    const ModuleView& m = module_view;
    if (!m.image || index >= m.instrument_count) return {no_sample, 0, 0, 0, 0, 0};
    if (m.instrument_table + 2 * std::size_t{index} + 2 > m.size) return {no_sample, 0, 0, 0, 0, 0};
    const std::size_t header_at = std::size_t{read_u16(m.image + m.instrument_table + 2 * index)} * 16;
    if (header_at + s3m::ins_header_used > m.size) return {no_sample, 0, 0, 0, 0, 0};
    const uint8_t* header = m.image + header_at;
    // An AdLib instrument has no sample: a note on it is silent.
    if (is_adlib_instrument(header)) return {no_sample, 0, 0, 0, 0, header[s3m::ins_volume]};
    std::size_t data = std::size_t{read_u16(header + s3m::ins_mem_seg)} * 16;
    InstrumentSample s;
    s.length = read_u32(header + s3m::ins_length);
    s.loop_begin = read_u32(header + s3m::ins_loop_begin);
    s.loop_end = read_u32(header + s3m::ins_loop_end);
    if (!(header[s3m::ins_flags] & 1)) {
        // Not looped: the low words of loop begin and loop end count as 0.
        s.loop_begin &= 0xFFFF0000u;
        s.loop_end &= 0xFFFF0000u;
    }
    s.volume = header[s3m::ins_volume];
    if (data < m.size) {
        s.data = m.image + data;
        uint64_t readable = std::min<uint64_t>(uint64_t{s.length} + sample_tail, m.size - data);
        s.limit = static_cast<uint32_t>(readable);
    } else {
        s.data = no_sample;
        s.limit = 0;
    }
    return s;
}

void reset_module() {
    module_view = ModuleView{};
    std::fill(std::begin(c2spd_table), std::end(c2spd_table), uint16_t{8363});
    channel_count = 0;
    Prepared& p = prepared();
    p.view = ModuleView{};
    std::copy(std::begin(c2spd_table), std::end(c2spd_table), p.c2spd);
    p.channel_count = 0;
}

bool is_prepared_module(const uint8_t* image, std::size_t size) {
    const ModuleView& v = prepared().view;
    return image == nullptr ? size == 0 : image == v.image && size == v.size;
}

namespace {

using host::MemoryRange;
using host::StateEntry;
using host::StateIo;

const host::StateRegistration module_state{StateEntry{
    .order = 351,
    .name = "music_module",
    .reset = reset_module,
    .transfer =
        [](StateIo& io) {
            // Everything here is what the loader made of the checked image
            // (or nothing, before a module is loaded): the player trusts
            // its offsets and counts, so bytes must match them exactly.
            const Prepared& p = prepared();
            ModuleView v = io.saving() ? module_view : ModuleView{};
            io.ptr(module_view.image, [&v](const uint8_t* q) { v.image = q; return true; }, "module image");
            io.value(v.size);
            io.value(v.order_count);
            io.value(v.instrument_count);
            io.value(v.pattern_count);
            io.value(v.instrument_table);
            io.value(v.pattern_table);
            uint16_t c2spd[max_instruments];
            if (io.saving()) std::copy(std::begin(c2spd_table), std::end(c2spd_table), c2spd);
            io.value(c2spd);
            uint8_t channels_used = io.saving() ? channel_count : 0;
            io.value(channels_used);
            if (io.saving() || !io.ok()) return;
            const bool loaded = v.image != nullptr;
            const ModuleView& want = loaded ? p.view : ModuleView{};
            const bool same = v.image == want.image && v.size == want.size && v.order_count == want.order_count &&
                              v.instrument_count == want.instrument_count && v.pattern_count == want.pattern_count &&
                              v.instrument_table == want.instrument_table && v.pattern_table == want.pattern_table &&
                              (!loaded || (std::equal(std::begin(c2spd), std::end(c2spd), p.c2spd) &&
                                           channels_used == p.channel_count)) &&
                              channels_used <= max_channels;
            if (!same) return io.fail("a module that is not the one the player loaded");
            if (io.applying()) {
                module_view = v;
                std::copy(std::begin(c2spd), std::end(c2spd), c2spd_table);
                channel_count = channels_used;
            }
        },
    .targets =
        [](std::vector<MemoryRange>& out) {
            out.push_back(MemoryRange{const_cast<uint8_t*>(no_sample), sizeof no_sample});
        },
}};

}  // namespace

}  // namespace ag::music
