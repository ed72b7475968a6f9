// SPDX-License-Identifier: MIT
// The keyboard controller's data port (make codes 1..0x7F, break codes with
// bit 7 set; Esc is 1, its release 0x81).
//
// As on the controller the show was written for, a code stays in the port
// until the program has read it; codes that arrive meanwhile wait in a small
// queue behind it, and each read lets the next one take its place. With
// nothing waiting, the port keeps showing the last code. When the queue is
// full the newest code is dropped, except Esc's make code, the request to
// end the show (the Esc key, closing the window, SIGUSR1): it takes the place
// of the newest waiting code, so it is read at most scan_queue_size + 1
// reads later however fast other codes come (a key held down at a low frame
// rate).
#pragma once
#include <cstdint>

namespace ag::host {

constexpr uint8_t scan_esc = 0x01;
// Codes that can wait behind the one in the port.
constexpr int scan_queue_size = 6;

// The byte in the port; the read lets the next waiting code in.
uint8_t read_scan_code();
// Whether `code` is in the port unread or waits behind it (nothing is read:
// the viewer looks for Esc while the frame loop is busy with a long seek).
bool scan_code_waiting(uint8_t code);
// Called by the display back ends when a key goes down or up, by the SIGUSR1
// handler and by tests. Lock-free (one compare-and-swap on one word): safe
// from any thread and from a signal handler.
void feed_scan_code(uint8_t code);
void reset_keyboard();

// While on, restoring a snapshot leaves the port as it is: the keys the
// viewer has pressed belong to the live run, not to the moment restored (the
// seek engine swaps states while a signal may feed a code).
void keep_keyboard_on_restore(bool on);

}  // namespace ag::host
