// SPDX-License-Identifier: MIT
// afterglow_libretro: the show as a libretro core, for RetroArch and the
// other libretro front ends. Content-less; 320x200 XRGB8888 at 4:3 (the text
// screen after the show at 640x400), 70 or 60 calls a second, 44100 Hz
// stereo. The show runs in libretro/libretro_core.cpp; this file is the
// libretro API around it: options, input, the picture and sound handed on,
// save states.
#include <libretro-common/libretro.h>

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "libretro/libretro_core.h"

// Exported with default visibility so the front end can find the retro_* symbols even when the
// rest of the core is built with hidden visibility.
#define AG_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace ag::libretro;

// These are set by the retro_set_* calls. retro_run calls environ_cb, video_cb and audio_batch_cb
// without checking them for null, and checks only the two input callbacks.
retro_environment_t environ_cb;
retro_video_refresh_t video_cb;
retro_audio_sample_batch_t audio_batch_cb;
retro_input_poll_t input_poll_cb;
retro_input_state_t input_state_cb;
retro_log_printf_t log_cb;

// Keys from the keyboard callback, handed to the show between two calls.
std::mutex keys_mutex;
// keyboard_event appends to this vector and retro_run swaps it out, both under keys_mutex, so each
// press is handed to the show exactly once.
std::vector<Control> keys;

// Joypad buttons and what they do; a press acts once.
struct Button {
    unsigned id;
    Control control;
};
constexpr std::array<Button, 6> buttons{{
    {RETRO_DEVICE_ID_JOYPAD_START, Control::toggle_pause},
    {RETRO_DEVICE_ID_JOYPAD_LEFT, Control::previous_phase},
    {RETRO_DEVICE_ID_JOYPAD_RIGHT, Control::next_phase},
    {RETRO_DEVICE_ID_JOYPAD_L, Control::back_5s},
    {RETRO_DEVICE_ID_JOYPAD_R, Control::forward_5s},
    {RETRO_DEVICE_ID_JOYPAD_SELECT, Control::home},
}};
// Indexed by joypad button id, which libretro numbers from 0 to 15; each entry holds the state
// from the last call, so that only a change from up to down counts as a press.
std::array<bool, 16> held{};

constexpr const char* card_option = "afterglow_card";
constexpr const char* rate_option = "afterglow_rate";

// The message is formatted into 512 bytes, so a longer one is cut short; it goes to the front
// end's log when there is one, otherwise to stderr.
void say(enum retro_log_level level, const char* fmt, ...) {
    char line[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    if (log_cb) log_cb(level, "%s\n", line);
    else std::fprintf(stderr, "afterglow: %s\n", line);
}

// Returns null when there is no environment callback yet, when the front end does not answer, or
// when the option has no value.
const char* option_value(const char* key) {
    retro_variable v{key, nullptr};
    if (environ_cb && environ_cb(RETRO_ENVIRONMENT_GET_VARIABLE, &v) && v.value) return v.value;
    return nullptr;
}

// The strings must match the choices listed in retro_set_environment exactly; a missing or unknown
// value gives the Sound Blaster.
Card card_from_options() {
    const char* v = option_value(card_option);
    if (!v) return Card::sound_blaster;
    const std::string s = v;
    if (s == "Sound Blaster Pro") return Card::sound_blaster_pro;
    if (s == "Gravis Ultrasound") return Card::ultrasound;
    if (s == "None") return Card::none;
    return Card::sound_blaster;
}

unsigned rate_from_options() {
    const char* v = option_value(rate_option);
    // Any value other than "60" gives 70.
    return v && std::string(v) == "60" ? 60 : 70;
}

void fill_av_info(retro_system_av_info* info) {
    std::memset(info, 0, sizeof *info);
    info->geometry.base_width = 320;
    info->geometry.base_height = 200;
    // The maximum is the 640x400 text screen, so the front end can also take the frames after the
    // show ends.
    info->geometry.max_width = 640;
    info->geometry.max_height = 400;
    info->geometry.aspect_ratio = 4.0f / 3.0f;
    info->timing.fps = rate();
    info->timing.sample_rate = sample_rate;
}

// Only presses act; releases are dropped. Any key outside the table becomes any_key, which control
// uses to start the show again from the text screen. Shift is read from the modifiers at the
// moment the arrow is pressed.
void RETRO_CALLCONV keyboard_event(bool down, unsigned keycode, uint32_t, uint16_t modifiers) {
    if (!down) return;
    const bool shift = (modifiers & RETROKMOD_SHIFT) != 0;
    Control c = Control::any_key;
    switch (keycode) {
    case RETROK_ESCAPE: c = Control::escape; break;
    case RETROK_SPACE: c = Control::toggle_pause; break;
    case RETROK_LEFT: c = shift ? Control::back_5s : Control::previous_phase; break;
    case RETROK_RIGHT: c = shift ? Control::forward_5s : Control::next_phase; break;
    case RETROK_HOME: c = Control::home; break;
    // Shift alone is no key of its own: it changes the arrows.
    case RETROK_LSHIFT:
    case RETROK_RSHIFT: return;
    default: break;
    }
    std::lock_guard<std::mutex> lock(keys_mutex);
    keys.push_back(c);
}

// The rate is applied first. After load, a changed rate is reported to the front end as new AV
// info; at load itself the front end asks through retro_get_system_av_info. card_now remembers the
// card last started, so only a real change restarts the show, while the first call always starts
// it.
void apply_options(bool at_start) {
    const unsigned rate_before = rate();
    set_rate(rate_from_options());
    if (!at_start && rate() != rate_before) {
        retro_system_av_info info;
        fill_av_info(&info);
        environ_cb(RETRO_ENVIRONMENT_SET_SYSTEM_AV_INFO, &info);
    }
    static Card card_now = Card::sound_blaster;
    const Card card = card_from_options();
    if (at_start || card != card_now) {
        card_now = card;
        start(card);
    }
}

}  // namespace

