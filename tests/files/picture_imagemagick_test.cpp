// Pictures written by ImageMagick (BMP of 1, 4, 8, 16, 24 and 32 bits with V5, Windows and
// OS/2 headers, RLE8, PNG and JPEG of several kinds), read by convert_picture and compared
// texel by texel with the pixels ImageMagick itself reports for the same file, or with its
// own box and bilinear resizing for pictures of other sizes. Skipped when ImageMagick is
// missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "files/pictures.h"

namespace tv {
namespace {

std::string convert_tool() {
  if (access("/usr/bin/convert", X_OK) == 0) return "/usr/bin/convert";
  return std::system("command -v convert >/dev/null 2>&1") == 0 ? "convert" : "";
}

std::string run(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// (x, y) top-down -> 0xRRGGBB, from ImageMagick's text enumeration ("x,y: (...)  #RRGGBB..").
std::map<std::pair<int, int>, uint32_t> pixels_of(const std::string& tool, const std::string& file) {
  std::map<std::pair<int, int>, uint32_t> px;
  std::istringstream in(run(tool + " " + file + " -depth 8 txt:-"));
  std::string line;
  while (std::getline(in, line)) {
    int x, y;
    const size_t hash = line.find('#');
    if (line.empty() || line[0] == '#' || hash == std::string::npos) continue;
    if (std::sscanf(line.c_str(), "%d,%d:", &x, &y) != 2) continue;
    px[{x, y}] = uint32_t(std::stoul(line.substr(hash + 1, 6), nullptr, 16));
  }
  return px;
}

class PictureImageMagick : public testing::Test {
 protected:
  void SetUp() override {
    tool = convert_tool();
    if (tool.empty()) GTEST_SKIP() << "ImageMagick convert is not installed";
    char tmpl[] = "/tmp/picture_im_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // 13 x 11 (odd width: padded rows), 143 colours: fits a 256-entry palette exactly.
    std::ofstream ppm(dir + "/src.ppm", std::ios::binary);
    ppm << "P6\n" << kW << " " << kH << "\n255\n";
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) ppm << char((x * 17) & 255) << char((y * 23) & 255) << char((x * y * 5 + 9) & 255);
  }
  void TearDown() override {
    if (!dir.empty()) run("rm -rf " + dir);
  }
  static constexpr int kW = 13, kH = 11;
  std::string tool, dir;
};

TEST_F(PictureImageMagick, TexelsMatchThePixelsImageMagickReads) {
  struct Case {
    const char* name;
    const char* options;
    bool reversed;  // 24 and 32 bits
  };
  const Case cases[] = {
      {"bmp3_24", "-type TrueColor BMP3:", true},
      {"v5_24", "-type TrueColor BMP:", true},
      {"v5_32", "-type TrueColorAlpha BMP:", true},
      {"bmp3_8", "-type Palette -compress None BMP3:", false},
      {"bmp3_rle8", "-type Palette -compress RLE BMP3:", false},
      {"v5_rle8", "-type Palette BMP:", false},
      {"bmp3_4", "-colors 8 -type Palette BMP3:", false},
      {"os2_24", "-type TrueColor BMP2:", true},
      {"os2_8", "-type Palette BMP2:", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir + "/" + c.name + ".bmp";
    run(tool + " " + dir + "/src.ppm " + c.options + file);
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 54u);
    const auto px = pixels_of(tool, file);
    ASSERT_EQ(px.size(), size_t(kW * kH));

    std::vector<uint32_t> tex(kImageTexels, 0xDEADBEEF);
    ASSERT_TRUE(convert_picture(bytes.data(), bytes.size(), tex.data()));
    int mismatches = 0;
    for (const auto& [xy, rgb] : px) {
      const int x = xy.first, k = kH - 1 - xy.second;  // k: row counted from the bottom
      const size_t i = c.reversed ? size_t(511 - k) * 512 + size_t(511 - x) : size_t(k) * 512 + size_t(x);
      if ((tex[i] & 0xFFFFFF) != rgb && ++mismatches <= 3)
        ADD_FAILURE() << "pixel " << x << "," << xy.second << ": texel " << std::hex << tex[i] << " want " << rgb;
    }
  }
}

// ImageMagick's pixels of `file` as top-down 0xRRGGBB, after `options` (a resize).
std::vector<uint32_t> rgb_of(const std::string& tool, const std::string& file, const std::string& options) {
  const std::string bytes = run(tool + " " + file + " " + options + " -depth 8 rgb:-");
  std::vector<uint32_t> px(bytes.size() / 3);
  for (size_t i = 0; i < px.size(); ++i)
    px[i] = uint32_t(uint8_t(bytes[3 * i])) << 16 | uint32_t(uint8_t(bytes[3 * i + 1])) << 8 | uint8_t(bytes[3 * i + 2]);
  return px;
}

void write_ppm(const std::string& path, int w, int h, uint32_t (*pixel)(int, int)) {
  std::ofstream ppm(path, std::ios::binary);
  ppm << "P6\n" << w << " " << h << "\n255\n";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t v = pixel(x, y);
      ppm << char(v >> 16) << char(v >> 8) << char(v);
    }
}

// Smooth ramps with a few hard edges: JPEG keeps it close, the filters have edges to blur.
uint32_t photo(int x, int y) {
  const uint32_t edge = ((x / 64 + y / 48) % 3 == 0) ? 0x402000u : 0u;
  return ((uint32_t(x * 255 / 511) << 16 | uint32_t(y * 255 / 511) << 8 | uint32_t((x ^ y) & 0xC0)) + edge) & 0xFFFFFF;
}
uint32_t photo_large(int x, int y) { return photo(x / 2, y / 2) ^ uint32_t((x & 1) * 0x30 + (y & 1) * 0x3000); }

// Upright placement: texture texel (r, c) is picture pixel (c, r), resampled to 512 x 512.
TEST_F(PictureImageMagick, UprightKindsMatchWhatImageMagickReads) {
  write_ppm(dir + "/photo.ppm", 512, 512, photo);
  write_ppm(dir + "/large.ppm", 1024, 1024, photo_large);
  write_ppm(dir + "/small.ppm", 37, 29, [](int x, int y) { return photo(x * 13, y * 17); });
  struct Case {
    const char* name;
    const char* source;
    const char* options;
    const char* expected;  // ImageMagick's own reading: as it is, or resized
    int tolerance;
  };
  const Case cases[] = {
      {"bmp3_1.bmp", "photo", "-monochrome BMP3:", "", 0},
      {"bmp3_1_colours.bmp", "photo", "-colors 2 -type Palette BMP3:", "", 0},
      {"v5_555.bmp", "photo", "-define bmp:subtype=RGB555 BMP:", "", 0},
      {"v5_565.bmp", "photo", "-define bmp:subtype=RGB565 BMP:", "", 0},
      {"rgb.png", "photo", "PNG24:", "", 0},
      {"rgba.png", "photo", "-alpha set -channel A -fx 0.5+0.5*i/w +channel PNG32:", "", 0},
      {"palette.png", "photo", "PNG8:", "", 0},
      // 16-bit samples: ours are rounded to 8 bits, ImageMagick's 8-bit report truncates them.
      {"grey16.png", "photo", "-colorspace Gray -depth 16 PNG:", "", 1},
      {"mono.png", "photo", "-monochrome PNG:", "", 0},
      {"interlaced.png", "photo", "-interlace PNG PNG24:", "", 0},
      // The same decoder library on both sides; the bound covers another IDCT or upsampling.
      {"baseline.jpg", "photo", "-quality 90 JPG:", "", 3},
      {"progressive.jpg", "photo", "-interlace JPEG -quality 85 JPG:", "", 3},
      {"grey.jpg", "photo", "-colorspace Gray -quality 90 JPG:", "", 3},
      {"large.png", "large", "PNG24:", "-filter box -resize 512x512!", 1},
      {"small.png", "small", "PNG24:", "-filter triangle -resize 512x512!", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir + "/" + c.name;
    run(tool + " " + dir + "/" + c.source + ".ppm " + c.options + file);
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 54u);
    const std::vector<uint32_t> want = rgb_of(tool, file, c.expected);
    ASSERT_EQ(want.size(), kImageTexels);
    std::vector<uint32_t> tex(kImageTexels, 0xDEADBEEF);
    ASSERT_TRUE(convert_picture(bytes.data(), bytes.size(), tex.data()));
    int worst = 0, mismatches = 0;
    for (size_t i = 0; i < kImageTexels; ++i)
      for (int shift : {0, 8, 16}) {
        const int d = std::abs(int(tex[i] >> shift & 0xFF) - int(want[i] >> shift & 0xFF));
        worst = std::max(worst, d);
        if (d > c.tolerance && ++mismatches <= 3)
          ADD_FAILURE() << "texel " << i / 512 << "," << i % 512 << ": " << std::hex << tex[i] << " want " << want[i];
      }
    EXPECT_LE(worst, c.tolerance);
  }
}

}  // namespace
}  // namespace tv
