// SPDX-License-Identifier: MIT
// The audio device in the browser: a WebAudio worklet plays what the page
// hands it, and asks for more while less than a fixed lead is queued. Those
// requests arrive here (ag_web_audio_render) whenever the program has given
// the browser its turn, and play the virtual cards exactly as the desktop's
// audio callback does.
#include <emscripten.h>

#include <vector>

#include "host/machine/audio_out.h"
#include "host/platform/web/web_host.h"

// Page side (web_host.js): the sample rate of the running context, or 0 when
// the browser has no WebAudio.
EM_ASYNC_JS(int, ag_js_open_audio, (), { return await AG.openAudio(); });
EM_JS(void, ag_js_close_audio, (), { AG.closeAudio(); });

namespace ag::host {

namespace {

uint32_t device_rate = 0;
std::vector<int16_t> samples;
std::vector<float> planar;  // left channel, then right

class WebAudio final : public AudioDevice {
public:
    bool open(uint32_t wanted_rate, uint32_t& rate, std::string& why) override;
    void close() override;
};

// The page's context picks its own rate; the cards are resampled to it.
bool WebAudio::open(uint32_t, uint32_t& rate, std::string& why) {
    int r = ag_js_open_audio();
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

// `frames` frames of the cards' output as 32-bit floats, all left samples
// then all right ones; the page copies them before it calls again.
extern "C" EMSCRIPTEN_KEEPALIVE const float* ag_web_audio_render(int frames) {
    using namespace ag::host;
    if (frames <= 0 || device_rate == 0) return nullptr;
    const std::size_t n = static_cast<std::size_t>(frames);
    samples.assign(n * 2, 0);
    planar.resize(n * 2);
    render_cards(samples.data(), n, device_rate);
    for (std::size_t i = 0; i < n; ++i) {
        planar[i] = static_cast<float>(samples[2 * i]) / 32768.0f;
        planar[n + i] = static_cast<float>(samples[2 * i + 1]) / 32768.0f;
    }
    return planar.data();
}