AG_EXPORT void retro_set_environment(retro_environment_t cb) {
    environ_cb = cb;
    bool no_game = true;
    cb(RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME, &no_game);
    // The array is static so the pointer handed to the front end stays valid; each value is a
    // description, then "; ", then the choices separated by '|', and the first choice is the
    // default.
    static const retro_variable variables[] = {
        {card_option, "Sound card (starts the show again); Sound Blaster|Sound Blaster Pro|Gravis Ultrasound|None"},
        {rate_option, "Output rate in Hz (70 exact; 60 for 60 Hz displays with vsync); 70|60"},
        {nullptr, nullptr},
    };
    cb(RETRO_ENVIRONMENT_SET_VARIABLES, const_cast<retro_variable*>(variables));
    retro_log_callback logging;
    if (cb(RETRO_ENVIRONMENT_GET_LOG_INTERFACE, &logging)) log_cb = logging.log;
}

AG_EXPORT void retro_set_video_refresh(retro_video_refresh_t cb) { video_cb = cb; }
AG_EXPORT void retro_set_audio_sample(retro_audio_sample_t) {}
AG_EXPORT void retro_set_audio_sample_batch(retro_audio_sample_batch_t cb) { audio_batch_cb = cb; }
AG_EXPORT void retro_set_input_poll(retro_input_poll_t cb) { input_poll_cb = cb; }
AG_EXPORT void retro_set_input_state(retro_input_state_t cb) { input_state_cb = cb; }

AG_EXPORT void retro_init() {}
AG_EXPORT void retro_deinit() {}
AG_EXPORT unsigned retro_api_version() { return RETRO_API_VERSION; }

AG_EXPORT void retro_get_system_info(retro_system_info* info) {
    std::memset(info, 0, sizeof *info);
    info->library_name = "Afterglow";
    info->library_version = AG_VERSION;
    info->valid_extensions = "";
    info->need_fullpath = false;
    info->block_extract = false;
}

AG_EXPORT void retro_get_system_av_info(retro_system_av_info* info) { fill_av_info(info); }

AG_EXPORT void retro_set_controller_port_device(unsigned, unsigned) {}

