// SPDX-License-Identifier: MIT
// A structure-aware mutator for S3M module images (libFuzzer's
// LLVMFuzzerCustomMutator), shared by the module targets. Byte flips rarely
// get past the loader's first checks; these mutations change what the format
// is made of, so that most mutants are still modules and reach the deep
// paths (rows far into a song, effect commands, loops, jumps, both back
// ends):
//   - in place: header fields and counts (speed, tempo, the bytes that pick
//     the fuzz target's output), channel settings, order entries, instrument
//     and pattern parapointers (pointed at other structures too, so that
//     headers overlap the order list, the tables or the rows), instrument
//     header fields, and the fields of one entry of a packed row;
//   - rebuilt: the image is decoded (header, orders, instruments with their
//     samples, patterns as entries), changed as a module (entries added or
//     removed, orders, patterns and instruments added, speed and tempo) and
//     written out again as a well-formed module;
//   - now and then libFuzzer's own byte-level mutation.
// Bytes 0x1C..0x1F, which the player never reads, carry the target's own
// choices across a rebuild.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "music/module.h"
#include "tests/music/s3m_writer.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace ag::fuzz {

class S3mMutator {
public:
    S3mMutator(uint8_t* data, std::size_t size, std::size_t max_size, unsigned seed)
        : data_(data), size_(size), max_size_(max_size), rng_(seed) {}

