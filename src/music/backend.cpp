// SPDX-License-Identifier: MIT
#include "music/backend.h"

#include "music/mixer.h"
#include "music/state.h"

namespace ag::music {

// Indexed by gus_volume_for with 0..64, so all 65 entries are reachable.
const uint16_t gus_volume_table[65] = {
    0x1770, 0x9C44, 0xA668, 0xAED0, 0xB250, 0xB5D0, 0xBA08, 0xBD40, 0xC050, 0xC380, 0xC598,
    0xC7A8, 0xC9C8, 0xCBD8, 0xCD68, 0xCEF0, 0xD080, 0xD1F8, 0xD300, 0xD408, 0xD4F8, 0xD5F0,
    0xD6F0, 0xD7F0, 0xD8F8, 0xD9E0, 0xDAF0, 0xDBE0, 0xDCD8, 0xDDD0, 0xDEA0, 0xDF60, 0xE028,
    0xE110, 0xE198, 0xE220, 0xE290, 0xE300, 0xE388, 0xE400, 0xE470, 0xE4E8, 0xE560, 0xE5D8,
    0xE650, 0xE6D0, 0xE748, 0xE7C8, 0xE848, 0xE8C0, 0xE948, 0xE9A8, 0xEA28, 0xEAA8, 0xEB10,
    0xEB98, 0xEBF8, 0xEC80, 0xECE8, 0xED70, 0xEDD8, 0xEE40, 0xEE88, 0xEEF8, 0xEF40,
};

uint16_t gus_volume_for(uint8_t volume) {
    unsigned v = volume > 64 ? 64u : volume;
    // Scales by player.global_volume, with 64 as full: volume 64 at global 32 gives index 32. A
    // global volume above 64 can push the index past 64, and the next line holds it to 64.
    unsigned index = v * player.global_volume / 64;
    return gus_volume_table[index > 64 ? 64 : index];
}

namespace {

// Stands in for the voice back end until one is registered: every voice
// operation does nothing, so the show runs silent on that device.
class SilentVoices : public Backend {
public:
    // update_pitch is the only pure virtual of Backend, so it is the only override needed. Every
    // other operation keeps its empty default.
    void update_pitch(int, uint32_t) override {}
};

SilentVoices silent_voices;
// Indexed by device number 0..2. set_device_backend and device_backend both fold larger numbers
// into slot 2.
Backend* slots[3];
Backend* active = nullptr;

void default_slots() {
    // software_output() builds its mixer on its first call, so its address can be taken here
    // during static initialization.
    slots[device_sound_blaster] = &software_output();
    slots[device_ultrasound] = &silent_voices;
    slots[device_sound_blaster_pro] = &software_output();
}

struct SlotInit {
    // A static object whose constructor fills the slots, so they hold the defaults from static
    // initialization on.
    SlotInit() { default_slots(); }
} slot_init;

}  // namespace

void set_device_backend(uint8_t slot, Backend* backend) {
    if (slot > 2) slot = 2;
    // A null back end puts back the slot's default: the silent voices for the Ultrasound slot, the
    // software mixer for the others.
    slots[slot] = backend ? backend : (slot == device_ultrasound ? static_cast<Backend*>(&silent_voices)
                                                                  : &software_output());
}

Backend& device_backend(uint8_t device_type) {
    // Any device type above 2 maps to slot 2; for example, 7 gives the Sound Blaster Pro slot.
    return *slots[device_type <= 2 ? device_type : uint8_t{device_sound_blaster_pro}];
}

// Falls back to the silent voices while no back end is set, so callers always get an object.
Backend& active_backend() { return active ? *active : silent_voices; }
void set_active_backend(Backend* backend) { active = backend; }

void reset_backends() {
    // Returns every slot to its default and clears the active back end.
    default_slots();
    active = nullptr;
}

void RecordingBackend::update_pitch(int channel, uint32_t period) {
    record(Op::update_pitch, channel, period);
    // The call is recorded first, so the event is kept even when forwarding is on.
    if (forward_pitch) sb_set_step(channel, period);
}

// Copies the matching events, so count() builds a new vector on every call.
std::vector<RecordingBackend::Event> RecordingBackend::of(Op op) const {
    std::vector<Event> out;
    for (const Event& e : events)
        if (e.op == op) out.push_back(e);
    return out;
}

}  // namespace ag::music
