// SPDX-License-Identifier: MIT
// The interface between the device-independent player (loader, sequencer,
// player functions) and an output back end. The player functions dispatch to
// the back end chosen by player_init; the sequencer tells the back end about
// pitch and voice changes through the same object.
//
// Two families implement it: the software-mixer back ends (Sound Blaster and
// Sound Blaster Pro, see MixerBackend in music/mixer.h) and the voice back end
// of the Gravis Ultrasound. Operations that a family has no use for are left
// as the empty defaults.
#pragma once
#include <cstdint>
#include <vector>

namespace ag::music {

class Backend {
public:
    virtual ~Backend() = default;

    // ---- Player life cycle ----
    // The device part of player_init; player state (device_type, stereo,
    // port, irq, rate_index) is already stored. Returns success.
    virtual bool init() { return true; }
    // After player_load_module has checked the image and prepared the player
    // for it (sample upload, pans).
    virtual void module_loaded() {}
    // player_start, after the first row was read and the timing reset.
    virtual void start() {}
    // player_stop (only when playing): stop output, restore the handlers.
    virtual void stop() {}
    // player_poll while playing: refill the output.
    virtual void poll() {}

    // ---- Called by the sequencer ----
    // New pitch for the channel; the channel's stored period is unchanged.
    virtual void update_pitch(int channel, uint32_t period) = 0;
    // Voice operations (voice number = channel number). `value` is a
    // current-volume register value (see gus_volume_for).
    virtual void ramp_volume(int voice, uint16_t value) { (void)voice, (void)value; }
    virtual void stop_voice(int voice) { (void)voice; }
    // Starts the voice's current instrument from the channel's position.
    virtual void start_voice(int voice) { (void)voice; }
    // Sets the voice's frequency from a period (end of a note delay).
    virtual void set_frequency(int voice, uint32_t period) { (void)voice, (void)period; }
    // After the entries of every row (the voices' pending work).
    virtual void row_update() {}
    // A tempo command changed song.tick_rate.
    virtual void tick_rate_changed() {}
};

// The current-volume values of the voice back end for channel volumes 0..64;
// entry 0 is the near-silent level of every fade.
extern const uint16_t gus_volume_table[65];
// gus_volume_table[volume * global_volume / 64], with volume held to 64.
uint16_t gus_volume_for(uint8_t volume);
// The level a note cut fades to.
constexpr uint16_t note_cut_volume = 0x4E20;

// The back end slots by device: player_init picks slot `device_type` for 0
// and 1 and slot 2 for every other value. Back ends register themselves here;
// before that the slots hold the defaults (a software mixer without a card
// for 0 and 2, a silent voice back end for 1).
void set_device_backend(uint8_t slot, Backend* backend);
Backend& device_backend(uint8_t device_type);
// The back end the player and the sequencer use now (the one player_init
// chose; a silent one before). Tests may set it directly.
Backend& active_backend();
void set_active_backend(Backend* backend);
void reset_backends();

// A back end that records every call, for tests. With forward_pitch set,
// update_pitch also sets the software mixer's step (so mixing tests can run
// through the sequencer).
class RecordingBackend : public Backend {
public:
    enum class Op {
        init, module_loaded, start, stop, poll,
        update_pitch, ramp_volume, stop_voice, start_voice, set_frequency,
        row_update, tick_rate_changed,
    };
    struct Event {
        Op op;
        int voice;
        uint32_t value;
        bool operator==(const Event&) const = default;
    };
    std::vector<Event> events;
    bool init_result = true;
    bool forward_pitch = false;

    bool init() override { record(Op::init); return init_result; }
    void module_loaded() override { record(Op::module_loaded); }
    void start() override { record(Op::start); }
    void stop() override { record(Op::stop); }
    void poll() override { record(Op::poll); }
    void update_pitch(int channel, uint32_t period) override;
    void ramp_volume(int voice, uint16_t value) override { record(Op::ramp_volume, voice, value); }
    void stop_voice(int voice) override { record(Op::stop_voice, voice); }
    void start_voice(int voice) override { record(Op::start_voice, voice); }
    void set_frequency(int voice, uint32_t period) override { record(Op::set_frequency, voice, period); }
    void row_update() override { record(Op::row_update); }
    void tick_rate_changed() override { record(Op::tick_rate_changed); }

    // The events of one kind, in order.
    std::vector<Event> of(Op op) const;
    std::size_t count(Op op) const { return of(op).size(); }
    void clear() { events.clear(); }

private:
    void record(Op op, int voice = -1, uint32_t value = 0) { events.push_back({op, voice, value}); }
};

}  // namespace ag::music
