// SPDX-License-Identifier: MIT
// One note of the embedded module's first instrument through the back end
// and the virtual card: its pitch and level, measured on the rendered output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "embedded_data.h"
#include "host/cards/gus_card.h"
#include "host/dos/dos.h"
#include "music/gus_backend.h"
#include "music/module.h"
#include "music/player.h"
#include "music/sequencer.h"
#include "music/state.h"

namespace ag::music {
namespace {

constexpr uint16_t base = 0x240;
constexpr uint8_t line = 11;
constexpr uint32_t out_rate = 44100;

// The strongest frequency (Hz) of a signal between lo and hi, from a
// Hann-windowed DFT scanned in 0.25 Hz steps, refined by a parabola.
double strongest_frequency(const std::vector<double>& x, double rate, double lo, double hi) {
    const std::size_t n = x.size();
    std::vector<double> w(n);
    const double two_pi = 2 * std::acos(-1.0);
    for (std::size_t i = 0; i < n; ++i) w[i] = x[i] * (0.5 - 0.5 * std::cos(two_pi * i / (n - 1)));
    auto power = [&](double f) {
        double c = std::cos(two_pi * f / rate), s = std::sin(two_pi * f / rate);
        double re = 0, im = 0, cr = 1, ci = 0;
        for (std::size_t i = 0; i < n; ++i) {
            re += w[i] * cr;
            im += w[i] * ci;
            double t = cr * c - ci * s;
            ci = cr * s + ci * c;
            cr = t;
        }
        return re * re + im * im;
    };
    const double step = 0.25;
    double best_f = lo, best_p = -1;
    for (double f = lo; f <= hi; f += step) {
        double p = power(f);
        if (p > best_p) best_p = p, best_f = f;
    }
    double a = power(best_f - step), b = best_p, c = power(best_f + step);
    double denom = a - 2 * b + c;
    return denom == 0 ? best_f : best_f + step * 0.5 * (a - c) / denom;
}

double rms(const std::vector<double>& x) {
    double s = 0;
    for (double v : x) s += v * v;
    return std::sqrt(s / x.size());
}

TEST(GusAudioTest, FirstInstrumentNoteHasThePitchAndLevelOfItsRegisters) {
    host::reset_host();
    reset_music();
    reset_gus_backend();
    install_ultrasound_backend();
    host::attach_gus(base, line);
    std::vector<uint8_t> image(embedded::module, embedded::module + embedded::module_size);
    ASSERT_TRUE(player_init(device_ultrasound, 6, line, base));
    ASSERT_TRUE(player_load_module(image.data(), image.size()));
    for (int v = 0; v < 16; ++v) gus_set_pan(v, 8);  // as after start-up

    // C-4 of instrument 1 at its own volume on channel 0, as a row would set it.
    const InstrumentSample sample = instrument_sample(0);
    ASSERT_GT(sample.length, 4000u);
    Channel& ch = channels[0];
    ASSERT_TRUE(ch.enabled);
    ch.instrument = 0;
    ch.position = 0;
    ch.period = note_period(0x40, 0);
    ch.volume = sample.volume;
    ch.gus_pending = pending_trigger | pending_volume;
    gus_row_update();
    // C-4 at 8363 Hz is period 1712; the frequency register is 371882 / 1712.
    EXPECT_EQ(ch.period, 1712u);
    const uint16_t frequency = host::gus_card().voice(0).frequency;
    EXPECT_EQ(frequency, 217);

    // One second through the audio output's resampling to 44100 Hz.
    std::vector<int16_t> out(out_rate * 2, 0);
    {
        host::IrqOff off;
        host::gus_card().mix_into(out.data(), out_rate, out_rate);
    }
    host::reset_host();

    // The card plays the sample at 217 / 1024 samples per output sample of
    // its own rate, 38587 Hz with 16 voices: 8177.1 source samples a second.
    const double played_hz = 217.0 / 1024.0 * 38587.0;
    const double note_seconds = sample.length / played_hz;
    // Compare 10 ms .. 90 % of the note with the same stretch of the sample.
    const double t0 = 0.010, t1 = 0.9 * note_seconds;
    std::vector<double> left, right, source;
    for (std::size_t f = static_cast<std::size_t>(t0 * out_rate); f < static_cast<std::size_t>(t1 * out_rate); ++f) {
        left.push_back(out[2 * f]);
        right.push_back(out[2 * f + 1]);
    }
    for (std::size_t i = static_cast<std::size_t>(t0 * played_hz); i < static_cast<std::size_t>(t1 * played_hz); ++i)
        source.push_back((sample.data[i] - 128) * 256.0);

    // Pitch: the strongest partial of the output against that of the sample
    // (taken at its nominal 8363 Hz for C-4).
    const double f_source = strongest_frequency(source, 8363.0, 40.0, 2000.0);
    const double f_out = strongest_frequency(left, out_rate, 40.0, 2000.0);
    const double expected_ratio = played_hz / 8363.0;
    const double ratio = f_out / f_source;
    std::printf("pitch: strongest partial %.2f Hz in the sample at 8363 Hz, %.2f Hz out; ratio %.5f "
                "(expected %.5f, %.1f cents from 8363 Hz)\n",
                f_source, f_out, ratio, expected_ratio, 1200 * std::log2(ratio));
    EXPECT_NEAR(ratio, expected_ratio, 0.002);

    // Level: the ramp ends on the high byte of the table value of the volume;
    // pan 8 weighs the sides by cos and sin of 8/15 of a quarter turn.
    const double gain = host::gus_volume_gain(static_cast<uint16_t>(gus_volume_for(ch.volume) & 0xFF00)) / 65536.0;
    int32_t pan_left, pan_right;
    host::gus_pan_gains(8, pan_left, pan_right);
    const double expected_left = rms(source) * gain * pan_left / 32768.0;
    const double expected_right = rms(source) * gain * pan_right / 32768.0;
    std::printf("level: rms %.1f left, %.1f right (expected %.1f, %.1f; sample rms %.1f, volume %d, gain %.4f)\n",
                rms(left), rms(right), expected_left, expected_right, rms(source), ch.volume, gain);
    EXPECT_NEAR(rms(left) / expected_left, 1.0, 0.02);
    EXPECT_NEAR(rms(right) / expected_right, 1.0, 0.02);
}

}  // namespace
}  // namespace ag::music
