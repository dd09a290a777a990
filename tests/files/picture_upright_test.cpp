// The picture kinds placed upright and resampled to fill the texture: 1- and 16-bit BMPs,
// PNG and JPEG (written here through libpng and libjpeg), the box and bilinear filters, and
// damaged, truncated or oversized files that must leave the texture as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include "files/picture_bmp_writer.h"
#include "files/picture_codecs.h"
#include "files/picture_jpeg_writer.h"
#include "files/pictures.h"

namespace tv {
namespace {

using test::bmp_layout;
using test::bmp_rows;
using test::BmpHeader;
using test::BmpLayout;
using test::write_bmp;

using test::kSentinel;
using test::Texture;

int channel_difference(uint32_t a, uint32_t b) {
  int worst = 0;
  for (int shift : {0, 8, 16}) worst = std::max(worst, std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)));
  return worst;
}

// A picture as top-down 0xRRGGBB pixels.
struct Rgb {
  int width, height;
  std::function<uint32_t(int, int)> pixel;  // (x, y from the top)
};

std::vector<uint8_t> png_of(const Rgb& p) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = uint32_t(p.width);
  image.height = uint32_t(p.height);
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const uint32_t v = p.pixel(x, y);
      rgb.push_back(uint8_t(v >> 16)), rgb.push_back(uint8_t(v >> 8)), rgb.push_back(uint8_t(v));
    }
  png_alloc_size_t bytes = 0;
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &bytes, 0, rgb.data(), 0, nullptr));
  std::vector<uint8_t> out(bytes);
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &bytes, 0, rgb.data(), 0, nullptr));
  out.resize(bytes);
  return out;
}

std::vector<uint8_t> jpeg_of(const Rgb& p, int quality) {
  return test::jpeg_bytes(uint32_t(p.width), uint32_t(p.height), true, quality, [&](uint32_t y, uint8_t* row) {
    for (int x = 0; x < p.width; ++x) {
      const uint32_t v = p.pixel(x, int(y));
      row[3 * size_t(x)] = uint8_t(v >> 16), row[3 * size_t(x) + 1] = uint8_t(v >> 8), row[3 * size_t(x) + 2] = uint8_t(v);
    }
  });
}

// A smooth picture (JPEG keeps it within a few levels) with its top and left edges marked.
uint32_t smooth(int x, int y) {
  return uint32_t(x / 2) << 16 | uint32_t(y / 2) << 8 | uint32_t((x + y) / 4);
}

TEST(PictureUpright, OneBitBmpIsUprightInBothRowOrders) {
  const auto bit = [](int x, int y) { return uint32_t((x / 3 + y / 5) & 1); };  // y from the top
  for (bool topDown : {false, true}) {
    for (BmpHeader header : {BmpHeader::Windows, BmpHeader::V5, BmpHeader::Os2}) {
      SCOPED_TRACE(testing::Message() << "top-down " << topDown << ", header " << int(header));
      if (topDown && header == BmpHeader::Os2) continue;
      BmpLayout s = bmp_layout(512, topDown ? -512 : 512, 1, header);
      s.palette = {0xC03F3F, 0x609F9F};
      s.paletteUsed = header == BmpHeader::V5 ? 2 : 0;
      s.data = bmp_rows(512, 512, 1, [&](int x, int j) { return bit(x, topDown ? j : 511 - j); });
      Texture tex;
      ASSERT_TRUE(tex.convert(write_bmp(s)));
      int wrong = 0;
      for (int r = 0; r < 512; ++r)
        for (int c = 0; c < 512; ++c) wrong += tex.at(r, c) != s.palette[bit(c, r)];
      EXPECT_EQ(wrong, 0);
    }
  }
}

