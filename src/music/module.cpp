// SPDX-License-Identifier: MIT
#include "music/module.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "music/state.h"

namespace ag::music {

ModuleView module_view;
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

std::string check_pattern(const uint8_t* image, std::size_t size, unsigned pattern, std::size_t offset,
                          unsigned instruments, UnknownInstrument& unknown) {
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
        std::string why = check_pattern(image, size, p, offset, instruments, unknown);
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
    if (warnings) warnings->insert(warnings->end(), notes.begin(), notes.end());
    return "";
}

bool prepare_module(uint8_t* image, std::size_t size) {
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

    std::fill(std::begin(c2spd_table), std::end(c2spd_table), uint16_t{8363});
    for (unsigned k = 0; k < m.instrument_count; ++k) {
        uint8_t* header = image + std::size_t{read_u16(image + m.instrument_table + 2 * k)} * 16;
        c2spd_table[k] = read_u16(header + s3m::ins_c2spd);
        // An AdLib instrument's bytes are its FM registers: left as they are.
        if (!is_adlib_instrument(header) && !(header[s3m::ins_flags] & 1)) {
            // Unlooped: clear the low words of loop begin and loop end.
            header[s3m::ins_loop_begin] = header[s3m::ins_loop_begin + 1] = 0;
            header[s3m::ins_loop_end] = header[s3m::ins_loop_end + 1] = 0;
        }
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
    song.speed = image[s3m::initial_speed];
    song.tick_rate = image[s3m::initial_tempo] * 50u / 125u;
    return find_pattern(0);
}

bool find_pattern(uint32_t start) {
    const ModuleView& m = module_view;
    if (!m.image) return false;
    bool started_above_zero = start > 0;
    uint32_t i = start;
    for (;;) {
        // Past the order list counts as its end marker.
        uint8_t entry = i < m.order_count ? m.image[s3m::orders + i] : order_end;
        ++i;
        if (entry == order_skip) continue;
        if (entry == order_end) {
            if (!started_above_zero) return false;
            started_above_zero = false;
            i = 0;
            continue;
        }
        const uint32_t parapointer =
            entry < m.pattern_count ? read_u16(m.image + m.pattern_table + 2 * std::size_t{entry}) : 0;
        song.pattern_offset = parapointer ? parapointer * 16 + 2 : no_pattern_data;
        song.next_order = i;
        song.row = 0;
        return true;
    }
}

InstrumentSample instrument_sample(uint8_t index) {
    const ModuleView& m = module_view;
    if (!m.image || index >= m.instrument_count) return {no_sample, 0, 0, 0, 0, 0};
    const uint8_t* header = m.image + std::size_t{read_u16(m.image + m.instrument_table + 2 * index)} * 16;
    // An AdLib instrument has no sample: a note on it is silent.
    if (is_adlib_instrument(header)) return {no_sample, 0, 0, 0, 0, header[s3m::ins_volume]};
    std::size_t data = std::size_t{read_u16(header + s3m::ins_mem_seg)} * 16;
    InstrumentSample s;
    s.length = read_u32(header + s3m::ins_length);
    s.loop_begin = read_u32(header + s3m::ins_loop_begin);
    s.loop_end = read_u32(header + s3m::ins_loop_end);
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
}

}  // namespace ag::music