// If the front end refuses XRGB8888, the load fails. Otherwise the keyboard callback and button
// labels are set, and the show starts with the current options.
AG_EXPORT bool retro_load_game(const retro_game_info*) {
    retro_pixel_format format = RETRO_PIXEL_FORMAT_XRGB8888;
    if (!environ_cb(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format)) {
        say(RETRO_LOG_ERROR, "the front end cannot take XRGB8888 pictures");
        return false;
    }
    retro_keyboard_callback keyboard{keyboard_event};
    environ_cb(RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK, &keyboard);
    static const retro_input_descriptor descriptors[] = {
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_START, "Pause"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_LEFT, "Previous phase"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_RIGHT, "Next phase"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_L, "5 s back"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_R, "5 s on"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_SELECT, "To the start"},
        {0, 0, 0, 0, nullptr},
    };
    environ_cb(RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS, const_cast<retro_input_descriptor*>(descriptors));
    // With held cleared, a button already down at load counts as a press on the first call.
    held.fill(false);
    apply_options(true);
    return true;
}

AG_EXPORT bool retro_load_game_special(unsigned, const retro_game_info*, size_t) { return false; }
AG_EXPORT void retro_unload_game() { stop(); }
// Restarts the show with the card the options name now.
AG_EXPORT void retro_reset() { start(card_from_options()); }

// Each call does the following in order: it applies changed options, polls input, takes the queued
// keys and then the new button presses, hands them all to the show, runs one call's worth of show,
// and then hands on the message, the picture and the sound.
AG_EXPORT void retro_run() {
    bool updated = false;
    if (environ_cb(RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE, &updated) && updated) apply_options(false);
    if (input_poll_cb) input_poll_cb();
    std::vector<Control> pressed;
    {
        std::lock_guard<std::mutex> lock(keys_mutex);
        pressed.swap(keys);
    }
    if (input_state_cb) {
        for (const Button& b : buttons) {
            const bool down = input_state_cb(0, RETRO_DEVICE_JOYPAD, 0, b.id) != 0;
            // Outside the show every button becomes any_key, so any button press starts the show
            // again from the text screen.
            if (down && !held[b.id]) pressed.push_back(in_show() ? b.control : Control::any_key);
            held[b.id] = down;
        }
    }
    for (Control c : pressed) control(c);
    const Output& out = run();
    // A pause or a jump says where the show is, as the window's title does.
    static std::string message;
    message = take_viewer_message();
    if (!message.empty()) {
        retro_message shown{message.c_str(), 140};
        environ_cb(RETRO_ENVIRONMENT_SET_MESSAGE, &shown);
    }
    // The pitch is width times 4 bytes of XRGB8888; a call with no pixels hands on no picture.
    if (out.pixels) video_cb(out.pixels, out.width, out.height, out.width * sizeof(uint32_t));
    // The samples are interleaved stereo, so the frame count is half the sample count: 630 frames
    // a call at 70 calls a second, 735 at 60.
    audio_batch_cb(out.sound.data(), out.sound.size() / 2);
}

// The front end sizes its save-state buffer from this value, and save_state refuses any state that
// does not fit in it.
AG_EXPORT size_t retro_serialize_size() { return state_size; }

AG_EXPORT bool retro_serialize(void* data, size_t size) {
    std::string why;
    // On failure the reason from the core is logged as a warning, and false tells the front end
    // that no state was taken.
    if (save_state({static_cast<uint8_t*>(data), size}, why)) return true;
    say(RETRO_LOG_WARN, "no save state: %s", why.c_str());
    return false;
}

AG_EXPORT bool retro_unserialize(const void* data, size_t size) {
    std::string why;
    if (load_state({static_cast<const uint8_t*>(data), size}, why)) return true;
    say(RETRO_LOG_WARN, "state not loaded: %s", why.c_str());
    return false;
}

AG_EXPORT void retro_cheat_reset() {}
AG_EXPORT void retro_cheat_set(unsigned, bool, const char*) {}
AG_EXPORT unsigned retro_get_region() { return RETRO_REGION_NTSC; }
AG_EXPORT void* retro_get_memory_data(unsigned) { return nullptr; }
AG_EXPORT size_t retro_get_memory_size(unsigned) { return 0; }

// Test hooks (the core's test front end): the hash of the last frame of the
// show drawn, as afterglow-render --frame-hashes writes it, and the most
// bytes a state of the running show can take.
AG_EXPORT uint64_t afterglow_libretro_frame_hash() { return last_frame_hash(); }
AG_EXPORT size_t afterglow_libretro_state_bound() { return state_bound(); }
