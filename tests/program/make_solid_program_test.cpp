// "make solid" through the headless script: the repaired object is saved solid, Ctrl+Z gives
// back the object as it was (one step), Ctrl+Y the repair again, and a solid object is saved
// to the same bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mesh/solid_check.h"

namespace tv {
namespace {

// Runs the whole program headless on a generated sphere and judges "make solid" by the files it
// saves. Each test writes an OFF file, passes a script that saves the object at several points,
// then reads the saves back, comparing bytes and checking the geometry with check_solid in the
// test's own process. File names carry the process id, so that test processes running at the same
// time keep apart.
std::string scratch(const std::string& name) {
  return testing::TempDir() + "make_solid_" + std::to_string(getpid()) + "_" + name;
}

// A file that cannot be opened reads as an empty string, so the tests first make sure that the
// save they compare against is not empty; two absent files would otherwise count as equal.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A latitude-longitude sphere as OFF text, wound outwards; without three quads of one band
// when `hole`.
std::string sphere_off(bool hole) {
  // The whole sphere has 98 vertices and 192 faces; the hole takes 6 faces away and leaves one
  // opening of 8 edges.
  const int rings = 8, segs = 12;
  std::vector<std::array<double, 3>> v = {{0, 0, 1}};
  for (int i = 1; i <= rings; ++i)
    for (int s = 0; s < segs; ++s) {
      const double th = M_PI * i / (rings + 1), ph = 2 * M_PI * s / segs;
      v.push_back({std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph), std::cos(th)});
    }
  v.push_back({0, 0, -1});
  const int south = int(v.size()) - 1;
  // Ring 1 starts at index 1, after the north pole, and the segment wraps, so at(1, 12) is at(1,
  // 0).
  auto at = [&](int i, int s) { return 1 + (i - 1) * segs + s % segs; };
  std::vector<std::array<int, 3>> f;
  for (int s = 0; s < segs; ++s) f.push_back({0, at(1, s), at(1, s + 1)}), f.push_back({south, at(rings, s + 1), at(rings, s)});
  for (int i = 1; i < rings; ++i)
    for (int s = 0; s < segs; ++s) {
      if (hole && i == 4 && s < 3) continue;
      f.push_back({at(i, s), at(i + 1, s), at(i + 1, s + 1)});
      f.push_back({at(i, s), at(i + 1, s + 1), at(i, s + 1)});
    }
  std::ostringstream o;
  o << "OFF\n" << v.size() << " " << f.size() << " 0\n";
  for (const auto& p : v) o << p[0] << " " << p[1] << " " << p[2] << "\n";
  for (const auto& t : f) o << "3 " << t[0] << " " << t[1] << " " << t[2] << "\n";
  return o.str();
}

SolidVerdict verdict_of_off(const std::string& text) {
  std::istringstream in(text);
  std::string head;
  size_t nv = 0, nf = 0, ne = 0;
  in >> head >> nv >> nf >> ne;
  std::vector<Vec3> v(nv);
  std::vector<Face> f(nf);
  for (Vec3& p : v) in >> p.x >> p.y >> p.z;
  for (Face& t : f) {
    // The corner count is read and dropped, so the text must hold triangles only.
    int k = 0;
    in >> k >> t.a >> t.b >> t.c;
  }
  return check_solid(v.data(), uint32_t(nv), f.data(), uint32_t(nf));
}

std::string run_script(const std::string& object, const std::string& script) {
  // The script stands in single quotes and must contain none itself; the object path is unquoted
  // and must have no spaces.
  const std::string cmd = std::string(TORVANE_EXE) + " --headless -e '" + script + "' " + object +
                          " >" + scratch("out.txt") + " 2>&1 </dev/null";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << slurp(scratch("out.txt"));
  return slurp(scratch("out.txt"));
}

TEST(MakeSolidProgram, RepairsAsOneUndoStep) {
  const std::string object = scratch("holed.off");
  std::ofstream(object) << sphere_off(true);
  auto path = [](const char* n) { return scratch(std::string(n) + ".off"); };
  run_script(object, "frames 2; save " + path("before") + "; make solid; frames 2; save " + path("after") +
                         "; key Ctrl+Z; frames 2; save " + path("undone") + "; key Ctrl+Y; frames 2; save " +
                         path("redone"));
  const std::string before = slurp(path("before")), after = slurp(path("after"));
  ASSERT_FALSE(before.empty());
  // The hole must still be there after loading, or the repair would have nothing to prove.
  EXPECT_FALSE(verdict_of_off(before).solid);
  EXPECT_TRUE(verdict_of_off(after).solid) << verdict_line(verdict_of_off(after));
  // One Ctrl+Z has to restore the very bytes; a repair recorded as several steps would come back
  // only in part.
  EXPECT_EQ(slurp(path("undone")), before);
  EXPECT_EQ(slurp(path("redone")), after);
}

TEST(MakeSolidProgram, SolidObjectIsSavedUnchanged) {
  const std::string object = scratch("whole.off");
  std::ofstream(object) << sphere_off(false);
  auto path = [](const char* n) { return scratch(std::string(n) + ".off"); };
  run_script(object, "frames 2; save " + path("plain") + "; make solid; frames 2; save " + path("solid"));
  const std::string plain = slurp(path("plain"));
  ASSERT_FALSE(plain.empty());
  EXPECT_TRUE(verdict_of_off(plain).solid);
  // Compared with the program's own earlier save, not the input file, so the way it writes numbers
  // plays no part.
  EXPECT_EQ(slurp(path("solid")), plain);
}

}  // namespace
}  // namespace tv
