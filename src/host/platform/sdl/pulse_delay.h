// SPDX-License-Identifier: MIT
// The sound server's own delay when SDL plays through PulseAudio (or a
// server that speaks its protocol). SDL2 reports nothing of what lies behind
// its callback: the server keeps the stream's data in a buffer of its own and
// the sink adds its latency, together several device buffers. A connection
// of our own asks the server every 100 ms for this process's stream (matched
// by its process id): the stream's buffer in the server and the sink's
// latency, the time from a frame being written to it being heard.
#pragma once
#include <chrono>

namespace ag::host {

// Connects to the server SDL uses (the same defaults: PULSE_SERVER, the
// user's runtime directory) and starts asking. False when there is none or
// the build has no PulseAudio client library.
bool start_pulse_delay();
void stop_pulse_delay();
// The latest answer: the delay in seconds and when it came. False when no
// answer has come yet (the stream is not found, or the server is slow).
bool pulse_delay(double& seconds, std::chrono::steady_clock::time_point& at);

}  // namespace ag::host
