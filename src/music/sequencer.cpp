// SPDX-License-Identifier: MIT
#include "music/sequencer.h"

#include <algorithm>

#include "music/backend.h"
#include "music/mixer.h"
#include "music/module.h"
#include "host/machine/state_registry.h"

namespace ag::music {

// Plays an S3M song's patterns into the channel records. Each sequencer_tick call is one tick: it
// runs the per-tick part of each enabled channel's command and counts song.tick_countdown down,
// and at zero read_row decodes the next row. read_row has read_entries take notes, instruments,
// volumes and commands from the image at song.pattern_offset, and row_action carries out what acts
// once per row. read_row then handles pattern loops and calls find_pattern at the pattern's end,
// on a jump or on a break. Pitch and volume changes reach the sound through active_backend() calls
// and the channels' gus_pending bits.
SongState song;
Channel channels[max_channels];

// One value per semitone of an octave; note_period multiplies it by 133808 and halves the result
// per octave.
const uint16_t period_table[12] = {1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 907};

// Entry n is close to 65536 × 2^(−n/12): 61858 / 65536 ≈ 0.944, and 32768 at 12 halves the period.
// arpeggio_tick multiplies by an entry and shifts right 16; entry 0 is 65535, which takes 1 off
// periods below 65536 (1712 gives 1711).
const uint16_t semitone_factor_table[16] = {65535, 61858, 58386, 55109, 52016, 49097, 46341, 43740,
                                            41285, 38968, 36781, 34716, 32768, 30929, 29193, 27554};

// One cycle in 64 steps, from −128 to 127; vibrato_tick indexes it with vibrato_position kept
// between 0 and 63.
const int8_t vibrato_sine_table[64] = {
    0,    13,   25,   37,   49,   60,   71,   81,   91,   99,   106,  113,  118,  122,  126,  127,
    127,  127,  126,  122,  118,  113,  106,  99,   91,   81,   71,   60,   49,   37,   25,   13,
    0,    -13,  -25,  -37,  -49,  -60,  -71,  -81,  -91,  -99,  -106, -113, -118, -122, -126, -127,
    -128, -127, -126, -122, -118, -113, -106, -99,  -91,  -81,  -71,  -60,  -49,  -37,  -25,  -13,
};

namespace {

// Note bytes that are not pitches: 0xFE stops the channel, and 0xFF leaves its pitch alone.
constexpr uint32_t note_off = 0xFE;
constexpr uint32_t no_note = 0xFF;

uint8_t clamp_volume(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 64)); }

// Copies every sample field of ch.instrument. The volume is taken only when take_volume is set, so
// a note without an instrument keeps the channel's volume; it is capped at 64.
void take_instrument_sample(Channel& ch, bool take_volume) {
    InstrumentSample s = instrument_sample(ch.instrument);
    ch.sample_data = s.data;
    ch.sample_limit = s.limit;
    ch.sample_length = s.length;
    ch.loop_begin = s.loop_begin;
    ch.loop_end = s.loop_end;
    if (take_volume) ch.volume = std::min<uint8_t>(s.volume, 64);
}

// D, K and L on the row: remember a non-zero parameter; 0x0F slides 15 down at once.
void volume_slide_setup(Channel& ch, uint8_t info) {
    if (info != 0) ch.volume_slide_memory = info;
    // Only memory 0x0F acts here, on the row itself; the other slides act in volume_slide_tick.
    if (ch.volume_slide_memory == 0x0F) ch.volume = clamp_volume(ch.volume - 15);
}

void vibrato_setup(Channel& ch, uint8_t info) {
    // A zero nibble keeps the earlier one: param 0x48 with info 0x03 becomes 0x43, and info 0
    // keeps 0x48 whole.
    if (info != 0) {
        uint8_t speed = (info & 0xF0) ? (info & 0xF0) : (ch.vibrato_param & 0xF0);
        uint8_t depth = (info & 0x0F) ? (info & 0x0F) : (ch.vibrato_param & 0x0F);
        ch.vibrato_param = speed | depth;
    }
    // Tells read_row not to end the vibrato after this row.
    ch.vibrato_continues = true;
}

