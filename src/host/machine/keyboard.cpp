// SPDX-License-Identifier: MIT
#include "host/machine/keyboard.h"

#include <atomic>
#include "host/machine/state_registry.h"

namespace ag::host {

namespace {

// The whole controller in one word, so that every change is a single
// compare-and-swap (no lock: the SIGUSR1 handler feeds codes too):
//   bits 0..7    the code in the port
//   bit 8        the port holds a code the program has not read yet
//   bits 9..11   how many codes wait in the queue
//   bits 16..63  the waiting codes, the oldest in bits 16..23
using Word = uint64_t;
static_assert(std::atomic<Word>::is_always_lock_free, "the keyboard port must be lock-free");
static_assert(scan_queue_size <= 6, "the queue must fit in the word");

constexpr Word unread_bit = Word{1} << 8;
constexpr int count_shift = 9;
constexpr Word count_mask = Word{7} << count_shift;
constexpr int queue_shift = 16;

std::atomic<Word> port{0};
std::atomic<bool> kept_on_restore{false};

int waiting(Word w) { return static_cast<int>((w & count_mask) >> count_shift); }

Word with_count(Word w, int n) { return (w & ~count_mask) | (static_cast<Word>(n) << count_shift); }

}  // namespace

uint8_t read_scan_code() {
    Word w = port.load(std::memory_order_acquire);
    for (;;) {
        Word next = w & ~unread_bit;
        if (int n = waiting(w); n > 0) {
            // The oldest waiting code moves into the port, the rest move up.
            const Word code = (w >> queue_shift) & 0xFF;
            const Word rest = (w >> (queue_shift + 8)) << queue_shift;
            next = with_count(rest | unread_bit | code, n - 1);
        }
        if (next == w || port.compare_exchange_weak(w, next, std::memory_order_acq_rel)) break;
    }
    return static_cast<uint8_t>(w & 0xFF);
}

bool scan_code_waiting(uint8_t code) {
    const Word w = port.load(std::memory_order_acquire);
    if ((w & unread_bit) && (w & 0xFF) == code) return true;
    for (int i = 0; i < waiting(w); ++i)
        if (((w >> (queue_shift + 8 * i)) & 0xFF) == code) return true;
    return false;
}

void feed_scan_code(uint8_t code) {
    Word w = port.load(std::memory_order_acquire);
    for (;;) {
        Word next;
        if (!(w & unread_bit)) {
            next = (w & ~Word{0xFF}) | unread_bit | code;  // queue is empty here
        } else if (int n = waiting(w); n < scan_queue_size) {
            next = with_count(w | (static_cast<Word>(code) << (queue_shift + 8 * n)), n + 1);
        } else if (code == scan_esc) {
            // Full, and this is a request to end (the Esc key, closing the
            // window, SIGUSR1): it takes the place of the newest waiting code.
            const int newest = queue_shift + 8 * (scan_queue_size - 1);
            if (((w >> newest) & 0xFF) == scan_esc) return;
            next = (w & ~(Word{0xFF} << newest)) | (Word{scan_esc} << newest);
        } else {
            return;  // full: the newest code is lost
        }
        if (port.compare_exchange_weak(w, next, std::memory_order_acq_rel)) return;
    }
}

void reset_keyboard() {
    port.store(0, std::memory_order_release);
    kept_on_restore.store(false);
}

void keep_keyboard_on_restore(bool on) { kept_on_restore.store(on); }

namespace {

const StateRegistration keyboard_state{StateEntry{
    .order = 180,
    .name = "keyboard",
    .reset = reset_keyboard,
    .transfer =
        [](StateIo& io) {
            if (io.applying() && kept_on_restore.load()) {
                std::atomic<Word> ignored{0};  // read, checked, not put in the port
                io.atomic(ignored);
                return;
            }
            io.atomic(port);
        },
}};

}  // namespace

}  // namespace ag::host
