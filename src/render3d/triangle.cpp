// SPDX-License-Identifier: MIT
#include "render3d/triangle.h"

#include <algorithm>
#include <cstring>

#include "render3d/fixed.h"
#include "runtime/screen.h"
#include "host/machine/state_registry.h"

namespace ag {

TriangleParams triangle_params{};
uint8_t triangle_mode = 0;

namespace {

// Until a caller sets its own texture, the filler reads zeros.
uint8_t blank_texture[65536];

}  // namespace

const uint8_t* texture_base = blank_texture;

namespace {

constexpr int32_t last_row = screen_height - 1;  // 199: the row limit of every edge

// Per screen row: where the short edges cross it, with their texture
// coordinates there (integer parts).
struct EdgeRow {
    int32_t x;
    uint8_t u;
    uint8_t v;
};
EdgeRow edge_table[screen_height];

// (difference * 65536) / count, truncating, 0 for a count of 0.
inline int32_t edge_step(int32_t difference, int32_t count) {
    if (count == 0) return 0;
    return fixed::div(fixed::mul(difference, 65536), count);
}

// One edge walked row by row from its upper end. x is 16.16 with a 32-bit
// integer part (kept in 64 bits so that a jump over many rows stays exact);
// u and v are 8.16, held in the low 24 bits of a wrapping 32-bit word.
struct EdgeWalker {
    int64_t x;
    uint32_t u, v;
    int32_t dx;
    uint32_t du, dv;

    EdgeWalker(int32_t x0, uint8_t u0, uint8_t v0, int32_t x1, uint8_t u1, uint8_t v1,
               int32_t rows)
        : x(static_cast<int64_t>(x0) * 65536),
          u(static_cast<uint32_t>(u0) << 16),
          v(static_cast<uint32_t>(v0) << 16),
          dx(edge_step(fixed::sub(x1, x0), rows)),
          du(static_cast<uint32_t>(edge_step(int32_t{u1} - u0, rows))),
          dv(static_cast<uint32_t>(edge_step(int32_t{v1} - v0, rows))) {}

    int32_t column() const { return static_cast<int32_t>(static_cast<uint64_t>(x >> 16)); }
    uint8_t u_byte() const { return static_cast<uint8_t>(u >> 16); }
    uint8_t v_byte() const { return static_cast<uint8_t>(v >> 16); }
    // n steps at once give exactly what n single steps give.
    void advance(int64_t n) {
        x += static_cast<int64_t>(dx) * n;
        u += du * static_cast<uint32_t>(n);
        v += dv * static_cast<uint32_t>(n);
    }
};

// The rows an edge from row y0 to row y1 handles: y0 always, then every
// following row while it is below min(y1, 199). Returns the last one.
inline int32_t last_handled_row(int32_t y0, int32_t y1) {
    const int32_t limit = std::min(y1, last_row);
    return limit - 1 > y0 ? limit - 1 : y0;
}

// Rows above the screen are stepped but not used: jump over them in one go.
inline int32_t skip_rows_above(EdgeWalker& e, int32_t row, int32_t last) {
    if (row >= 0) return row;
    const int32_t target = std::min(0, last + 1);
    e.advance(static_cast<int64_t>(target) - row);
    return target;
}

void record_short_edge(int a, int b) {
    const TriangleParams& t = triangle_params;
    const int32_t ya = t.tri_y[a], yb = t.tri_y[b];
    EdgeWalker e(t.tri_x[a], t.tri_u[a], t.tri_v[a], t.tri_x[b], t.tri_u[b], t.tri_v[b],
                 fixed::sub(yb, ya));
    const int32_t last = last_handled_row(ya, yb);
    for (int32_t r = skip_rows_above(e, ya, last); r <= last; ++r) {
        edge_table[r] = EdgeRow{e.column(), e.u_byte(), e.v_byte()};
        e.advance(1);
    }
}

// Draws `count` pixels of row `row` from column `start`, the texture
// coordinates starting at (u0, v0) with fraction 0 and stepping by du, dv.
// Only columns 0..319 are touched; the others are stepped over.
void draw_span(int32_t row, int64_t start, int64_t count, uint8_t u0, uint8_t v0, uint32_t du,
               uint32_t dv) {
    const int64_t first = std::max<int64_t>(start, 0);
    const int64_t stop = std::min<int64_t>(start + count, screen_width);
    if (first >= stop) return;
    const uint32_t skipped = static_cast<uint32_t>(static_cast<uint64_t>(first - start));
    uint32_t u = (static_cast<uint32_t>(u0) << 16) + du * skipped;
    uint32_t v = (static_cast<uint32_t>(v0) << 16) + dv * skipped;
    uint8_t* p = row_table[row] + first;
    uint8_t* const end = row_table[row] + stop;
    const uint8_t* const tex = texture_base;
    if (triangle_mode == 0) {
        for (; p != end; ++p) {
            *p = tex[((v >> 8) & 0xFF00u) | ((u >> 16) & 0xFFu)];
            u += du;
            v += dv;
        }
    } else {
        for (; p != end; ++p) {
            const unsigned sum = *p + tex[((v >> 8) & 0xFF00u) | ((u >> 16) & 0xFFu)];
            *p = static_cast<uint8_t>(sum > 255 ? 255 : sum);
            u += du;
            v += dv;
        }
    }
}

// (difference * 65536) / width for a span; width is positive.
inline uint32_t span_step(int32_t difference, int64_t width) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int64_t>(difference) * 65536 / width));
}

}  // namespace