// Commands that act once, on the row. Clearing ch.command keeps tick_action from running them on
// later ticks.
void row_action(int c, uint8_t command, uint8_t info, uint32_t row_start_offset) {
    Channel& ch = channels[c];
    switch (command) {
    case cmd_set_speed:
        ch.command = 0;
        // A00 would stop the song (a row of 2^32 ticks); players ignore it.
        if (info == 0) break;
        song.speed = info;
        // recompute_timing reloads tick_countdown, so the row's ticks restart at the new speed.
        recompute_timing();
        break;
    case cmd_jump_to_order:
        // read_row then calls find_pattern with this order index; find_pattern puts row at 0.
        song.next_order = info;
        song.order_jump_pending = true;
        ch.command = 0;
        break;
    case cmd_pattern_break:
        // The info is not read, and next_order stays as it is, so the break goes to the first row
        // of the next order.
        song.order_jump_pending = true;
        ch.command = 0;
        break;
    case cmd_volume_slide:
    case cmd_portamento_slide:
        volume_slide_setup(ch, info);
        break;
    case cmd_vibrato_slide:
        volume_slide_setup(ch, info);
        ch.vibrato_continues = true;
        break;
    case cmd_tone_portamento:
        if (info != 0) ch.portamento_speed = info;
        break;
    case cmd_vibrato:
        vibrato_setup(ch, info);
        break;
    case cmd_sample_offset:
        // Example: info 0x10 starts the sample at byte 4096.
        ch.position = uint32_t{info} * 256;
        break;
    case cmd_retrigger:
        // read_entries has already stored a non-zero info in info_memory, so Q00 reuses the last
        // parameter.
        ch.retrigger_countdown = ch.info_memory & 0x0F;
        ch.active = true;
        ch.position = ch.position_fraction = 0;
        break;
    case cmd_special: {
        uint8_t x = info & 0x0F;
        switch (info >> 4) {
        case 0xB:  // pattern loop
            if (x == 0) {
                // SB0: the offset of this row's first entry byte and its row number become where
                // the loop goes back to.
                song.loop_offset = row_start_offset;
                song.loop_row = song.row;
                song.loop_state |= loop_start_set;
            } else if (song.loop_state & loop_start_set) {
                song.loop_state |= loop_jump_pending;
                if (!(song.loop_state & loop_counting)) {
                    // The counter is set only by the first SBx reached, and read_row decrements it
                    // on each pass. Example: SB2 sets 3; two passes leave 2 and 1 and each jumps
                    // back, the third reaches 0 and clears the loop, so the section plays three
                    // times.
                    song.loop_counter = static_cast<uint8_t>(x + 1);
                    song.loop_state |= loop_counting;
                }
            }
            break;
        case 0xD:  // note delay: silent until the countdown ends
            // Clearing gus_pending drops the trigger and volume the row's note set; special_tick
            // starts the note when the delay ends.
            ch.active = false;
            ch.gus_pending = 0;
            break;
        default:
            break;
        }
        break;
    }
    case cmd_set_tempo:
        // Values up to 32 are ignored. Example: 125 gives 125 * 50 / 125 = 50, and 150 gives 60;
        // the back end is told the new rate.
        if (info > 32) {
            song.tick_rate = info * 50u / 125u;
            recompute_timing();
            active_backend().tick_rate_changed();
        }
        break;
    default:
        break;
    }
}

