// A small BMP writer for test pictures: the 40-byte Windows header, the 124-byte V5 header
// and the 12-byte OS/2 header, any depth, with the caller's palette (full or short), row
// data, compression field, masks, and a gap or a wrong offset before the pixel data. Rows are given in file order (bottom row first unless the height is
// negative) and padded here to 4 bytes.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "files/pictures.h"

namespace tv::test {

enum class BmpHeader { Windows, V5, Os2 };

struct BmpLayout {
  int width = 1, height = 1;  // height < 0: top-down
  int bits = 24;
  BmpHeader header = BmpHeader::Windows;
  uint32_t compression = 0;
  std::vector<uint32_t> palette;  // 0x00RRGGBB; padded to a full table for Windows and OS/2
  uint32_t paletteUsed = 0;       // the header's used-colours field
  uint32_t masks[4] = {0, 0, 0, 0};  // V5: red, green, blue, alpha
  std::vector<uint8_t> data;         // pixel data as stored (already encoded when compressed)
  bool shortPalette = false;         // Windows: write only the given entries, not a full table
  uint32_t gap = 0;                  // bytes between the palette (or masks) and the pixel data
  bool windowsMasks = false;         // Windows: the three masks after the 40-byte header
  long offset = -1;                  // the file header's pixel offset, when not the true one
};

inline BmpLayout bmp_layout(int width, int height, int bits, BmpHeader header = BmpHeader::Windows,
                    uint32_t compression = 0) {
  BmpLayout s;
  s.width = width, s.height = height, s.bits = bits, s.header = header, s.compression = compression;
  return s;
}

inline void put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
inline void put32(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, x & 0xFFFF);
  put16(v, x >> 16);
}

// Row data in file order: value(x, j) gives file row j's pixel x (an index for 4 and 8 bits,
// 0xRRGGBB for 24 bits, the raw u16 or u32 for 16 and 32 bits, a bit for 1 bit).
inline std::vector<uint8_t> bmp_rows(int width, int rows, int bits, const std::function<uint32_t(int, int)>& value) {
  const size_t stride = (size_t(width) * bits + 31) / 32 * 4;
  std::vector<uint8_t> out(stride * size_t(rows));
  for (int j = 0; j < rows; ++j) {
    uint8_t* row = out.data() + stride * size_t(j);
    for (int x = 0; x < width; ++x) {
      const uint32_t v = value(x, j);
      switch (bits) {
        case 1: row[x / 8] |= uint8_t((v & 1) << (7 - x % 8)); break;
        case 16: row[2 * x] = uint8_t(v), row[2 * x + 1] = uint8_t(v >> 8); break;
        case 4: row[x / 2] |= uint8_t((x & 1) ? (v & 15) : (v & 15) << 4); break;
        case 8: row[x] = uint8_t(v); break;
        case 24: row[3 * x] = uint8_t(v), row[3 * x + 1] = uint8_t(v >> 8), row[3 * x + 2] = uint8_t(v >> 16); break;
        case 32:
          for (int b = 0; b < 4; ++b) row[4 * x + b] = uint8_t(v >> (8 * b));
          break;
      }
    }
  }
  return out;
}

inline std::vector<uint8_t> write_bmp(const BmpLayout& s) {
  std::vector<uint8_t> header, palette;
  const bool os2 = s.header == BmpHeader::Os2;
  if (s.bits <= 8) {
    const size_t full = size_t(1) << s.bits;
    const size_t n = s.header == BmpHeader::V5 || s.shortPalette ? s.palette.size() : full;
    for (size_t i = 0; i < n; ++i) {
      const uint32_t c = i < s.palette.size() ? s.palette[i] : 0;
      palette.push_back(uint8_t(c)), palette.push_back(uint8_t(c >> 8)), palette.push_back(uint8_t(c >> 16));
      if (!os2) palette.push_back(0);
    }
  }
  if (os2) {
    put32(header, 12);
    put16(header, uint32_t(s.width)), put16(header, uint32_t(s.height)), put16(header, 1), put16(header, s.bits);
  } else {
    const bool v5 = s.header == BmpHeader::V5;
    put32(header, v5 ? 124 : 40);
    put32(header, uint32_t(s.width)), put32(header, uint32_t(s.height));
    put16(header, 1), put16(header, s.bits);
    put32(header, s.compression), put32(header, uint32_t(s.data.size()));
    put32(header, 2835), put32(header, 2835), put32(header, s.paletteUsed), put32(header, 0);
    if (s.windowsMasks)
      for (int i = 0; i < 3; ++i) put32(header, s.masks[i]);
    if (v5) {
      for (uint32_t m : s.masks) put32(header, m);
      put32(header, 0x73524742);  // 'sRGB'
      header.resize(header.size() + 36 + 12, 0);
      put32(header, 4), put32(header, 0), put32(header, 0), put32(header, 0);
    }
  }
  std::vector<uint8_t> file = {'B', 'M'};
  const uint32_t offset = uint32_t(14 + header.size() + palette.size() + s.gap);
  put32(file, uint32_t(offset + s.data.size()));
  put32(file, 0);
  put32(file, s.offset >= 0 ? uint32_t(s.offset) : offset);
  file.insert(file.end(), header.begin(), header.end());
  file.insert(file.end(), palette.begin(), palette.end());
  file.insert(file.end(), s.gap, 0xEE);
  file.insert(file.end(), s.data.begin(), s.data.end());
  return file;
}

// A 512 x 512 texture filled with a sentinel before a conversion, so a test can tell which
// texels the conversion wrote.
constexpr uint32_t kSentinel = 0x5A5A5A5A;

struct Texture {
  std::vector<uint32_t> t = std::vector<uint32_t>(kImageTexels, kSentinel);
  uint32_t at(int r, int c) const { return t[size_t(r) * 512 + size_t(c)]; }
  bool convert(const std::vector<uint8_t>& f) { return convert_picture(f.data(), f.size(), t.data()); }
  size_t changed() const {
    size_t n = 0;
    for (uint32_t v : t) n += v != kSentinel;
    return n;
  }
};

}  // namespace tv::test
