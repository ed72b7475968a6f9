// The keyboard controller's data port: the last scan code the keyboard sent
// (make codes 1..0x7F, break codes with bit 7 set; Esc is 1, its release 0x81).
#pragma once
#include <cstdint>

namespace ag::host {

constexpr uint8_t scan_esc = 0x01;

uint8_t read_scan_code();
// Called by the display when a key goes down or up (and by tests).
void feed_scan_code(uint8_t code);
void reset_keyboard();

}  // namespace ag::host
