// The editors through the whole program (headless backend and its script): the long pipe swept
// and saved, and a merged next mesh placed with knob 1 and baked by "Submit obj" before the save.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/math.h"
#include "files/asc.h"
#include "program_runner.h"

namespace tv {
namespace {

struct ProgramRun {
  int code = -1;
  std::string dir, out;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the program in a fresh folder (the saved files go there) on `object` with the script.
ProgramRun run(const std::string& name, const std::string& object, const std::string& script) {
  ProgramRun r;
  r.dir = testing::TempDir() + "editors_" + std::to_string(::getpid()) + "_" + name;
  std::filesystem::remove_all(r.dir);
  std::filesystem::create_directories(r.dir);
  std::ofstream(r.dir + "/script.txt") << script;
  const std::string cmd = "cd '" + r.dir + "' && '" + TORVANE_EXE + "' --headless --screen 1920x1080 --script script.txt '" +
                          object + "' >out.txt 2>&1 </dev/null";
  const int status = std::system(cmd.c_str());
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = slurp(r.dir + "/out.txt");
  return r;
}

struct Asc {
  std::vector<Vec3> vertices;
  std::vector<Face> faces;
};
Asc read_asc(const std::string& path) {
  const std::string text = slurp(path);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const AscCounts counts = count_asc(bytes, text.size());
  Asc a;
  a.vertices.resize(counts.vertexCount + 2);
  a.faces.resize(counts.faceCount + 1);
  const AscCounts got = parse_asc(bytes, text.size(), counts, a.vertices.data(), a.faces.data());
  a.vertices.resize(got.vertexCount);
  a.faces.resize(got.faceCount);
  return a;
}

// Start-up on a 1920 x 1080 screen: view 1520 x 1010 at window (0, 30); the next-mesh control
// picture at panel row 590.
constexpr int kViewWidth = 1520, kPictureRow = 590;

TEST(EditorsProgram, APipeSweptInATurnedViewIsSavedAsItsTube) {
  // "edit", a right drag that turns the curve, "calc", then "save obj.".
  const std::string script =
      "button Long pipe\nframes 2\nrpress 700 500\nmove 740 520\nrrelease 740 520\nframes 2\n"
      "button Long pipe\nframes 2\nbutton save obj.\nframes 1\n";
  const ProgramRun r = run("pipe", std::string(TV_SAMPLES) + "/knot.3ds", script);
  ASSERT_EQ(r.code, 0) << r.out;
  const Asc tube = read_asc(r.dir + "/objectA.asc");
  // s = 8, q = 12: 84 rings of 9, 82 strips; the unjoined last ring went in the prepare.
  EXPECT_EQ(tube.faces.size(), 18u * 82u);
  EXPECT_EQ(tube.vertices.size(), 9u * 83u);
  for (const Face& f : tube.faces) ASSERT_LT(std::max({f.a, f.b, f.c}), tube.vertices.size());
  // Every ring's nine vertices lie round one centre at one radius (the saved positions are the
  // projected ones, so the radius is in view pixels after the fit).
  double spread = 0;
  for (size_t ring = 0; ring + 9 <= tube.vertices.size(); ring += 9) {
    Vec3 c{0, 0, 0};
    for (int j = 0; j < 9; ++j) c = {c.x + tube.vertices[ring + j].x / 9, c.y + tube.vertices[ring + j].y / 9, c.z + tube.vertices[ring + j].z / 9};
    float lo = 1e9f, hi = 0;
    for (int j = 0; j < 9; ++j) {
      const Vec3 d = vec3_sub(tube.vertices[ring + j], c);
      const float len = std::sqrt(vec3_dot(d, d));
      lo = std::min(lo, len), hi = std::max(hi, len);
    }
    ASSERT_GT(lo, 0.0f) << ring;
    spread = std::max(spread, double(hi - lo) / hi);
  }
  EXPECT_LT(spread, 0.05);
}

// The ring centres of a saved tube, ring by ring.
std::vector<Vec3> ring_centres(const Asc& tube) {
  std::vector<Vec3> c;
  for (size_t ring = 0; ring + 9 <= tube.vertices.size(); ring += 9) {
    Vec3 m{0, 0, 0};
    for (int j = 0; j < 9; ++j) m = {m.x + tube.vertices[ring + j].x / 9, m.y + tube.vertices[ring + j].y / 9, m.z + tube.vertices[ring + j].z / 9};
    c.push_back(m);
  }
  return c;
}

TEST(EditorsProgram, ADraggedControlPointReshapesItsSegmentOfTheSavedTube) {
  // After "edit" control point 4 is on the unit circle at 3/28 of a turn: view (1155, 820) with
  // zoom 505 round the view centre (760, 505). Its marker is dragged towards the centre, or
  // pressed and released in place; then "calc" and "save obj.".
  auto script = [](int dx, int dy) {
    const int x = 1155, y = 820 + 30;
    return "button Long pipe\nframes 2\npress " + std::to_string(x) + " " + std::to_string(y) + "\nmove " +
           std::to_string(x + dx / 2) + " " + std::to_string(y + dy / 2) + "\nmove " + std::to_string(x + dx) + " " +
           std::to_string(y + dy) + "\nrelease " + std::to_string(x + dx) + " " + std::to_string(y + dy) +
           "\nframes 2\nbutton Long pipe\nframes 2\nbutton save obj.\nframes 1\n";
  };
  const std::string knot = std::string(TV_SAMPLES) + "/knot.3ds";
  const ProgramRun still = run("pipe_still", knot, script(0, 0)), dragged = run("pipe_dragged", knot, script(-200, -150));
  ASSERT_EQ(still.code, 0) << still.out;
  ASSERT_EQ(dragged.code, 0) << dragged.out;
  const std::vector<Vec3> a = ring_centres(read_asc(still.dir + "/objectA.asc"));
  const std::vector<Vec3> b = ring_centres(read_asc(dragged.dir + "/objectA.asc"));
  ASSERT_EQ(a.size(), 83u);
  ASSERT_EQ(b.size(), a.size());
  // 12 rings per segment: point 4 shapes segment 1 (points 3 .. 6) alone, so only its rings
  // move.
  float segment0 = 0, segment1 = 0, later = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const float d = std::hypot(b[i].x - a[i].x, b[i].y - a[i].y);
    float& worst = i < 12 ? segment0 : i < 24 ? segment1 : later;
    worst = std::max(worst, d);
  }
  EXPECT_LT(segment0, 1.0f);
  EXPECT_GT(segment1, 30.0f);
  EXPECT_LT(later, 1.0f);
}

TEST(EditorsProgram, AMeshCommandInThePipeEditorIsRefusedInTheStrip) {
  // "Rm dead tr" while the pipe is edited: the strip says why nothing ran, until the note's
  // time is up and the strip shows the draw-model name again.
  const std::string script =
      "button Long pipe\nframes 2\nshot edit.png\nbutton Rm dead tr\nframes 2\nshot refused.png\nstats\n"
      "wait 3100\nframes 2\nshot zoomed.png\n";
  const ProgramRun r = run("strip", std::string(TV_SAMPLES) + "/knot.3ds", script);
  ASSERT_EQ(r.code, 0) << r.out;
  test::Image edit, refused, zoomed;
  ASSERT_TRUE(test::read_png(r.dir + "/edit.png", edit));
  ASSERT_TRUE(test::read_png(r.dir + "/refused.png", refused));
  ASSERT_TRUE(test::read_png(r.dir + "/zoomed.png", zoomed));
  // "Real Phongs Shading" has 19 characters, the note 49.
  EXPECT_LT(test::strip_ink_end(edit), 6 + 19 * 8);
  EXPECT_GT(test::strip_ink_end(refused), 6 + 45 * 8);
  EXPECT_LT(test::strip_ink_end(zoomed), 6 + 19 * 8);
  EXPECT_NE(r.out.find("Pipe path samples: 96"), std::string::npos) << r.out;  // the curve, by its name
}

TEST(EditorsProgram, SubmitBakesAMergedNextMeshWhereKnobOnePutIt) {
  // Merge the tetrahedron into the knot, stop the turning, "Nx.o", drag knob 1 right by `dx`,
  // "Submit obj", a few frames, "Zero Next" (the knobs to rest: only a bake keeps the move),
  // "save obj.".
  auto script = [](int dx) {
    const int kx = kViewWidth + 197, ky = kPictureRow + 200;
    return "open " + std::string(TV_UI_FIXTURES) + "/tetra.3ds\nkey M\nframes 2\nbutton run / stop\n" +
           "button NextM edit\nframes 2\npress " + std::to_string(kx) + " " + std::to_string(ky) + "\nmove " +
           std::to_string(kx + dx) + " " + std::to_string(ky) + "\nrelease " + std::to_string(kx + dx) + " " +
           std::to_string(ky) + "\nframes 2\nbutton Submit obj\nframes 3\nshot submitted.png\nbutton Zero Next\nframes 2\n" +
           "button save obj.\nframes 1\n";
  };
  const std::string knot = std::string(TV_SAMPLES) + "/knot.3ds";
  const ProgramRun still = run("still", knot, script(0)), moved = run("moved", knot, script(50));
  ASSERT_EQ(still.code, 0) << still.out;
  ASSERT_EQ(moved.code, 0) << moved.out;
  // The bake put knob 1 back to its default, and the control picture shows it there.
  test::Image shot;
  ASSERT_TRUE(test::read_png(moved.dir + "/submitted.png", shot));
  EXPECT_EQ(shot.at(kViewWidth + 197, kPictureRow + 200), 0x00FFFFu);
  EXPECT_NE(shot.at(kViewWidth + 197 + 50, kPictureRow + 200), 0x00FFFFu);
  const Asc a = read_asc(still.dir + "/objectA.asc"), b = read_asc(moved.dir + "/objectA.asc");
  ASSERT_EQ(a.vertices.size(), b.vertices.size());
  ASSERT_GT(a.vertices.size(), 4u);
  const size_t rest = a.vertices.size() - 4;  // the merged tetrahedron is the last four
  for (size_t i = 0; i < rest; i += 97) {
    ASSERT_NEAR(b.vertices[i].x, a.vertices[i].x, 0.05f) << i;
    ASSERT_NEAR(b.vertices[i].y, a.vertices[i].y, 0.05f) << i;
  }
  for (size_t i = rest; i < a.vertices.size(); ++i) {
    EXPECT_NEAR(b.vertices[i].x - a.vertices[i].x, 100.0f, 0.5f) << i;  // twice the knob's 50
    EXPECT_NEAR(b.vertices[i].y, a.vertices[i].y, 0.5f) << i;
  }
}

}  // namespace
}  // namespace tv
