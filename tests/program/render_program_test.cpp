// Each draw model of "dr. model" rendered by the whole program (headless) on the heart, checked
// structurally on the screenshot's view area: coverage, background, and colour ranges. Exact bits
// are never compared: the reciprocal estimates differ between processors.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "app/png_shot.h"

namespace tv {
namespace {

constexpr int kScreenW = 800, kScreenH = 600;
constexpr int kViewW = kScreenW - 400, kViewH = 528, kViewTop = 30;

std::string scratch(const std::string& name) {
  return testing::TempDir() + "render_" + std::to_string(getpid()) + "_" + name;
}

struct ModelShot {
  int dm;
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  uint32_t at(int x, int y) const { return px[size_t(y + kViewTop) * size_t(w) + size_t(x)] & 0xFFFFFF; }
};

class DrawModels : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The processor test decides how many models "dr. model" offers.
    const int count = __builtin_cpu_supports("sse4.2") ? 22 : 19;
    // Start with the sample object, then build the heart ("cur object": file -> hrt).
    std::string script = "button cur object; frames 2";
    std::vector<int> order;
    for (int i = 0; i < count; ++i) order.push_back((15 + i) % count);
    for (int dm : order) {
      script += "; shot " + scratch("dm" + std::to_string(dm) + ".png") + "; button dr. model; frames 2";
    }
    const std::string cmd = std::string(TORVANE_EXE) + " --headless --screen " + std::to_string(kScreenW) + "x" +
                            std::to_string(kScreenH) + " -e '" + script + "' " + TV_SAMPLE_OBJECT + " >/dev/null 2>&1 </dev/null";
    const int status = std::system(cmd.c_str());
    runOk = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    for (int dm : order) {
      ModelShot s;
      s.dm = dm;
      const std::string path = scratch("dm" + std::to_string(dm) + ".png");
      if (read_png(path, s.px, s.w, s.h)) shots.push_back(std::move(s));
      std::remove(path.c_str());
    }
  }
  static inline bool runOk = false;
  static inline std::vector<ModelShot> shots;
};

bool is_line_model(int dm) { return dm == 9 || dm == 11 || dm == 12 || dm == 13; }

TEST_F(DrawModels, EveryModelShowsTheHeartWithinItsColourRange) {
  ASSERT_TRUE(runOk);
  ASSERT_EQ(shots.size(), __builtin_cpu_supports("sse4.2") ? 22u : 19u);
  for (const ModelShot& s : shots) {
    SCOPED_TRACE("draw model " + std::to_string(s.dm));
    ASSERT_EQ(s.w, kScreenW);
    const uint32_t background = s.dm == 21 ? 0xFFFFFF : 0x000000;
    // The view's corners are background: the heart is fitted well inside the view.
    EXPECT_EQ(s.at(1, 1), background);
    EXPECT_EQ(s.at(kViewW - 2, kViewH - 2), background);
    int covered = 0, maxChannel = 0;
    std::set<uint32_t> colours;
    for (int y = 0; y < kViewH; ++y)
      for (int x = 0; x < kViewW; ++x) {
        const uint32_t c = s.at(x, y);
        if (c == background) continue;
        ++covered;
        colours.insert(c);
        for (int k = 0; k < 3; ++k) maxChannel = std::max(maxChannel, int((c >> (8 * k)) & 0xFF));
      }
    const int view = kViewW * kViewH;
    if (s.dm == 14) {
      EXPECT_GT(covered, 200);
      EXPECT_EQ(colours, std::set<uint32_t>{0xFFFFFF});
    } else if (s.dm == 13) {
      EXPECT_GT(covered, view / 100);
      EXPECT_EQ(colours, std::set<uint32_t>{0x00FF00});
    } else if (is_line_model(s.dm)) {
      EXPECT_GT(covered, view / 100);
      // Model 12 shows the start-up texture, whose stripes have two colours.
      EXPECT_GE(colours.size(), s.dm == 12 ? 2u : 8u);
    } else {
      // Filled models cover a good part of the view with shaded colours (model 5 shows the two
      // colours of the striped start-up texture as they are).
      EXPECT_GT(covered, view / 8);
      EXPECT_LT(covered, view * 9 / 10);
      EXPECT_GE(colours.size(), s.dm == 5 ? 2u : s.dm == 1 || s.dm == 10 ? 8u : 32u);
    }
    if (s.dm == 15) {
      EXPECT_LE(maxChannel, 127);
    }
  }
}

TEST_F(DrawModels, PhongModelsAgreeOnTheCoveredPixels) {
  ASSERT_TRUE(runOk);
  // Models 15 and 16 draw the same turned object on the same frame count apart: their covered
  // pixel counts are of one size (within the few-degree turn between the two shots).
  const ModelShot* a = nullptr;
  const ModelShot* b = nullptr;
  for (const ModelShot& s : shots) {
    if (s.dm == 15) a = &s;
    if (s.dm == 16) b = &s;
  }
  ASSERT_TRUE(a && b);
  auto covered = [](const ModelShot& s) {
    int n = 0;
    for (int y = 0; y < kViewH; ++y)
      for (int x = 0; x < kViewW; ++x) n += s.at(x, y) != 0;
    return n;
  };
  const int ca = covered(*a), cb = covered(*b);
  EXPECT_NEAR(double(ca) / double(cb), 1.0, 0.15);
}

}  // namespace
}  // namespace tv
