// Pictures written by ImageMagick (24 and 32 bits, V5 headers, 4 and 8 bits, RLE8, OS/2),
// read by convert_picture and compared texel by texel with the pixels ImageMagick itself
// reports for the same file. Skipped when ImageMagick is missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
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

}  // namespace
}  // namespace tv
