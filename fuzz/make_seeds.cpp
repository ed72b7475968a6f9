// SPDX-License-Identifier: MIT
// Writes the seed corpus of the fuzz targets into fuzz/corpus/ (run from the
// repository root after changing it; the files are committed):
//   g++ -std=c++20 -I . -o /tmp/make_seeds fuzz/make_seeds.cpp && /tmp/make_seeds
// The module seeds are the show's module (read from assets/module.s3m) and
// small modules like those of the music tests. Bytes 0x1D..0x1F pick how
// fuzz_module plays a seed (its header says how): between them the seeds
// play on the mono and the stereo software mixer at several rates and on the
// Ultrasound, and for long enough, or at speed 1, to reach every row they
// fill. Files named found_* are not written here: they are inputs a fuzz
// target found, kept as seeds (found_header_over_orders.s3m: an instrument
// header over the order list, which made the player read 1 MB past the
// file when preparing a module still wrote into it).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/music/s3m_writer.h"

namespace {

using namespace ag::test;

void write(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

void write_text(const std::string& path, const std::string& text) {
    write(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// fuzz_module's choices: bit 0 of 0x1D stereo, bit 1 the Ultrasound, bits
// 2..3 seconds - 1; 0x1E the rate index.
constexpr uint8_t stereo = 1, ultrasound = 2;
std::vector<uint8_t> played(std::vector<uint8_t> image, uint8_t how, int seconds, uint8_t rate_index) {
    image[0x1D] = static_cast<uint8_t>((image[0x1D] & 0xF0) | how | ((seconds - 1) << 2));
    image[0x1E] = rate_index;
    return image;
}

std::vector<uint8_t> ramp(std::size_t n) {
    std::vector<uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(0x80 + ((i * 7) & 0x3F) - 0x20);
    return v;
}

}  // namespace

int main() {
    const std::string dir = "fuzz/corpus/";

    // One note on one channel, on the mono mixer and on the Ultrasound.
    {
        S3mModule m;
        m.instruments.push_back(S3mInstrument{ramp(300)});
        m.patterns[0].rows[0].push_back(S3mEntry{0, 0x40, 1});
        write(dir + "module/one_note.s3m", write_s3m(m));
        write(dir + "module/one_note_gus.s3m", played(write_s3m(m), ultrasound, 1, 0));
    }
    // Every effect command, each on a row that is played: speed 2 and four
    // seconds reach pattern 0's 60 rows (A02 and T150 keep the pace up), C05
    // breaks to pattern 1, whose B at row 20 jumps to pattern 2 (a loop, a
    // pattern delay, a note delay), whose B goes back to order 1. A looped
    // and an unlooped instrument; skip markers in the order list.
    {
        S3mModule m;
        S3mInstrument looped{ramp(1000)};
        looped.loop = true;
        looped.loop_begin = 200;
        looped.loop_end = 900;
        S3mInstrument plain{ramp(700)};
        plain.loop_begin = 100;
        plain.loop_end = 2000;
        plain.volume = 40;
        plain.c2spd = 22050;
        m.instruments = {looped, plain};
        m.orders = {0xFE, 0, 1, 0xFE, 2, 0xFF};
        m.patterns.resize(3);
        // A sensible value for each command; the ones the player ignores too.
        const uint8_t info[27] = {0,    0x02, 0x05, 0x05, 0x0F, 0xF1, 0x12, 0x10, 0x37, 0x31, 0x37, 0x02, 0x20, 0x20,
                                  0x11, 0x03, 0x11, 0x83, 0x44, 0xC1, 0x96, 0x44, 0x20, 0x11, 0x80, 0x11, 0x01};
        for (uint8_t command = 1; command <= 26; ++command) {
            if (command == 2 || command == 3) continue;  // B and C end patterns below
            const int row = command == 1 ? 0 : 2 * command;
            m.patterns[0].rows[row].push_back(S3mEntry{static_cast<uint8_t>(command % 4), 0x30 + (command % 12),
                                                       static_cast<uint8_t>(1 + command % 2), 48, command,
                                                       info[command]});
            // The row after: the command again with info 0 (its memory).
            m.patterns[0].rows[row + 1].push_back(S3mEntry{static_cast<uint8_t>(command % 4), -1, 0, -1, command, 0});
        }
        m.patterns[0].rows[56].push_back(S3mEntry{1, 0xFE, 0});        // note off
        m.patterns[0].rows[58].push_back(S3mEntry{2, 0x47, 2, 64, 19, 0xC2});
        m.patterns[0].rows[60].push_back(S3mEntry{0, -1, 0, -1, 3, 0x05});
        m.patterns[1].rows[0].push_back(S3mEntry{3, 0x52, 1, 30, 7, 0x08});
        m.patterns[1].rows[4].push_back(S3mEntry{3, 0x47, 1, -1, 12, 0x01});
        m.patterns[1].rows[8].push_back(S3mEntry{2, 0x35, 2, -1, 8, 0x00});
        m.patterns[1].rows[20].push_back(S3mEntry{0, -1, 0, -1, 2, 4});
        m.patterns[2].rows[0].push_back(S3mEntry{0, 0x40, 1, -1, 19, 0xB0});
        m.patterns[2].rows[2].push_back(S3mEntry{1, 0x44, 2, -1, 19, 0xD1});
        m.patterns[2].rows[3].push_back(S3mEntry{0, -1, 0, -1, 19, 0xB2});
        m.patterns[2].rows[5].push_back(S3mEntry{2, -1, 0, -1, 19, 0xE1});
        m.patterns[2].rows[8].push_back(S3mEntry{3, 0x50, 1, -1, 2, 1});
        write(dir + "module/effects.s3m", played(write_s3m(m), stereo, 4, 6));
        write(dir + "module/effects_gus.s3m", played(write_s3m(m), ultrasound, 4, 0));
    }
    // Pattern loops at speed 1: an inner loop, a loop whose end lies in the
    // next pattern, pattern delays and a note cut inside them.
    {
        S3mModule m;
        m.speed = 1;
        m.instruments.push_back(S3mInstrument{ramp(500)});
        m.orders = {0, 1, 0, 0xFF};
        m.patterns.resize(2);
        m.patterns[0].rows[2].push_back(S3mEntry{0, 0x40, 1, -1, 19, 0xB0});
        m.patterns[0].rows[4].push_back(S3mEntry{1, 0x43, 1, -1, 19, 0xE2});
        m.patterns[0].rows[6].push_back(S3mEntry{0, -1, 0, -1, 19, 0xB3});
        m.patterns[0].rows[40].push_back(S3mEntry{2, 0x47, 1, -1, 19, 0xB0});
        m.patterns[1].rows[3].push_back(S3mEntry{2, -1, 0, -1, 19, 0xC3});
        m.patterns[1].rows[5].push_back(S3mEntry{0, -1, 0, -1, 19, 0xB1});
        m.patterns[1].rows[30].push_back(S3mEntry{1, 0x40, 1, -1, 17, 0x92});
        write(dir + "module/loops.s3m", played(write_s3m(m), 0, 2, 3));
    }
    // Channel settings with skipped and disabled channels, stereo sides.
    {
        S3mModule m;
        m.channels.fill(0xFF);
        m.channels[0] = 0x05;
        m.channels[1] = 0xFF;
        m.channels[2] = 0x0A;
        m.channels[3] = 0x83;
        m.instruments.push_back(S3mInstrument{ramp(64)});
        for (int r = 0; r < 64; r += 4) m.patterns[0].rows[r].push_back(S3mEntry{static_cast<uint8_t>(r % 3), 0x35, 1});
        write(dir + "module/channel_map.s3m", played(write_s3m(m), stereo, 2, 17));
    }

    // What the loader takes with a warning: no end marker, an AdLib
    // instrument, a note on an instrument the file lacks, a sample cut short,
    // an order naming a pattern the file lacks and one without data. Speed 1
    // reaches the notes of rows 8 and 16 within the first second.
    {
        S3mModule m;
        m.speed = 1;
        m.orders = {0, 0xFE, 0, 4, 1};
        m.patterns.resize(2);
        m.patterns[1].no_data = true;
        S3mInstrument fm{};
        fm.type = 2;
        m.instruments = {S3mInstrument{ramp(400)}, fm};
        m.patterns[0].rows[0].push_back(S3mEntry{0, 0x40, 1});
        m.patterns[0].rows[8].push_back(S3mEntry{1, 0x44, 2, 40});
        m.patterns[0].rows[16].push_back(S3mEntry{2, 0x47, 9});
        m.patterns[0].rows[20].push_back(S3mEntry{3, 0x49, 200});
        std::vector<uint8_t> image = write_s3m(m);
        image.resize(image.size() - 700);  // the first sample loses its last 188 bytes and its tail
        write(dir + "module/odd_but_playable.s3m", image);
        write(dir + "module/odd_but_playable_gus.s3m", played(image, ultrasound, 1, 0));
    }

    // The show's own module, as the software mixer and as the Ultrasound play it.
    {
        std::ifstream in("assets/module.s3m", std::ios::binary);
        std::vector<uint8_t> show((std::istreambuf_iterator<char>(in)), {});
        if (show.size() < 0x60) {
            std::fprintf(stderr, "make_seeds: run from the repository root (assets/module.s3m)\n");
            return 1;
        }
        write(dir + "module/embedded.s3m", show);
        write(dir + "module/embedded_gus.s3m", played(show, ultrasound, 2, 0));
    }

    write_text(dir + "ultrasnd/gus_240_11", std::string("PATH=/usr/bin\0ULTRASND=240,1,1,11\0", 35));
    write_text(dir + "ultrasnd/gus_220_7", std::string("ULTRASND=220,3,3,7,7\0HOME=/root\0", 32));
    write_text(dir + "ultrasnd/short_value", std::string("ULTRASND=260\0LANG=C\0", 20));
    write_text(dir + "ultrasnd/longer_name", std::string("ULTRASNDX=250,5,6,15\0", 21));
    write_text(dir + "ultrasnd/lower_case", std::string("ultrasnd=240,1,1,11\0TERM=xterm\0", 32));
    write_text(dir + "ultrasnd/none", std::string("TERM=xterm\0SHELL=/bin/sh\0", 25));

    write_text(dir + "dialogue/sb_irq7_port220", "142");
    write_text(dir + "dialogue/gus_after_wrong_keys", "2x97063");
    write_text(dir + "dialogue/sbpro_irq15_port260", "366");
    write_text(dir + "dialogue/no_sound", "q");
    write_text(dir + "dialogue/ends_at_port", "19");
    return 0;
}
