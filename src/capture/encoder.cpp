#include "capture/video.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/display.h"
#include "capture/png.h"
#include "runtime/timeline.h"

extern char** environ;

namespace ag::capture {

// ---- Linear light ----------------------------------------------------------------

namespace {

struct LightTables {
    std::array<uint16_t, 256> to_linear{};
    std::array<uint8_t, 65536> to_srgb{};
    LightTables() {
        auto decode = [](double c) {
            return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        for (int i = 0; i < 256; ++i) {
            to_linear[static_cast<std::size_t>(i)] =
                static_cast<uint16_t>(std::lround(decode(i / 255.0) * 65535.0));
        }
        // Each linear value goes to the sRGB byte whose linear value is
        // nearest, so a byte survives the round trip unchanged.
        int s = 0;
        for (int v = 0; v < 65536; ++v) {
            while (s < 255 && std::abs(to_linear[static_cast<std::size_t>(s) + 1] - v) <=
                                  std::abs(to_linear[static_cast<std::size_t>(s)] - v)) {
                ++s;
            }
            to_srgb[static_cast<std::size_t>(v)] = static_cast<uint8_t>(s);
        }
    }
};

const LightTables& light() {
    static const LightTables tables;
    return tables;
}

}  // namespace

uint16_t srgb_to_linear16(uint8_t v) { return light().to_linear[v]; }
uint8_t linear16_to_srgb(uint16_t v) { return light().to_srgb[v]; }

// ---- Frame scaler ------------------------------------------------------------------

FrameScaler::FrameScaler(int scale) : scale_(scale < 1 ? 1 : (scale > max_scale ? max_scale : scale)) {
    // Measure heights in units of 1/(6*scale) of a source row: source row i
    // spans [6*scale*i, 6*scale*(i+1)), output row y spans [5y, 5y+5). An
    // output row is shorter than a source row, so it touches at most two.
    const int unit = 6 * scale_;
    rows_.resize(static_cast<std::size_t>(height()));
    for (int y = 0; y < height(); ++y) {
        int top = 5 * y;
        int first = top / unit;
        int seam = (first + 1) * unit;
        int w = seam >= top + 5 ? 5 : seam - top;
        if (first >= 199) {
            first = 199;
            w = 5;
        }
        rows_[static_cast<std::size_t>(y)] = RowMix{first, w};
    }
    // Output columns 2c and 2c+1 show source columns 2c/scale and (2c+1)/scale.
    chroma_columns_.resize(static_cast<std::size_t>(width()));
    for (int x = 0; x < width(); ++x) chroma_columns_[static_cast<std::size_t>(x)] = x / scale_;
    source_rgb_.resize(320 * 200 * 3);
    mixed_row_.resize(2 * 320 * 3);
}

void FrameScaler::palette_to_rgb(const uint8_t* pixels, const uint8_t* palette) const {
    std::array<uint8_t, 768> colours;
    for (int i = 0; i < 768; ++i) colours[static_cast<std::size_t>(i)] = host::expand6(palette[i] & 63);
    for (int i = 0; i < 320 * 200; ++i) {
        const uint8_t* c = &colours[pixels[i] * 3u];
        uint8_t* d = &source_rgb_[static_cast<std::size_t>(i) * 3];
        d[0] = c[0];
        d[1] = c[1];
        d[2] = c[2];
    }
}

const uint8_t* FrameScaler::source_row(const RowMix& m, uint8_t* scratch) const {
    const uint8_t* a = &source_rgb_[static_cast<std::size_t>(m.first) * 960];
    if (m.weight_first >= 5) return a;
    const LightTables& lt = light();
    const uint8_t* b = a + 960;
    const unsigned wa = static_cast<unsigned>(m.weight_first);
    const unsigned wb = 5 - wa;
    for (int i = 0; i < 960; ++i) {
        unsigned la = lt.to_linear[a[i]], lb = lt.to_linear[b[i]];
        scratch[i] = lt.to_srgb[(wa * la + wb * lb + 2) / 5];
    }
    return scratch;
}

void FrameScaler::scale_frame(const uint8_t* pixels, const uint8_t* palette, uint8_t* rgb) const {
    palette_to_rgb(pixels, palette);
    const std::size_t out_row = static_cast<std::size_t>(width()) * 3;
    for (int y = 0; y < height(); ++y) {
        const uint8_t* row = source_row(rows_[static_cast<std::size_t>(y)], mixed_row_.data());
        uint8_t* out = rgb + static_cast<std::size_t>(y) * out_row;
        for (int x = 0; x < 320; ++x) {
            const uint8_t* p = row + x * 3;
            for (int k = 0; k < scale_; ++k) {
                *out++ = p[0];
                *out++ = p[1];
                *out++ = p[2];
            }
        }
    }
}

// ---- RGB to YUV (BT.709, limited range) -------------------------------------------

namespace {

// Coefficients in 1/65536: Y = 16 + 219/255 (Kr R + Kg G + Kb B), U and V =
// 128 + 224/255 of (B - Y) / (2 (1 - Kb)) and (R - Y) / (2 (1 - Kr)), with
// Kr = 0.2126, Kb = 0.0722 (R, G, B and the results in 0..255).
constexpr double kr = 0.2126, kb = 0.0722, kg = 1.0 - kr - kb;
constexpr int fixed(double v) { return static_cast<int>(v * 65536.0 + (v < 0 ? -0.5 : 0.5)); }
constexpr int y_r = fixed(219.0 / 255 * kr), y_g = fixed(219.0 / 255 * kg), y_b = fixed(219.0 / 255 * kb);
constexpr double cb = 224.0 / 255 / (2 * (1 - kb)), cr = 224.0 / 255 / (2 * (1 - kr));
constexpr int u_r = fixed(-cb * kr), u_g = fixed(-cb * kg), u_b = fixed(cb * (1 - kb));
constexpr int v_r = fixed(cr * (1 - kr)), v_g = fixed(-cr * kg), v_b = fixed(-cr * kb);

inline uint8_t luma(const uint8_t* p) {
    return static_cast<uint8_t>((y_r * p[0] + y_g * p[1] + y_b * p[2] + (16 << 16) + (1 << 15)) >> 16);
}
// From the sums of four pixels' components (the mean is taken here).
inline uint8_t chroma_u(int r4, int g4, int b4) {
    return static_cast<uint8_t>((u_r * r4 + u_g * g4 + u_b * b4 + (128 << 18) + (1 << 17)) >> 18);
}
inline uint8_t chroma_v(int r4, int g4, int b4) {
    return static_cast<uint8_t>((v_r * r4 + v_g * g4 + v_b * b4 + (128 << 18) + (1 << 17)) >> 18);
}

}  // namespace

Yuv rgb_to_yuv709(uint8_t r, uint8_t g, uint8_t b) {
    const uint8_t p[3] = {r, g, b};
    return {luma(p), chroma_u(4 * r, 4 * g, 4 * b), chroma_v(4 * r, 4 * g, 4 * b)};
}

namespace {

// One row of 320 RGB pixels to luma, each sample repeated S times.
template <int S>
void luma_row(const uint8_t* rgb, uint8_t* out) {
    for (int x = 0; x < 320; ++x, out += S) {
        const uint8_t l = luma(rgb + x * 3);
        for (int k = 0; k < S; ++k) out[k] = l;
    }
}

using LumaRow = void (*)(const uint8_t*, uint8_t*);
constexpr LumaRow luma_rows[FrameScaler::max_scale] = {luma_row<1>, luma_row<2>, luma_row<3>, luma_row<4>,
                                                       luma_row<5>, luma_row<6>, luma_row<7>, luma_row<8>};

}  // namespace

void FrameScaler::scale_frame_yuv420(const uint8_t* pixels, const uint8_t* palette, uint8_t* yuv) const {
    palette_to_rgb(pixels, palette);
    const int w = width(), h = height();
    const std::size_t cw = static_cast<std::size_t>(w / 2);
    uint8_t* y_plane = yuv;
    uint8_t* u_plane = y_plane + static_cast<std::size_t>(w) * h;
    uint8_t* v_plane = u_plane + cw * static_cast<std::size_t>(h / 2);
    const LumaRow to_luma = luma_rows[scale_ - 1];
    // The source row an output row copies, or -1 for a row that mixes two.
    auto plain = [&](int y) {
        const RowMix& m = rows_[static_cast<std::size_t>(y)];
        return m.weight_first == 5 ? m.first : -1;
    };
    for (int y = 0; y < h; y += 2) {
        const int p0 = plain(y), p1 = plain(y + 1);
        // Most output rows repeat the row above (each source row covers 1.2
        // times `scale` of them): their samples are copied, not converted.
        if (p0 >= 0 && p0 == p1 && y > 0 && plain(y - 2) == p0 && plain(y - 1) == p0) {
            for (int i = 0; i < 2; ++i) {
                uint8_t* out = y_plane + static_cast<std::size_t>(y + i) * w;
                std::memcpy(out, out - 2 * w, static_cast<std::size_t>(w));
            }
            const std::size_t row = static_cast<std::size_t>(y / 2) * cw;
            std::memcpy(u_plane + row, u_plane + row - cw, cw);
            std::memcpy(v_plane + row, v_plane + row - cw, cw);
            continue;
        }
        // Two output rows share a row of chroma samples.
        const uint8_t* r0 = source_row(rows_[static_cast<std::size_t>(y)], mixed_row_.data());
        const uint8_t* r1 = source_row(rows_[static_cast<std::size_t>(y) + 1], mixed_row_.data() + 960);
        for (int i = 0; i < 2; ++i) {
            uint8_t* out = y_plane + static_cast<std::size_t>(y + i) * w;
            const int p = i ? p1 : p0;
            if (p >= 0 && y + i > 0 && plain(y + i - 1) == p) {
                std::memcpy(out, out - w, static_cast<std::size_t>(w));
            } else {
                to_luma(i ? r1 : r0, out);
            }
        }
        uint8_t* u = u_plane + static_cast<std::size_t>(y / 2) * cw;
        uint8_t* v = v_plane + static_cast<std::size_t>(y / 2) * cw;
        for (std::size_t c = 0; c < cw; ++c) {
            const int a = chroma_columns_[c * 2] * 3;
            const int b = chroma_columns_[c * 2 + 1] * 3;
            const int rs = r0[a] + r0[b] + r1[a] + r1[b];
            const int gs = r0[a + 1] + r0[b + 1] + r1[a + 1] + r1[b + 1];
            const int bs = r0[a + 2] + r0[b + 2] + r1[a + 2] + r1[b + 2];
            u[c] = chroma_u(rs, gs, bs);
            v[c] = chroma_v(rs, gs, bs);
        }
    }
}

// ---- Label font ------------------------------------------------------------------------

namespace {

struct Glyph {
    char c;
    const char* rows[label_glyph_height];
};

// '#' is ink. Seven rows stand on the base line; g, j, p, q and y hang two
// rows below it (missing rows are blank).
constexpr Glyph glyphs[] = {
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
    {'a', {".....", ".....", ".###.", "....#", ".####", "#...#", ".####"}},
    {'b', {"#....", "#....", "####.", "#...#", "#...#", "#...#", "####."}},
    {'c', {".....", ".....", ".####", "#....", "#....", "#....", ".####"}},
    {'d', {"....#", "....#", ".####", "#...#", "#...#", "#...#", ".####"}},
    {'e', {".....", ".....", ".###.", "#...#", "#####", "#....", ".###."}},
    {'f', {"..##.", ".#...", "####.", ".#...", ".#...", ".#...", ".#..."}},
    {'g', {".....", ".....", ".####", "#...#", "#...#", "#...#", ".####", "....#", ".###."}},
    {'h', {"#....", "#....", "####.", "#...#", "#...#", "#...#", "#...#"}},
    {'i', {"..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."}},
    {'j', {"...#.", ".....", "..##.", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}},
    {'k', {"#....", "#....", "#..#.", "#.#..", "##...", "#.#..", "#..#."}},
    {'l', {".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'m', {".....", ".....", "##.#.", "#.#.#", "#.#.#", "#.#.#", "#.#.#"}},
    {'n', {".....", ".....", "####.", "#...#", "#...#", "#...#", "#...#"}},
    {'o', {".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."}},
    {'p', {".....", ".....", "####.", "#...#", "#...#", "#...#", "####.", "#....", "#...."}},
    {'q', {".....", ".....", ".####", "#...#", "#...#", "#...#", ".####", "....#", "....#"}},
    {'r', {".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."}},
    {'s', {".....", ".....", ".####", "#....", ".###.", "....#", "####."}},
    {'t', {".#...", ".#...", "####.", ".#...", ".#...", ".#..#", "..##."}},
    {'u', {".....", ".....", "#...#", "#...#", "#...#", "#..##", ".##.#"}},
    {'v', {".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'w', {".....", ".....", "#...#", "#...#", "#.#.#", "#.#.#", ".#.#."}},
    {'x', {".....", ".....", "#...#", ".#.#.", "..#..", ".#.#.", "#...#"}},
    {'y', {".....", ".....", "#...#", "#...#", "#...#", "#...#", ".####", "....#", ".###."}},
    {'z', {".....", ".....", "#####", "...#.", "..#..", ".#...", "#####"}},
    {'-', {".....", ".....", ".....", "#####", ".....", ".....", "....."}},
    {':', {".....", "..#..", "..#..", ".....", "..#..", "..#..", "....."}},
    {'.', {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."}},
    {',', {".....", ".....", ".....", ".....", ".##..", "..#..", ".#..."}},
    {'/', {"....#", "....#", "...#.", "..#..", ".#...", "#....", "#...."}},
};

const Glyph* find_glyph(char c) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const Glyph& g : glyphs) {
        if (g.c == c) return &g;
    }
    return nullptr;
}

}  // namespace

int label_width(const std::string& text, int size) {
    if (text.empty()) return 0;
    return (static_cast<int>(text.size()) * label_advance - 1) * size;
}

void draw_label(uint8_t* rgb, int width, int height, int x, int y, const std::string& text, int size,
                const uint8_t colour[3]) {
    for (std::size_t n = 0; n < text.size(); ++n) {
        const Glyph* g = find_glyph(text[n]);
        if (!g) continue;
        int gx = x + static_cast<int>(n) * label_advance * size;
        for (int r = 0; r < label_glyph_height; ++r) {
            for (int c = 0; c < label_glyph_width; ++c) {
                if (!g->rows[r] || g->rows[r][c] != '#') continue;
                for (int dy = 0; dy < size; ++dy) {
                    int py = y + r * size + dy;
                    if (py < 0 || py >= height) continue;
                    for (int dx = 0; dx < size; ++dx) {
                        int px = gx + c * size + dx;
                        if (px < 0 || px >= width) continue;
                        uint8_t* p = rgb + (static_cast<std::size_t>(py) * width + px) * 3;
                        p[0] = colour[0];
                        p[1] = colour[1];
                        p[2] = colour[2];
                    }
                }
            }
        }
    }
}

// ---- Contact sheet ---------------------------------------------------------------------

namespace {
constexpr int phases_on_sheet = ContactSheet::last_phase - ContactSheet::first_phase + 1;
constexpr int sheet_rows = (phases_on_sheet + ContactSheet::columns - 1) / ContactSheet::columns;
constexpr uint8_t sheet_background[3] = {18, 18, 22};
constexpr uint8_t label_colour[3] = {225, 225, 225};
constexpr uint8_t title_colour[3] = {150, 150, 160};

uint32_t phase_last_tick(int phase) {
    return phase < ContactSheet::last_phase ? phase_start_table[phase] - 1 : show_end_tick;
}
}  // namespace

ContactSheet::ContactSheet()
    : scaler_(1), frames_(static_cast<std::size_t>(phases_on_sheet)),
      ticks_(static_cast<std::size_t>(phases_on_sheet), 0) {}

uint32_t ContactSheet::capture_tick(int phase) {
    uint32_t first = phase_start_table[phase - 1];
    if (first < 1) first = 1;  // phase 1 starts with the first tick
    return (first + phase_last_tick(phase)) / 2;
}

void ContactSheet::offer_frame(uint32_t tick, const uint8_t* pixels, const uint8_t* palette) {
    while (next_ < frames_.size()) {
        int phase = first_phase + static_cast<int>(next_);
        if (tick < capture_tick(phase)) return;
        if (tick <= phase_last_tick(phase)) {
            std::vector<uint8_t>& f = frames_[next_];
            f.resize(scaler_.rgb_bytes());
            scaler_.scale_frame(pixels, palette, f.data());
            ticks_[next_] = tick;
        }
        // A frame past the phase's end leaves that phase without a picture.
        ++next_;
    }
}

bool ContactSheet::has_frame(int phase) const {
    return !frames_[static_cast<std::size_t>(phase - first_phase)].empty();
}

uint32_t ContactSheet::frame_tick(int phase) const { return ticks_[static_cast<std::size_t>(phase - first_phase)]; }

int ContactSheet::width() const { return columns * cell_width + (columns + 1) * gap; }
int ContactSheet::height() const { return sheet_rows * (frame_height + label_height) + (sheet_rows + 1) * gap; }

std::vector<uint8_t> ContactSheet::compose() const {
    const int w = width(), h = height();
    std::vector<uint8_t> sheet(static_cast<std::size_t>(w) * h * 3);
    for (std::size_t i = 0; i < sheet.size(); i += 3) {
        sheet[i] = sheet_background[0];
        sheet[i + 1] = sheet_background[1];
        sheet[i + 2] = sheet_background[2];
    }
    const int label_size = 2;
    const int label_top = (label_height - label_glyph_height * label_size) / 2;
    for (int n = 0; n <= phases_on_sheet; ++n) {
        int cx = gap + (n % columns) * (cell_width + gap);
        int cy = gap + (n / columns) * (frame_height + label_height + gap);
        if (n == phases_on_sheet) {
            // The spare cell at the end names the show.
            if (n / columns < sheet_rows) {
                draw_label(sheet.data(), w, h, cx + 8, cy + frame_height / 2 - 16, "afterglow by vuox", 2,
                           title_colour);
                draw_label(sheet.data(), w, h, cx + 8, cy + frame_height / 2 + 8, "one frame per phase", 2,
                           title_colour);
            }
            break;
        }
        const std::vector<uint8_t>& f = frames_[static_cast<std::size_t>(n)];
        for (int y = 0; y < frame_height; ++y) {
            uint8_t* dst = &sheet[(static_cast<std::size_t>(cy + y) * w + cx) * 3];
            if (f.empty()) {
                std::memset(dst, 0, cell_width * 3);
            } else {
                std::memcpy(dst, &f[static_cast<std::size_t>(y) * cell_width * 3], cell_width * 3);
            }
        }
        int phase = first_phase + n;
        char text[48];
        if (f.empty()) {
            std::snprintf(text, sizeof text, "phase %d  not reached", phase);
        } else {
            std::snprintf(text, sizeof text, "phase %d  tick %u", phase, static_cast<unsigned>(ticks_[static_cast<std::size_t>(n)]));
        }
        draw_label(sheet.data(), w, h, cx + 2, cy + frame_height + label_top, text, label_size, label_colour);
    }
    return sheet;
}

bool ContactSheet::write_png(const std::string& path) const {
    std::vector<uint8_t> sheet = compose();
    return write_png_rgb(path, sheet.data(), width(), height());
}

// ---- Processes -------------------------------------------------------------------------

std::string find_program(const std::string& name, const std::string& path_list) {
    auto runnable = [](const std::string& p) {
        struct stat st;
        return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
    };
    if (name.empty()) return "";
    if (name.find('/') != std::string::npos) return runnable(name) ? name : "";
    std::size_t pos = 0;
    while (pos <= path_list.size()) {
        std::size_t colon = path_list.find(':', pos);
        std::string candidate = path_list.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos);
        if (candidate.empty()) candidate.push_back('.');
        candidate.push_back('/');
        candidate.append(name);
        if (runnable(candidate)) return candidate;
        if (colon == std::string::npos) break;
        pos = colon + 1;
    }
    return "";
}

std::string find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    return find_program(name, path ? path : "/usr/local/bin:/usr/bin:/bin");
}

namespace {

std::vector<char*> c_argv(const std::vector<std::string>& args) {
    std::vector<char*> v;
    for (const std::string& a : args) v.push_back(const_cast<char*>(a.c_str()));
    v.push_back(nullptr);
    return v;
}

// -1 when the process died from a signal or could not be waited for.
int wait_status(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int run_command(const std::vector<std::string>& argv) {
    if (argv.empty()) return -1;
    std::vector<char*> args = c_argv(argv);
    pid_t pid;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    return wait_status(pid);
}

bool is_x264_preset(const std::string& name) {
    static const char* const presets[] = {"ultrafast", "superfast", "veryfast", "faster", "fast",
                                          "medium",    "slow",      "slower",   "veryslow", "placebo"};
    for (const char* p : presets) {
        if (name == p) return true;
    }
    return false;
}

std::vector<std::string> encoder_command(const VideoSettings& s) {
    std::vector<std::string> command = {s.ffmpeg,
            "-hide_banner", "-loglevel", "error", "-nostats", "-y",
            // The frames come already in 4:2:0 with the HD matrix
            // (FrameScaler::scale_frame_yuv420); the stream says so.
            "-f", "rawvideo", "-pix_fmt", "yuv420p",
            "-video_size", std::to_string(s.width) + "x" + std::to_string(s.height),
            "-framerate", std::to_string(s.rate_num) + "/" + std::to_string(s.rate_den),
            "-color_range", "tv", "-i", "pipe:0",
            "-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709", "-color_range", "tv",
            "-c:v", "libx264", "-preset", s.preset, "-crf", std::to_string(s.crf)};
    if (!s.x264_params.empty()) {
        command.push_back("-x264-params");
        command.push_back(s.x264_params);
    }
    for (const char* a : {"-movflags", "+faststart"}) command.push_back(a);
    command.push_back(s.output);
    return command;
}

VideoWriter::~VideoWriter() {
    std::string ignored;
    if (is_open()) finish(ignored);
}

bool VideoWriter::open(const VideoSettings& settings, std::string& error) {
    if (is_open()) {
        error = "the video writer is already open";
        return false;
    }
    if (settings.width <= 0 || settings.height <= 0 || settings.width % 2 || settings.height % 2) {
        error = "the video size must be positive and even";
        return false;
    }
    if (find_program(settings.ffmpeg).empty()) {
        error = "cannot run '" + settings.ffmpeg + "' (ffmpeg is needed for video: install the Debian package ffmpeg)";
        return false;
    }
    // A stopped encoder must show as a failed write, not end this process.
    std::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    std::vector<std::string> command = encoder_command(settings);
    std::vector<char*> args = c_argv(command);
    pid_t pid;
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    if (rc != 0) {
        close(fds[1]);
        error = "cannot start " + settings.ffmpeg + ": " + std::strerror(rc);
        return false;
    }
    fd_ = fds[1];
    pid_ = pid;
    frame_bytes_ = static_cast<std::size_t>(settings.width) * settings.height * 3 / 2;
    // A pipe that holds a whole frame at scale 3 (1 MiB, the usual limit for
    // a user) takes it in one write instead of waking ffmpeg for every 64 KiB;
    // where the system allows less, the pipe keeps its default size.
    (void)fcntl(fd_, F_SETPIPE_SZ, 1 << 20);
    frames_ = 0;
    return true;
}

bool VideoWriter::write_frame(const uint8_t* rgb, std::string& error) {
    if (fd_ < 0) {
        error = "the video pipe is closed";
        return false;
    }
    std::size_t done = 0;
    while (done < frame_bytes_) {
        ssize_t n = ::write(fd_, rgb + done, frame_bytes_ - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = std::string("ffmpeg stopped taking frames (") + std::strerror(errno) + ")";
            close(fd_);
            fd_ = -1;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    ++frames_;
    return true;
}

bool VideoWriter::finish(std::string& error) {
    if (!is_open()) {
        error = "the video writer is not open";
        return false;
    }
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    int status = wait_status(pid_);
    pid_ = -1;
    if (status != 0) {
        error = status < 0 ? "ffmpeg was stopped" : "ffmpeg failed (exit status " + std::to_string(status) + ")";
        return false;
    }
    return true;
}

bool mux_audio(const std::string& ffmpeg, const std::string& video, const std::string& wav,
               const std::string& output, std::string& error) {
    if (find_program(ffmpeg).empty()) {
        error = "cannot run '" + ffmpeg + "' (ffmpeg is needed for video: install the Debian package ffmpeg)";
        return false;
    }
    int status = run_command({ffmpeg, "-hide_banner", "-loglevel", "error", "-nostats", "-nostdin", "-y",
                              "-i", video, "-i", wav, "-map", "0:v:0", "-map", "1:a:0", "-c:v", "copy",
                              "-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart", output});
    if (status != 0) {
        error = "ffmpeg could not add the sound to " + output +
                (status < 0 ? std::string(" (stopped)") : " (exit status " + std::to_string(status) + ")");
        return false;
    }
    return true;
}

// ---- Progress ----------------------------------------------------------------------------

std::string progress_line(uint32_t tick, uint32_t until, double elapsed_seconds, int bar_width) {
    if (tick > until) tick = until;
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
        double left = elapsed_seconds * (until - tick) / tick;
        long s = std::lround(left);
        std::snprintf(buf, sizeof buf, "  %ld:%02ld left", s / 60, s % 60);
        line += buf;
    }
    return line;
}

}  // namespace ag::capture