void draw_triangle() {
    const TriangleParams& t = triangle_params;

    // Stable ascending order by row: A on top, then B, then C; equal rows keep
    // their index order.
    int o[3] = {0, 1, 2};
    if (t.tri_y[o[1]] < t.tri_y[o[0]]) std::swap(o[0], o[1]);
    if (t.tri_y[o[2]] < t.tri_y[o[1]]) {
        std::swap(o[1], o[2]);
        if (t.tri_y[o[1]] < t.tri_y[o[0]]) std::swap(o[0], o[1]);
    }
    const int a = o[0], b = o[1], c = o[2];
    const int32_t ya = t.tri_y[a], yb = t.tri_y[b], yc = t.tri_y[c];

    if (ya >= screen_height) return;

    // Short edges into the table; on row yB the second one's values win.
    record_short_edge(a, b);
    if (yb <= last_row) record_short_edge(b, c);

    // The long edge A->C and one span per row between it and the table.
    EdgeWalker e(t.tri_x[a], t.tri_u[a], t.tri_v[a], t.tri_x[c], t.tri_u[c], t.tri_v[c],
                 fixed::sub(yc, ya));
    const int32_t last = last_handled_row(ya, yc);
    for (int32_t r = skip_rows_above(e, ya, last); r <= last; ++r) {
        const EdgeRow& s = edge_table[r];
        const int32_t xl = e.column();
        int64_t start;
        uint8_t us, vs, ue, ve;
        if (s.x >= xl) {
            start = xl;
            us = e.u_byte(), vs = e.v_byte(), ue = s.u, ve = s.v;
        } else {
            start = s.x;
            us = s.u, vs = s.v, ue = e.u_byte(), ve = e.v_byte();
        }
        const int64_t width = s.x >= xl ? int64_t{s.x} - xl : int64_t{xl} - s.x;
        if (width > 0) {
            draw_span(r, start, width, us, vs, span_step(int32_t{ue} - us, width),
                      span_step(int32_t{ve} - vs, width));
        } else {
            // A zero-width span still draws its start pixel.
            draw_span(r, start, 1, us, vs, 0, 0);
        }
        e.advance(1);
    }
}

void reset_triangle() {
    triangle_params = TriangleParams{};
    triangle_mode = 0;
    std::memset(blank_texture, 0, sizeof blank_texture);
    texture_base = blank_texture;
    std::memset(edge_table, 0, sizeof edge_table);
}

namespace {

using host::MemoryRange;
using host::StateEntry;
using host::StateIo;

const host::StateRegistration triangle_state{StateEntry{
    .order = 240,
    .name = "triangle",
    .reset = reset_triangle,
    .transfer =
        [](StateIo& io) {
            io.pod(triangle_params);
            io.pod(triangle_mode);
            io.ptr(texture_base, 256 * 256);
        },
    .memory =
        [](std::vector<MemoryRange>& out) {
            out.push_back(MemoryRange{blank_texture, sizeof blank_texture});
            out.push_back(MemoryRange{reinterpret_cast<uint8_t*>(edge_table), sizeof edge_table});
        },
}};

}  // namespace

}  // namespace ag
