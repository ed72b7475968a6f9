// SPDX-License-Identifier: MIT
#include "capture/progress.h"

#include <cmath>
#include <cstdio>

namespace ag::capture {

std::string progress_line(uint32_t tick, uint32_t until, double elapsed_seconds, int bar_width) {
    if (tick > until) tick = until;
    // The 64-bit product avoids overflow: tick 1200 of 3900 with width 40 fills 12; until 0 shows
    // a full bar.
    int filled = until ? static_cast<int>(static_cast<uint64_t>(tick) * bar_width / until) : bar_width;
    std::string line(1, '[');
    line.append(static_cast<std::size_t>(filled), '=');
    line.append(static_cast<std::size_t>(bar_width - filled), ' ');
    line.push_back(']');
    char buf[96];
    std::snprintf(buf, sizeof buf, " tick %4u/%u", static_cast<unsigned>(tick), static_cast<unsigned>(until));
    line += buf;
    if (tick >= until) {
        std::snprintf(buf, sizeof buf, "  done in %.1f s", elapsed_seconds);
        line += buf;
    } else if (tick > 0 && elapsed_seconds >= 0.5) {
        // Linear estimate: 1200 of 3900 ticks done in 20 s gives 20 * 2700 / 1200 = 45 s, shown as
        // "0:45 left".
        double left = elapsed_seconds * (until - tick) / tick;
        long s = std::lround(left);
        std::snprintf(buf, sizeof buf, "  %ld:%02ld left", s / 60, s % 60);
        line += buf;
    }
    return line;
}

}  // namespace ag::capture
