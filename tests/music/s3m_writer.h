// SPDX-License-Identifier: MIT
// A tiny S3M writer for tests and benchmarks: builds a module image with the
// given orders, instruments and patterns (header, parapointer tables,
// instrument headers, packed patterns, samples with a 512-byte silent tail,
// each at a paragraph boundary).
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ag::test {

// One channel event in a packed row; which fields are set decides which parts write_s3m writes and
// which flag bits its leading byte gets.
struct S3mEntry {
    uint8_t channel = 0;
    int note = -1;        // note byte (0xFE note off, 0xFF no note); -1: no note/instrument pair
    uint8_t instrument = 0;
    int volume = -1;      // -1: no volume byte
    // As 0 marks "no command", a command numbered 0 cannot be written.
    uint8_t command = 0;  // 0: no command pair
    uint8_t info = 0;
};

struct S3mInstrument {
    std::vector<uint8_t> data;
    uint32_t loop_begin = 0;
    uint32_t loop_end = 0;
    bool loop = false;
    uint8_t volume = 64;
    uint16_t c2spd = 8363;
    // The tail bytes are not counted in the sample length written to the header.
    bool tail = true;  // a 512-byte tail of silence behind the data
    uint8_t type = 1;  // 1 sampled; 2..7 an AdLib instrument: FM registers, no data
};

// Always 64 rows; each row holds any number of events, in the order they are written.
struct S3mPattern {
    std::array<std::vector<S3mEntry>, 64> rows;
    bool no_data = false;  // parapointer 0 and nothing written
};

// By default a module has speed 6, tempo 125, one empty pattern, orders {0, end marker} and no
// instruments.
struct S3mModule {
    uint8_t speed = 6;
    uint8_t tempo = 125;
    std::array<uint8_t, 32> channels;
    std::vector<uint8_t> orders{0, 0xFF};
    std::vector<S3mInstrument> instruments;
    std::vector<S3mPattern> patterns{S3mPattern{}};

    // Channels 0 to 7 are enabled with the settings 0 to 3 and 8 to 11; channels 8 to 31 are 0xFF,
    // unused.
    S3mModule() {
        channels.fill(0xFF);
        for (int c = 0; c < 8; ++c) channels[c] = static_cast<uint8_t>(c < 4 ? c : c + 4);
    }
};

// Octave in the high nibble, semitone in the low one: note_byte(4, 0) is 0x40, the C-4 the tests
// use.
inline char note_byte(int octave, int semitone) { return static_cast<char>(octave << 4 | semitone); }

// The module image. `*_offset` outputs tell where things landed.
inline std::vector<uint8_t> write_s3m(const S3mModule& m, std::vector<uint32_t>* pattern_offsets = nullptr,
                                      std::vector<uint32_t>* sample_offsets = nullptr) {
    std::vector<uint8_t> out(0x60, 0);
    // Little-endian writes into bytes that already exist in `out`; put32 writes the low 16 bits
    // first.
    auto put16 = [&](std::size_t at, uint32_t v) {
        out[at] = static_cast<uint8_t>(v);
        out[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    auto put32 = [&](std::size_t at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    // Pads with zeros to a 16-byte paragraph, as every parapointer counts in paragraphs.
    auto align = [&] {
        while (out.size() % 16) out.push_back(0);
    };
    std::memcpy(out.data(), "test module", 11);
    out[0x1C] = 0x1A;
    // The 0x60-byte header carries counts of orders, instruments and patterns at 0x20 to 0x24, and
    // global volume, speed, tempo and master volume at 0x30 to 0x33. The 2 at 0x2A marks the
    // samples as unsigned, which fits 0x80 as silence.
    out[0x1D] = 16;
    put16(0x20, static_cast<uint32_t>(m.orders.size()));
    put16(0x22, static_cast<uint32_t>(m.instruments.size()));
    put16(0x24, static_cast<uint32_t>(m.patterns.size()));
    put16(0x28, 0x1300);
    put16(0x2A, 2);
    std::memcpy(out.data() + 0x2C, "SCRM", 4);
    out[0x30] = 64;
    out[0x31] = m.speed;
    out[0x32] = m.tempo;
    out[0x33] = 0xB0;
    for (int c = 0; c < 32; ++c) out[0x40 + c] = m.channels[c];
    // The orders follow the header directly, then the two pointer tables, reserved as zeros and
    // filled in once each part has its place.
    out.insert(out.end(), m.orders.begin(), m.orders.end());
    const std::size_t ins_table = out.size();
    out.resize(out.size() + 2 * m.instruments.size());
    const std::size_t pat_table = out.size();
    out.resize(out.size() + 2 * m.patterns.size());
    align();

    std::vector<std::size_t> ins_headers;
    // The headers are 0x50 bytes, five paragraphs each, so after the first aligned one they all
    // stay aligned. Their sample fields are filled in after the patterns are written.
    for (std::size_t k = 0; k < m.instruments.size(); ++k) {
        ins_headers.push_back(out.size());
        put16(ins_table + 2 * k, static_cast<uint32_t>(out.size() / 16));
        out.resize(out.size() + 0x50, 0);
    }
    for (std::size_t p = 0; p < m.patterns.size(); ++p) {
        // A pattern without data keeps parapointer 0 and takes up no bytes; a 0 is also what it
        // reports as its offset.
        if (m.patterns[p].no_data) {
            if (pattern_offsets) pattern_offsets->push_back(0);
            continue;
        }
        align();
        const std::size_t start = out.size();
        if (pattern_offsets) pattern_offsets->push_back(static_cast<uint32_t>(start));
        put16(pat_table + 2 * p, static_cast<uint32_t>(start / 16));
        // Two placeholder bytes for the packed length, which is patched after the rows are written
        // and includes these two bytes.
        out.push_back(0);
        out.push_back(0);
        for (const auto& row : m.patterns[p].rows) {
            for (const S3mEntry& e : row) {
                // Channel in the low five bits; 0x20 adds note and instrument, 0x40 a volume byte
                // and 0x80 a command and info pair, in that order.
                uint8_t what = e.channel & 31;
                if (e.note >= 0) what |= 0x20;
                if (e.volume >= 0) what |= 0x40;
                if (e.command) what |= 0x80;
                out.push_back(what);
                if (e.note >= 0) {
                    out.push_back(static_cast<uint8_t>(e.note));
                    out.push_back(e.instrument);
                }
                if (e.volume >= 0) out.push_back(static_cast<uint8_t>(e.volume));
                if (e.command) {
                    out.push_back(e.command);
                    out.push_back(e.info);
                }
            }
            // A zero byte ends each of the 64 rows, even an empty one.
            out.push_back(0);
        }
        put16(start, static_cast<uint32_t>(out.size() - start));
    }
    for (std::size_t k = 0; k < m.instruments.size(); ++k) {
        const S3mInstrument& ins = m.instruments[k];
        align();
        const std::size_t h = ins_headers[k];
        out[h] = ins.type;
        // Any type other than 1 is written without sample data, with "SCRI" as the header tag, and
        // reports a sample offset of 0.
        if (ins.type != 1) {
            // An AdLib instrument: twelve FM register bytes where a sample's
            // pointer, length and loop would be.
            for (int r = 0; r < 12; ++r) out[h + 0x10 + r] = static_cast<uint8_t>(0xF1 - 16 * r);
            out[h + 0x1C] = ins.volume;
            put16(h + 0x20, ins.c2spd);
            std::memcpy(out.data() + h + 0x4C, "SCRI", 4);
            if (sample_offsets) sample_offsets->push_back(0);
            continue;
        }
        // After align() the sample starts on a paragraph, and its parapointer is that offset
        // divided by 16.
        put16(h + 0x0E, static_cast<uint32_t>(out.size() / 16));
        put32(h + 0x10, static_cast<uint32_t>(ins.data.size()));
        put32(h + 0x14, ins.loop_begin);
        put32(h + 0x18, ins.loop_end);
        out[h + 0x1C] = ins.volume;
        out[h + 0x1F] = ins.loop ? 1 : 0;
        put16(h + 0x20, ins.c2spd);
        std::memcpy(out.data() + h + 0x4C, "SCRS", 4);
        if (sample_offsets) sample_offsets->push_back(static_cast<uint32_t>(out.size()));
        out.insert(out.end(), ins.data.begin(), ins.data.end());
        // 512 bytes of 0x80, which is silence in unsigned samples.
        if (ins.tail) out.insert(out.end(), 512, 0x80);
    }
    return out;
}

}  // namespace ag::test
