// convert_picture: raw and BMP pictures into the texture image, PNG and JPEG handed to
// picture_codecs. Every byte goes through Bytes, which reads zero past the end of the file,
// and every texel through Placement (or the resampler, which writes exactly 512 x 512), so
// no header value can lead outside either.
//
// Sections: byte access; placement; palettes and bit masks; uncompressed rows; upright rows
// (1 and 16 bits); RLE8/RLE4; header parsing and the checks; the kinds by content.
#include <bit>
#include <cstdlib>
#include <initializer_list>

#include "files/picture_codecs.h"
#include "files/picture_resample.h"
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
  // A field of fewer than 8 bits is widened by repeating its bits (5 bits abcde give
  // abcdeabc), so its largest value gives 255, as other readers show such pictures.
  uint32_t value(uint32_t pixel) const {
    if (!width) return 0;
    const uint32_t v = (pixel & mask) >> shift & ((width >= 32) ? 0xFFFFFFFFu : ((1u << width) - 1));
    if (width >= 8) return v >> (width - 8);
    uint32_t out = v << (8 - width);
    for (uint32_t filled = width; filled < 8; filled *= 2) out |= out >> filled;
    return out & 0xFF;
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
  bool os2 = false;
  uint32_t bits = 0;
  uint32_t compression = 0;  // 0 none, 1 RLE8, 2 RLE4, 3 and 6 bit fields
  uint64_t pixelOffset = 0;
  Palette palette;
  Masks masks;
  // The picture row (from the bottom) that file row j holds.
  uint64_t row_of(uint64_t j) const { return topDown ? height - 1 - j : j; }
  uint64_t stride() const { return (width * bits + 31) / 32 * 4; }  // rows padded to 4 bytes
};

// --- uncompressed rows -------------------------------------------------------------------
void read_rows(const Bytes& b, const Picture& p, const Placement& out) {
  const uint64_t stride = p.stride();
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

// 1 and 16 bits: every file row through the resampler, upright and filling the texture.
bool read_rows_upright(const Bytes& b, const Picture& p, uint32_t* texture) {
  PictureResampler resampler;
  if (!resampler.start(uint32_t(p.width), uint32_t(p.height))) return false;
  const uint64_t stride = p.stride();
  uint32_t* px = resampler.row();
  for (uint64_t j = 0; j < p.height; ++j) {
    const uint64_t row = p.pixelOffset + j * stride;
    for (uint64_t c = 0; c < p.width; ++c)
      px[c] = p.bits == 1 ? p.palette.texel(b, b.at(row + c / 8) >> (7 - c % 8) & 1) : p.masks.texel(b.u16(row + c * 2));
    resampler.add_row(uint32_t(p.height - 1 - p.row_of(j)));
  }
  resampler.finish(texture);
  return true;
}

// --- RLE8 / RLE4 ---------------------------------------------------------------------------
// Runs are clipped at the end of their row; a delta that leaves the picture ends it. Pixels
// the stream skips keep their texels. Returns false when the stream runs out of the file
// before the end-of-picture code or the last row: the rest of the picture lies outside the
// file. With `out` null only the stream is checked.
bool read_rle(const Bytes& b, const Picture& p, const Placement* out) {
  const bool four = p.bits == 4;
  uint64_t pos = p.pixelOffset, x = 0, y = 0;
  auto put = [&](uint32_t index) {
    if (out && x < p.width && y < p.height) out->put(p.row_of(y), x, p.palette.texel(b, index));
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
      return true;
    } else if (v == 2) {  // delta
      if (pos + 2 > b.size) return false;
      x += b.data[pos];
      y += b.data[pos + 1];
      pos += 2;
      if (x > p.width) return true;
    } else {  // absolute run of v pixels, padded to a 16-bit boundary
      const uint64_t bytes = four ? (v + 1) / 2 : v;
      if (pos + bytes > b.size) return false;
      for (uint32_t i = 0; i < v && x < p.width; ++i) {
        const uint8_t byte = b.data[pos + (four ? i / 2 : i)];
        put(four ? ((i & 1) ? (byte & 0x0F) : (byte >> 4)) : byte);
      }
      pos += (bytes + 1) & ~uint64_t(1);
    }
  }
  // Without the closing codes the picture is whole once its last row is.
  return y >= p.height || (y + 1 == p.height && x >= p.width);
}

// --- header parsing and the checks ---------------------------------------------------------
// Pixel data of the depths the texture never had (1 and 16 bits) start where the file header
// says when that lies inside the file and after the header, palette and masks.
uint64_t pixel_offset(const Bytes& b, uint64_t dataStart) {
  const uint64_t stated = b.u32(10);
  return stated >= dataStart && stated < b.size ? stated : dataStart;
}

void sixteen_bit_masks(const Bytes& b, Picture& p) {
  p.masks.used = true;
  const bool fields = p.compression == 3 || p.compression == 6;
  p.masks.red = Channel(fields ? b.u32(54) : 0x7C00);
  p.masks.green = Channel(fields ? b.u32(58) : 0x03E0);
  p.masks.blue = Channel(fields ? b.u32(62) : 0x001F);
}

