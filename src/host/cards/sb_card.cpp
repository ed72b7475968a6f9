// SPDX-License-Identifier: MIT
#include "host/cards/sb_card.h"

#include "host/machine/cpu.h"
#include "host/machine/dma.h"
#include "host/machine/interrupts.h"
#include "host/machine/state_registry.h"

namespace ag::host {

namespace {

// The card's sample clock in render()'s phase units: each output frame adds this to phase_, and
// one card frame spends (256 - time constant) × channels × device rate of them.
constexpr uint64_t card_clock_hz = 1000000;

// Argument bytes each DSP command takes before execute() runs; any other byte, including unknown
// commands, runs at once with none.
uint8_t argument_count(uint8_t command) {
    switch (command) {
    case 0x10:
    case 0x40:
    case 0xE0: return 1;
    case 0x14:
    case 0x48: return 2;
    default: return 0;
    }
}

}  // namespace

// power_off comes first, so every register starts from its initial value; only the model, base
// port and interrupt line come from the caller.
void SoundBlasterCard::power_on(SbModel model, uint16_t port, uint8_t irq) {
    power_off();
    attached_ = true;
    model_ = model;
    base_ = port;
    irq_ = irq;
}

void SoundBlasterCard::power_off() {
    attached_ = false;
    reset_line_ = false;
    queue_head_ = queue_count_ = 0;
    // The same byte a DSP reset answers, so a read at 0xA before anything is queued gives it.
    last_read_ = 0xAA;
    command_ = args_needed_ = args_got_ = 0;
    busy_after_write_ = stays_busy_ = false;
    speaker_ = false;
    time_constant_ = 156;
    transfer_ = SbTransfer::idle;
    high_speed_ = paused_ = leave_auto_init_ = false;
    block_length_ = 0x800;
    remaining_ = 0;
    irq_pending_ = false;
    mixer_index_ = 0;
    for (uint8_t& r : mixer_) r = 0;
    // 0x80 is silence for unsigned 8-bit samples; render subtracts 128 from each.
    prev_[0] = prev_[1] = cur_[0] = cur_[1] = 0x80;
    phase_ = 0;
    bytes_played_ = blocks_ended_ = interrupts_ = resets_ = 0;
    log_count_ = 0;
}

// A ring of 16 bytes; a byte queued while it is full is dropped and the oldest byte is kept.
// Example: head 14, count 3 stores at slot (14 + 3) % 16 = 1.
void SoundBlasterCard::queue(uint8_t value) {
    if (queue_count_ == sizeof queue_) return;
    queue_[(queue_head_ + queue_count_) % sizeof queue_] = value;
    ++queue_count_;
}

uint8_t SoundBlasterCard::read8(uint16_t port) {
    // The subtraction wraps in 16 bits, so a port below the base becomes a large offset and falls
    // to the default case.
    switch (static_cast<uint16_t>(port - base_)) {
    // Takes the oldest queued byte; with the queue empty, the last byte read is returned again.
    case 0xA:
        if (queue_count_) {
            last_read_ = queue_[queue_head_];
            queue_head_ = static_cast<uint8_t>((queue_head_ + 1) % sizeof queue_);
            --queue_count_;
        }
        return last_read_;
    case 0xC: {
        // A write to the command port shows as busy for exactly one status read, unless
        // stays_busy_ keeps it busy for good.
        bool busy = stays_busy_ || busy_after_write_;
        busy_after_write_ = false;
        return busy ? 0xFF : 0x7F;
    }
    case 0xE:
        irq_pending_ = false;  // the 8-bit interrupt's acknowledge
        return queue_count_ ? 0xFF : 0x7F;
    case 0x4:
        // The mixer ports answer only on the Pro; other models read 0xFF here, as at any unused
        // port.
        if (model_ == SbModel::sound_blaster_pro) return mixer_index_;
        return 0xFF;
    case 0x5:
        if (model_ == SbModel::sound_blaster_pro) return mixer_[mixer_index_];
        return 0xFF;
    default: return 0xFF;
    }
}

void SoundBlasterCard::write8(uint16_t port, uint8_t value) {
    switch (static_cast<uint16_t>(port - base_)) {
    case 0x6:
        // Only a 1 followed by a 0 resets the DSP; a 0 with no 1 before it does nothing, and
        // repeated 1s just hold the line.
        if (value & 1) {
            reset_line_ = true;
        } else if (reset_line_) {
            reset_line_ = false;
            dsp_reset();
        }
        break;
    case 0xC: dsp_write(value); break;
    case 0x4:
        if (model_ == SbModel::sound_blaster_pro) mixer_index_ = value;
        break;
    case 0x5:
        if (model_ == SbModel::sound_blaster_pro) {
            if (mixer_index_ == 0x00)
                for (uint8_t& r : mixer_) r = 0;  // writing register 0 resets the mixer
            else
                mixer_[mixer_index_] = value;
        }
        break;
    default: break;
    }
}

// Unlike power_off, this keeps the time constant, block length, mixer and counters; the queue is
// emptied before 0xAA, so 0xAA is the next byte read.
void SoundBlasterCard::dsp_reset() {
    ++resets_;
    transfer_ = SbTransfer::idle;
    high_speed_ = paused_ = leave_auto_init_ = false;
    remaining_ = 0;
    speaker_ = false;
    command_ = args_needed_ = args_got_ = 0;
    queue_head_ = queue_count_ = 0;
    irq_pending_ = false;
    queue(0xAA);
}

void SoundBlasterCard::dsp_write(uint8_t value) {
    // Logged and marked busy before the high-speed check, so bytes sent during high-speed output
    // still appear in the log.
    if (log_count_ < sb_log_capacity) log_[log_count_] = value;
    ++log_count_;
    busy_after_write_ = true;
    if (high_speed_) return;  // deaf to commands until the next reset
    // While arguments are outstanding, the byte is data even if it equals a command code.
    if (args_got_ < args_needed_) {
        args_[args_got_++] = value;
        if (args_got_ == args_needed_) execute();
        return;
    }
    command_ = value;
    args_needed_ = argument_count(value);
    args_got_ = 0;
    // Commands with no arguments run here; the others wait for their bytes in the branch above.
    if (args_needed_ == 0) execute();
}

void SoundBlasterCard::execute() {
    // A little-endian 16-bit count plus one: arguments 0xFF, 0x07 give 0x800 bytes. It is computed
    // for every command but used only by 0x14 and 0x48.
    uint32_t length = (static_cast<uint32_t>(args_[0]) | (static_cast<uint32_t>(args_[1]) << 8)) + 1;
    args_needed_ = args_got_ = 0;
    switch (command_) {
    // Setting both the previous and the current frame makes render hold this level instead of
    // sliding to it from the old one.
    case 0x10: prev_[0] = prev_[1] = cur_[0] = cur_[1] = args_[0]; break;
    case 0x14:
        block_length_ = length;
        remaining_ = length;
        transfer_ = SbTransfer::single_cycle;
        paused_ = leave_auto_init_ = false;
        break;
    case 0x1C:
        remaining_ = block_length_;
        transfer_ = SbTransfer::auto_init;
        paused_ = leave_auto_init_ = false;
        break;
    case 0x40: time_constant_ = args_[0]; break;
    case 0x48: block_length_ = length; break;
    case 0x90:
    case 0x91:
        remaining_ = block_length_;
        transfer_ = command_ == 0x90 ? SbTransfer::auto_init : SbTransfer::single_cycle;
        high_speed_ = true;
        paused_ = leave_auto_init_ = false;
        break;
    case 0xD0: paused_ = true; break;
    case 0xD4: paused_ = false; break;
    case 0xD1: speaker_ = true; break;
    case 0xD3: speaker_ = false; break;
    case 0xD8: queue(speaker_ ? 0xFF : 0x00); break;
    // Has an effect only during auto-initialised output; any other transfer clears the flag.
    case 0xDA: leave_auto_init_ = transfer_ == SbTransfer::auto_init; break;
    case 0xE0: queue(static_cast<uint8_t>(~args_[0])); break;
    case 0xE1:
        queue(model_ == SbModel::sound_blaster_pro ? 3 : 2);
        queue(model_ == SbModel::sound_blaster_pro ? 2 : 1);
        break;
    case 0xF2: end_of_block(); break;
    default: break;  // commands this card does not know are swallowed
    }
}

// Every block end is counted, but an interrupt is raised only when none is pending; until a read
// of port 0xE clears irq_pending_, later block ends raise nothing.
void SoundBlasterCard::end_of_block() {
    ++blocks_ended_;
    if (irq_pending_) return;  // the line is still up: no new edge
    irq_pending_ = true;
    ++interrupts_;
    raise_irq(irq_);
}

bool SoundBlasterCard::fetch(uint8_t& byte) {
    // Idle or paused output reads nothing; a DMA channel with no byte ready also ends the fetch
    // without counting a byte.
    if (transfer_ == SbTransfer::idle || paused_) return false;
    if (!dma_controller().read_byte(sb_dma_channel, byte)) return false;
    ++bytes_played_;
    // At a block end, auto-initialised output reloads the block length unless 0xDA asked it to
    // stop; otherwise output goes idle and high-speed mode ends, so commands are taken again.
    if (--remaining_ == 0) {
        if (transfer_ == SbTransfer::auto_init && !leave_auto_init_) {
            remaining_ = block_length_;
        } else {
            transfer_ = SbTransfer::idle;
            high_speed_ = false;
        }
        // Last: the handler may start the next block from here.
        end_of_block();
    }
    return true;
}

// The current frame becomes the previous one first, so render interpolates from it to the new one;
// in mono one byte goes to both sides.
void SoundBlasterCard::next_frame(int channels) {
    for (int side = 0; side < 2; ++side) prev_[side] = cur_[side];
    // (Never more than the two sides; saying so keeps g++ from seeing a
    // write past cur_ when the code is compiled position-independent.)
    for (int c = 0; c < channels && c < 2; ++c) {
        uint8_t byte;
        if (!fetch(byte)) continue;  // starved: the DAC holds its value
        if (channels == 1)
            cur_[0] = cur_[1] = byte;
        else
            cur_[c] = byte;
    }
}

// Example: time constant 156, mono, 44100 Hz gives a period of 100 × 1 × 44100 = 4410000; each
// output frame adds 1000000, so one card frame is taken every 4.41 output frames, 10000 per
// second.
void SoundBlasterCard::render(int16_t* out, std::size_t frames, uint32_t device_rate) {
    for (std::size_t f = 0; f < frames; ++f) {
        // Worked out again for each output frame, so a change of the time constant or of the
        // stereo bit takes effect from the next frame.
        int channels = (model_ == SbModel::sound_blaster_pro && (mixer_[0x0E] & 0x02)) ? 2 : 1;
        uint64_t period = static_cast<uint64_t>(256 - time_constant_) * static_cast<uint64_t>(channels) * device_rate;
        if (attached_) {
            phase_ += card_clock_hz;
            while (phase_ >= period) {
                phase_ -= period;
                next_frame(channels);
            }
        }
        for (int side = 0; side < 2; ++side) {
            int64_t v = 0;
            // A detached card or a speaker that is off gives silence; DMA still advances above
            // while the card is attached.
            if (attached_ && speaker_) {
                int64_t a = prev_[side] - 128, b = cur_[side] - 128;
                int64_t p = static_cast<int64_t>(period);
                // The clamp keeps the weight between 0 and p even if phase_ was left at or above
                // the period.
                int64_t t = static_cast<int64_t>(phase_ < period ? phase_ : period);
                // Linear interpolation scaled by 256 to 16 bits: prev 0x80, cur 0xFF and t = p/2
                // give (0 + 127 × p/2) × 256 / p = 16256.
                v = (a * (p - t) + b * t) * 256 / p;
            }
            out[2 * f + static_cast<std::size_t>(side)] = static_cast<int16_t>(v);
        }
    }
}

void SoundBlasterCard::mix_into(int16_t* out, std::size_t frames, uint32_t device_rate) {
    // Renders at most 256 frames at a time into a stack buffer, then adds them into out, clamped
    // to the int16 range.
    constexpr std::size_t chunk = 256;
    int16_t own[chunk * 2];
    while (frames > 0) {
        std::size_t n = frames < chunk ? frames : chunk;
        render(own, n, device_rate);
        for (std::size_t i = 0; i < n * 2; ++i) {
            int32_t v = int32_t{out[i]} + own[i];
            out[i] = static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
        }
        out += n * 2;
        frames -= n;
    }
}

// Saving and loading go through the same sequence, so the field order must stay the same; checked
// fields reject values that would index past queue_ or args_ or name an unknown enum value.
void SoundBlasterCard::transfer_state(StateIo& io) {
    io.flag(attached_);
    io.checked(model_, [](SbModel m) { return m == SbModel::sound_blaster || m == SbModel::sound_blaster_pro; }, "card model");
    io.pod(base_);
    io.pod(irq_);
    io.flag(reset_line_);
    io.pod(queue_);
    io.checked(queue_head_, [](uint8_t v) { return v < 16; }, "card queue");
    io.checked(queue_count_, [](uint8_t v) { return v <= 16; }, "card queue");
    io.pod(last_read_);
    io.pod(command_);
    io.checked(args_needed_, [](uint8_t v) { return v <= 2; }, "card arguments");
    io.checked(args_got_, [](uint8_t v) { return v <= 2; }, "card arguments");
    io.pod(args_);
    io.flag(busy_after_write_);
    io.flag(stays_busy_);
    io.flag(speaker_);
    io.pod(time_constant_);
    io.checked(transfer_, [](SbTransfer t) { return static_cast<uint8_t>(t) <= static_cast<uint8_t>(SbTransfer::auto_init); }, "card transfer");
    io.flag(high_speed_);
    io.flag(paused_);
    io.flag(leave_auto_init_);
    io.pod(block_length_);
    io.pod(remaining_);
    io.flag(irq_pending_);
    io.pod(mixer_index_);
    io.pod(mixer_);
    io.pod(prev_);
    io.pod(cur_);
    // Below one output period (at most 256 x 2 x the device rate).
    io.checked(phase_, [](uint64_t p) { return p <= UINT32_MAX; }, "output phase");
    io.pod(bytes_played_);
    io.pod(blocks_ended_);
    io.pod(interrupts_);
    io.pod(resets_);
}

SbStatus SoundBlasterCard::status() const {
    SbStatus s;
    s.attached = attached_;
    s.model = model_;
    s.port = base_;
    s.irq = irq_;
    s.speaker = speaker_;
    s.time_constant = time_constant_;
    s.transfer = transfer_;
    s.high_speed = high_speed_;
    s.paused = paused_;
    s.block_length = block_length_;
    s.remaining = remaining_;
    s.stereo = model_ == SbModel::sound_blaster_pro && (mixer_[0x0E] & 0x02);
    s.filter_bypassed = model_ == SbModel::sound_blaster_pro && (mixer_[0x0E] & 0x20);
    s.irq_pending = irq_pending_;
    s.bytes_played = bytes_played_;
    s.blocks_ended = blocks_ended_;
    s.interrupts_raised = interrupts_;
    s.resets = resets_;
    return s;
}

// The single card, built on first use.
SoundBlasterCard& sound_blaster() {
    static SoundBlasterCard card;
    return card;
}

void attach_sound_blaster(SbModel model, uint16_t port, uint8_t irq) {
    IrqOff off;
    SoundBlasterCard& card = sound_blaster();
    // The card comes off the bus first, so attaching again at another port leaves nothing mapped
    // at the old one; it is powered on before its ports and sound source are added.
    detach_ports(&card);
    card.power_on(model, port, irq);
    attach_ports(port, 16, &card);
    attach_sound_source(&card);
}

// The card leaves the bus and the audio output before power_off clears its registers.
void detach_sound_blaster() {
    IrqOff off;
    detach_ports(&sound_blaster());
    detach_sound_source(&sound_blaster());
    sound_blaster().power_off();
}

// A reset machine has no card attached.
void reset_sound_blaster() { detach_sound_blaster(); }

namespace {

// Registers the card's reset and its state transfer with the registry under order key 120.
const StateRegistration sb_card_state{StateEntry{
    .order = 120,
    .name = "sound_blaster",
    .reset = reset_sound_blaster,
    .transfer = [](StateIo& io) { sound_blaster().transfer_state(io); },
}};

}  // namespace

}  // namespace ag::host
