// SPDX-License-Identifier: MIT
// The audio device in the browser: a WebAudio worklet plays what the page
// hands it, and asks for more while less than a fixed lead is queued. Those
// requests arrive here (ag_web_audio_render) whenever the program has given
// the browser its turn, and play the virtual cards exactly as the desktop's
// audio callback does.
#include <emscripten.h>

#include <vector>

#include "host/machine/audio_out.h"
#include "host/machine/clock.h"
#include "host/platform/web/web_host.h"

// Page side (web_audio.js): the sample rate of the running context, or 0 when
// the browser has no WebAudio.
EM_ASYNC_JS(int, ag_js_open_audio, (), { return await AGAudio.open(); });
EM_JS(void, ag_js_close_audio, (), { AGAudio.close(); });
// Frames posted to the worklet and not played yet, plus the output latency.
EM_JS(double, ag_js_audio_frames_ahead, (), { return AGAudio.framesAhead(); });
EM_JS(void, ag_js_pause_audio, (int paused), { AGAudio.pause(paused != 0); });
// Drops what the worklet holds (after a seek it belongs to another moment).
EM_JS(void, ag_js_discard_audio, (), { AGAudio.discard(); });
// Fades what the listener hears next over `frames` frames and drops the rest
// of the queue; 0 when there is nothing to fade it in.
EM_JS(int, ag_js_fade_heard, (int frames), { return AGAudio.fadeHeard(frames) ? 1 : 0; });
// Feeds the worklet up to the lead, as far as the ticks allow.
EM_JS(void, ag_js_top_up_audio, (), { AGAudio.topUp(); });
// The sound the page keeps queued ahead of the listener, in seconds.
EM_JS(double, ag_js_audio_lead, (), { return AGAudio.lead(); });

namespace ag::host {

namespace {

uint32_t device_rate = 0;
int rendered = 0;
std::vector<int16_t> samples;
std::vector<float> planar;  // left channel, then right

class WebAudio final : public AudioDevice {
public:
    bool open(uint32_t wanted_rate, uint32_t& rate, std::string& why) override;
    void close() override;
    // The page's feed runs only while the program gives the browser its turn.
    void wait_a_moment() override {
        web_turn_begins();
        emscripten_sleep(2);
        web_turn_ends();
    }
    double frames_ahead() override { return ag_js_audio_frames_ahead(); }
    // The audio context stops and goes on (the page hidden, or the viewer's
    // pause); what is queued in the worklet waits in it.
    void pause(bool paused) override { ag_js_pause_audio(paused ? 1 : 0); }
    void discard_queued() override { ag_js_discard_audio(); }
    bool fade_heard(uint64_t frames) override { return ag_js_fade_heard(static_cast<int>(frames)) != 0; }
    double lead_seconds() override { return ag_js_audio_lead(); }
    void top_up() override { ag_js_top_up_audio(); }
};

// The page asks for a 44100 Hz context; the cards are resampled to the rate
// it runs at.
bool WebAudio::open(uint32_t, uint32_t& rate, std::string& why) {
    web_turn_begins();
    int r = ag_js_open_audio();
    web_turn_ends();
    if (r <= 0) {
        why = "this browser has no WebAudio";
        return false;
    }
    device_rate = static_cast<uint32_t>(r);
    rate = device_rate;
    return true;
}

void WebAudio::close() {
    ag_js_close_audio();
    device_rate = 0;
}

}  // namespace

std::unique_ptr<AudioDevice> make_web_audio() { return std::make_unique<WebAudio>(); }

}  // namespace ag::host

// Up to `frames` frames of the cards' output as 32-bit floats, all left
// samples then all right ones (ag_web_audio_rendered() says how many: the
// feed goes no further than the machine's ticks allow, and the page asks
// again on its next turn); the page copies them before it calls again.
extern "C" EMSCRIPTEN_KEEPALIVE const float* ag_web_audio_render(int frames) {
    using namespace ag::host;
    rendered = 0;
    if (frames <= 0 || device_rate == 0) return nullptr;
    // While the machine is stopped (hidden, paused, a far seek on its way)
    // the cards stand still. The context is suspended then, but a request
    // may still come before that takes effect: it gets nothing, so nothing
    // of the moment being left is queued (a seek would drop it unheard, or a
    // pause would hear it later).
    if (machine_paused()) return nullptr;
    samples.assign(static_cast<std::size_t>(frames) * 2, 0);
    const std::size_t n = feed_cards(samples.data(), static_cast<std::size_t>(frames), device_rate);
    rendered = static_cast<int>(n);
    planar.resize(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        planar[i] = static_cast<float>(samples[2 * i]) / 32768.0f;
        planar[n + i] = static_cast<float>(samples[2 * i + 1]) / 32768.0f;
    }
    return planar.data();
}

extern "C" EMSCRIPTEN_KEEPALIVE int ag_web_audio_rendered() { return ag::host::rendered; }