TEST(PictureUpright, SixteenBitFieldsWidenedByRepeatingTheirBits) {
  struct Case {
    const char* what;
    BmpHeader header;
    uint32_t compression;
    uint32_t masks[3];
    uint16_t pixel;
    uint32_t texel;
  };
  const Case cases[] = {
      // 555 without masks: red 10..14, green 5..9, blue 0..4.
      {"555", BmpHeader::Windows, 0, {0, 0, 0}, uint16_t(3 << 10 | 30 << 5 | 31), 0x18F7FF},
      {"565 bit fields", BmpHeader::Windows, 3, {0xF800, 0x07E0, 0x001F}, uint16_t(1 << 11 | 33 << 5 | 2), 0x088610},
      {"565 in a V5 header", BmpHeader::V5, 3, {0xF800, 0x07E0, 0x001F}, uint16_t(31 << 11 | 63 << 5), 0xFFFF00},
      {"444 in a V5 header", BmpHeader::V5, 3, {0x0F00, 0x00F0, 0x000F}, uint16_t(0xF << 8 | 0x1 << 4 | 0x8), 0xFF1188},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BmpLayout s = bmp_layout(512, 512, 16, c.header, c.compression);
    for (int i = 0; i < 3; ++i) s.masks[i] = c.masks[i];
    s.windowsMasks = c.header == BmpHeader::Windows && c.compression == 3;
    // The picture's top-left pixel (the last file row's first) has the case's value; its
    // bottom-right one is 0.
    s.data = bmp_rows(512, 512, 16, [&](int x, int j) { return x == 0 && j == 511 ? c.pixel : x == 511 && j == 0 ? 0u : 0x1234u; });
    Texture tex;
    ASSERT_TRUE(tex.convert(write_bmp(s)));
    EXPECT_EQ(tex.at(0, 0), c.texel);
    EXPECT_EQ(tex.at(511, 511), 0u);
  }
}

TEST(PictureUpright, OtherSizesAreResampledToFillTheTexture) {
  // One colour at an odd size stays exactly that colour everywhere (the weights sum to one).
  BmpLayout u = bmp_layout(13, 7, 16);
  u.data = bmp_rows(13, 7, 16, [](int, int) { return uint32_t(20 << 10 | 11 << 5 | 4); });
  Texture uniform;
  ASSERT_TRUE(uniform.convert(write_bmp(u)));
  for (uint32_t v : uniform.t) ASSERT_EQ(v, uint32_t(0xA55A21));

  // 1024 columns: each texel is the mean of two pixels (a box filter); 256 rows: each
  // picture row is spread over two texture rows, the edge rows copied.
  const auto pixel = [](int x, int y) { return uint32_t(((x / 2) % 32) << 10 | (y % 32) << 5 | (x % 2 ? 31 : 1)); };
  BmpLayout w = bmp_layout(1024, 256, 16);
  w.data = bmp_rows(1024, 256, 16, [&](int x, int j) { return pixel(x, 255 - j); });
  Texture wide;
  ASSERT_TRUE(wide.convert(write_bmp(w)));
  const auto widen5 = [](uint32_t v) { return v << 3 | v >> 2; };
  for (int c : {0, 7, 300, 511}) {
    const uint32_t red = widen5(uint32_t(c % 32)), blue = (widen5(1) + widen5(31) + 1) / 2;  // 131.5 rounds up
    EXPECT_EQ(wide.at(0, c), red << 16 | blue) << c;
    EXPECT_EQ(wide.at(511, c), red << 16 | widen5(255 % 32) << 8 | blue) << c;
  }

  // 2 x 2 to 512 x 512 (bilinear): the corners keep their pixels, the middle blends all four.
  BmpLayout q = bmp_layout(2, 2, 1);
  q.palette = {0x000000, 0xFFFFFF};
  q.data = bmp_rows(2, 2, 1, [](int x, int j) { return uint32_t(x == 0 && j == 1); });  // white top-left
  Texture quad;
  ASSERT_TRUE(quad.convert(write_bmp(q)));
  EXPECT_EQ(quad.at(0, 0), 0xFFFFFFu);
  EXPECT_EQ(quad.at(0, 511), 0u);
  EXPECT_EQ(quad.at(511, 0), 0u);
  EXPECT_EQ(quad.at(511, 511), 0u);
  EXPECT_LE(channel_difference(quad.at(256, 256), 0x404040), 2);
  for (int i = 1; i < 512; ++i) EXPECT_LE(quad.at(i, i) & 0xFF, quad.at(i - 1, i - 1) & 0xFF) << i;
}

