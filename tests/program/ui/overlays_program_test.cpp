// Picking and the overlays through the whole program (headless backend), as a user drives it:
// a vertex picked and dragged with "edit mesh." at vert, a chunk of the heart deleted through
// its marker, a target-area handle dragged, and the ray-cast shadow image.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/memory.h"
#include "files/asc.h"
#include "files/save_file.h"
#include "program_runner.h"

namespace tv::test {
namespace {

constexpr int kWidth = 1024, kHeight = 768, kStrip = 30;
constexpr uint32_t kYellow = 0xFFFF00;

struct ScriptRun {
  std::string dir, output;
  int code = -1;
  ~ScriptRun() {
    if (!dir.empty() && !::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
  }
  Image shot(const std::string& name) const {
    Image image;
    EXPECT_TRUE(read_png(dir + "/" + name, image)) << name << "\n" << output;
    return image;
  }
  // The number after `label` in the script's stats output (-1 when absent).
  long stat(const std::string& label) const {
    const size_t at = output.rfind(label);
    return at == std::string::npos ? -1 : std::strtol(output.c_str() + at + label.size(), nullptr, 10);
  }
};

// Runs the script (";" separates commands) in a directory of its own, which the saved files go
// to, on the tetrahedron fixture, after building the heart with the rotation stopped (turning:
// left running).
void run(ScriptRun& r, const std::string& script, bool turning = false) {
  r.dir = temp_dir();
  const std::string prefix = std::string(turning ? "" : "button run / stop; ") + "button cur object; frames 2; ";
  std::ofstream(r.dir + "/script.txt") << [&] {
    std::string text = prefix + script;
    for (char& c : text)
      if (c == ';') c = '\n';
    return text;
  }();
  const std::string cmd = "cd '" + r.dir + "' && timeout 120 '" + std::string(TV_TORVANE) +
                          "' --headless --screen 1024x768 --script script.txt '" + TV_UI_FIXTURES +
                          "/tetra.3ds' > output.txt 2>&1 < /dev/null";
  const int status = std::system(cmd.c_str());
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.output = read_text(r.dir + "/output.txt");
}

struct ViewArea {
  int width, height;
};
ViewArea view_area(const Image& shot) {
  const PanelGeometry g = panel_geometry(kWidth, kHeight, shot);
  return {int(g.layout.viewWidth), int(g.layout.viewHeight)};
}

std::vector<Vec3> saved_vertices(const std::string& path) {
  ByteBlock block;
  read_whole_file(path, block);
  const AscCounts counts = count_asc(block.data, block.size);
  std::vector<Vec3> v(counts.vertexCount + 1);
  std::vector<Face> f(counts.faceCount + 1);
  const AscCounts got = parse_asc(block.data, block.size, counts, v.data(), f.data());
  v.resize(got.vertexCount);
  return v;
}

// The window point of the first pixel of the view, in reading order, that starts a 6 x 6
// block of one colour other than black and `except` (a marker not covered by later ones).
bool find_marker(const Image& shot, const ViewArea& view, uint32_t except, int& wx, int& wy, uint32_t* colour = nullptr) {
  for (int y = kStrip + 8; y < kStrip + view.height - 8; ++y)
    for (int x = 8; x < view.width - 8; ++x) {
      const uint32_t c = shot.at(x, y);
      if (c == 0 || c == except) continue;
      bool block = true;
      for (int dy = 0; dy < 6 && block; ++dy)
        for (int dx = 0; dx < 6 && block; ++dx) block = shot.at(x + dx, y + dy) == c;
      if (!block) continue;
      wx = x + 3, wy = y + 3;
      if (colour) *colour = c;
      return true;
    }
  return false;
}

TEST(PickingProgram, VertexPickedShownAndDragged) {
  ScriptRun look;
  run(look, "button edit mesh.; frames 2; shot markers.png");
  ASSERT_EQ(look.code, 0) << look.output;
  const Image markers = look.shot("markers.png");
  const ViewArea view = view_area(markers);
  int x = 0, y = 0;
  uint32_t colour = 0;
  ASSERT_TRUE(find_marker(markers, view, 0xFFFFFF, x, y, &colour));
  EXPECT_EQ(colour, kYellow);
  const int dx = 40, dy = 25;
  const std::string at = std::to_string(x) + " " + std::to_string(y);
  const std::string to = std::to_string(x + dx) + " " + std::to_string(y + dy);
  ScriptRun still, dragged;
  run(still, "button edit mesh.; frames 2; press " + at + "; frames 2; stats; release " + at +
                 "; frames 3; button save obj.; frames 2");
  run(dragged, "button edit mesh.; frames 2; press " + at + "; frames 2; move " + to + "; frames 2; release " + to +
                   "; frames 3; stats; button save obj.; frames 2");
  ASSERT_EQ(still.code, 0) << still.output;
  ASSERT_EQ(dragged.code, 0) << dragged.output;
  const long picked = still.stat("Current edition particle:");
  ASSERT_GE(picked, 0) << still.output;
  EXPECT_EQ(dragged.stat("Current edition particle:"), picked);
  const std::vector<Vec3> before = saved_vertices(still.dir + "/objectA.asc");
  const std::vector<Vec3> after = saved_vertices(dragged.dir + "/objectA.asc");
  ASSERT_EQ(before.size(), after.size());
  ASSERT_LT(size_t(picked), before.size());
  // The picked vertex moved by the drag (in screen units, up to the bake's rounding); no other.
  // The drag starts one pixel left of the press (view x = window x - 1) and follows the pointer
  // at view x = window x, so x moves one pixel more.
  int moved = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    const float mx = after[i].x - before[i].x, my = after[i].y - before[i].y;
    if (std::fabs(mx) + std::fabs(my) < 0.05f) continue;
    ++moved;
    EXPECT_EQ(long(i), picked);
    EXPECT_NEAR(std::fabs(mx), dx + 1, 0.05f);
    EXPECT_NEAR(std::fabs(my), dy, 0.05f);
  }
  EXPECT_EQ(moved, 1);
}

TEST(PickingProgram, ChunkMarkerClickDeletesItsChunk) {
  ScriptRun look;
  run(look, "button Show chunk; frames 2; shot chunks.png; stats");
  ASSERT_EQ(look.code, 0) << look.output;
  const long chunks = look.stat("Separate chunks number:");
  ASSERT_GE(chunks, 2) << look.output;
  const Image shot = look.shot("chunks.png");
  int x = 0, y = 0;
  ASSERT_TRUE(find_marker(shot, view_area(shot), 0xFFFFFF, x, y));
  ScriptRun del;
  run(del, "button Show chunk; button Del. chunk; frames 2; click " + std::to_string(x) + " " + std::to_string(y) +
               "; frames 3; stats");
  ASSERT_EQ(del.code, 0) << del.output;
  EXPECT_EQ(del.stat("Separate chunks number:"), chunks - 1) << del.output;
}

TEST(PickingProgram, TargetAreaHandleDrags) {
  // The targetAreaMin handle sits at view (7, 7); a press picks handles one pixel to the left
  // of the pointer, so window (8, 37) holds it.
  ScriptRun r;
  run(r, "button set t.area; frames 2; shot before.png; press 8 37; frames 1; move 108 137; frames 1; release 108 137; "
         "frames 2; shot after.png");
  ASSERT_EQ(r.code, 0) << r.output;
  const Image before = r.shot("before.png"), after = r.shot("after.png");
  EXPECT_EQ(before.at(7, kStrip + 7), kYellow);
  EXPECT_NE(after.at(7, kStrip + 7), kYellow);
  // The corner follows the pointer less (1, 30): view (107, 107).
  EXPECT_EQ(after.at(107, kStrip + 107), kYellow);
  EXPECT_EQ(after.at(104, kStrip + 104), kYellow);
  EXPECT_EQ(after.at(109, kStrip + 109), kYellow);
}

TEST(RayShadowsProgram, WhiteBackgroundShadowsAndAFrozenImageUntilOff) {
  ScriptRun r;
  run(r, "button Ray shdows; frames 2; shot on.png; frames 5; shot later.png; button Ray shdows; frames 3; shot off.png",
      true);
  ASSERT_EQ(r.code, 0) << r.output;
  const Image on = r.shot("on.png"), later = r.shot("later.png"), off = r.shot("off.png");
  const ViewArea view = view_area(on);
  int white = 0, black = 0, lit = 0, moved = 0, offWhite = 0;
  for (int y = kStrip; y < kStrip + view.height; ++y)
    for (int x = 0; x < view.width; ++x) {
      const uint32_t c = on.at(x, y);
      (c == 0xFFFFFF ? white : c == 0 ? black : lit)++;
      moved += later.at(x, y) != c;
      offWhite += off.at(x, y) == 0xFFFFFF;
    }
  const int pixels = view.width * view.height;
  EXPECT_GT(white, pixels / 2);  // the background
  EXPECT_GT(black, 500);         // pixels no light reaches
  EXPECT_GT(lit, 5000);
  EXPECT_EQ(moved, 0);           // the object turns, the image stays
  EXPECT_LT(offWhite, pixels / 100);  // normal frames again: "Real Phongs Shading" on black
}

}  // namespace
}  // namespace tv::test
