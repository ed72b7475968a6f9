// SPDX-License-Identifier: MIT
// The libretro core through a test front end of its own: dlopen, the
// retro_* calls, the environment a front end gives. Each call's frame is the
// renderer's frame of the same index (its --frame-hashes, and its PNG files
// as decoded RGB), the sound is its --wav after the core's lead of silence,
// save states replay exactly, and damaged or foreign states are refused
// without changing the show.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <libretro-common/libretro.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "libretro/libretro_core.h"
#include "viewer/seek.h"
#include "viewer/viewer.h"

namespace {

const std::string binary_dir = AG_BINARY_DIR;

// The front end: one core, loaded once for the whole program (its state is
// the object's own).
struct Frontend {
    void* handle = nullptr;
    void (*set_environment)(retro_environment_t) = nullptr;
    void (*set_video_refresh)(retro_video_refresh_t) = nullptr;
    void (*set_audio_sample_batch)(retro_audio_sample_batch_t) = nullptr;
    void (*set_input_poll)(retro_input_poll_t) = nullptr;
    void (*set_input_state)(retro_input_state_t) = nullptr;
    void (*init)() = nullptr;
    bool (*load_game)(const retro_game_info*) = nullptr;
    void (*unload_game)() = nullptr;
    void (*run)() = nullptr;
    void (*get_av_info)(retro_system_av_info*) = nullptr;
    size_t (*serialize_size)() = nullptr;
    bool (*serialize)(void*, size_t) = nullptr;
    bool (*unserialize)(const void*, size_t) = nullptr;
    uint64_t (*frame_hash)() = nullptr;
    size_t (*state_bound)() = nullptr;

    // What the environment answers and what the core gave back.
    std::string card = "Sound Blaster";
    std::string rate = "70";
    bool no_game = false;
    retro_pixel_format format = RETRO_PIXEL_FORMAT_0RGB1555;
    retro_keyboard_event_t keyboard = nullptr;
    std::string message;  // the last one the core asked to show
    bool options_changed = false;  // what the next GET_VARIABLE_UPDATE answers
    double fps_set = 0;            // the rate of the last SET_SYSTEM_AV_INFO
    unsigned width = 0, height = 0;
    std::vector<uint32_t> picture;
    std::vector<int16_t> sound;

