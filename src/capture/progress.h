// SPDX-License-Identifier: MIT
// The renderer's progress bar.
#pragma once
#include <cstdint>
#include <string>

namespace ag::capture {

// "[=====     ] tick 1200/3900  0:42 left" for a terminal line; the time left
// is estimated from the time spent so far and shown once some work is done.
std::string progress_line(uint32_t tick, uint32_t until, double elapsed_seconds, int bar_width = 40);

}  // namespace ag::capture