bool parse_bmp(const Bytes& b, Picture& p) {
  const uint32_t headerSize = b.u32(14);
  // The header's own size tells the kinds apart. A Windows header with a negative (top-down)
  // height has a non-zero byte 24, so that byte decides only for sizes no writer uses.
  p.os2 = headerSize == 12 || (headerSize < 40 && b.at(24) != 0);
  if (p.os2) {
    p.width = b.u16(18);
    p.height = b.u16(20);
    p.bits = b.at(24);
    p.palette = {26, 3, 256};
    switch (p.bits) {
      case 1: p.palette.count = 2, p.pixelOffset = pixel_offset(b, 26 + 2 * 3); break;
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
  const uint32_t used = b.u32(46);
  if (headerSize <= 40) {
    // The classic header: fixed offsets after a full palette, unless the header says the
    // palette is shorter; then the pixels start where the file header says (when that lies
    // inside the file and after the short palette), since a writer puts them right after it.
    p.palette = {54, 4, 256};
    switch (p.bits) {
      case 1:
        p.palette.count = used && used < 2 ? used : 2;
        p.pixelOffset = pixel_offset(b, 54 + 4 * uint64_t(p.palette.count));
        break;
      case 4: p.pixelOffset = 118; break;
      case 8: p.pixelOffset = 1078; break;
      case 16:
        sixteen_bit_masks(b, p);
        p.pixelOffset = pixel_offset(b, p.compression == 3 ? 66 : p.compression == 6 ? 70 : 54);
        break;
      default: p.pixelOffset = 54; break;
    }
    if ((p.bits == 4 || p.bits == 8) && used && used < (1u << p.bits)) {
      p.palette.count = used;
      const uint64_t stated = b.u32(10);
      if (stated >= 54 + 4 * uint64_t(used) && stated < b.size) p.pixelOffset = stated;
    }
    return true;
  }
  // V4, V5 and other larger headers: the pixels start where the file header says, the
  // palette follows the information header and ends there.
  p.pixelOffset = b.u32(10);
  const uint64_t start = 14 + uint64_t(headerSize);
  const uint64_t room = p.pixelOffset > start ? (p.pixelOffset - start) / 4 : 0;
  const uint64_t entries = p.bits == 1 ? 2 : 256;
  uint64_t count = room < entries ? room : entries;
  if (used && used < count) count = used;
  p.palette = {start, 4, uint32_t(count)};
  if ((p.compression == 3 || p.compression == 6) && p.bits == 32) {
    p.masks.used = true;
    p.masks.red = Channel(b.u32(54));
    p.masks.green = Channel(b.u32(58));
    p.masks.blue = Channel(b.u32(62));
  }
  if (p.bits == 16) sixteen_bit_masks(b, p);
  return true;
}

// Compressions the reader can decode for the picture's depth. JPEG and PNG inside a BMP,
// RLE of another depth than its own, and unknown codes leave the texture as it was.
bool usable_compression(const Picture& p) {
  if (p.os2) return true;  // the 12-byte header has no compression field
  switch (p.compression) {
    case 0: return true;
    case 1: return p.bits == 8;
    case 2: return p.bits == 4;
    case 3:
    case 6: return p.bits == 16 || p.bits == 32;
    default: return false;
  }
}

// Every row of an uncompressed picture inside the file (the last row's padding may be
// missing, as some writers leave it out).
bool rows_inside_file(const Picture& p, size_t size) {
  if (p.height == 0) return true;
  const unsigned __int128 rowBytes = (p.width * p.bits + 7) / 8;
  const unsigned __int128 end = p.pixelOffset + (unsigned __int128)(p.height - 1) * p.stride() + rowBytes;
  return end <= size;
}

bool convert_bmp(const Bytes& b, uint32_t* texture) {
  Picture p;
  if (!parse_bmp(b, p)) return false;
  if (p.bits != 1 && p.bits != 4 && p.bits != 8 && p.bits != 16 && p.bits != 24 && p.bits != 32) return false;
  if (!usable_compression(p)) return false;
  const bool rle = p.compression == 1 || p.compression == 2;
  if (rle) {
    if (p.pixelOffset >= b.size || !read_rle(b, p, nullptr)) return false;
    const Placement out{texture, false};
    read_rle(b, p, &out);
    return true;
  }
  // The size tests count pixel bytes against the file size; every row must also lie in it.
  const uint64_t area = p.width * p.height;  // both below 2^31: no overflow
  const uint64_t need = p.bits == 4 ? area / 2 : area * (p.bits / 8);
  if (!(need < b.size) || !rows_inside_file(p, b.size)) return false;
  if (p.bits == 1 || p.bits == 16)
    return p.width && p.height && area <= kMaxPicturePixels && read_rows_upright(b, p, texture);
  read_rows(b, p, Placement{texture, p.bits >= 24});
  return true;
}

bool starts_with(const uint8_t* data, size_t size, std::initializer_list<uint8_t> signature) {
  if (size < signature.size()) return false;
  size_t i = 0;
  for (uint8_t byte : signature)
    if (data[i++] != byte) return false;
  return true;
}

}  // namespace

bool convert_picture(const uint8_t* data, size_t size, uint32_t* texture) {
  if (!data || !texture) return false;
  const Bytes b{data, size};
  if (starts_with(data, size, {'B', 'M'})) return convert_bmp(b, texture);
  if (starts_with(data, size, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return convert_png(data, size, texture);
  if (starts_with(data, size, {0xFF, 0xD8, 0xFF})) return convert_jpeg(data, size, texture);
  if (size < kRawPictureBytes) return false;
  for (size_t i = 0; i < kImageTexels; ++i)
    texture[i] = data[3 * i] | uint32_t(data[3 * i + 1]) << 8 | uint32_t(data[3 * i + 2]) << 16;
  return true;
}

}  // namespace tv
