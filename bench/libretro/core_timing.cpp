// SPDX-License-Identifier: MIT
// ag-libretro-timing: the libretro core's costs as a front end meets them.
// Loads the core, runs the whole show with the card given (retro_run timed
// call by call: mean, worst, the 99th percentile), and every 70th call a
// save and a load of the state (retro_serialize, retro_unserialize: mean
// and worst), then prints them with the state's size.
//   ag-libretro-timing CORE.so [Sound Blaster|Sound Blaster Pro|Gravis Ultrasound|None]
#include <dlfcn.h>
#include <libretro-common/libretro.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The sound card name handed to the core as afterglow_card; it is replaced by the second
// command-line argument when one is given.
std::string card = "Sound Blaster";

// Accepts the five set-requests without storing anything, answers only the afterglow_card
// variable, reports that no variable has changed, and refuses every other request.
bool RETRO_CALLCONV environment(unsigned cmd, void* data) {
    switch (cmd) {
    case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME:
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
    case RETRO_ENVIRONMENT_SET_VARIABLES:
    case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
    case RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK: return true;
    case RETRO_ENVIRONMENT_GET_VARIABLE: {
        auto* v = static_cast<retro_variable*>(data);
        // Any other key returns false and leaves the value unset.
        if (std::string(v->key) != "afterglow_card") return false;
        // The pointer stays valid because card changes only in main, before any core call.
        v->value = card.c_str();
        return true;
    }
    case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE: *static_cast<bool*>(data) = false; return true;
    default: return false;
    }
}

// The width of the latest video frame; the main loop uses it to spot the end of the show.
unsigned last_width = 0;
void RETRO_CALLCONV video(const void*, unsigned width, unsigned, size_t) { last_width = width; }
// Reporting every frame as consumed lets the core go on while the sound itself is dropped.
size_t RETRO_CALLCONV audio(const int16_t*, size_t frames) { return frames; }
void RETRO_CALLCONV poll() {}
int16_t RETRO_CALLCONV input(unsigned, unsigned, unsigned, unsigned) { return 0; }

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

struct Stats {
    std::vector<double> ms;
    // The 99th percentile is read from a sorted copy at index size*99/100: with 1000 calls that is
    // index 990, and with 50 calls index 49, the same as the worst. An empty series prints
    // nothing.
    void print(const char* what) {
        if (ms.empty()) return;
        double sum = 0;
        for (double m : ms) sum += m;
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        std::printf("%-18s %6zu calls  mean %7.3f ms  p99 %7.3f ms  worst %7.3f ms\n", what, ms.size(),
                    sum / static_cast<double>(ms.size()), sorted[sorted.size() * 99 / 100], sorted.back());
    }
};

template <class F>
F sym(void* handle, const char* name) {
    // A missing symbol ends the program with status 1, so callers never receive a null pointer.
    F f = reinterpret_cast<F>(dlsym(handle, name));
    if (!f) {
        std::fprintf(stderr, "ag-libretro-timing: the core lacks %s\n", name);
        std::exit(1);
    }
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: ag-libretro-timing CORE.so [CARD]\n");
        return 2;
    }
    // The card is set before any core call, so the core's first variable query already sees it.
    if (argc > 2) card = argv[2];
    void* core = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!core) {
        std::fprintf(stderr, "ag-libretro-timing: %s\n", dlerror());
        return 1;
    }
    // All callbacks are registered before retro_init and retro_load_game run.
    sym<void (*)(retro_environment_t)>(core, "retro_set_environment")(environment);
    sym<void (*)(retro_video_refresh_t)>(core, "retro_set_video_refresh")(video);
    sym<void (*)(retro_audio_sample_batch_t)>(core, "retro_set_audio_sample_batch")(audio);
    sym<void (*)(retro_input_poll_t)>(core, "retro_set_input_poll")(poll);
    sym<void (*)(retro_input_state_t)>(core, "retro_set_input_state")(input);
    sym<void (*)()>(core, "retro_init")();
    auto load_game = sym<bool (*)(const retro_game_info*)>(core, "retro_load_game");
    auto run = sym<void (*)()>(core, "retro_run");
    auto size = sym<size_t (*)()>(core, "retro_serialize_size");
    auto save = sym<bool (*)(void*, size_t)>(core, "retro_serialize");
    auto load = sym<bool (*)(const void*, size_t)>(core, "retro_unserialize");

    const Clock::time_point t0 = Clock::now();
    // No content is passed; the time of this call is reported as start-up.
    if (!load_game(nullptr)) return 1;
    const double startup = ms_since(t0);
    auto bound = sym<size_t (*)()>(core, "afterglow_libretro_state_bound");
    std::printf("card %s: start-up (retro_load_game) %.1f ms, state size %zu bytes (bound %zu)\n", card.c_str(),
                startup, size(), bound());
    // The buffer is sized once from retro_serialize_size and reused by every save and load.
    std::vector<uint8_t> state(size());
    Stats runs, saves, loads;
    std::size_t used = 0;  // the most of the state a save filled before its zeros
    for (int call = 0; call < 20000; ++call) {
        Clock::time_point t = Clock::now();
        run();
        runs.ms.push_back(ms_since(t));
        // The call that produced the narrower frame has already been timed and stays in the
        // figures.
        if (last_width != 320) break;  // the show has ended: the text screen
        // The check is true on calls 69, 139, 209 and so on, every 70th call.
        if (call % 70 == 69) {
            t = Clock::now();
            const bool saved = save(state.data(), state.size());
            saves.ms.push_back(ms_since(t));
            t = Clock::now();
            // A failed save skips the load by short-circuit, yet a load time is still recorded.
            const bool loaded = saved && load(state.data(), state.size());
            loads.ms.push_back(ms_since(t));
            // Trailing zero bytes are trimmed: a 1000-byte buffer whose last 200 bytes are zero
            // gives 800.
            std::size_t end = state.size();
            while (end > 0 && state[end - 1] == 0) --end;
            used = std::max(used, end);
            if (!loaded) {
                std::fprintf(stderr, "ag-libretro-timing: the state at call %d was not saved and loaded\n", call);
                return 1;
            }
        }
    }
    std::printf("largest state saved: %zu bytes before its padding\n", used);
    runs.print("retro_run");
    saves.print("retro_serialize");
    loads.print("retro_unserialize");
    return 0;
}
