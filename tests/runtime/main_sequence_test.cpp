// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/dos/dos.h"
#include "host/machine/console.h"
#include "host/machine/display.h"
#include "host/machine/interrupts.h"
#include "host/machine/keyboard.h"
#include "runtime/main_sequence.h"
#include "runtime/timeline.h"
#include "script/palettes.h"

namespace ag {
namespace {

// A display that records what happens to it, interleaved with how much text
// the console had printed at that moment.
struct Recorder {
    std::vector<std::string> events;
    std::size_t console_at_open = 0;
    std::vector<uint8_t> first_palette;
    int shows = 0;
};

class RecordingDisplay : public host::DisplayBackend {
public:
    explicit RecordingDisplay(Recorder& r) : r_(r) {}
    bool open(std::string&) override {
        r_.events.push_back("open");
        r_.console_at_open = host::captured_console().size();
        return true;
    }
    void close() override { r_.events.push_back("close"); }
    void show(const uint8_t*, const uint8_t* palette) override {
        if (r_.shows++ == 0) r_.first_palette.assign(palette, palette + 768);
    }
    void pump_events() override {}

private:
    Recorder& r_;
};

class MainSequenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_everything();
        host::set_virtual_time(1, 2, 7);
        host::capture_console(true);
        host::set_display_backend(std::make_unique<RecordingDisplay>(rec));
        run_options.preset_sound_card = no_sound;
    }
    void TearDown() override { host::set_display_backend(nullptr); }

    // Runs the whole program body and returns its exit code.
    int run() {
        try {
            demo_main();
        } catch (const host::ProgramExit& e) {
            return e.code;
        }
        ADD_FAILURE() << "the program did not end through exit_to_dos";
        return -1;
    }

    Recorder rec;
};

const char kProgress[] =
    "\r\n M\x84mmiss\x84 on maailman valo.\r\n Ikuisuus odottaa takanasi.\r\n P\x94ly\x84 ilmassa, tomua maassa.\r\n";

std::string cp437(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) out += host::cp437_to_utf8(c);
    return out;
}

TEST_F(MainSequenceTest, StartsUpInOrderRunsToTheEndAndShutsDown) {
    int code = run();
    EXPECT_EQ(code, 0);
    std::string text = host::captured_console();
    // Progress lines first, all printed before the display opened.
    ASSERT_EQ(text.rfind(cp437(kProgress), 0), 0u) << text;
    EXPECT_GE(rec.console_at_open, cp437(kProgress).size());
    ASSERT_EQ(rec.events, (std::vector<std::string>{"open", "close"}));
    // The first frame is shown with the rose palette.
    EXPECT_EQ(0, std::memcmp(rec.first_palette.data(), rose_palette.data(), 768));
    // Ran to the end of the timeline: two frames per tick up to tick 3900.
    EXPECT_EQ(tick_count, show_end_tick);
    EXPECT_EQ(rec.shows, 2 * 3900 + 1);
    // Closing banner naming the production, then the eight-digit code.
    std::size_t banner = text.find("Afterglow");
    ASSERT_NE(banner, std::string::npos);
    EXPECT_NE(text.find("vuox", banner), std::string::npos);
    EXPECT_NE(text.find("2026", banner), std::string::npos);
    std::string tail = text.substr(text.size() - 9);
    EXPECT_EQ(tail.back(), '\n');
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(tail[i]))) << tail;
    // The machine is handed back: clock stopped, keyboard unmasked, text mode.
    EXPECT_EQ(host::video_mode(), 3);
    EXPECT_EQ(host::irq_handler(0), &ack_only_handler);
    EXPECT_FALSE(host::keyboard_irq_masked());
}

TEST_F(MainSequenceTest, EscEndsTheShowAfterTheFirstFrame) {
    // Pressed during the precompute, when the keyboard is already masked: the
    // code waits in the port until the frame loop reads it.
    host::feed_scan_code(host::scan_esc);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(rec.shows, 1);
}

TEST_F(MainSequenceTest, TapOfEscWithinOneFrameEndsTheShow) {
    // A press and its release that both arrive before the frame loop reads the
    // port (one event pump handles both): the press is read first.
    host::feed_scan_code(host::scan_esc);
    host::feed_scan_code(0x81);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(rec.shows, 1);

    SetUp();
    int frames = 0;
    host::set_frame_listener([&](const uint8_t*, const uint8_t*) {
        if (++frames == 10) {
            host::feed_scan_code(0x1E);  // another key tapped in the same frame
            host::feed_scan_code(0x9E);
            host::feed_scan_code(host::scan_esc);
            host::feed_scan_code(0x81);
        }
    });
    EXPECT_EQ(run(), 0);
    host::set_frame_listener(nullptr);
    EXPECT_EQ(frames, 12) << "one frame per code waiting ahead of Esc";
}

TEST_F(MainSequenceTest, OtherKeysAndEscReleaseDoNothing) {
    host::feed_scan_code(0x81);
    run_options.end_tick = 5;
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(tick_count, 5u);
}

TEST_F(MainSequenceTest, OutOfMemoryPrintsAfterTheProgressSoFarAndNeverOpensTheDisplay) {
    for (int failing = 0; failing < 7; ++failing) {
        SCOPED_TRACE("failing block " + std::to_string(failing + 1));
        reset_everything();
        host::set_virtual_time(1, 2, 7);
        host::capture_console(true);
        rec = Recorder{};
        host::set_display_backend(std::make_unique<RecordingDisplay>(rec));
        run_options.preset_sound_card = no_sound;
        host::set_alloc_failure_at(failing);
        EXPECT_EQ(run(), 0);
        std::string text = host::captured_console();
        if (failing < 6) {
            // Blocks 1..6 are taken before any progress line.
            EXPECT_EQ(text, "Not enough memory !\r\n\r\n");
        } else {
            // Block 7 is taken by the star cloud, after every progress line
            // and the dots of the last precompute.
            EXPECT_EQ(text.rfind(cp437(kProgress), 0), 0u) << text;
            EXPECT_NE(text.find(" Decrunching animations"), std::string::npos) << text;
            std::string tail = "Not enough memory !\r\n\r\n";
            ASSERT_GE(text.size(), tail.size());
            EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
        }
        EXPECT_TRUE(rec.events.empty());
        EXPECT_EQ(host::allocated_block_count(), static_cast<std::size_t>(failing));
    }
}

}  // namespace
}  // namespace ag
