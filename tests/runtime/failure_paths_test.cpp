// SPDX-License-Identifier: MIT
// The whole program in virtual time where the outside world is odd: ULTRASND
// values that name impossible ports and IRQs, too little memory at every
// block with each sound card; and the same run repeated gives the same frames
// and the same sound.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "host/cards/gus_card.h"
#include "host/dos/dos.h"
#include "host/machine/audio_out.h"
#include "host/machine/console.h"
#include "host/machine/display.h"
#include "host/machine/interrupts.h"
#include "runtime/main_sequence.h"
#include "runtime/timeline.h"

namespace ag {
namespace {

// A display that only notes whether it was ever opened.
class WatchedDisplay : public host::DisplayBackend {
public:
    explicit WatchedDisplay(bool& opened) : opened_(opened) {}
    bool open(std::string&) override { return opened_ = true; }
    void close() override {}
    void show(const uint8_t*, const uint8_t*) override {}
    void pump_events() override {}

private:
    bool& opened_;
};

class FailurePathsTest : public ::testing::Test {
protected:
    void SetUp() override { fresh(); }
    void TearDown() override { reset_everything(); }

    void fresh() {
        reset_everything();
        host::set_virtual_time(1, 2, 7);
        host::capture_console(true);
        opened = false;
        host::set_display_backend(std::make_unique<WatchedDisplay>(opened));
    }

    // The whole program; its exit code (-1 when it did not end through exit_to_dos).
    static int run() {
        try {
            demo_main();
        } catch (const host::ProgramExit& e) {
            return e.code;
        }
        return -1;
    }