    template <class F>
    void sym(F& f, const char* name) {
        f = reinterpret_cast<F>(dlsym(handle, name));
        if (!f) std::fprintf(stderr, "core lacks %s\n", name);
    }
};

Frontend& fe() {
    static Frontend f;
    return f;
}

bool RETRO_CALLCONV environment(unsigned cmd, void* data) {
    Frontend& f = fe();
    switch (cmd) {
    case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME: f.no_game = *static_cast<bool*>(data); return true;
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT: f.format = *static_cast<retro_pixel_format*>(data); return true;
    case RETRO_ENVIRONMENT_SET_VARIABLES: return true;
    case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS: return true;
    case RETRO_ENVIRONMENT_GET_VARIABLE: {
        auto* v = static_cast<retro_variable*>(data);
        if (std::string(v->key) == "afterglow_card") {
            v->value = f.card.c_str();
            return true;
        }
        if (std::string(v->key) == "afterglow_rate") {
            v->value = f.rate.c_str();
            return true;
        }
        return false;
    }
    case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
        *static_cast<bool*>(data) = f.options_changed;
        f.options_changed = false;
        return true;
    case RETRO_ENVIRONMENT_SET_SYSTEM_AV_INFO:
        f.fps_set = static_cast<const retro_system_av_info*>(data)->timing.fps;
        return true;
    case RETRO_ENVIRONMENT_SET_MESSAGE: f.message = static_cast<const retro_message*>(data)->msg; return true;
    case RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK:
        f.keyboard = static_cast<retro_keyboard_callback*>(data)->callback;
        return true;
    default: return false;
    }
}

void RETRO_CALLCONV video(const void* data, unsigned width, unsigned height, size_t pitch) {
    Frontend& f = fe();
    f.width = width;
    f.height = height;
    f.picture.resize(std::size_t{width} * height);
    for (unsigned y = 0; y < height; ++y)
        std::memcpy(f.picture.data() + std::size_t{y} * width, static_cast<const uint8_t*>(data) + y * pitch,
                    width * 4);
}

size_t RETRO_CALLCONV audio(const int16_t* data, size_t frames) {
    fe().sound.insert(fe().sound.end(), data, data + frames * 2);
    return frames;
}

// The joypad button held during the next call (-1: none).
int pad_button = -1;
void RETRO_CALLCONV poll() {}
int16_t RETRO_CALLCONV input(unsigned port, unsigned device, unsigned, unsigned id) {
    return port == 0 && device == RETRO_DEVICE_JOYPAD && static_cast<int>(id) == pad_button ? 1 : 0;
}

// Loads the core once; starts the show with `card` (a value of the card
// option), the recorded picture and sound emptied.
Frontend& start(const std::string& card, const std::string& rate = "70") {
    Frontend& f = fe();
    if (!f.handle) {
        const std::string path = binary_dir + "/afterglow_libretro.so";
        f.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!f.handle) {
            ADD_FAILURE() << dlerror();
            return f;
        }
        f.sym(f.set_environment, "retro_set_environment");
        f.sym(f.set_video_refresh, "retro_set_video_refresh");
        f.sym(f.set_audio_sample_batch, "retro_set_audio_sample_batch");
        f.sym(f.set_input_poll, "retro_set_input_poll");
        f.sym(f.set_input_state, "retro_set_input_state");
        f.sym(f.init, "retro_init");
        f.sym(f.load_game, "retro_load_game");
        f.sym(f.unload_game, "retro_unload_game");
        f.sym(f.run, "retro_run");
        f.sym(f.get_av_info, "retro_get_system_av_info");
        f.sym(f.serialize_size, "retro_serialize_size");
        f.sym(f.serialize, "retro_serialize");
        f.sym(f.unserialize, "retro_unserialize");
        f.sym(f.frame_hash, "afterglow_libretro_frame_hash");
        f.sym(f.state_bound, "afterglow_libretro_state_bound");
        f.set_environment(environment);
        f.set_video_refresh(video);
        f.set_audio_sample_batch(audio);
        f.set_input_poll(poll);
        f.set_input_state(input);
        f.init();
    } else {
        f.unload_game();
    }
    f.card = card;
    f.rate = rate;
    EXPECT_TRUE(f.load_game(nullptr));
    f.sound.clear();
    return f;
}

struct Render {
    std::vector<uint64_t> hashes;  // by frame index
    std::vector<uint32_t> ticks;
    std::vector<int16_t> wav;      // interleaved stereo
    std::string png_dir;
};

// afterglow-render up to `until` with `card`: frame hashes, WAV and the PNG
// files of `png_ticks`.
Render render(const std::string& card, uint32_t until, const std::string& png_ticks = "") {
    Render r;
    const std::string dir = ::testing::TempDir() + "libretro_" + card;
    const std::string cmd = binary_dir + "/afterglow-render --no-progress --until " + std::to_string(until) +
                            " --sound " + card + " --wav " + dir + ".wav --frame-hashes " + dir + ".txt" +
                            (png_ticks.empty() ? "" : " --png-at " + png_ticks + " --out " + dir);
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream hashes(dir + ".txt");
    uint64_t index;
    uint32_t tick;
    std::string hex;
    while (hashes >> index >> tick >> hex) {
        EXPECT_EQ(index, r.hashes.size());
        r.hashes.push_back(std::stoull(hex, nullptr, 16));
        r.ticks.push_back(tick);
    }
    std::ifstream wav(dir + ".wav", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(wav)), std::istreambuf_iterator<char>());
    EXPECT_GT(bytes.size(), 44u);
    r.wav.resize((bytes.size() - 44) / 2);
    std::memcpy(r.wav.data(), bytes.data() + 44, r.wav.size() * 2);
    r.png_dir = dir;
    return r;
}

