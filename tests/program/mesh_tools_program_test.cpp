// The check report, hole filling and coherent orientation as a user drives them through the
// headless script, on small OFF files written here: one row per case, the lines the report
// must print.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "program_run.h"

namespace tv {
namespace {

// The eight corners of the box at centre (cx, cy, cz) with half sizes h.
std::string box_points(float cx, float cy, float cz, float hx, float hy, float hz) {
  std::string s;
  for (int i = 0; i < 8; ++i)
    s += std::to_string(cx + (i & 1 ? hx : -hx)) + " " + std::to_string(cy + (i & 2 ? hy : -hy)) + " " +
         std::to_string(cz + (i & 4 ? hz : -hz)) + "\n";
  return s;
}

struct Tri {
  int a, b, c;
};

// The box's twelve faces, wound outwards, numbered from `base`.
std::vector<Tri> box_faces(int base) {
  const int q[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  std::vector<Tri> f;
  for (const auto& s : q) {
    f.push_back({base + s[0], base + s[1], base + s[2]});
    f.push_back({base + s[0], base + s[2], base + s[3]});
  }
  return f;
}

std::string off(const std::string& points, const std::vector<Tri>& faces) {
  const size_t nv = size_t(std::count(points.begin(), points.end(), '\n'));
  std::string s = "OFF\n" + std::to_string(nv) + " " + std::to_string(faces.size()) + " 0\n" + points;
  for (const Tri& f : faces) s += "3 " + std::to_string(f.a) + " " + std::to_string(f.b) + " " + std::to_string(f.c) + "\n";
  return s;
}

// A box without its z = +1 side (faces 2 and 3), with two of the faces along the gap turned
// round: its border is walked two edges one way and two the other.
std::string box_with_flipped_border() {
  std::vector<Tri> f = box_faces(0);
  f.erase(f.begin() + 2, f.begin() + 4);
  for (size_t i : {3u, 7u}) std::swap(f[i].b, f[i].c);
  return off(box_points(0, 0, 0, 1, 1, 1), f);
}

// Two boxes, the second pushed half way into the first.
std::string two_boxes() {
  std::vector<Tri> f = box_faces(0), g = box_faces(8);
  f.insert(f.end(), g.begin(), g.end());
  return off(box_points(0, 0, 0, 1, 1, 1) + box_points(1.0f, 0.13f, -0.11f, 0.5f, 0.31f, 0.27f), f);
}

TEST(MeshToolsProgram, ReportLinesAfterEachScript) {
  struct Case {
    const char* name;
    std::string file;
    const char* script;
    std::vector<std::string> lines;  // each must be printed by the last check
  } cases[] = {
      {"border wound both ways", box_with_flipped_border(), "check", {"Boundary edges: 4", "Holes: 1"}},
      {"fill holes, then orient", box_with_flipped_border(), "fill holes; orient; check",
       {"Boundary edges: 0", "Holes: 0", "Winding conflicts: 0", "Verdict: closed, consistently wound, manifold"}},
      {"orient, then fill holes", box_with_flipped_border(), "orient; fill holes; check",
       {"Boundary edges: 0", "Holes: 0", "Winding conflicts: 0", "Verdict: closed, consistently wound, manifold"}},
      {"chunks after the tessellation at inside vertices", two_boxes(),
       "button Ma Coll Ed; button Mark in vr; button Tes TIV IE; check",
       {"Chunks: 2", "Closed chunks: 1", "Open chunks: 1 (chunk 2)"}},
  };
  const std::string dir = testing::TempDir() + "mesh_tools_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(dir + "/in.off") << c.file;
    const test::ProgramRun r = test::run_program(dir, std::string("--headless -e '") + c.script + "' in.off");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    // The last report: from its "Faces:" line on.
    const std::string last = r.out.substr(r.out.rfind("Faces: ") == std::string::npos ? 0 : r.out.rfind("Faces: "));
    for (const std::string& line : c.lines) EXPECT_NE(last.find(line + "\n"), std::string::npos) << line << "\n" << r.out;
  }
}

}  // namespace
}  // namespace tv
