// SPDX-License-Identifier: MIT
// Writes the seed corpus of the fuzz targets into fuzz/corpus/ (run from the
// repository root after changing it; the files are committed):
//   g++ -std=c++20 -I tests -o /tmp/make_seeds fuzz/make_seeds.cpp && /tmp/make_seeds
// The module seeds are the embedded module (copied by hand from
// assets/module.s3m) and small modules like those of the music tests.
#include <cstdio>
#include <string>
#include <vector>

#include "music/s3m_writer.h"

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

std::vector<uint8_t> ramp(std::size_t n) {
    std::vector<uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(0x80 + ((i * 7) & 0x3F) - 0x20);
    return v;
}

}  // namespace

int main() {
    const std::string dir = "fuzz/corpus/";

    // One note on one channel.
    {
        S3mModule m;
        m.instruments.push_back(S3mInstrument{ramp(300)});
        m.patterns[0].rows[0].push_back(S3mEntry{0, 0x40, 1});
        write(dir + "module/one_note.s3m", write_s3m(m));
    }
    // Every effect command on four channels, a looped and an unlooped
    // instrument, skip markers and two patterns with jumps between them.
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
        m.orders = {0xFE, 0, 1, 0xFE, 1, 0xFF};
        m.patterns.resize(2);
        int row = 0;
        for (uint8_t command = 1; command <= 26; ++command) {
            const uint8_t info = command == 1 ? 3 : command == 20 ? 150 : static_cast<uint8_t>(0x10 * (command % 16) + 3);
            m.patterns[0].rows[row].push_back(S3mEntry{static_cast<uint8_t>(command % 4), 0x30 + (command % 12),
                                                       static_cast<uint8_t>(1 + command % 2), 48, command, info});
            row += 2;
        }
        m.patterns[0].rows[60].push_back(S3mEntry{0, -1, 0, -1, 19, 0xB0});
        m.patterns[0].rows[62].push_back(S3mEntry{0, -1, 0, -1, 19, 0xB2});
        m.patterns[1].rows[0].push_back(S3mEntry{1, 0xFE, 0});
        m.patterns[1].rows[4].push_back(S3mEntry{2, 0x52, 2, 64, 19, 0xC2});
        m.patterns[1].rows[8].push_back(S3mEntry{3, 0x47, 1, -1, 19, 0xD3});
        m.patterns[1].rows[12].push_back(S3mEntry{0, -1, 0, -1, 3, 0});
        write(dir + "module/effects.s3m", write_s3m(m));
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
        write(dir + "module/channel_map.s3m", write_s3m(m));
    }

    // What the loader takes with a warning: no end marker, an AdLib
    // instrument, a note on an instrument the file lacks, a sample cut short,
    // an order naming a pattern the file lacks and one without data.
    {
        S3mModule m;
        m.orders = {0, 0xFE, 0, 4, 1};
        m.patterns.resize(2);
        m.patterns[1].no_data = true;
        S3mInstrument fm{};
        fm.type = 2;
        m.instruments = {S3mInstrument{ramp(400)}, fm};
        m.patterns[0].rows[0].push_back(S3mEntry{0, 0x40, 1});
        m.patterns[0].rows[8].push_back(S3mEntry{1, 0x44, 2, 40});
        m.patterns[0].rows[16].push_back(S3mEntry{2, 0x47, 9});
        std::vector<uint8_t> image = write_s3m(m);
        image.resize(image.size() - 700);  // the first sample loses its last 188 bytes and its tail
        write(dir + "module/odd_but_playable.s3m", image);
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
