// convert_picture: raw pictures, BMP depths and headers, placement, the size tests, RLE and
// hostile headers.
#include <gtest/gtest.h>

#include <vector>

#include "files/picture_bmp_writer.h"
#include "files/pictures.h"

namespace tv {
namespace {

using test::bmp_rows;
using test::BmpHeader;
using test::BmpLayout;
using test::bmp_layout;
using test::write_bmp;

using test::kSentinel;
using test::Texture;

// A distinct colour per picture pixel, never the sentinel.
uint32_t colour(int x, int j) { return 0x010000u * uint32_t(j & 0xFF) + 0x100u * uint32_t(x & 0xFF) + 0x80; }

std::vector<uint32_t> grey_palette(int n) {
  std::vector<uint32_t> p;
  for (int i = 0; i < n; ++i) p.push_back(0x010101u * uint32_t(i));
  return p;
}

TEST(PictureRaw, ExactSizeIsReadAndOneByteShortIsIgnored) {
  std::vector<uint8_t> raw(kRawPictureBytes, 7);
  raw[0] = 10, raw[1] = 20, raw[2] = 30;
  raw[kRawPictureBytes - 3] = 1, raw[kRawPictureBytes - 2] = 2, raw[kRawPictureBytes - 1] = 3;
  Texture tex;
  ASSERT_TRUE(tex.convert(raw));
  EXPECT_EQ(tex.at(0, 0), 0x001E140Au);
  EXPECT_EQ(tex.at(0, 1), 0x00070707u);
  EXPECT_EQ(tex.at(511, 511), 0x00030201u);

  raw.pop_back();
  Texture untouched;
  EXPECT_FALSE(untouched.convert(raw));
  EXPECT_EQ(untouched.changed(), 0u);
}

TEST(PictureBmp, EightBitPaletteLookupAndPlacement) {
  BmpLayout s = bmp_layout(512, 512, 8);
  s.palette = grey_palette(256);
  s.palette[5] = 0x030201;  // blue 1, green 2, red 3
  s.data = bmp_rows(512, 512, 8, [](int x, int j) { return x == 0 && j == 0 ? 5u : uint32_t((x + j) & 0xFF); });
  Texture tex;
  ASSERT_TRUE(tex.convert(write_bmp(s)));
  EXPECT_EQ(tex.at(0, 0), 0x00030201u);
  // File row k goes to texture row k, pixels from column 0.
  EXPECT_EQ(tex.at(3, 10), 13u * 0x010101u);
  EXPECT_EQ(tex.at(511, 1), 0u);  // (511 + 1) & 255 = 0
}

TEST(PictureBmp, TwentyFourBitIsReversedFromTheLastTexel) {
  BmpLayout s = bmp_layout(512, 512, 24);
  s.data = bmp_rows(512, 512, 24, colour);
  Texture tex;
  ASSERT_TRUE(tex.convert(write_bmp(s)));
  EXPECT_EQ(tex.at(511, 511), colour(0, 0));  // first file pixel, bottom-left of the picture
  EXPECT_EQ(tex.at(511 - 7, 511 - 300), colour(300, 7));
  EXPECT_EQ(tex.at(0, 0), colour(511, 511));
}

TEST(PictureBmp, FourBitHighNibbleFirst) {
  BmpLayout s = bmp_layout(4, 1, 4);
  s.palette = {0x000000, 0x111111, 0x222222, 0x333333, 0x444444};
  s.data = {0x12, 0x34, 0, 0};
  Texture tex;
  ASSERT_TRUE(tex.convert(write_bmp(s)));
  EXPECT_EQ(tex.at(0, 0), 0x111111u);
  EXPECT_EQ(tex.at(0, 1), 0x222222u);
  EXPECT_EQ(tex.at(0, 2), 0x333333u);
  EXPECT_EQ(tex.at(0, 3), 0x444444u);
  EXPECT_EQ(tex.changed(), 4u);  // a small picture fills the top-left corner only
}

TEST(PictureBmp, RowPaddingOfWidthThree) {
  BmpLayout s = bmp_layout(3, 2, 24);
  s.data = bmp_rows(3, 2, 24, colour);
  ASSERT_EQ(s.data.size(), 24u);  // 9 pixel bytes and 3 padding bytes per row
  Texture tex;
  ASSERT_TRUE(tex.convert(write_bmp(s)));
  for (int j = 0; j < 2; ++j)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(tex.at(511 - j, 511 - x), colour(x, j)) << x << "," << j;
  EXPECT_EQ(tex.changed(), 6u);  // bottom-right corner only
}

TEST(PictureBmp, ThirtyTwoBitTakesAllFourBytes) {
  BmpLayout s = bmp_layout(2, 1, 32);
  s.data = bmp_rows(2, 1, 32, [](int x, int) { return x ? 0xAB102030u : 0x01020304u; });
  Texture tex;
  ASSERT_TRUE(tex.convert(write_bmp(s)));
  EXPECT_EQ(tex.at(511, 511), 0x01020304u);
  EXPECT_EQ(tex.at(511, 510), 0xAB102030u);
}

TEST(PictureBmp, Os2HeaderUsesThreeBytePalettesAndItsOwnOffsets) {
  struct Case {
    int bits;
  };
  for (Case c : {Case{4}, Case{8}, Case{24}}) {
    SCOPED_TRACE(c.bits);
    BmpLayout s = bmp_layout(5, 3, c.bits, BmpHeader::Os2);
    s.palette = {0x102030, 0x405060, 0x708090, 0xA0B0C0};
    s.data = bmp_rows(5, 3, c.bits, [&](int x, int j) { return c.bits == 24 ? colour(x, j) : uint32_t((x + j) % 4); });
    Texture tex;
    ASSERT_TRUE(tex.convert(write_bmp(s)));
    for (int j = 0; j < 3; ++j)
      for (int x = 0; x < 5; ++x) {
        if (c.bits == 24) {
          EXPECT_EQ(tex.at(511 - j, 511 - x), colour(x, j));
        } else {  // the top byte is the next entry's blue and carries no colour
          EXPECT_EQ(tex.at(j, x) & 0xFFFFFF, s.palette[size_t((x + j) % 4)]);
        }
      }
  }
}

TEST(PictureBmp, UnsupportedDepthsAreIgnored) {
  for (int bits : {0, 2, 12, 64}) {
    BmpLayout s = bmp_layout(8, 8, bits);
    s.data.assign(64 * 4, 0x11);
    Texture tex;
    EXPECT_FALSE(tex.convert(write_bmp(s))) << bits;
    EXPECT_EQ(tex.changed(), 0u);
  }
}

TEST(PictureBmp, PixelDataMustLieInsideTheFile) {
  // 512 x 512 at every depth: used when the file holds every pixel row (the last row's
  // padding may be missing), ignored when it is one byte short of that.
  for (int bits : {1, 4, 8, 16, 24, 32}) {
    for (int width : {512, 13}) {
      SCOPED_TRACE(testing::Message() << bits << " bits, width " << width);
      BmpLayout s = bmp_layout(width, 512, bits);
      if (bits <= 8) s.palette = grey_palette(1 << bits);
      s.data = bmp_rows(width, 512, bits, [](int x, int j) { return uint32_t(x + j); });
      const size_t stride = (size_t(width) * bits + 31) / 32 * 4, rowBytes = (size_t(width) * bits + 7) / 8;
      std::vector<uint8_t> f = write_bmp(s);
      f.resize(f.size() - (stride - rowBytes));
      Texture whole;
      EXPECT_TRUE(whole.convert(f));
      f.pop_back();
      Texture cut;
      EXPECT_FALSE(cut.convert(f));
      EXPECT_EQ(cut.changed(), 0u);
    }
  }
  // A header claiming 512 x 512 with no pixel data at all, however much slack follows the
  // header: the zeros read past the end were once drawn as a black block.
  BmpLayout e = bmp_layout(512, 512, 24);
  std::vector<uint8_t> header = write_bmp(e);
  Texture tex;
  EXPECT_FALSE(tex.convert(header));
  EXPECT_EQ(tex.changed(), 0u);
}

TEST(PictureBmp, LargePicturesAreCropped) {
  // 600 x 520 at 8 bits: file rows 0..511, pixels 0..511 of each, with the full row stride.
  BmpLayout s = bmp_layout(600, 520, 8);
  s.palette = grey_palette(256);
  s.data = bmp_rows(600, 520, 8, [](int x, int j) { return uint32_t((x * 7 + j) & 0xFF); });
  Texture tex;
  ASSERT_TRUE(tex.convert(write_bmp(s)));
  EXPECT_EQ(tex.at(0, 511), uint32_t((511 * 7) & 0xFF) * 0x010101u);
  EXPECT_EQ(tex.at(300, 1), uint32_t((7 + 300) & 0xFF) * 0x010101u);
  EXPECT_EQ(tex.at(511, 511), uint32_t((511 * 7 + 511) & 0xFF) * 0x010101u);

  BmpLayout t = bmp_layout(700, 600, 24);
  t.data = bmp_rows(700, 600, 24, colour);
  Texture tex24;
  ASSERT_TRUE(tex24.convert(write_bmp(t)));
  EXPECT_EQ(tex24.at(511, 511), colour(0, 0));
  EXPECT_EQ(tex24.at(0, 0), colour(511, 511));
}

TEST(PictureBmp, TopDownPictureLandsWhereItsBottomUpTwinDoes) {
  for (int bits : {8, 24}) {
    for (int height : {7, 530}) {
      SCOPED_TRACE(testing::Message() << bits << " bits, height " << height);
      auto pixel = [&](int x, int row) { return bits == 8 ? uint32_t((x + 3 * row) & 0xFF) : colour(x, row); };
      BmpLayout up = bmp_layout(9, height, bits);
      up.palette = grey_palette(256);
      up.data = bmp_rows(9, height, bits, pixel);  // file row j = picture row j from the bottom
      BmpLayout down = up;
      down.height = -height;
      down.data = bmp_rows(9, height, bits, [&](int x, int j) { return pixel(x, height - 1 - j); });
      Texture a, b;
      ASSERT_TRUE(a.convert(write_bmp(up)));
      ASSERT_TRUE(b.convert(write_bmp(down)));
      EXPECT_EQ(a.t, b.t);
      EXPECT_EQ(a.changed(), size_t(9) * std::min(height, 512));
    }
  }
}

TEST(PictureBmp, V5HeaderTakesThePixelOffsetPaletteAndMasksFromTheFile) {
  // 24 bits: pixels start after the 124-byte header.
  BmpLayout s = bmp_layout(3, 2, 24, BmpHeader::V5);
  s.data = bmp_rows(3, 2, 24, colour);
  Texture tex;
  ASSERT_TRUE(tex.convert(write_bmp(s)));
  EXPECT_EQ(tex.at(511, 511), colour(0, 0));
  EXPECT_EQ(tex.at(510, 509), colour(2, 1));

  // 8 bits with a two-entry palette: indices past it read nothing (black).
  BmpLayout p = bmp_layout(4, 1, 8, BmpHeader::V5);
  p.palette = {0x00FF00, 0x0000FF};
  p.paletteUsed = 2;
  p.data = {1, 0, 2, 255};
  Texture pal;
  ASSERT_TRUE(pal.convert(write_bmp(p)));
  EXPECT_EQ(pal.at(0, 0), 0x0000FFu);
  EXPECT_EQ(pal.at(0, 1), 0x00FF00u);
  EXPECT_EQ(pal.at(0, 2), 0u);
  EXPECT_EQ(pal.at(0, 3), 0u);

  // 32 bits with bit fields in an unusual order: red in the low byte, blue in the high one.
  BmpLayout m = bmp_layout(1, 1, 32, BmpHeader::V5, 3);
  m.masks[0] = 0x000000FF, m.masks[1] = 0x0000FF00, m.masks[2] = 0x00FF0000, m.masks[3] = 0xFF000000;
  m.data = bmp_rows(1, 1, 32, [](int, int) { return 0x80332211u; });
  Texture bf;
  ASSERT_TRUE(bf.convert(write_bmp(m)));
  EXPECT_EQ(bf.at(511, 511), 0x00112233u);
}

// RLE8: a run, an absolute run, a delta, end of line, a run past the row's end, end of picture.
TEST(PictureBmp, Rle8IsDecodedWithinRowsAndPicture) {
  BmpLayout s = bmp_layout(6, 3, 8, BmpHeader::Windows, 1);
  s.palette = grey_palette(256);
  s.data = {3, 9,          // row 0: 9 9 9
            0, 3, 4, 5, 6, 0,  // absolute 4 5 6, padded
            0, 0,          // end of line
            0, 2, 2, 0,    // delta: x + 2
            20, 7,         // run of 20 clipped at the row's end: columns 2..5
            0, 0,          // end of line
            2, 8, 0, 1,    // row 2: 8 8, end of picture
            5, 5};         // after the end: ignored
  Texture tex;
  ASSERT_TRUE(tex.convert(write_bmp(s)));
  const uint32_t g = 0x010101;
  const std::vector<uint32_t> row0 = {9 * g, 9 * g, 9 * g, 4 * g, 5 * g, 6 * g};
  for (int c = 0; c < 6; ++c) EXPECT_EQ(tex.at(0, c), row0[size_t(c)]) << c;
  EXPECT_EQ(tex.at(1, 0), kSentinel);  // skipped by the delta
  EXPECT_EQ(tex.at(1, 1), kSentinel);
  for (int c = 2; c < 6; ++c) EXPECT_EQ(tex.at(1, c), 7 * g) << c;
  EXPECT_EQ(tex.at(1, 6), kSentinel);  // the run did not spill past the row
  EXPECT_EQ(tex.at(2, 0), 8 * g);
  EXPECT_EQ(tex.at(2, 1), 8 * g);
  EXPECT_EQ(tex.at(2, 2), kSentinel);
  EXPECT_EQ(tex.changed(), 6u + 4u + 2u);
}

TEST(PictureBmp, Rle4AndDamagedStreams) {
  BmpLayout s = bmp_layout(5, 2, 4, BmpHeader::Windows, 2);
  s.palette = grey_palette(16);
  s.data = {5, 0x12,           // 1 2 1 2 1
            0, 0,              // end of line
            0, 3, 0x34, 0x50,  // absolute 3 4 5 (two bytes, already even)
            0, 1};             // end of picture
  Texture tex;
  ASSERT_TRUE(tex.convert(write_bmp(s)));
  const uint32_t g = 0x010101;
  const std::vector<uint32_t> row0 = {g, 2 * g, g, 2 * g, g};
  for (int c = 0; c < 5; ++c) EXPECT_EQ(tex.at(0, c), row0[size_t(c)]) << c;
  EXPECT_EQ(tex.at(1, 0), 3 * g);
  EXPECT_EQ(tex.at(1, 1), 4 * g);
  EXPECT_EQ(tex.at(1, 2), 5 * g);
  EXPECT_EQ(tex.at(1, 3), kSentinel);
  EXPECT_EQ(tex.changed(), 8u);

  // A delta that leaves the picture ends it (what was drawn stays); the last row complete
  // without the closing codes is a whole picture.
  for (std::vector<uint8_t> data : {std::vector<uint8_t>{1, 3, 0, 2, 0, 200, 1, 4},
                                    std::vector<uint8_t>{1, 3, 0, 0, 0, 0, 0, 0, 4, 7}}) {
    BmpLayout d = bmp_layout(4, 4, 8, BmpHeader::Windows, 1);
    d.palette = grey_palette(256);
    d.data = data;
    Texture t;
    ASSERT_TRUE(t.convert(write_bmp(d)));
    EXPECT_EQ(t.at(0, 0), 3 * g);
  }
  // Streams that run out of the file before the picture ends: inside a pair, inside an
  // absolute run, inside a delta, and after the second of four rows. Nothing is drawn.
  for (std::vector<uint8_t> data : {std::vector<uint8_t>{1, 3, 0}, std::vector<uint8_t>{1, 3, 0, 9, 1, 2},
                                    std::vector<uint8_t>{1, 3, 0, 2, 1}, std::vector<uint8_t>{4, 3, 0, 0, 4, 5, 0, 0}}) {
    BmpLayout d = bmp_layout(4, 4, 8, BmpHeader::Windows, 1);
    d.palette = grey_palette(256);
    d.data = data;
    Texture t;
    EXPECT_FALSE(t.convert(write_bmp(d)));
    EXPECT_EQ(t.changed(), 0u);
  }
}

// A short palette (the used-colours field below 2^bits): the palette has that many entries
// and the pixels start at the file header's offset, also when writers leave a gap.
TEST(PictureBmp, ShortPalettesTakeThePixelOffsetFromTheFileHeader) {
  struct Case {
    int bits, entries;
    uint32_t gap;
  };
  const Case cases[] = {{8, 2, 0}, {8, 16, 0}, {8, 20, 3}, {8, 20, 0}, {4, 2, 1}, {4, 16, 0}, {8, 256, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.entries << " entries, gap " << c.gap);
    BmpLayout s = bmp_layout(7, 3, c.bits);
    for (int i = 0; i < c.entries; ++i) s.palette.push_back(0x102030u + 0x010101u * uint32_t(i));
    s.shortPalette = true;
    s.paletteUsed = c.entries == (1 << c.bits) ? 0 : uint32_t(c.entries);
    s.gap = c.gap;
    s.data = bmp_rows(7, 3, c.bits, [&](int x, int j) { return uint32_t((x + 2 * j) % c.entries); });
    Texture tex;
    ASSERT_TRUE(tex.convert(write_bmp(s)));
    for (int j = 0; j < 3; ++j)
      for (int x = 0; x < 7; ++x) EXPECT_EQ(tex.at(j, x), s.palette[size_t((x + 2 * j) % c.entries)]) << x << "," << j;
    EXPECT_EQ(tex.changed(), 21u);
  }
  // An offset inside the short palette, or past the file's end, is not believed: the fixed
  // offset after a full table is used (here it holds the pixels of a full-table file).
  for (long offset : {54 + 4 * 4 - 1, 100000}) {
    SCOPED_TRACE(offset);
    BmpLayout s = bmp_layout(4, 1, 8);
    s.palette = grey_palette(256);
    s.palette[9] = 0xABCDEF;
    s.paletteUsed = 4;
    s.offset = offset;
    s.data = {9, 9, 9, 9};
    Texture tex;
    ASSERT_TRUE(tex.convert(write_bmp(s)));
    EXPECT_EQ(tex.at(0, 0), 0u);  // index 9 lies beyond the 4 entries in use
    EXPECT_EQ(tex.changed(), 4u);
  }
}

TEST(PictureBmp, CompressionsItCannotDecodeLeaveTheTextureUnused) {
  struct Case {
    const char* what;
    int bits;
    uint32_t compression;
  };
  const Case cases[] = {
      {"BI_JPEG", 24, 4},     {"BI_PNG", 24, 5},      {"unknown code 7", 8, 7},     {"unknown code 0x1234", 24, 0x1234},
      {"RLE8 at 4 bits", 4, 1}, {"RLE4 at 8 bits", 8, 2}, {"RLE8 at 24 bits", 24, 1}, {"bit fields at 24 bits", 24, 3},
      {"bit fields at 8 bits", 8, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BmpLayout s = bmp_layout(16, 16, c.bits, BmpHeader::Windows, c.compression);
    if (c.bits <= 8) s.palette = grey_palette(1 << c.bits);
    s.data.assign(16 * 16 * 4, 0x21);  // enough bytes for any reading of them
    Texture tex;
    EXPECT_FALSE(tex.convert(write_bmp(s)));
    EXPECT_EQ(tex.changed(), 0u);
    s.header = BmpHeader::V5;
    EXPECT_FALSE(tex.convert(write_bmp(s)));
    EXPECT_EQ(tex.changed(), 0u);
  }
}

TEST(PictureBmp, HostileHeadersStayInsideFileAndTexture) {
  // Hand-made headers with huge sizes, odd header sizes and a file cut short; run under the
  // address sanitizer these would show any stray access.
  struct Case {
    uint32_t headerSize;
    int32_t width, height;
    uint8_t bits;
    uint32_t compression, offset;
  };
  const Case cases[] = {
      {40, 0x7FFFFFFF, 1, 8, 0, 0},   {40, 1, -0x7FFFFFFF, 8, 0, 0},  {40, 1, int32_t(0x80000000), 24, 0, 0},
      {124, 3, 3, 24, 0, 0xFFFFFFF0}, {124, 4, 4, 8, 1, 0xFFFFFFFF},  {124, 2, 2, 32, 3, 40},
      {12, 0xFFFF, 0xFFFF, 24, 0, 0}, {20, 3, 3, 8, 2, 0},            {40, -5, 5, 24, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> f = {'B', 'M'};
    test::put32(f, 0), test::put32(f, 0), test::put32(f, c.offset), test::put32(f, c.headerSize);
    if (c.headerSize == 12) {
      test::put16(f, uint32_t(c.width)), test::put16(f, uint32_t(c.height)), test::put16(f, 1), test::put16(f, c.bits);
    } else {
      test::put32(f, uint32_t(c.width)), test::put32(f, uint32_t(c.height)), test::put16(f, 1), test::put16(f, c.bits);
      test::put32(f, c.compression);
    }
    f.resize(f.size() + 40, 0x33);
    Texture tex;
    tex.convert(f);  // used or not, it must stay in bounds
    EXPECT_LE(tex.changed(), kImageTexels);
  }
}

}  // namespace
}  // namespace tv