TEST(PictureUpright, PngAndJpegAreFoundByTheirContent) {
  const Rgb picture{512, 512, smooth};
  Texture png;
  ASSERT_TRUE(png.convert(png_of(picture)));
  Texture jpeg;
  ASSERT_TRUE(jpeg.convert(jpeg_of(picture, 95)));
  int pngWrong = 0, jpegWorst = 0;
  for (int r = 0; r < 512; ++r)
    for (int c = 0; c < 512; ++c) {
      pngWrong += png.at(r, c) != smooth(c, r);
      jpegWorst = std::max(jpegWorst, channel_difference(jpeg.at(r, c), smooth(c, r)));
    }
  EXPECT_EQ(pngWrong, 0);
  EXPECT_LE(jpegWorst, 8);

  // A small photograph fills the texture, upright: its top-left quarter is red.
  const Rgb small{40, 30, [](int x, int y) { return x < 20 && y < 15 ? 0xFF0000u : 0x0000FFu; }};
  for (const auto& bytes : {png_of(small), jpeg_of(small, 90)}) {
    Texture tex;
    ASSERT_TRUE(tex.convert(bytes));
    EXPECT_LE(channel_difference(tex.at(10, 10), 0xFF0000), 12);
    EXPECT_LE(channel_difference(tex.at(500, 10), 0x0000FF), 12);
    EXPECT_LE(channel_difference(tex.at(10, 500), 0x0000FF), 12);
  }
}

TEST(PictureUpright, DamagedTruncatedAndOversizedFilesChangeNothing) {
  const Rgb picture{64, 48, smooth};
  const std::vector<uint8_t> png = png_of(picture), jpeg = jpeg_of(picture, 90);
  std::vector<std::pair<const char*, std::vector<uint8_t>>> files;
  files.push_back({"png cut in half", {png.begin(), png.begin() + long(png.size() / 2)}});
  files.push_back({"jpeg cut in half", {jpeg.begin(), jpeg.begin() + long(jpeg.size() / 2)}});
  // Without the end marker the reader cannot tell the last rows from filler.
  files.push_back({"png without its end chunk", {png.begin(), png.end() - 12}});
  files.push_back({"jpeg without its end marker", {jpeg.begin(), jpeg.end() - 2}});
  files.push_back({"jpeg signature only", {0xFF, 0xD8, 0xFF}});
  files.push_back({"png signature only", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}});
  std::vector<uint8_t> badCrc = png;
  badCrc[33 + 20] ^= 0x55;  // inside the first data chunk after the 33-byte signature and header
  files.push_back({"png with a damaged data chunk", badCrc});
  // A header claiming 60,000 x 60,000 pixels, with a valid checksum.
  std::vector<uint8_t> huge(png.begin(), png.begin() + 33);
  for (int i : {16, 20}) huge[size_t(i)] = 0, huge[size_t(i) + 1] = 0, huge[size_t(i) + 2] = 0xEA, huge[size_t(i) + 3] = 0x60;
  const uint32_t crc = uint32_t(crc32(crc32(0, nullptr, 0), huge.data() + 12, 17));
  for (int i = 0; i < 4; ++i) huge[29 + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
  huge.insert(huge.end(), png.begin() + 33, png.end());
  files.push_back({"png of 60,000 x 60,000", huge});
  for (const auto& [what, bytes] : files) {
    SCOPED_TRACE(what);
    Texture tex;
    EXPECT_FALSE(tex.convert(bytes));
    EXPECT_EQ(tex.changed(), 0u);
  }
  // Bytes after the end are no harm.
  for (std::vector<uint8_t> padded : {png, jpeg}) {
    padded.insert(padded.end(), 100, 0x33);
    Texture tex;
    EXPECT_TRUE(tex.convert(padded));
  }
}

TEST(PictureUpright, MemoryFailureLeavesTheTextureUnused) {
  const Rgb picture{40, 30, smooth};
  BmpLayout b = bmp_layout(40, 30, 16);
  b.data = bmp_rows(40, 30, 16, [](int x, int) { return uint32_t(x); });
  for (const auto& bytes : {png_of(picture), jpeg_of(picture, 90), write_bmp(b)}) {
    for (long n = 0; n < 3; ++n) {
      Texture tex;
      AllocationFailure guard(n);
      EXPECT_FALSE(tex.convert(bytes)) << n;
      EXPECT_EQ(tex.changed(), 0u);
    }
  }
}

}  // namespace
}  // namespace tv