    bool opened = false;
};

TEST_F(FailurePathsTest, AnyUltrasndValueGivesARunningShow) {
    // Numbers are truncated to the port's 16 bits and the IRQ's 8 bits; the
    // card goes wherever they point, even over the machine's own ports or on
    // a line the interrupt controllers do not have.
    const char* values[] = {
        "ULTRASND=240,1,1,111",   // IRQ beyond the controllers' 16 lines
        "ULTRASND=240,1,1,255",
        "ULTRASND=240,1,1,16",
        "ULTRASND=240,1,1,0",      // the timer's own line
        "ULTRASND=20,1,1,5",       // on the interrupt controllers' ports
        "ULTRASND=0,1,1,5",        // on the DMA controller's ports
        "ULTRASND=9999,1,1,5",     // the last ports of the bus
        "ULTRASND=10000,1,1,5",    // 0x10000: port 0
        "ULTRASND=",               // no numbers: port and IRQ as at load
        "ULTRASND=240,1,1,4294967296",
    };
    for (const char* value : values) {
        SCOPED_TRACE(value);
        fresh();
        host::set_environment(std::vector<std::string>{value});
        run_options.end_tick = 40;
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(sound_card, 1);
        EXPECT_EQ(tick_count, 40u);
        EXPECT_TRUE(opened);
        EXPECT_EQ(host::video_mode(), 3);
        EXPECT_FALSE(host::keyboard_irq_masked());
    }
}

TEST_F(FailurePathsTest, TooLittleMemoryAtEveryBlockWithEachSoundCard) {
    // Blocks 1..7 are the show's; the Sound Blaster's player then takes its
    // mixing area and its ring (a failure there is a failed player_init: no
    // message); last comes the copy of the module (the out-of-memory message).
    struct Card {
        const char* name;
        uint8_t card;
        std::vector<const char*> after_the_show_blocks;  // "message" or "silent"
    } cards[] = {
        {"Sound Blaster", 0, {"silent", "silent", "message"}},
        {"Sound Blaster Pro", 2, {"silent", "silent", "message"}},
        {"Gravis Ultrasound", 1, {"message"}},
    };
    const std::string message = "Not enough memory !\r\n\r\n";
    for (const Card& c : cards) {
        const int blocks = 7 + static_cast<int>(c.after_the_show_blocks.size());
        for (int failing = 0; failing < blocks; ++failing) {
            SCOPED_TRACE(std::string(c.name) + ", failing block " + std::to_string(failing + 1));
            fresh();
            run_options.preset_sound_card = c.card;
            host::set_alloc_failure_at(failing);
            EXPECT_EQ(run(), 0);
            const std::string text = host::captured_console();
            const bool says_so = failing < 7 || std::string(c.after_the_show_blocks[failing - 7]) == "message";
            if (says_so) {
                ASSERT_GE(text.size(), message.size()) << text;
                EXPECT_EQ(text.substr(text.size() - message.size()), message);
            } else {
                EXPECT_EQ(text.find("Not enough"), std::string::npos) << text;
                EXPECT_EQ(text.back(), '.') << "ends with the precompute's dots: " << text;
            }
            if (failing >= 6) {
                EXPECT_NE(text.find(" Decrunching animations"), std::string::npos) << text;
            }
            EXPECT_FALSE(opened) << "the display mode never changed";
            EXPECT_FALSE(host::keyboard_irq_masked());
        }
    }
}

// FNV-1a over every frame (pixels and palette), one hash per frame.
struct FrameHashes {
    std::vector<uint64_t> hashes;
    void add(const uint8_t* pixels, const uint8_t* palette) {
        uint64_t h = 1469598103934665603ULL;
        auto mix = [&h](const uint8_t* p, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ULL;
        };
        mix(pixels, 64000);
        mix(palette, 768);
        hashes.push_back(h);
    }
};

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST_F(FailurePathsTest, TheWholeShowGivesTheSameFramesAndSoundOnEveryRun) {
    // One process, several runs in a row: everything a run leaves behind must
    // be undone by reset_everything, or a later run would differ.
    struct Run {
        uint8_t card;
        FrameHashes frames;
        std::vector<uint8_t> wav;
        uint32_t exit_code_digits;
    };
    std::vector<Run> runs = {{0, {}, {}, 0}, {1, {}, {}, 0}, {0, {}, {}, 0}, {1, {}, {}, 0}};
    const std::string wav = std::string(AG_BINARY_DIR) + "/determinism_test.wav";
    for (Run& r : runs) {
        SCOPED_TRACE("card " + std::to_string(r.card));
        reset_everything();
        host::set_virtual_time(1, 1, 42);
        host::capture_console(true);
        host::set_display_backend(nullptr);
        run_options.preset_sound_card = r.card;
        std::string why;
        ASSERT_TRUE(host::start_virtual_audio(wav, why)) << why;
        host::set_frame_listener([&r](const uint8_t* pixels, const uint8_t* palette) { r.frames.add(pixels, palette); });
        EXPECT_EQ(run(), 0);
        ASSERT_TRUE(host::finish_virtual_audio());
        r.wav = read_file(wav);
        const std::string text = host::captured_console();
        r.exit_code_digits = static_cast<uint32_t>(std::stoul(text.substr(text.size() - 9, 8), nullptr, 16));
        EXPECT_EQ(tick_count, show_end_tick);
        EXPECT_EQ(r.frames.hashes.size(), show_end_tick + 1);
        // Sound of the whole show (3900 ticks of 39772 / 1193182 s) and its
        // fade-out: 44100 frames per second of 16-bit stereo behind a
        // 44-byte header.
        EXPECT_NEAR(static_cast<double>(r.wav.size()),
                    44 + (3900 * 39772 / 1193182.0 + host::fade_out_seconds) * 44100 * 4, 8.0);
    }
    std::remove(wav.c_str());
    for (std::size_t i = 2; i < runs.size(); ++i) {
        SCOPED_TRACE("run " + std::to_string(i + 1));
        const Run& a = runs[i - 2];
        const Run& b = runs[i];
        ASSERT_EQ(a.frames.hashes.size(), b.frames.hashes.size());
        for (std::size_t f = 0; f < a.frames.hashes.size(); ++f)
            ASSERT_EQ(a.frames.hashes[f], b.frames.hashes[f]) << "frame " << f;
        EXPECT_TRUE(a.wav == b.wav) << "the sound differs";
        EXPECT_EQ(a.exit_code_digits, b.exit_code_digits);
    }
    // The pictures do not depend on the sound card.
    EXPECT_EQ(runs[0].frames.hashes, runs[1].frames.hashes);
    EXPECT_FALSE(runs[0].wav == runs[1].wav);
}

}  // namespace
}  // namespace ag