// A PNG file as XRGB8888 pixels.
std::vector<uint32_t> read_png(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint32_t> pixels(std::size_t{image.width} * image.height);
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    for (uint32_t& p : pixels) p |= 0xFF000000u;
    return pixels;
}

struct CardCase {
    const char* option;  // the core option's value
    const char* render;  // afterglow-render --sound
    uint32_t until;      // how much of the show: its end, or a stretch
};

void PrintTo(const CardCase& c, std::ostream* os) { *os << c.render << " until tick " << c.until; }

class CoreCard : public ::testing::TestWithParam<CardCase> {};

// Every frame, the pictures at three moments, all the sound: the whole
// show (its end and the sound's fade-out with it) or its first 20 s.
TEST_P(CoreCard, FramesAndSoundAreTheRenderers) {
    const std::array<uint32_t, 3> png_ticks{100, 333, 590};
    const Render r = render(GetParam().render, GetParam().until, "100,333,590");
    ASSERT_GT(r.hashes.size(), 1000u);
    Frontend& f = start(GetParam().option);
    ASSERT_EQ(f.format, RETRO_PIXEL_FORMAT_XRGB8888);
    ASSERT_TRUE(f.no_game);
    retro_system_av_info av;
    f.get_av_info(&av);
    EXPECT_EQ(av.timing.fps, 70.0);
    EXPECT_EQ(av.timing.sample_rate, 44100.0);
    EXPECT_FLOAT_EQ(av.geometry.aspect_ratio, 4.0f / 3.0f);

    std::map<std::size_t, uint32_t> png_frames;  // frame index -> tick of its PNG
    for (uint32_t t : png_ticks)
        for (std::size_t i = 0; i < r.ticks.size(); ++i)
            if (r.ticks[i] >= t) {
                png_frames[i] = t;
                break;
            }
    ASSERT_EQ(png_frames.size(), png_ticks.size());
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < r.hashes.size(); ++i) {
        const std::size_t before = f.sound.size();
        f.run();
        ASSERT_EQ(f.sound.size() - before, 630u * 2) << "frame " << i;
        ASSERT_EQ(f.width, 320u);
        ASSERT_EQ(f.height, 200u);
        if (f.frame_hash() != r.hashes[i] && wrong++ < 5) ADD_FAILURE() << "frame " << i << " differs";
        if (png_frames.count(i)) {
            char name[32];
            std::snprintf(name, sizeof name, "/frame_%04u.png", png_frames[i]);
            EXPECT_EQ(read_png(r.png_dir + name), f.picture) << "frame " << i << " as RGB";
        }
    }
    EXPECT_EQ(wrong, 0u);

    const std::size_t lead = ag::libretro::sound_lead_frames(70) * 2;
    ASSERT_GE(r.wav.size() + lead, f.sound.size());
    EXPECT_TRUE(std::all_of(f.sound.begin(), f.sound.begin() + static_cast<std::ptrdiff_t>(lead),
                            [](int16_t s) { return s == 0; }));
    const std::size_t n = f.sound.size() - lead;
    std::size_t first_wrong = n;
    for (std::size_t i = 0; i < n && first_wrong == n; ++i)
        if (f.sound[lead + i] != r.wav[i]) first_wrong = i;
    EXPECT_EQ(first_wrong, n) << "the sound differs from the WAV's sample " << first_wrong / 2 << " on";
    // Some sound at all: a silent card would pass the comparison too.
    EXPECT_TRUE(std::any_of(r.wav.begin(), r.wav.end(), [](int16_t s) { return s != 0; }));

    EXPECT_EQ(f.serialize_size(), ag::libretro::state_size);
    EXPECT_LE(f.state_bound(), f.serialize_size());
}

INSTANTIATE_TEST_SUITE_P(Cards, CoreCard,
                         ::testing::Values(CardCase{"Sound Blaster", "sb", 3900},
                                           CardCase{"Sound Blaster Pro", "sbpro", 600},
                                           CardCase{"Gravis Ultrasound", "gus", 600}),
                         [](const auto& info) { return std::string(info.param.render); });

