// SPDX-License-Identifier: MIT
#include "libretro/libretro_core.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "host/dos/dos.h"
#include "host/machine/audio_out.h"
#include "host/machine/clock.h"
#include "host/machine/console.h"
#include "host/machine/cpu.h"
#include "host/machine/display.h"
#include "host/machine/keyboard.h"
#include "host/machine/state_registry.h"
#include "host/machine/timer.h"
#include "host/machine/viewer_input.h"
#include "host/platform/libretro/libretro_platform.h"
#include "runtime/main_sequence.h"
#include "runtime/timeline.h"
#include "viewer/seek.h"
#include "viewer/snapshot.h"
#include "viewer/viewer.h"

namespace ag::libretro {

namespace {

// Show samples per frame at the reference pace: 44100 / 70.
constexpr std::size_t samples_per_frame = 630;
constexpr uint64_t keyframe_frames = 140;  // 2 s of show: 60 ticks
constexpr uint64_t seed = 1;

// What the core's save state holds in front of the snapshot bytes.
constexpr char state_magic[8] = {'A', 'G', 'L', 'R', 'S', 'T', 'A', 'T'};
constexpr uint32_t state_version = 1;
// magic, version, position, queued frames, snapshot length; checksum after.
constexpr std::size_t state_header_size = 8 + 4 + 8 + 4 + 8;
// The queue never holds more than the lead and a tick's samples past it.
constexpr std::size_t max_queued_frames = 8192;

struct Core {
    Card card = Card::sound_blaster;
    unsigned rate = 70;
    bool running = false;  // the show is on the screen (else the text screen)
    bool quiet = false;    // running unseen to a seek's target
    // Where the next call's sound starts, in samples of the show (the lead
    // not counted): frames are drawn while their moment is at or before it.
    uint64_t position = 0;
    host::LibretroFrame frame;
    host::LibretroText text;
    host::SoundQueue sound;
    std::vector<uint32_t> text_pixels = std::vector<uint32_t>(host::LibretroText::width * host::LibretroText::height);
    // States of this show at every keyframe_frames frames met so far (seeks).
    std::map<uint64_t, Snapshot> keyframes;
    Output out;
};

Core& core() {
    static Core c;
    return c;
}

uint64_t fnv(const uint8_t* p, std::size_t n, uint64_t h = 14695981039346656037ull) {
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

template <class T>
void put(uint8_t*& at, T v) {
    std::memcpy(at, &v, sizeof v);
    at += sizeof v;
}
template <class T>
T get(const uint8_t*& at) {
    T v;
    std::memcpy(&v, at, sizeof v);
    at += sizeof v;
    return v;
}

void keep_keyframe() {
    Core& c = core();
    const uint64_t f = host::timer_frames_served();
    if (f % keyframe_frames != 0 || c.keyframes.count(f) || tick_count >= show_end_tick) return;
    host::IrqOff off;
    c.keyframes.emplace(f, snapshot());
}

// The sound queue after a seek put the machine at another moment: the
// samples between the next call's start and what the cards have played were
// made unheard, so they are silence. (A state loaded brings its own queue.)
void requeue_after_jump() {
    Core& c = core();
    c.position = host::timer_frames_served() * samples_per_frame;
    c.sound.clear();
    const uint64_t have = host::audio_frames_rendered() + sound_lead_frames(c.rate);
    if (have > c.position) c.sound.push_silence(static_cast<std::size_t>(have - c.position));
}

// The viewer's jumps: from the nearest keyframe at or before the target's
// frame (or the live state, when it lies between), run unseen to it.
bool seek_to(uint32_t tick) {
    Core& c = core();
    const uint64_t target = seek_target_frame(tick);
    host::IrqOff off;
    const uint64_t live = host::timer_frames_served();
    auto k = c.keyframes.upper_bound(target);
    const bool from_keyframe = k != c.keyframes.begin() && (live > target || std::prev(k)->first > live);
    if (from_keyframe) restore(std::prev(k)->second);
    else if (live > target) return false;
    c.quiet = true;
    host::set_presenting(false);
    while (host::timer_frames_served() < target && tick_count < show_end_tick) {
        host::service_timer();
        frame_routine();
        keep_keyframe();
    }
    host::set_presenting(true);
    c.quiet = false;
    requeue_after_jump();
    return true;
}

void end_show() {
    Core& c = core();
    try {
        viewer_show_ended();
        stop_show();
    } catch (const host::ProgramExit&) {
    }
    c.running = false;
}

}  // namespace

void start(Card card) {
    Core& c = core();
    c.card = card;
    c.running = false;
    c.keyframes.clear();
    reset_everything();
    host::set_virtual_time(host::reference_ticks_per_step, host::reference_frames_per_step, seed);
    host::set_text_device(&c.text);
    c.text.clear();
    host::set_display_backend(host::make_libretro_display(c.frame));
    host::set_present_cap(0);
    host::keep_keyboard_on_restore(true);
    run_options.preset_sound_card = static_cast<uint8_t>(card);
    attach_viewer(true);
    set_seek_engine(seek_to);
    set_viewer_work(nullptr, nullptr);
    host::set_virtual_audio_listener([](const int16_t* samples, std::size_t frames) {
        if (!core().quiet) core().sound.push(samples, frames);
    });
    c.sound.clear();
    c.sound.push_silence(sound_lead_frames(core().rate));
    c.position = 0;
    if (card != Card::none) {
        std::string why;
        host::start_virtual_audio("", why);
    }
    try {
        start_up();
    } catch (const host::ProgramExit&) {
        return;  // what start-up printed stays on the text screen
    }
    c.running = true;
    viewer_show_started();
    keep_keyframe();
}

void set_rate(unsigned calls_per_second) {
    Core& c = core();
    const unsigned rate = calls_per_second == 60 ? 60 : 70;
    if (rate == c.rate) return;
    const std::size_t before = sound_lead_frames(c.rate), after = sound_lead_frames(rate);
    c.rate = rate;
    // The longer lead starts with silence rather than running dry.
    if (after > before) c.sound.push_silence(after - before);
}

unsigned rate() { return core().rate; }

std::size_t sound_frames_per_call() { return sample_rate / core().rate; }

void control(Control k) {
    Core& c = core();
    if (!c.running) {
        if (k == Control::escape || k == Control::any_key) start(c.card);
        return;
    }
    switch (k) {
    case Control::escape:
        // Esc goes to the show through the keyboard port, paused or not.
        host::set_machine_held(false);
        host::feed_scan_code(host::scan_esc);
        break;
    case Control::toggle_pause: host::viewer_key(host::ViewerKey::toggle_pause); break;
    case Control::previous_phase: host::viewer_key(host::ViewerKey::previous_phase); break;
    case Control::next_phase: host::viewer_key(host::ViewerKey::next_phase); break;
    case Control::back_5s: host::viewer_key(host::ViewerKey::back_5s); break;
    case Control::forward_5s: host::viewer_key(host::ViewerKey::forward_5s); break;
    case Control::home: host::viewer_key(host::ViewerKey::home); break;
    case Control::any_key: break;
    }
}

const Output& run() {
    Core& c = core();
    const std::size_t n = sound_frames_per_call();
    // The call in which the show ends still shows its last frame.
    const bool was_running = c.running;
    if (c.running) {
        if (host::machine_held()) {
            // Paused: the picture stays; a jump meanwhile shows its frame.
            if (host::frame_loop_attention_requested()) {
                if (!run_one_frame()) end_show();
                else keep_keyframe();
            }
        } else {
            while (c.running && host::timer_frames_served() * samples_per_frame <= c.position) {
                if (!run_one_frame()) end_show();
                else keep_keyframe();
            }
            c.position += n;
        }
    }
    c.out.sound.resize(n * 2);
    if (c.running && host::machine_held()) std::fill(c.out.sound.begin(), c.out.sound.end(), int16_t{0});
    else c.sound.pop(c.out.sound.data(), n);
    if (was_running) {
        c.out.pixels = c.frame.xrgb.data();
        c.out.width = host::LibretroFrame::width;
        c.out.height = host::LibretroFrame::height;
    } else {
        c.text.draw(c.text_pixels.data());
        c.out.pixels = c.text_pixels.data();
        c.out.width = host::LibretroText::width;
        c.out.height = host::LibretroText::height;
    }
    return c.out;
}

bool in_show() { return core().running; }

std::string take_viewer_message() {
    static unsigned seen = 0;
    const unsigned changes = host::viewer_title_changes();
    if (changes == seen) return {};
    seen = changes;
    // "Afterglow - vuox - paused 01:05 phase 18": the part after the name.
    const std::string title = host::viewer_title_text();
    const std::string name = "Afterglow - vuox - ";
    return title.rfind(name, 0) == 0 ? title.substr(name.size()) : std::string{};
}

bool save_state(std::span<uint8_t> out, std::string& why) {
    Core& c = core();
    if (!c.running) {
        why = "the show has ended: there is no state to save";
        return false;
    }
    std::vector<uint8_t> bytes;
    {
        host::IrqOff off;
        bytes = snapshot_to_bytes(snapshot());
    }
    const std::size_t queued = c.sound.frames();
    const std::size_t total = state_header_size + queued * 4 + bytes.size() + 8;
    if (queued > max_queued_frames || total > out.size()) {
        why = "the state does not fit into the front end's buffer";
        return false;
    }
    uint8_t* at = out.data();
    std::memcpy(at, state_magic, sizeof state_magic);
    at += sizeof state_magic;
    put(at, state_version);
    put(at, c.position);
    put(at, static_cast<uint32_t>(queued));
    put(at, static_cast<uint64_t>(bytes.size()));
    std::memcpy(at, c.sound.data(), queued * 4);
    at += queued * 4;
    std::memcpy(at, bytes.data(), bytes.size());
    at += bytes.size();
    put(at, fnv(out.data(), static_cast<std::size_t>(at - out.data())));
    std::memset(at, 0, static_cast<std::size_t>(out.data() + out.size() - at));
    return true;
}

bool load_state(std::span<const uint8_t> in, std::string& why) {
    Core& c = core();
    if (in.size() < state_header_size + 8 || std::memcmp(in.data(), state_magic, sizeof state_magic) != 0) {
        why = "not a state of this core";
        return false;
    }
    const uint8_t* at = in.data() + sizeof state_magic;
    const uint32_t version = get<uint32_t>(at);
    const uint64_t position = get<uint64_t>(at);
    const uint32_t queued = get<uint32_t>(at);
    const uint64_t length = get<uint64_t>(at);
    if (version != state_version) {
        why = "a state of another version of the core";
        return false;
    }
    if (queued > max_queued_frames || length > in.size() ||
        state_header_size + uint64_t{queued} * 4 + length + 8 > in.size()) {
        why = "a damaged state (its parts do not fit)";
        return false;
    }
    const std::size_t body = state_header_size + std::size_t{queued} * 4 + static_cast<std::size_t>(length);
    const uint8_t* sum_at = in.data() + body;
    if (get<uint64_t>(sum_at) != fnv(in.data(), body) ||
        std::any_of(in.begin() + static_cast<std::ptrdiff_t>(body + 8), in.end(), [](uint8_t b) { return b != 0; })) {
        why = "a damaged state (its checksum does not match)";
        return false;
    }
    if (!shared_state_marked()) {
        why = "the show has not started";
        return false;
    }
    std::optional<Snapshot> s = snapshot_from_bytes(in.subspan(state_header_size + std::size_t{queued} * 4, length), why);
    if (!s) return false;
    const uint64_t frame = snapshot_info(*s).frame;
    // The position belongs to the snapshot's frame: at most a call's frames
    // past its moment (60 calls a second draw up to two frames a call).
    if (position / samples_per_frame + 1 < frame || position / samples_per_frame > frame + 2) {
        why = "a damaged state (its sound position is not its frame's)";
        return false;
    }
    const bool after_the_end = !c.running;
    if (after_the_end) {
        // The display shows the show's frames again.
        host::set_video_mode(0x13);
        c.running = true;
        viewer_show_started();
    }
    {
        host::IrqOff off;
        // The keys waiting in the port are the live run's and stay, unless
        // that run has ended: its port still holds the Esc that ended it.
        if (after_the_end) host::keep_keyboard_on_restore(false);
        restore(*s);
        host::keep_keyboard_on_restore(true);
    }
    c.position = position;
    std::vector<int16_t> queued_sound(std::size_t{queued} * 2);
    std::memcpy(queued_sound.data(), in.data() + state_header_size, queued_sound.size() * sizeof(int16_t));
    c.sound.clear();
    c.sound.push(queued_sound.data(), queued);
    return true;
}

std::size_t state_bound() {
    std::vector<host::MemoryRange> memory;
    for (const host::StateEntry& e : host::state_entries())
        if (e.memory) e.memory(memory);
    std::size_t pages = 0, bytes = 0;
    for (const host::MemoryRange& m : memory) {
        pages += (m.size + 4095) / 4096;
        bytes += m.size;
    }
    std::vector<uint8_t> now;
    {
        host::IrqOff off;
        now = snapshot_to_bytes(snapshot());
    }
    SnapshotHeader h;
    std::string why;
    read_snapshot_header(now, h, why);
    // The snapshot's header, small state, page list, pages and checksum; the
    // core's header, the longest sound queue and its checksum.
    return snapshot_state_offset + 8 + h.state_size + 8 + pages * 8 + bytes + 8 + state_header_size +
           max_queued_frames * 4 + 8;
}

uint64_t last_frame_hash() { return host::frame_hash(core().frame.pixels.data(), core().frame.palette.data()); }

void stop() {
    Core& c = core();
    if (c.running) end_show();
    host::close_audio_output();
    host::set_virtual_audio_listener(nullptr);
    host::set_text_device(nullptr);
    reset_everything();
    host::set_display_backend(nullptr);
    c.keyframes.clear();
}

}  // namespace ag::libretro