// Reads the entries of one row from `at` up to its 0 byte and moves `at`
// behind it. Nothing is read at or past the end of the image: a row that
// would run past it ends there (its whole entries are taken) and the
// function returns false.
bool read_entries(uint32_t& at) {
    const uint8_t* image = module_view.image;
    const std::size_t size = module_view.size;
    const uint32_t row_start = at;
    for (;;) {
        if (at >= size) return false;
        uint8_t what = image[at++];
        if (what == 0) break;
        // Mask bits: 0x20 is note and instrument (2 bytes), 0x40 is volume (1), 0x80 is command
        // and info (2), and the low 5 bits are the channel. Example: 0xE3 is channel 3 followed by
        // 5 bytes.
        const uint32_t bytes = ((what & 0x20) ? 2u : 0u) + ((what & 0x40) ? 1u : 0u) + ((what & 0x80) ? 2u : 0u);
        // `at` is below size here, so size - at cannot wrap; an entry whose bytes are not all
        // there ends the row before any of it is read.
        if (size - at < bytes) return false;
        int c = what & 31;
        Channel& ch = channels[c];
        bool note_portamento = false;
        bool instrument_given = false;
        if (what & 0x20) {
            uint8_t note = image[at++];
            uint8_t ins = image[at++];
            // Peeks at the command byte (one byte further on when a volume byte lies in between),
            // so a G on the row is known before the note is handled. The note then only sets the
            // portamento target and does not restart the sample.
            if ((what & 0x80) && image[at + ((what & 0x40) ? 1 : 0)] == cmd_tone_portamento) note_portamento = true;
            if (note == note_off) {
                ch.active = false;
                ch.gus_pending |= pending_stop;
            } else {
                if (ins != 0) {
                    // Pattern instrument numbers are 1-based; 0 keeps the channel's instrument.
                    ch.instrument = static_cast<uint8_t>(ins - 1);
                    instrument_given = true;
                }
                ch.active = true;
                if (note != no_note && !note_portamento) {
                    ch.gus_pending |= pending_trigger;
                    ch.position = ch.position_fraction = 0;
                }
                ch.gus_pending |= pending_volume;
                if (note != no_note) {
                    uint32_t p = note_period(note, ch.instrument);
                    if (note_portamento) {
                        ch.portamento_target = p;
                    } else {
                        ch.period = ch.portamento_target = p;
                        sb_set_step(c, ch.period);
                    }
                }
                // Runs for every entry with a note byte other than 0xFE, including 0xFF; the
                // volume is taken only with an instrument.
                take_instrument_sample(ch, instrument_given);
            }
        }
        if (what & 0x40) {
            ch.volume = std::min<uint8_t>(image[at++], 64);
            ch.gus_pending |= pending_volume;
        }
        if (what & 0x80) {
            uint8_t command = image[at++];
            uint8_t info = image[at++];
            ch.command = command;
            // An info of 0 keeps info_memory, so later ticks reuse the last non-zero parameter.
            if (info != 0) ch.info_memory = info;
            if (command <= cmd_set_tempo) row_action(c, command, info, row_start);
        } else {
            // Without a command, the channel's tick effects stop at this row.
            ch.command = 0;
        }
    }
    return true;
}

void stop_channel(int c) {
    channels[c].active = false;
    // Used when a portamento would take the period out of range; the volume ramps to
    // gus_volume_table[0].
    active_backend().ramp_volume(c, gus_volume_table[0]);
}

void volume_slide_tick(int c) {
    Channel& ch = channels[c];
    const uint8_t p = ch.volume_slide_memory;
    int v = ch.volume;
    // The cases are checked in order. 0xF3 lowers the volume by 3 once and clears the command;
    // 0x30 raises it by 3 each tick; 0x05 lowers it by 5 each tick; 0x3F raises it by 3 once. 0xF0
    // falls into the second case and raises the volume by 15 each tick.
    if (p >= 0xF1) {
        v -= p & 0x0F;
        ch.command = 0;
    } else if ((p & 0x0F) == 0) {
        v += p >> 4;
    } else if (p <= 0x0F) {
        v -= p;
    } else {
        v += p >> 4;
        ch.command = 0;
    }
    ch.volume = clamp_volume(v);
    active_backend().ramp_volume(c, gus_volume_for(ch.volume));
}

uint32_t portamento_amount(Channel& ch) {
    const uint8_t p = ch.info_memory;
    // 0xF2 gives 8 and 0xE2 gives 2, each on one tick only, since the command is cleared; 0x20
    // gives 128 on every tick.
    if (p >= 0xF0) {
        ch.command = 0;
        return (p & 0x0Fu) * 4;
    }
    if (p >= 0xE0) {
        ch.command = 0;
        return p & 0x0Fu;
    }
    return p * 4u;
}

void portamento_down_tick(int c) {
    Channel& ch = channels[c];
    // Summed in 64 bits so it cannot wrap; a period past 32 bits stops the channel.
    uint64_t sum = uint64_t{ch.period} + portamento_amount(ch);
    if (sum > 0xFFFFFFFFu) {
        stop_channel(c);
        return;
    }
    ch.period = static_cast<uint32_t>(sum);
    active_backend().update_pitch(c, ch.period);
}

void portamento_up_tick(int c) {
    Channel& ch = channels[c];
    uint32_t amount = portamento_amount(ch);
    // A step reaching 0 or going past it stops the channel instead of wrapping the unsigned
    // period.
    if (amount >= ch.period) {
        stop_channel(c);
        return;
    }
    ch.period -= amount;
    active_backend().update_pitch(c, ch.period);
}

