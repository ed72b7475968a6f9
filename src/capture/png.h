// SPDX-License-Identifier: MIT
// PNG output through libpng, for the renderer and the inspection tool.
#pragma once
#include <cstdint>
#include <string>

namespace ag::capture {

bool write_png_gray(const std::string& path, const uint8_t* pixels, int width, int height);
bool write_png_rgb(const std::string& path, const uint8_t* rgb, int width, int height);
// Pixels through a palette of 6-bit components (expanded to 8 bits).
bool write_png_indexed(const std::string& path, const uint8_t* pixels, int width, int height,
                       const uint8_t* palette768);

}  // namespace ag::capture
