// The program driven through the headless backend and its script, checked on its
// screenshots and its statistics output.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "program_runner.h"

namespace tv::test {
namespace {

constexpr int kWidth = 1024, kHeight = 768;

struct ScriptRun {
  int exitCode = -1;
  std::string output;
  std::string dir;
  ScriptRun() = default;
  ScriptRun(ScriptRun&& o) noexcept : exitCode(o.exitCode), output(std::move(o.output)), dir(std::move(o.dir)) { o.dir.clear(); }
  // A failed test keeps its shots for a look.
  ~ScriptRun() {
    if (!dir.empty() && !::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
  }
};

// Runs the script (lines separated by newlines) on the tetrahedron fixture. Names of shots
// in the script are relative to the run's directory.
ScriptRun run_script(const std::string& script, long frames = -1) {
  ScriptRun r;
  r.dir = temp_dir();
  std::string text;
  size_t start = 0;
  while (start <= script.size()) {  // "shot NAME" lines become paths in the run's directory
    size_t end = script.find('\n', start);
    if (end == std::string::npos) end = script.size();
    std::string line = script.substr(start, end - start);
    if (line.rfind("shot ", 0) == 0) line = "shot " + r.dir + "/" + line.substr(5);
    if (line.rfind("open ", 0) == 0) line = "open " + std::string(TV_UI_FIXTURES) + "/" + line.substr(5);
    text += line + "\n";
    start = end + 1;
  }
  const std::string scriptPath = r.dir + "/script.txt";
  std::ofstream(scriptPath) << text;
  std::vector<std::string> argv = {TV_TORVANE, "--headless", "--screen", "1024x768", "--script", scriptPath};
  if (frames >= 0) argv.insert(argv.end(), {"--frames", std::to_string(frames)});
  argv.push_back(std::string(TV_UI_FIXTURES) + "/tetra.3ds");
  const pid_t pid = spawn(argv, "", r.dir + "/output.txt");
  r.exitCode = wait_exit(pid, 120);
  r.output = read_text(r.dir + "/output.txt");
  return r;
}

Image shot(const ScriptRun& r, const char* name) {
  Image image;
  EXPECT_TRUE(read_png(r.dir + "/" + name, image)) << name << "\n" << r.output;
  return image;
}

TEST(HeadlessProgram, DrawModelButtonAdvancesAndTheStripNamesTheNextModel) {
  const ScriptRun r = run_script("frames 1\nshot a.png\nbutton dr. model\nframes 5\nshot b.png");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // "Real Phongs Shading" (19 characters) before, "Tex. with bilinear filtering + Phong" (36) after.
  EXPECT_LT(strip_ink_end(shot(r, "a.png")), 6 + 19 * 8);
  EXPECT_GT(strip_ink_end(shot(r, "b.png")), 6 + 30 * 8);
}

TEST(HeadlessProgram, CullingShowsItsNewOption) {
  const ScriptRun r = run_script("frames 1\nshot a.png\nbutton culling\nframes 5\nshot b.png");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const Image a = shot(r, "a.png"), b = shot(r, "b.png");
  const PanelGeometry g = panel_geometry(kWidth, kHeight, a);
  // "off " as "mot. blur" shows it before, "on  " as "Z rdu care" shows it after.
  EXPECT_EQ(option_area(g, a, Id::Culling), option_area(g, a, Id::MotBlur));
  EXPECT_EQ(option_area(g, b, Id::Culling), option_area(g, b, Id::ZRduCare));
  EXPECT_NE(option_area(g, a, Id::Culling), option_area(g, b, Id::Culling));
}

TEST(HeadlessProgram, ReleaseOverAnotherButtonRunsNothingUntilAReleaseOverThePressedOne) {
  // Geometry first, from a plain shot of the panel.
  const ScriptRun first = run_script("frames 1\nshot a.png");
  ASSERT_EQ(first.exitCode, 0) << first.output;
  const PanelGeometry g = panel_geometry(kWidth, kHeight, shot(first, "a.png"));
  auto at = [&](Id id) { return std::to_string(button_x(g, id)) + " " + std::to_string(button_y(g, id)); };
  const ScriptRun r = run_script("press " + at(Id::Culling) + "\nframes 5\nshot p.png\nrelease " + at(Id::ZoomIn) +
                                 "\nframes 5\nshot a.png\nrelease " + at(Id::Culling) + "\nframes 5\nshot b.png");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const Image p = shot(r, "p.png"), a = shot(r, "a.png"), b = shot(r, "b.png");
  // The pressed frame, 2 pixels inside the button, until the release redraws the panel.
  const Button& culling = g.table[Id::Culling];
  const int fx = g.layout.viewWidth + culling.left + 2, fy = culling.bottom - 2;
  EXPECT_EQ(p.at(fx, fy), 0x00FF00u);
  EXPECT_NE(a.at(fx, fy), 0x00FF00u);
  EXPECT_EQ(option_area(g, p, Id::Culling), option_area(g, p, Id::MotBlur));
  EXPECT_EQ(option_area(g, a, Id::Culling), option_area(g, a, Id::MotBlur));
  EXPECT_EQ(option_area(g, b, Id::Culling), option_area(g, b, Id::ZRduCare));
}

// Window point of a button, from a plain shot of the panel.
PanelGeometry geometry() {
  const ScriptRun r = run_script("frames 1\nshot a.png");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  return panel_geometry(kWidth, kHeight, shot(r, "a.png"));
}
std::string point(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }

TEST(HeadlessProgram, CustomRotationDragTurnsTheObjectAndTheTurnStays) {
  const PanelGeometry g = geometry();
  const ScriptRun r = run_script(
      "button rotary\nbutton rotary\nbutton rotary\nframes 5\nshot a.png\n"
      "press 300 300\nmove 330 280\nrelease 330 280\nframes 5\nshot b.png\nframes 5\nshot c.png");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const Image a = shot(r, "a.png"), b = shot(r, "b.png"), c = shot(r, "c.png");
  const int vw = g.layout.viewWidth, vh = g.layout.viewHeight;
  EXPECT_NE(a.region(0, 30, vw, vh), b.region(0, 30, vw, vh));  // the drag turned it
  EXPECT_EQ(b.region(0, 30, vw, vh), c.region(0, 30, vw, vh));  // and it stays turned
}

TEST(HeadlessProgram, APointerRestOnAKnobShowsItsHelp) {
  // A knob's square spans the five pixels left of its place.
  const PanelGeometry g = geometry();
  const int vw = g.layout.viewWidth, row = g.table.compacted() ? 420 : 590;
  const ScriptRun r = run_script("button NextM edit\nframes 5\nmove " + point(vw + 197, row + 200) +
                                 "\nwait 600\nshot a.png\nmove " + point(vw + 2, row + 200) + "\nwait 600\nshot b.png");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(strip_shows(shot(r, "a.png"), "knob 1: drag to place the next mesh across and up", g.table.compacted()));
  EXPECT_TRUE(strip_shows(shot(r, "b.png"), "knob 2: drag to move the next mesh nearer or farther", g.table.compacted()));
}

TEST(HeadlessProgram, KnobTwoFollowsTheDragInHeightOnly) {
  const PanelGeometry g = geometry();
  const int vw = g.layout.viewWidth, row = g.table.compacted() ? 420 : 590;
  const ScriptRun r = run_script("button NextM edit\nframes 5\npress " + point(vw + 2, row + 200) + "\nmove " +
                                 point(vw + 150, row + 260) + "\nrelease " + point(vw + 150, row + 260) +
                                 "\nframes 5\nshot a.png");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const Image a = shot(r, "a.png");
  EXPECT_EQ(a.at(vw + 2, row + 260), 0xFF00FFu);  // knob 2 at x 5, its new height
  EXPECT_NE(a.at(vw + 2, row + 200), 0xFF00FFu);
  EXPECT_NE(a.at(vw + 147, row + 260), 0xFF00FFu);
}

TEST(HeadlessProgram, CtrlRightDragScrollsTheTextureOnTheObject) {
  // Rotation stopped, "Texture Maping" (draw model 5, twelve steps on from 15).
  std::string script = "button run / stop\n";
  for (int i = 0; i < 12; ++i) script += "button dr. model\n";
  script += "frames 5\nshot a.png\nrpress 300 300 Ctrl\nmove 310 300\nrrelease 310 300\nframes 5\nshot b.png\n"
            "move 400 300\nframes 5\nshot c.png";
  const ScriptRun r = run_script(script);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const PanelGeometry g = geometry();
  const int vw = g.layout.viewWidth, vh = g.layout.viewHeight;
  const Image a = shot(r, "a.png"), b = shot(r, "b.png"), c = shot(r, "c.png");
  EXPECT_NE(a.region(0, 30, vw, vh), b.region(0, 30, vw, vh));
  EXPECT_EQ(b.region(0, 30, vw, vh), c.region(0, 30, vw, vh));  // moves after the release scroll nothing
}

TEST(HeadlessProgram, SmallSizeEventPutsThePanelAfterAFortyPixelView) {
  const ScriptRun r = run_script("frames 2\nsize 300 300\nframes 5\nshot a.png");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const Image a = shot(r, "a.png");
  ASSERT_EQ(a.width, 300);
  // The left edge of the first button column, below the message strip, is at 40 + 2.
  const PanelGeometry g = panel_geometry(kWidth, kHeight, shot(run_script("frames 1\nshot a.png"), "a.png"));
  const Button& culling = g.table[Id::Culling];
  const int y = (culling.top + culling.bottom) / 2;
  EXPECT_EQ(a.at(40 + culling.left, y), 0x00FF00u);
  EXPECT_NE(a.at(40 + culling.left - 1, y), 0x00FF00u);
}

TEST(HeadlessProgram, EscapeEndsTheProgramWithZero) {
  // Without the key the run would go on for a million frames.
  const ScriptRun r = run_script("frames 2\nkey Escape", 1000000);
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST(HeadlessProgram, ARunWithoutFramesPrintsAndSavesWhatTheSameRunWithFramesDoes) {
  // Without frames nothing is drawn: the statistics, the checks and the saved file must not
  // depend on frames having been drawn in between.
  const std::string dir = temp_dir();
  const std::string steps = "stats\ncheck\nfill holes\norient\nmake solid\nstats\ncheck\nload " +
                            std::string(TV_UI_FIXTURES) + "/tetra.3ds\nfill holes\nstats\ncheck\nsave " + dir + "/";
  const ScriptRun blind = run_script(steps + "a.off");
  const ScriptRun drawn = run_script("frames 3\n" + steps + "b.off", 2);
  ASSERT_EQ(blind.exitCode, 0) << blind.output;
  ASSERT_EQ(drawn.exitCode, 0) << drawn.output;
  EXPECT_NE(blind.output.find("Verdict:"), std::string::npos) << blind.output;
  EXPECT_EQ(blind.output, drawn.output);
  const std::string a = read_text(dir + "/a.off"), b = read_text(dir + "/b.off");
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(a, b);
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
}

TEST(HeadlessProgram, MergeAppendsAndReplaceTakesTheNewObject) {
  const ScriptRun r = run_script("open tetra.3ds\nkey M\nframes 5\nstats\nopen tetra.3ds\nkey N\nframes 5\nstats");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const size_t merged = r.output.find("Faces: 8"), replaced = r.output.find("Faces: 4", merged);
  EXPECT_NE(merged, std::string::npos) << r.output;
  EXPECT_NE(replaced, std::string::npos) << r.output;
}

TEST(HeadlessProgram, CollidedEdgesPairComesAndGoesWithItsButton) {
  const ScriptRun r = run_script("button Ma Coll Ed\nframes 5\nstats\nbutton Ma Coll Ed\nframes 5\nstats");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const size_t first = r.output.find("Collided edges:");
  ASSERT_NE(first, std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Collided edges:", first + 1), std::string::npos) << r.output;
}

}  // namespace
}  // namespace tv::test