// At 60 calls a second: 735 frames of sound a call, the renderer's WAV after
// the longer lead; each call shows the newest frame whose moment has come.
TEST(CoreRate, SixtyCallsASecond) {
    const Render r = render("gus", 300);
    Frontend& f = start("Gravis Ultrasound", "60");
    retro_system_av_info av;
    f.get_av_info(&av);
    EXPECT_EQ(av.timing.fps, 60.0);
    std::size_t calls = 0;
    for (; (calls * 735) / 630 < r.hashes.size(); ++calls) {
        f.run();
        ASSERT_EQ(f.frame_hash(), r.hashes[(calls * 735) / 630]) << "call " << calls;
    }
    ASSERT_EQ(f.sound.size(), calls * 735 * 2);
    const std::size_t lead = ag::libretro::sound_lead_frames(60) * 2;
    EXPECT_TRUE(std::all_of(f.sound.begin(), f.sound.begin() + static_cast<std::ptrdiff_t>(lead),
                            [](int16_t s) { return s == 0; }));
    const std::size_t n = std::min(f.sound.size() - lead, r.wav.size());
    // All of the WAV but what the lead and the last calls leave out.
    EXPECT_GE(n + lead + 2 * 735 * 2, r.wav.size());
    EXPECT_TRUE(std::equal(r.wav.begin(), r.wav.begin() + static_cast<std::ptrdiff_t>(n),
                           f.sound.begin() + static_cast<std::ptrdiff_t>(lead)));
}

// The viewer's controls, from the keyboard and the pad: the pause holds the
// picture and gives silence, and goes on with the next frame; a jump shows
// the frame the renderer draws first at or after its target tick, and a few
// calls later the sound is the WAV's at that frame again.
TEST(CoreViewer, PauseAndJumpsLandOnTheRenderersFrames) {
    const Render r = render("sb", 2400);
    Frontend& f = start("Sound Blaster");
    const std::size_t lead = ag::libretro::sound_lead_frames(70) * 2;
    std::vector<int16_t> stream(lead, 0);
    stream.insert(stream.end(), r.wav.begin(), r.wav.end());
    std::size_t frame = 0;  // the frame the last call showed
    auto call = [&] {
        f.sound.clear();
        f.run();
        pad_button = -1;
    };
    auto expect_frame = [&](std::size_t want, const char* after) {
        frame = want;
        ASSERT_LT(want, r.hashes.size());
        EXPECT_EQ(f.frame_hash(), r.hashes[want]) << "after " << after;
    };
    auto expect_sound_of = [&](std::size_t shown, const char* after) {
        EXPECT_TRUE(std::equal(f.sound.begin(), f.sound.end(), stream.begin() + 630 * 2 * shown)) << after;
    };
    // Where the show stands, as the window's title says it.
    auto where = [](uint32_t tick) {
        char text[32];
        std::snprintf(text, sizeof text, "%02u:%02u phase %u", tick / 30 / 60, tick / 30 % 60,
                      ag::phase_of_tick(tick));
        return std::string(text);
    };
    for (int i = 0; i < 300; ++i) call();
    expect_frame(299, "300 calls");

    f.keyboard(true, RETROK_SPACE, ' ', 0);
    f.message.clear();
    for (int i = 0; i < 5; ++i) {
        call();
        expect_frame(299, "Space");
        EXPECT_TRUE(std::all_of(f.sound.begin(), f.sound.end(), [](int16_t v) { return v == 0; }));
    }
    EXPECT_EQ(f.message, "paused " + where(r.ticks[299]));
    f.keyboard(true, RETROK_SPACE, ' ', 0);
    call();
    expect_frame(300, "Space again");
    expect_sound_of(300, "Space again");

    struct Jump {
        const char* what;
        int button;         // a pad button, or -1 for the key
        unsigned key, mod;  // the key and its modifiers
        ag::ViewerCommand command;
    };
    const Jump jumps[] = {
        {"pad Right", RETRO_DEVICE_ID_JOYPAD_RIGHT, 0, 0, ag::ViewerCommand::next_phase},
        {"Shift+Right", -1, RETROK_RIGHT, RETROKMOD_SHIFT, ag::ViewerCommand::forward_5s},
        {"pad L", RETRO_DEVICE_ID_JOYPAD_L, 0, 0, ag::ViewerCommand::back_5s},
        {"Left", -1, RETROK_LEFT, 0, ag::ViewerCommand::previous_phase},
        {"pad R", RETRO_DEVICE_ID_JOYPAD_R, 0, 0, ag::ViewerCommand::forward_5s},
        {"pad Select", RETRO_DEVICE_ID_JOYPAD_SELECT, 0, 0, ag::ViewerCommand::home},
    };
    for (const Jump& j : jumps) {
        for (int i = 0; i < 20; ++i) call();
        expect_frame(frame + 20, "20 calls");
        const int64_t target = ag::command_target(j.command, r.ticks[frame]);
        ASSERT_GE(target, 0);
        if (j.button >= 0) pad_button = j.button;
        else f.keyboard(true, j.key, 0, static_cast<uint16_t>(j.mod));
        f.message.clear();
        call();
        EXPECT_EQ(f.message, where(static_cast<uint32_t>(target))) << j.what;
        expect_frame(ag::seek_target_frame(static_cast<uint32_t>(target)), j.what);
        for (int i = 0; i < 10; ++i) call();
        expect_frame(frame + 10, j.what);
        expect_sound_of(frame, j.what);
    }
}