void tone_portamento_tick(int c) {
    Channel& ch = channels[c];
    const uint32_t step = ch.portamento_speed * 4u;
    const uint32_t target = ch.portamento_target;
    if (ch.period == target) return;
    if (ch.period > target) {
        // step > period guards the subtraction, and reaching or passing the target lands on it.
        // Example: period 1000, target 950, speed 16 (step 64) gives 950.
        if (step > ch.period || ch.period - step <= target)
            ch.period = target;
        else
            ch.period -= step;
    } else {
        uint64_t sum = uint64_t{ch.period} + step;
        ch.period = sum >= target ? target : static_cast<uint32_t>(sum);
    }
    active_backend().update_pitch(c, ch.period);
}

void vibrato_tick(int c) {
    Channel& ch = channels[c];
    const int speed = ch.vibrato_param >> 4;
    const int depth = ch.vibrato_param & 0x0F;
    // The position advances by speed, modulo 64, and delta = entry × depth >> 4. Example: depth 8
    // at position 16 (127) adds 63 to the period sent; ch.period itself does not change.
    ch.vibrato_position = static_cast<uint8_t>((ch.vibrato_position + speed) & 63);
    int32_t delta = (vibrato_sine_table[ch.vibrato_position] * depth) >> 4;
    // Marks the pitch as bent, so read_row restores ch.period when no vibrato follows.
    ch.vibrato_active = true;
    active_backend().update_pitch(c, ch.period + static_cast<uint32_t>(delta));
}

void arpeggio_tick(int c) {
    Channel& ch = channels[c];
    // read_row resets the step to 0, so steps run 1, 2, 0. Example: with info 0x37 the period is
    // scaled by the 3-semitone entry, then by the 7-semitone one, then left as it is.
    ch.arpeggio_step = static_cast<uint8_t>(ch.arpeggio_step + 1);
    if (ch.arpeggio_step >= 3) ch.arpeggio_step = 0;
    uint32_t period = ch.period;
    if (ch.arpeggio_step != 0) {
        int semitones = ch.arpeggio_step == 1 ? ch.info_memory >> 4 : ch.info_memory & 0x0F;
        period = static_cast<uint32_t>((uint64_t{ch.period} * semitone_factor_table[semitones]) >> 16);
    }
    active_backend().update_pitch(c, period);
}

void retrigger_tick(int c) {
    Channel& ch = channels[c];
    if (--ch.retrigger_countdown != 0) return;
    ch.retrigger_countdown = ch.info_memory & 0x0F;
    ch.position = ch.position_fraction = 0;
    ch.active = true;
    int v = ch.volume;
    int y = ch.info_memory >> 4;
    // y from 1 to 5 subtracts 1, 2, 4, 8 or 16, and 9 to 13 adds 1 to 16. 6 and 14 take 2/3 and
    // 3/2, 7 halves, 15 doubles, and 0 and 8 leave the volume as it is. Example: 40 with y 6 gives
    // 26.
    if (y >= 1 && y <= 5)
        v -= 1 << (y - 1);
    else if (y == 6)
        v = v * 2 / 3;
    else if (y == 7)
        v /= 2;
    else if (y >= 9 && y <= 13)
        v += 1 << (y - 9);
    else if (y == 14)
        v = v * 3 / 2;
    else if (y == 15)
        v *= 2;
    ch.volume = clamp_volume(v);
    Backend& b = active_backend();
    // The voice is stopped and started again so it plays from the position 0 just set.
    b.stop_voice(c);
    b.start_voice(c);
    b.ramp_volume(c, gus_volume_for(ch.volume));
}

void special_tick(int c) {
    Channel& ch = channels[c];
    int x = ch.info_memory & 0x0F;
    switch (ch.info_memory >> 4) {
    case 0xC:  // note cut after x ticks
        // Runs from the row's first tick on and writes the decreased count back into info_memory.
        // Example: SC3 leaves 0xC2, then 0xC1, and cuts on the third tick; SC0 and SC1 cut on the
        // first.
        if (--x <= 0) {
            ch.command = 0;
            ch.active = false;
            active_backend().ramp_volume(c, note_cut_volume);
        } else {
            ch.info_memory = static_cast<uint8_t>(0xC0 + x);
        }
        break;
    case 0xD:  // note delay by x ticks
        // The voice starts with the channel's period and volume only when the count runs out.
        if (--x <= 0) {
            ch.command = 0;
            ch.active = true;
            Backend& b = active_backend();
            b.stop_voice(c);
            b.set_frequency(c, ch.period);
            b.start_voice(c);
            b.ramp_volume(c, gus_volume_for(ch.volume));
        } else {
            ch.info_memory = static_cast<uint8_t>(0xD0 + x);
        }
        break;
    case 0xE:  // pattern delay: the row lasts x + 1 times as long
        // On the row's first tick the countdown still equals the speed, so speed 6 with SE2 gives
        // 18 ticks; the cleared command keeps it from multiplying again.
        song.tick_countdown *= static_cast<uint32_t>(x + 1);
        ch.command = 0;
        break;
    default:
        break;
    }
}

