// SPDX-License-Identifier: MIT
// The embedded assets: font, pictures, environment texture, animation and the three
// mesh models, as embedded (before any start-up scaling).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <numbers>
#include <span>
#include <vector>

#include "assets/asset_block.h"
#include "embedded_data.h"
#include "inspect/inspect.h"

namespace ag {
namespace {

// The raw file holds the bytes as embedded. The picture is stretched to 0..255, so a 0..15 picture
// such as face_picture shows with full contrast.
int dump_picture(const InspectArgs& a, const unsigned char* pixels, std::size_t size, int width,
                 int height) {
    if (!a.raw.empty() && !write_file(a.raw, pixels, size)) return 1;
    if (!a.png.empty() && !write_stretched_png(a.png, pixels, width, height)) return 1;
    return 0;
}

int dump_font(const InspectArgs& a) {
    if (!a.raw.empty()) {
        // The raw dump is the offset table as its embedded bytes, four per glyph code, followed
        // directly by the glyph records.
        std::vector<uint8_t> bytes(embedded::font_offsets, embedded::font_offsets + font_code_count * 4);
        bytes.insert(bytes.end(), embedded::font_data, embedded::font_data + font_data_size);
        if (!write_file(a.raw, bytes.data(), bytes.size())) return 1;
    }
    if (!a.png.empty()) {
        // A sheet of the glyphs in code order, 10 to a row, each in a 28x32 cell with its
        // box outlined faintly so that the placement within the box shows.
        constexpr int cell_w = 28, cell_h = 32, per_row = 10;
        // Room for 59 glyphs: 59 over 10 per row rounds up to 6 rows, giving a 280 by 192 sheet.
        const int rows = (59 + per_row - 1) / per_row;
        const int width = cell_w * per_row, height = cell_h * rows;
        std::vector<uint8_t> sheet(std::size_t(width) * height, 0);
        const auto& offsets = font_offsets();
        int n = 0;
        for (int code = font_first_code; code <= font_last_code; ++code) {
            // A record starts with a little-endian 16-bit width and height, then w*h level bytes
            // row by row.
            const uint8_t* rec = embedded::font_data + offsets[code - font_first_code];
            const int w = rec[0] | rec[1] << 8, h = rec[2] | rec[3] << 8;
            // A zero-width code is skipped and takes no cell, so n counts drawn glyphs only.
            if (!w) continue;
            // The 2-pixel inset leaves room for the outline, which runs one pixel outside the
            // glyph, at -1 and at w and h.
            const int x0 = (n % per_row) * cell_w + 2, y0 = (n / per_row) * cell_h + 2;
            for (int y = -1; y <= h; ++y)
                for (int x = -1; x <= w; ++x) {
                    uint8_t& px = sheet[std::size_t(y0 + y) * width + x0 + x];
                    if (y < 0 || y == h || x < 0 || x == w)
                        px = 40;
                    else
                        px = uint8_t(rec[4 + y * w + x] * 16);
                }
            ++n;
        }
        if (!write_stretched_png(a.png, sheet.data(), width, height)) return 1;
    }
    return 0;
}

int dump_animation(const InspectArgs& a) {
    // The raw dump is every stored record, while the picture decodes only the first 18.
    constexpr std::size_t size = animation_record_count * animation_record_size;
    if (!a.raw.empty() && !write_file(a.raw, embedded::animation_data, size)) return 1;
    if (!a.png.empty()) {
        // The 18 decoded frames side by side.
        constexpr int frames = 18, w = animation_width, h = animation_height;
        std::vector<uint8_t> strip(std::size_t(frames) * w * h);
        std::array<uint8_t, animation_record_size> frame{};
        for (int n = 0; n < frames; ++n) {
            const unsigned char* rec = embedded::animation_data + n * animation_record_size;
            for (std::size_t i = 0; i < frame.size(); ++i)
                frame[i] = n == 0 ? rec[i] : uint8_t(frame[i] - rec[i]);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    strip[std::size_t(y) * frames * w + n * w + x] = frame[y * w + x];
        }
        if (!write_stretched_png(a.png, strip.data(), frames * w, h)) return 1;
    }
    return 0;
}

struct V3 {
    double x, y, z;
};

// A shaded view of a model: rotated, in perspective, with a depth buffer, its vertex
// normals interpolated and looked up in the sphere of the environment texture as the
// show's objects do.
bool render_mesh(const std::string& path, const MeshModel& m, const std::vector<long>& angles) {
    constexpr int W = 320, H = 200;
    // Angles are in 256ths of a turn, so 64 is pi/2; rotate turns about z, then x, then y.
    const double ax = angles[0] * std::numbers::pi / 128, ay = angles[1] * std::numbers::pi / 128,
                 az = angles[2] * std::numbers::pi / 128;
    auto rotate = [&](V3 p) {
        V3 q{p.x * std::cos(az) - p.y * std::sin(az), p.x * std::sin(az) + p.y * std::cos(az), p.z};
        q = {q.x, q.y * std::cos(ax) - q.z * std::sin(ax), q.y * std::sin(ax) + q.z * std::cos(ax)};
        return V3{q.x * std::cos(ay) + q.z * std::sin(ay), q.y, -q.x * std::sin(ay) + q.z * std::cos(ay)};
    };
    // Starting at 1 keeps the scale non-zero for a model whose vertices all sit at the origin.
    double radius = 1;
    for (uint32_t i = 0; i < m.vertex_count; ++i)
        radius = std::max(radius, std::hypot(double(m.vertex_x[i]), double(m.vertex_y[i]),
                                             double(m.vertex_z[i])));
    // With the camera 3.2 radii away, every vertex has depth at least 2.2 radii, so d stays
    // positive. focal comes to 0.75*200*3.2/2 = 240 for any model, and a vertex one radius
    // off-axis at depth 3.2 radii lands 75 pixels from centre, three quarters of the half-height.
    const double distance = 3.2 * radius, focal = 0.75 * H * distance / radius / 2;
    std::vector<V3> screen(m.vertex_count), normal(m.vertex_count);
    for (uint32_t i = 0; i < m.vertex_count; ++i) {
        V3 p = rotate({double(m.vertex_x[i]), double(m.vertex_y[i]), double(m.vertex_z[i])});
        const double d = p.z + distance;
        // The third component keeps the depth for the depth test.
        screen[i] = {W / 2 + p.x * focal / d, H / 2 + p.y * focal / d, d};
        normal[i] = rotate({double(m.vertex_normal_x[i]), double(m.vertex_normal_y[i]),
                            double(m.vertex_normal_z[i])});
    }
    std::vector<uint8_t> img(W * H, 0);
    std::vector<double> depth(W * H, std::numeric_limits<double>::infinity());
    for (uint32_t f = 0; f < m.face_count; ++f) {
        const uint32_t* t = m.faces + 3 * f;
        const V3 &a = screen[t[0]], &b = screen[t[1]], &c = screen[t[2]];
        // Twice the signed area; zero marks a degenerate face. Dividing the edge functions by it
        // makes the weights positive inside for either winding, so no face is culled.
        const double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        if (area == 0) continue;
        // The bounding box is clamped to the frame, so parts off screen are not visited.
        const int x0 = std::max(0, int(std::floor(std::min({a.x, b.x, c.x}))));
        const int x1 = std::min(W - 1, int(std::ceil(std::max({a.x, b.x, c.x}))));
        const int y0 = std::max(0, int(std::floor(std::min({a.y, b.y, c.y}))));
        const int y1 = std::min(H - 1, int(std::ceil(std::max({a.y, b.y, c.y}))));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                // Pixels are sampled at their centres.
                const double px = x + 0.5, py = y + 0.5;
                const double w0 = ((b.x - px) * (c.y - py) - (b.y - py) * (c.x - px)) / area;
                const double w1 = ((c.x - px) * (a.y - py) - (c.y - py) * (a.x - px)) / area;
                const double w2 = 1 - w0 - w1;
                if (w0 < 0 || w1 < 0 || w2 < 0) continue;
                const double z = w0 * a.z + w1 * b.z + w2 * c.z;
                // Smaller d is nearer; a tie keeps the face drawn first.
                if (z >= depth[y * W + x]) continue;
                depth[y * W + x] = z;
                const V3 &na = normal[t[0]], &nb = normal[t[1]], &nc = normal[t[2]];
                const double nx = w0 * na.x + w1 * nb.x + w2 * nc.x;
                const double ny = w0 * na.y + w1 * nb.y + w2 * nc.y;
                // The interpolated normal picks a texel around (192, 64). u is held to 128..255
                // and v to 0..127, so the lookup at v*256+u stays within the 256 by 128 texture.
                const int u = std::clamp(192 + int(nx * 35 / 6554), 128, 255);
                const int v = std::clamp(64 + int(ny * 35 / 6554), 0, 127);
                // Levels 0..63 times 4 give up to 252, and covered pixels get at least 1, keeping
                // them apart from the empty background at 0.
                img[y * W + x] = uint8_t(std::max(1, int(embedded::env_texture[v * 256 + u]) * 4));
            }
    }
    return write_stretched_png(path, img.data(), W, H);
}

bool write_obj(const std::string& path, const MeshModel& m) {
    // Stream errors, including a failed open, are checked once at the end through the stream
    // state.
    std::ofstream out(path);
    out << "# " << m.vertex_count << " vertices, " << m.face_count << " faces\n";
    for (uint32_t i = 0; i < m.vertex_count; ++i)
        out << "v " << m.vertex_x[i] << ' ' << m.vertex_y[i] << ' ' << m.vertex_z[i] << '\n';
    // The model's normals point into the solid; OBJ viewers expect them outwards.
    for (uint32_t i = 0; i < m.vertex_count; ++i)
        out << "vn " << -m.vertex_normal_x[i] << ' ' << -m.vertex_normal_y[i] << ' '
            << -m.vertex_normal_z[i] << '\n';
    // A stored face (a, b, c) has (b - a) x (c - a) pointing out, as OBJ wants it.
    for (uint32_t f = 0; f < m.face_count; ++f) {
        const uint32_t* t = m.faces + 3 * f;
        out << "f";
        // OBJ indices start at 1. Vertex and normal share an index since each vertex has one
        // normal.
        for (int k : {0, 1, 2}) out << ' ' << t[k] + 1 << "//" << t[k] + 1;
        out << '\n';
    }
    if (!out) {
        std::fprintf(stderr, "afterglow-inspect: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

int dump_mesh(const InspectArgs& a, const MeshModel& m, std::span<const uint8_t> bytes) {
    if (!a.raw.empty() && !write_file(a.raw, bytes.data(), bytes.size())) return 1;
    // Defaults to 20, 40, 10 when --angles is absent; the raw, picture and OBJ outputs are written
    // in that order.
    if (!a.png.empty() && !render_mesh(a.png, m, a.get_list("angles", {20, 40, 10}))) return 1;
    if (!a.obj.empty() && !write_obj(a.obj, m)) return 1;
    return 0;
}

}  // namespace

AG_INSPECT("font", "raw: 110 u32 LE glyph offsets then the 18073-byte glyph records (png: a glyph sheet)",
           dump_font);
AG_INSPECT("env_texture", "256x128, 0..63 as embedded (png: the picture)", [](const InspectArgs& a) {
    return dump_picture(a, embedded::env_texture, embedded::env_texture_size, 256, 128);
});
AG_INSPECT("face_picture", "160x100, 0..15 (png: the picture)", [](const InspectArgs& a) {
    return dump_picture(a, embedded::face_picture, embedded::face_picture_size, 160, 100);
});
AG_INSPECT("group_picture", "160x100, 0..13 (png: the picture)", [](const InspectArgs& a) {
    return dump_picture(a, embedded::group_picture, embedded::group_picture_size, 160, 100);
});
AG_INSPECT("flare_picture", "128x128, 0..247 (png: the picture)", [](const InspectArgs& a) {
    return dump_picture(a, embedded::flare_picture, embedded::flare_picture_size, 128, 128);
});
AG_INSPECT("animation", "19 records of 50x38 as stored (png: the 18 decoded frames in a strip)",
           dump_animation);
// The mesh entries are the only ones in this file that write --obj.
AG_INSPECT("star_mesh", "mesh record (png: shaded view, --angles x,y,z in 256ths; obj: --obj FILE)",
           [](const InspectArgs& a) { return dump_mesh(a, star_mesh_model(), star_mesh_bytes()); });
AG_INSPECT("spiked_ball_mesh", "mesh record (png: shaded view, --angles x,y,z; obj: --obj FILE)",
           [](const InspectArgs& a) {
               return dump_mesh(a, spiked_ball_mesh_model(), spiked_ball_mesh_bytes());
           });
AG_INSPECT("cube_frame_mesh", "mesh record (png: shaded view, --angles x,y,z; obj: --obj FILE)",
           [](const InspectArgs& a) {
               return dump_mesh(a, cube_frame_mesh_model(), cube_frame_mesh_bytes());
           });

}  // namespace ag
