/*
 * Keeps the last scan code fed in as one atomic byte, stored by the feeder and read by any thread.
 */
#include "host/keyboard.h"

#include <atomic>

namespace ag::host {

namespace {
// Starts at zero, which is neither a make nor a break code, until a key is fed.
std::atomic<uint8_t> last_code{0};
}

uint8_t read_scan_code() { return last_code.load(std::memory_order_relaxed); }
void feed_scan_code(uint8_t code) { last_code.store(code, std::memory_order_relaxed); }
void reset_keyboard() { last_code = 0; }

}  // namespace ag::host