void tick_action(int c) {
    Channel& ch = channels[c];
    const bool first = song.first_tick;
    // Slides, plain portamentos and vibrato skip the row's first tick; tone portamento, arpeggio,
    // retrigger and specials act from that tick on.
    switch (ch.command) {
    case cmd_volume_slide:
        if (!first) volume_slide_tick(c);
        break;
    case cmd_portamento_down:
        if (!first) portamento_down_tick(c);
        break;
    case cmd_portamento_up:
        if (!first) portamento_up_tick(c);
        break;
    case cmd_tone_portamento:
        tone_portamento_tick(c);
        break;
    case cmd_vibrato:
        if (!first) vibrato_tick(c);
        break;
    case cmd_arpeggio:
        arpeggio_tick(c);
        break;
    case cmd_vibrato_slide:
        if (!first) {
            volume_slide_tick(c);
            // volume_slide_tick clears the command on a fine slide, and then the vibrato (or the
            // tone portamento below) is not run either.
            if (ch.command == cmd_vibrato_slide) vibrato_tick(c);
        }
        break;
    case cmd_portamento_slide:
        if (!first) {
            volume_slide_tick(c);
            if (ch.command == cmd_portamento_slide) tone_portamento_tick(c);
        }
        break;
    case cmd_retrigger:
        retrigger_tick(c);
        break;
    case cmd_special:
        special_tick(c);
        break;
    default:
        break;
    }
}

}  // namespace

uint32_t note_period(uint8_t note, uint8_t instrument) {
    uint32_t octave = note >> 4;
    uint32_t semitone = note & 0x0F;
    if (semitone >= 12) {  // not a note of the format: take it as the next octave's
        semitone -= 12;
        octave += 1;
    }
    // Worked: note 0x10 with C2Spd 8363. The base is 133808 × 1712 = 229079296, shifted once it is
    // 114539648 (the bit shifted out is 0), and the division gives 13696.
    uint32_t base = 133808u * period_table[semitone];
    // Shifts by the octave, rounding up when the last bit shifted out is 1.
    uint32_t shifted = octave == 0 ? base : (base >> octave) + ((base >> (octave - 1)) & 1u);
    // Instruments past the table count as 8363, and a C2Spd of 0 returns period 0 before the
    // division.
    uint32_t c2spd = instrument < max_instruments ? c2spd_table[instrument] : 8363;
    if (c2spd == 0) return 0;
    return shifted / c2spd;
}

void recompute_timing() {
    // Both zero guards keep a tick at least one sample long. Example: mix_rate 22000 at tick rate
    // 50 gives 440 samples per tick.
    uint32_t rate = song.tick_rate ? song.tick_rate : 1;
    uint32_t per_tick = player.mix_rate / rate;
    song.samples_per_tick = song.samples_until_tick = per_tick ? per_tick : 1;
    song.tick_countdown = song.speed;
}

