// Writing a 32-bit 0x00RRGGBB top-down bitmap as an 8-bit RGB PNG file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tv {

// False when the file cannot be written.
bool write_png(const std::string& path, const uint32_t* pixels, int width, int height);

// Reads an 8-bit RGB or RGBA PNG back into 0x00RRGGBB pixels (used by the program tests).
bool read_png(const std::string& path, std::vector<uint32_t>& pixels, int& width, int& height);

}  // namespace tv
