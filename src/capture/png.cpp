// SPDX-License-Identifier: MIT
#include "capture/png.h"

#include <cstdio>
#include <png.h>
#include <vector>

#include "host/machine/display.h"

namespace ag::capture {

namespace {

// Rows are taken as width*channels tightly packed bytes, 8 bits per channel, top row first.
bool write_png(const std::string& path, const uint8_t* data, int width, int height, int color_type,
               int channels) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    // libpng reports errors by jumping back here; the structs are freed and the file is closed,
    // but a partly written file stays on disk.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 color_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        // libpng's row parameter is not const, hence the cast.
        png_write_row(png, const_cast<png_bytep>(data + static_cast<std::size_t>(y) * width * channels));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // The result of fclose is returned, so a failed final flush counts as a failure.
    return std::fclose(f) == 0;
}

}  // namespace

bool write_png_gray(const std::string& path, const uint8_t* pixels, int width, int height) {
    return write_png(path, pixels, width, height, PNG_COLOR_TYPE_GRAY, 1);
}

bool write_png_rgb(const std::string& path, const uint8_t* rgb, int width, int height) {
    return write_png(path, rgb, width, height, PNG_COLOR_TYPE_RGB, 3);
}

bool write_png_indexed(const std::string& path, const uint8_t* pixels, int width, int height,
                       const uint8_t* palette768) {
    // The indices are expanded into a temporary RGB copy, which is then written through the RGB
    // path.
    std::vector<uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
        const uint8_t* c = palette768 + pixels[i] * 3;
        rgb[i * 3 + 0] = host::expand6(c[0] & 63);
        rgb[i * 3 + 1] = host::expand6(c[1] & 63);
        rgb[i * 3 + 2] = host::expand6(c[2] & 63);
    }
    return write_png_rgb(path, rgb.data(), width, height);
}

}  // namespace ag::capture