// Options changed while the show runs: another card starts the show again
// with that card's sound; another rate changes the timing at once.
TEST(CoreOptions, ChangedWhileTheShowRuns) {
    const Render gus = render("gus", 150);
    Frontend& f = start("Sound Blaster");
    for (int i = 0; i < 100; ++i) f.run();
    f.card = "Gravis Ultrasound";
    f.options_changed = true;
    f.sound.clear();
    for (std::size_t i = 0; i < 300; ++i) {
        f.run();
        ASSERT_EQ(f.frame_hash(), gus.hashes[i]) << "call " << i << " after the change";
    }
    const std::size_t lead = ag::libretro::sound_lead_frames(70) * 2;
    EXPECT_TRUE(std::all_of(f.sound.begin(), f.sound.begin() + static_cast<std::ptrdiff_t>(lead),
                            [](int16_t v) { return v == 0; }));
    EXPECT_TRUE(std::equal(f.sound.begin() + static_cast<std::ptrdiff_t>(lead), f.sound.end(), gus.wav.begin()));
    EXPECT_EQ(f.fps_set, 0.0);

    f.rate = "60";
    f.options_changed = true;
    f.sound.clear();
    f.run();
    EXPECT_EQ(f.fps_set, 60.0);
    EXPECT_EQ(f.sound.size(), 735u * 2);
    retro_system_av_info av;
    f.get_av_info(&av);
    EXPECT_EQ(av.timing.fps, 60.0);
}

struct Recording {
    std::vector<uint64_t> hashes;
    std::vector<int16_t> sound;
    bool operator==(const Recording&) const = default;
};

Recording run_frames(Frontend& f, int n) {
    Recording r;
    f.sound.clear();
    for (int i = 0; i < n; ++i) {
        f.run();
        r.hashes.push_back(f.frame_hash());
    }
    r.sound = f.sound;
    return r;
}

std::vector<uint8_t> save(Frontend& f) {
    std::vector<uint8_t> state(f.serialize_size());
    EXPECT_TRUE(f.serialize(state.data(), state.size()));
    EXPECT_EQ(f.serialize_size(), state.size());
    return state;
}

// Saved at frame K, run on, loaded, run again: the same frames and sound;
// again after a seek backwards through a keyframe, and with the Ultrasound.
TEST(CoreState, LoadReplaysExactly) {
    for (const char* card : {"Sound Blaster", "Gravis Ultrasound"}) {
        SCOPED_TRACE(card);
        Frontend& f = start(card);
        run_frames(f, 777);
        const std::vector<uint8_t> state = save(f);
        const Recording first = run_frames(f, 400);
        ASSERT_TRUE(f.unserialize(state.data(), state.size()));
        const Recording again = run_frames(f, 400);
        EXPECT_TRUE(first.hashes == again.hashes);
        EXPECT_TRUE(first.sound == again.sound);
        // Taken twice from the same moment, a state is the same bytes.
        ASSERT_TRUE(f.unserialize(state.data(), state.size()));
        EXPECT_TRUE(save(f) == state);
    }
}