    std::size_t run() {
        if (size_ < music::s3m::orders + 2 || pick(10) == 0) return LLVMFuzzerMutate(data_, size_, max_size_);
        const int rounds = 1 + pick(3);
        for (int i = 0; i < rounds; ++i) {
            switch (pick(8)) {
            case 0: header(); break;
            case 1: order(); break;
            case 2: parapointer(); break;
            case 3: instrument_field(); break;
            case 4:
            case 5: row_entry(); break;
            default:
                if (!rebuild()) row_entry();
                break;
            }
        }
        return size_;
    }

private:
    // ---- Helpers -------------------------------------------------------------
    unsigned pick(unsigned n) { return n ? static_cast<unsigned>(rng_() % n) : 0; }
    uint8_t byte() { return static_cast<uint8_t>(rng_()); }
    bool inside(std::size_t at, std::size_t n) const { return at + n <= size_; }
    uint16_t u16(std::size_t at) const { return inside(at, 2) ? music::read_u16(data_ + at) : 0; }
    void put16(std::size_t at, uint32_t v) {
        if (!inside(at, 2)) return;
        data_[at] = static_cast<uint8_t>(v);
        data_[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    void put32(std::size_t at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    }
    unsigned orders() const { return u16(music::s3m::ord_num); }
    unsigned instruments() const { return u16(music::s3m::ins_num) & 0xFF; }
    unsigned patterns() const { return u16(music::s3m::pat_num); }
    std::size_t ins_table() const { return music::s3m::orders + orders(); }
    std::size_t pat_table() const { return ins_table() + 2 * instruments(); }
    // A paragraph inside the image (a parapointer that points somewhere real).
    uint16_t paragraph() { return static_cast<uint16_t>(pick(static_cast<unsigned>(size_ / 16) + 1)); }
    // Small values near the edges of what the player takes.
    uint32_t interesting32() {
        static const uint32_t values[] = {0, 1, 2, 127, 128, 255, 256, 511, 512, 0x7FFF, 0x8000, 0xFFFF,
                                          0x10000, 0x1FFFF, 0x7FFFFFFF, 0xFFFFFFFF};
        return pick(2) ? values[pick(sizeof values / sizeof values[0])] : static_cast<uint32_t>(rng_());
    }

    // ---- In place ------------------------------------------------------------
    void header() {
        switch (pick(9)) {
        case 0: put16(music::s3m::ord_num, orders() + pick(5) - 2); break;
        case 1: put16(music::s3m::ins_num, instruments() + pick(5) - 2); break;
        case 2: put16(music::s3m::pat_num, patterns() + pick(5) - 2); break;
        case 3: {  // speed: 1 and 2 reach rows far into the song
            static const uint8_t speeds[] = {0, 1, 1, 2, 3, 6, 31, 255};
            data_[music::s3m::initial_speed] = speeds[pick(8)];
            break;
        }
        case 4: data_[music::s3m::initial_tempo] = pick(2) ? static_cast<uint8_t>(32 + pick(224)) : byte(); break;
        case 5:  // the target's choices: output, rate, playing time, a jump
            data_[0x1C + pick(4)] = byte();
            break;
        default: {  // channel settings: left, right, disabled, unused
            static const uint8_t settings[] = {0x00, 0x03, 0x07, 0x08, 0x0B, 0x0F, 0x10, 0x83, 0xFF};
            data_[music::s3m::channel_settings + pick(32)] = settings[pick(9)];
            break;
        }
        }
    }

    void order() {
        const unsigned n = orders();
        if (n == 0) return header();
        const std::size_t at = music::s3m::orders + pick(n);
        if (!inside(at, 1)) return;
        const unsigned roll = pick(6);
        data_[at] = roll == 0 ? uint8_t{0xFE} : roll == 1 ? uint8_t{0xFF} : static_cast<uint8_t>(pick(patterns() + 2));
    }

    void parapointer() {
        const bool instrument = instruments() && pick(2);
        const unsigned n = instrument ? instruments() : patterns();
        if (n == 0) return order();
        const std::size_t at = (instrument ? ins_table() : pat_table()) + 2 * pick(n);
        switch (pick(4)) {
        case 0: put16(at, 0); break;
        case 1: put16(at, pick(2) ? 0xFFFF : u16(at) + pick(3) - 1); break;
        case 2: put16(at, u16((instrument ? ins_table() : pat_table()) + 2 * pick(n))); break;  // share one
        default: put16(at, paragraph()); break;  // anywhere: over the tables, the rows, a sample
        }
    }

    void instrument_field() {
        if (instruments() == 0) return parapointer();
        const std::size_t h = std::size_t{u16(ins_table() + 2 * pick(instruments()))} * 16;
        if (!inside(h, music::s3m::ins_header_used)) return parapointer();
        switch (pick(8)) {
        case 0: data_[h + music::s3m::ins_type] = static_cast<uint8_t>(pick(3) ? 1 : pick(8)); break;
        case 1: put16(h + music::s3m::ins_mem_seg, paragraph()); break;
        case 2: put32(h + music::s3m::ins_length, interesting32()); break;
        case 3: put32(h + music::s3m::ins_loop_begin, interesting32()); break;
        case 4: put32(h + music::s3m::ins_loop_end, interesting32()); break;
        case 5: data_[h + music::s3m::ins_volume] = static_cast<uint8_t>(pick(2) ? pick(65) : byte()); break;
        case 6: data_[h + music::s3m::ins_flags] ^= 1; break;
        default: put16(h + music::s3m::ins_c2spd, pick(2) ? 8363u << pick(3) >> pick(3) : interesting32()); break;
        }
    }

    // The entries of a pattern that lies inside the image: offsets of their
    // what bytes.
    std::vector<std::size_t> entries_of_some_pattern() {
        std::vector<std::size_t> found;
        const unsigned n = patterns();
        if (n == 0) return found;
        const std::size_t start = std::size_t{u16(pat_table() + 2 * pick(n))} * 16;
        if (start == 0) return found;
        std::size_t at = start + 2;
        for (int r = 0; r < music::pattern_rows; ++r) {
            for (;;) {
                if (!inside(at, 1)) return found;
                const uint8_t what = data_[at];
                if (what == 0) {
                    ++at;
                    break;
                }
                const std::size_t bytes = 1 + ((what & 0x20) ? 2 : 0) + ((what & 0x40) ? 1 : 0) + ((what & 0x80) ? 2 : 0);
                if (!inside(at, bytes)) return found;
                found.push_back(at);
                at += bytes;
            }
        }
        return found;
    }

    uint8_t note() {
        const unsigned roll = pick(10);
        if (roll == 0) return 0xFE;
        if (roll == 1) return 0xFF;
        return static_cast<uint8_t>((pick(10) << 4) | pick(roll == 2 ? 16 : 12));
    }
    uint8_t instrument_number() {
        const unsigned roll = pick(8);
        if (roll == 0) return 0;
        if (roll == 1) return static_cast<uint8_t>(instruments() + 1 + pick(3));  // one the file lacks
        if (roll == 2) return static_cast<uint8_t>(99 + pick(157));
        return static_cast<uint8_t>(1 + pick(std::max(1u, instruments())));
    }
    uint8_t command() { return static_cast<uint8_t>(pick(12) ? 1 + pick(26) : byte()); }
    uint8_t info_for(uint8_t cmd) {
        switch (cmd) {
        case 1: return static_cast<uint8_t>(pick(8));                     // A: small speeds, A00
        case 2: return static_cast<uint8_t>(pick(orders() + 2));          // B: inside the list or just past
        case 19: return static_cast<uint8_t>((pick(16) << 4) | pick(16));  // S: every sub-command
        case 20: return static_cast<uint8_t>(pick(2) ? 32 + pick(224) : pick(33));
        default: return pick(4) ? static_cast<uint8_t>((pick(16) << 4) | pick(16)) : uint8_t{0};
        }
    }

    void row_entry() {
        const std::vector<std::size_t> entries = entries_of_some_pattern();
        if (entries.empty()) return parapointer();
        const std::size_t at = entries[pick(static_cast<unsigned>(entries.size()))];
        const uint8_t what = data_[at];
        std::size_t field = at + 1;
        const std::size_t note_at = (what & 0x20) ? field : 0;
        if (what & 0x20) field += 2;
        const std::size_t volume_at = (what & 0x40) ? field : 0;
        if (what & 0x40) field += 1;
        const std::size_t command_at = (what & 0x80) ? field : 0;
        switch (pick(5)) {
        case 0:  // another channel, same fields
            data_[at] = static_cast<uint8_t>((what & 0xE0) | (pick(4) ? pick(8) : pick(32)));
            break;
        case 1:
            if (note_at) {
                data_[note_at] = note();
                data_[note_at + 1] = instrument_number();
                break;
            }
            [[fallthrough]];
        case 2:
            if (volume_at) {
                data_[volume_at] = static_cast<uint8_t>(pick(4) ? pick(65) : byte());
                break;
            }
            [[fallthrough]];
        case 3:
            if (command_at) {
                data_[command_at] = command();
                data_[command_at + 1] = info_for(data_[command_at]);
                break;
            }
            [[fallthrough]];
        default:  // the flags themselves: the rows after it read differently
            data_[at] = static_cast<uint8_t>((what & 0x1F) | (pick(8) << 5));
            break;
        }
    }

    // ---- Rebuilt ---------------------------------------------------------------
    bool decode(test::S3mModule& m) {
        using namespace music;
        if (!inside(pat_table() + 2 * patterns(), 0) || patterns() > 64 || instruments() > max_instruments) return false;
        m.speed = data_[s3m::initial_speed];
        m.tempo = data_[s3m::initial_tempo];
        for (int c = 0; c < 32; ++c) m.channels[c] = data_[s3m::channel_settings + c];
        m.orders.assign(data_ + s3m::orders, data_ + s3m::orders + orders());
        m.instruments.clear();
        for (unsigned k = 0; k < instruments(); ++k) {
            const std::size_t h = std::size_t{u16(ins_table() + 2 * k)} * 16;
            if (!inside(h, s3m::ins_header_used)) return false;
            test::S3mInstrument ins;
            ins.type = data_[h + s3m::ins_type] >= ins_type_adlib_first ? data_[h + s3m::ins_type] : 1;
            ins.volume = data_[h + s3m::ins_volume];
            ins.c2spd = read_u16(data_ + h + s3m::ins_c2spd);
            if (ins.type == 1) {
                const std::size_t at = std::size_t{read_u16(data_ + h + s3m::ins_mem_seg)} * 16;
                const std::size_t length = std::min<std::size_t>(read_u32(data_ + h + s3m::ins_length), 16384);
                if (at < size_) ins.data.assign(data_ + at, data_ + std::min(size_, at + length));
                ins.loop = data_[h + s3m::ins_flags] & 1;
                ins.loop_begin = read_u32(data_ + h + s3m::ins_loop_begin);
                ins.loop_end = read_u32(data_ + h + s3m::ins_loop_end);
            }
            m.instruments.push_back(std::move(ins));
        }
        m.patterns.assign(patterns(), test::S3mPattern{});
        for (unsigned p = 0; p < patterns(); ++p) {
            const std::size_t start = std::size_t{u16(pat_table() + 2 * p)} * 16;
            if (start == 0) {
                m.patterns[p].no_data = true;
                continue;
            }
            std::size_t at = start + 2;
            for (int r = 0; r < pattern_rows; ++r) {
                for (;;) {
                    if (!inside(at, 1)) return false;
                    const uint8_t what = data_[at++];
                    if (what == 0) break;
                    test::S3mEntry e;
                    e.channel = what & 31;
                    const std::size_t bytes = ((what & 0x20) ? 2 : 0) + ((what & 0x40) ? 1 : 0) + ((what & 0x80) ? 2 : 0);
                    if (!inside(at, bytes)) return false;
                    if (what & 0x20) e.note = data_[at++], e.instrument = data_[at++];
                    if (what & 0x40) e.volume = data_[at++];
                    if (what & 0x80) e.command = data_[at++], e.info = data_[at++];
                    m.patterns[p].rows[r].push_back(e);
                }
            }
        }
        return true;
    }

    test::S3mEntry random_entry(const test::S3mModule& m) {
        test::S3mEntry e;
        e.channel = static_cast<uint8_t>(pick(4) ? pick(8) : pick(32));
        if (pick(3)) e.note = note(), e.instrument = static_cast<uint8_t>(pick(6) ? 1 + pick(std::max<std::size_t>(1, m.instruments.size())) : instrument_number());
        if (pick(3) == 0) e.volume = static_cast<int>(pick(65));
        if (pick(2)) e.command = command(), e.info = info_for(e.command);
        return e;
    }

    bool rebuild() {
        test::S3mModule m;
        if (!decode(m)) return false;
        const unsigned rounds = 1 + pick(4);
        for (unsigned i = 0; i < rounds; ++i) {
            switch (pick(8)) {
            case 0:
            case 1:
            case 2:  // a new entry in some row
                if (!m.patterns.empty()) {
                    auto& p = m.patterns[pick(static_cast<unsigned>(m.patterns.size()))];
                    p.no_data = false;
                    p.rows[pick(64)].push_back(random_entry(m));
                }
                break;
            case 3:  // an entry less
                if (!m.patterns.empty()) {
                    auto& row = m.patterns[pick(static_cast<unsigned>(m.patterns.size()))].rows[pick(64)];
                    if (!row.empty()) row.erase(row.begin() + pick(static_cast<unsigned>(row.size())));
                }
                break;
            case 4:  // a pattern more, named by the order list
                if (m.patterns.size() < 32) {
                    m.patterns.push_back(m.patterns.empty() || pick(2) ? test::S3mPattern{}
                                                                       : m.patterns[pick(static_cast<unsigned>(m.patterns.size()))]);
                    m.orders.insert(m.orders.begin() + pick(static_cast<unsigned>(m.orders.size()) + 1),
                                    static_cast<uint8_t>(m.patterns.size() - 1));
                }
                break;
            case 5:  // an instrument more: a short sample, looped or not, or an AdLib one
                if (m.instruments.size() < 12) {
                    test::S3mInstrument ins;
                    ins.data.resize(pick(2000));
                    for (uint8_t& b : ins.data) b = byte();
                    ins.loop = pick(2);
                    ins.loop_begin = pick(static_cast<unsigned>(ins.data.size()) + 1);
                    ins.loop_end = ins.loop_begin + pick(static_cast<unsigned>(ins.data.size()) + 1);
                    ins.c2spd = static_cast<uint16_t>(4000 + pick(40000));
                    if (pick(6) == 0) ins.type = static_cast<uint8_t>(2 + pick(6));
                    m.instruments.push_back(std::move(ins));
                }
                break;
            case 6:  // the order list
                if (!m.orders.empty()) m.orders[pick(static_cast<unsigned>(m.orders.size()))] = pick(4) ? static_cast<uint8_t>(pick(static_cast<unsigned>(m.patterns.size()) + 1)) : uint8_t{0xFE};
                if (pick(4) == 0 && m.orders.size() > 1) m.orders.pop_back();
                break;
            default:  // pace: speed 1 and 2 reach far into the song within the target's playing time
                m.speed = static_cast<uint8_t>(1 + pick(4));
                if (pick(2)) m.tempo = static_cast<uint8_t>(100 + pick(156));
                break;
            }
        }
        std::vector<uint8_t> out = test::write_s3m(m);
        if (out.size() > max_size_) return false;
        std::memcpy(out.data() + 0x1C, data_ + 0x1C, 4);  // the target's own choices
        std::memcpy(data_, out.data(), out.size());
        size_ = out.size();
        return true;
    }

    uint8_t* data_;
    std::size_t size_;
    std::size_t max_size_;
    std::minstd_rand rng_;
};

}  // namespace ag::fuzz

// One definition per target: include this header from exactly one file.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
    return ag::fuzz::S3mMutator(data, size, max_size, seed).run();
}
