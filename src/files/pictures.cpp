// convert_picture: raw and BMP pictures into the texture image. Every byte goes through
// Bytes, which reads zero past the end of the file, and every texel through Placement,
// which drops what falls outside 512 x 512, so no header value can lead outside either.
//
// Sections: byte access; placement; palettes and bit masks; uncompressed rows; RLE8/RLE4;
// header parsing and the size tests.
#include <bit>
#include <cstdlib>

#include "files/pictures.h"

namespace tv {

namespace {

// --- byte access -------------------------------------------------------------------------
struct Bytes {
  const uint8_t* data;
  size_t size;
  uint8_t at(uint64_t i) const { return i < size ? data[i] : 0; }
  uint32_t u16(uint64_t i) const { return at(i) | uint32_t(at(i + 1)) << 8; }
  uint32_t u32(uint64_t i) const { return u16(i) | u16(i + 2) << 16; }
};

// --- placement ---------------------------------------------------------------------------
// k is the picture row counted from the bottom (the order BMP stores rows in), c the column.
struct Placement {
  uint32_t* texture;
  bool reversed;  // 24 and 32 bits: from the last texel backwards
  void put(uint64_t k, uint64_t c, uint32_t texel) const {
    if (k >= uint64_t(kImageSize) || c >= uint64_t(kImageSize)) return;
    if (reversed)
      texture[(kImageSize - 1 - k) * kImageSize + (kImageSize - 1 - c)] = texel;
    else
      texture[k * kImageSize + c] = texel;
  }
};

// --- palettes and bit masks --------------------------------------------------------------
struct Palette {
  uint64_t start = 0;
  uint32_t entryBytes = 4;
  uint32_t count = 256;  // entries the file holds; later indices give 0
  uint32_t texel(const Bytes& b, uint32_t index) const {
    if (index >= count) return 0;
    // The four bytes from the entry's start: for three-byte entries the top byte is the next
    // entry's blue, which carries no colour.
    return b.u32(start + uint64_t(index) * entryBytes);
  }
};

struct Channel {
  uint32_t mask = 0, shift = 0, width = 0;
  explicit Channel(uint32_t m) : mask(m) {
    if (!m) return;
    shift = uint32_t(std::countr_zero(m));
    width = uint32_t(std::countr_one(m >> shift));
  }
  uint32_t value(uint32_t pixel) const {
    if (!width) return 0;
    const uint32_t v = (pixel & mask) >> shift & ((width >= 32) ? 0xFFFFFFFFu : ((1u << width) - 1));
    if (width >= 8) return v >> (width - 8);
    return v * 255 / ((1u << width) - 1);
  }
};

struct Masks {
  bool used = false;
  Channel red{0}, green{0}, blue{0};
  uint32_t texel(uint32_t pixel) const {
    return red.value(pixel) << 16 | green.value(pixel) << 8 | blue.value(pixel);
  }
};

struct Picture {
  uint64_t width = 0, height = 0;
  bool topDown = false;
  uint32_t bits = 0;
  uint32_t compression = 0;  // 0 none, 1 RLE8, 2 RLE4, 3 bit fields
  uint64_t pixelOffset = 0;
  Palette palette;
  Masks masks;
  // The picture row (from the bottom) that file row j holds.
  uint64_t row_of(uint64_t j) const { return topDown ? height - 1 - j : j; }
};

// --- uncompressed rows -------------------------------------------------------------------
void read_rows(const Bytes& b, const Picture& p, const Placement& out) {
  const uint64_t stride = (p.width * p.bits + 31) / 32 * 4;  // rows padded to 4 bytes
  const uint64_t rows = p.height < uint64_t(kImageSize) ? p.height : uint64_t(kImageSize);
  const uint64_t cols = p.width < uint64_t(kImageSize) ? p.width : uint64_t(kImageSize);
  for (uint64_t k = 0; k < rows; ++k) {
    // A top-down picture is read from its last file row, so it lands where the same picture
    // stored bottom-up would, cropped the same way.
    const uint64_t j = p.topDown ? p.height - 1 - k : k;
    const uint64_t row = p.pixelOffset + j * stride;
    for (uint64_t c = 0; c < cols; ++c) {
      uint32_t texel;
      switch (p.bits) {
        case 4: {
          const uint8_t pair = b.at(row + c / 2);
          texel = p.palette.texel(b, (c & 1) ? (pair & 0x0F) : (pair >> 4));
          break;
        }
        case 8: texel = p.palette.texel(b, b.at(row + c)); break;
        case 24: {
          const uint64_t o = row + c * 3;
          texel = b.at(o) | uint32_t(b.at(o + 1)) << 8 | uint32_t(b.at(o + 2)) << 16;
          break;
        }
        default: {
          const uint32_t px = b.u32(row + c * 4);
          texel = p.masks.used ? p.masks.texel(px) : px;
          break;
        }
      }
      out.put(k, c, texel);
    }
  }
}

// --- RLE8 / RLE4 ---------------------------------------------------------------------------
// Runs are clipped at the end of their row; a stream that runs out, or a delta that leaves
// the picture, ends the picture. Pixels the stream skips keep their texels.
void read_rle(const Bytes& b, const Picture& p, const Placement& out) {
  const bool four = p.bits == 4;
  uint64_t pos = p.pixelOffset, x = 0, y = 0;
  auto put = [&](uint32_t index) {
    if (x < p.width && y < p.height) out.put(p.row_of(y), x, p.palette.texel(b, index));
    ++x;
  };
  while (pos + 2 <= b.size && y < p.height) {
    const uint32_t n = b.data[pos], v = b.data[pos + 1];
    pos += 2;
    if (n > 0) {
      for (uint32_t i = 0; i < n && x < p.width; ++i) put(four ? ((i & 1) ? (v & 0x0F) : (v >> 4)) : v);
      continue;
    }
    if (v == 0) {  // end of line
      x = 0;
      ++y;
    } else if (v == 1) {  // end of picture
      return;
    } else if (v == 2) {  // delta
      if (pos + 2 > b.size) return;
      x += b.data[pos];
      y += b.data[pos + 1];
      pos += 2;
      if (x > p.width) return;
    } else {  // absolute run of v pixels, padded to a 16-bit boundary
      const uint64_t bytes = four ? (v + 1) / 2 : v;
      if (pos + bytes > b.size) return;
      for (uint32_t i = 0; i < v && x < p.width; ++i) {
        const uint8_t byte = b.data[pos + (four ? i / 2 : i)];
        put(four ? ((i & 1) ? (byte & 0x0F) : (byte >> 4)) : byte);
      }
      pos += (bytes + 1) & ~uint64_t(1);
    }
  }
}

// --- header parsing and the size tests ---------------------------------------------------
bool parse_bmp(const Bytes& b, Picture& p) {
  const uint32_t headerSize = b.u32(14);
  // The header's own size tells the kinds apart. A Windows header with a negative (top-down)
  // height has a non-zero byte 24, so that byte decides only for sizes no writer uses.
  const bool os2 = headerSize == 12 || (headerSize < 40 && b.at(24) != 0);
  if (os2) {
    p.width = b.u16(18);
    p.height = b.u16(20);
    p.bits = b.at(24);
    p.palette = {26, 3, 256};
    switch (p.bits) {
      case 4: p.pixelOffset = 74; break;
      case 8: p.pixelOffset = 794; break;
      default: p.pixelOffset = 26; break;
    }
    return true;
  }
  const int32_t w = int32_t(b.u32(18)), h = int32_t(b.u32(22));
  if (w <= 0) return false;
  p.width = uint64_t(w);
  p.topDown = h < 0;
  p.height = uint64_t(std::llabs(int64_t(h)));
  p.bits = b.at(28);
  p.compression = b.u32(30);
  if (headerSize <= 40) {
    // The classic header: fixed offsets after a full palette.
    p.palette = {54, 4, 256};
    switch (p.bits) {
      case 4: p.pixelOffset = 118; break;
      case 8: p.pixelOffset = 1078; break;
      default: p.pixelOffset = 54; break;
    }
    return true;
  }
  // V4, V5 and other larger headers: the pixels start where the file header says, the
  // palette follows the information header and ends there.
  p.pixelOffset = b.u32(10);
  const uint64_t start = 14 + uint64_t(headerSize);
  const uint64_t room = p.pixelOffset > start ? (p.pixelOffset - start) / 4 : 0;
  const uint32_t used = b.u32(46);
  uint64_t count = room < 256 ? room : 256;
  if (used && used < count) count = used;
  p.palette = {start, 4, uint32_t(count)};
  if ((p.compression == 3 || p.compression == 6) && p.bits == 32) {
    p.masks.used = true;
    p.masks.red = Channel(b.u32(54));
    p.masks.green = Channel(b.u32(58));
    p.masks.blue = Channel(b.u32(62));
  }
  return true;
}

}  // namespace

bool convert_picture(const uint8_t* data, size_t size, uint32_t* texture) {
  if (!data || !texture) return false;
  const Bytes b{data, size};
  if (size < 2 || data[0] != 'B' || data[1] != 'M') {
    if (size < kRawPictureBytes) return false;
    for (size_t i = 0; i < kImageTexels; ++i)
      texture[i] = data[3 * i] | uint32_t(data[3 * i + 1]) << 8 | uint32_t(data[3 * i + 2]) << 16;
    return true;
  }
  Picture p;
  if (!parse_bmp(b, p)) return false;
  if (p.bits != 4 && p.bits != 8 && p.bits != 24 && p.bits != 32) return false;
  const Placement out{texture, p.bits >= 24};
  const bool rle = (p.compression == 1 && p.bits == 8) || (p.compression == 2 && p.bits == 4);
  if (rle) {
    read_rle(b, p, out);
    return true;
  }
  // The size tests count pixel bytes only (the header and row padding fall in the slack).
  const uint64_t area = p.width * p.height;  // both below 2^31: no overflow
  const uint64_t need = p.bits == 4 ? area / 2 : area * (p.bits / 8);
  if (!(need < size)) return false;
  read_rows(b, p, out);
  return true;
}

}  // namespace tv