// What a refused state is: the show goes on as if it had not been offered.
TEST(CoreState, DamagedOrForeignStatesAreRefused) {
    Frontend& f = start("Gravis Ultrasound");
    run_frames(f, 150);
    const std::vector<uint8_t> gus_state = save(f);
    start("Sound Blaster");
    run_frames(f, 300);
    const std::vector<uint8_t> good = save(f);
    const Recording expected = run_frames(f, 5);

    struct Forgery {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Forgery> forgeries;
    auto flipped = [&](std::size_t at) {
        std::vector<uint8_t> b = good;
        b[at] ^= 0x10;
        return b;
    };
    forgeries.push_back({"another card's", gus_state});
    forgeries.push_back({"all zero", std::vector<uint8_t>(good.size(), 0)});
    forgeries.push_back({"magic changed", flipped(0)});
    forgeries.push_back({"version changed", flipped(8)});
    forgeries.push_back({"position changed", flipped(13)});
    forgeries.push_back({"queue length changed", flipped(20)});
    forgeries.push_back({"a sample changed", flipped(40)});
    forgeries.push_back({"a byte of the snapshot changed", flipped(good.size() / 40)});
    forgeries.push_back({"a byte of the padding set", flipped(good.size() - 1)});
    forgeries.push_back({"cut short", std::vector<uint8_t>(good.begin(), good.begin() + 1000)});
    for (const Forgery& forged : forgeries) {
        SCOPED_TRACE(forged.what);
        ASSERT_TRUE(f.unserialize(good.data(), good.size()));
        EXPECT_FALSE(f.unserialize(forged.bytes.data(), forged.bytes.size()));
        EXPECT_TRUE(run_frames(f, 5) == expected);
    }
}

// Esc ends the show: the closing text in the picture (640x400), the sound
// silent; a state loaded then puts the show back on the screen where it was
// saved, and after the next Esc a key starts the show again from its first
// frame.
TEST(CoreShow, EscShowsTheTextScreenAndAKeyStartsAgain) {
    Frontend& f = start("Sound Blaster");
    const uint64_t first_frame = run_frames(f, 1).hashes[0];
    run_frames(f, 50);
    const std::vector<uint8_t> state = save(f);
    const Recording after_state = run_frames(f, 5);
    ASSERT_NE(f.keyboard, nullptr);
    f.keyboard(true, RETROK_ESCAPE, 0, 0);
    for (int i = 0; i < 3; ++i) f.run();
    EXPECT_EQ(f.width, 640u);
    EXPECT_EQ(f.height, 400u);
    // Light grey letters on black.
    const auto ink = std::count(f.picture.begin(), f.picture.end(), 0xFFAAAAAAu);
    EXPECT_GT(ink, 1000);
    EXPECT_EQ(ink + std::count(f.picture.begin(), f.picture.end(), 0xFF000000u),
              static_cast<std::ptrdiff_t>(f.picture.size()));
    std::vector<uint8_t> none(f.serialize_size());
    EXPECT_FALSE(f.serialize(none.data(), none.size()));

    ASSERT_TRUE(f.unserialize(state.data(), state.size()));
    EXPECT_TRUE(run_frames(f, 5) == after_state);
    EXPECT_EQ(f.width, 320u);
    f.keyboard(true, RETROK_ESCAPE, 0, 0);
    for (int i = 0; i < 3; ++i) f.run();
    ASSERT_EQ(f.width, 640u);
    f.keyboard(true, RETROK_a, 'a', 0);
    const Recording again = run_frames(f, 1);
    EXPECT_EQ(f.width, 320u);
    EXPECT_EQ(again.hashes[0], first_frame);
}

}  // namespace