void read_row() {
    song.first_tick = true;
    // The last row's commands and arpeggio steps end here; read_entries sets them again for this
    // row.
    for (Channel& ch : channels) {
        ch.command = 0;
        ch.arpeggio_step = 0;
    }
    song.tick_countdown = song.speed;
    song.order_jump_pending = false;
    for (Channel& ch : channels) ch.vibrato_continues = false;

    uint32_t at = song.pattern_offset;
    bool cut_short = false;
    // Without an image, or with no_pattern_data, nothing is read and `at` stays, so such a pattern
    // is 64 empty rows.
    if (module_view.image && at != no_pattern_data) cut_short = !read_entries(at);

    for (int c = 0; c < max_channels; ++c) {
        Channel& ch = channels[c];
        // A vibrato that the new row does not continue returns the pitch to ch.period and restarts
        // its phase.
        if (ch.vibrato_active && !ch.vibrato_continues) {
            ch.vibrato_active = false;
            ch.vibrato_position = 0;
            active_backend().update_pitch(c, ch.period);
        }
    }
    active_backend().row_update();

    if ((song.loop_state & loop_start_set) && (song.loop_state & loop_jump_pending)) {
        if (--song.loop_counter == 0) {
            song.loop_state = 0;
        } else {
            song.loop_state &= static_cast<uint8_t>(~loop_jump_pending);
            at = song.loop_offset;
            // The row is set one below loop_row so that the increment below lands on it, and
            // reading resumes at loop_offset.
            song.row = static_cast<uint8_t>(song.loop_row - 1);
        }
    }
    song.pattern_offset = at;
    ++song.row;
    // A row cut short by the end of the image ends its pattern (counted for
    // afterglow-play's warning; the show's module never gets here).
    if (cut_short) ++song.rows_cut_short;
    // The pattern ends after row 63, on B or C, or where the image ended the row.
    if (song.row >= pattern_rows || song.order_jump_pending || cut_short) find_pattern(song.next_order);
}

void sequencer_tick() {
    song.samples_until_tick = song.samples_per_tick;
    // Only the first channel_count channels are run, and only the enabled ones with a command.
    for (int c = 0; c < channel_count; ++c)
        if (channels[c].enabled && channels[c].command != 0) tick_action(c);
    song.first_tick = false;
    // read_row sets first_tick again, so the next call is the new row's first tick.
    if (--song.tick_countdown == 0) read_row();
}

void reset_sequencer() {
    song = SongState{};
    for (Channel& ch : channels) ch = Channel{};
}

namespace {

using host::MemoryRange;
using host::StateEntry;
using host::StateIo;

const host::StateRegistration sequencer_state{StateEntry{
    .order = 352,
    .name = "music_sequencer",
    .reset = reset_sequencer,
    .transfer =
        [](StateIo& io) {
            // Field by field: the flags must be 0 or 1. Samples per tick
            // is 0 before the player starts; the mixer stops on a tick of
            // no samples rather than loop on it.
            io.pod(song.speed);
            io.pod(song.tick_rate);
            io.pod(song.tick_countdown);
            io.pod(song.samples_per_tick);
            io.pod(song.samples_until_tick);
            io.flag(song.first_tick);
            io.flag(song.order_jump_pending);
            io.pod(song.next_order);
            io.pod(song.row);
            io.pod(song.pattern_offset);
            io.pod(song.loop_offset);
            io.pod(song.loop_row);
            io.pod(song.loop_counter);
            io.pod(song.loop_state);
            io.pod(song.rows_cut_short);
            for (Channel& ch : channels) {
                io.flag(ch.enabled);
                io.flag(ch.right_side);
                io.flag(ch.active);
                io.pod(ch.gus_pending);
                io.pod(ch.volume);
                io.pod(ch.instrument);
                io.pod(ch.position);
                io.pod(ch.position_fraction);
                // The sample pointer as an offset; its readable length must
                // stay inside the memory it points into.
                io.ptr_or_null(ch.sample_data, 0);
                io.checked(ch.sample_limit, [&io](uint32_t n) { return n <= io.pointer_room(); }, "sample length");
                io.pod(ch.sample_length);
                io.pod(ch.loop_begin);
                io.pod(ch.loop_end);
                io.pod(ch.period);
                io.pod(ch.portamento_target);
                io.pod(ch.command);
                io.pod(ch.info_memory);
                io.pod(ch.volume_slide_memory);
                io.pod(ch.portamento_speed);
                io.pod(ch.vibrato_param);
                // vibrato_position indexes the 64-entry sine table, and arpeggio_step takes only 0
                // to 2, so a snapshot value out of range is refused.
                io.in_range(ch.vibrato_position, uint8_t{0}, uint8_t{63}, "vibrato position");
                io.flag(ch.vibrato_continues);
                io.flag(ch.vibrato_active);
                io.in_range(ch.arpeggio_step, uint8_t{0}, uint8_t{2}, "arpeggio step");
                io.pod(ch.retrigger_countdown);
                io.pod(ch.sample_step);
                io.pod(ch.sample_step_fraction);
            }
        },
}};

}  // namespace

}  // namespace ag::music
