// The repair commands on the heart through the whole program (headless backend and script):
// the statistics after each command, the saved files read back, and the same file from two
// runs of the same script.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "files/asc.h"
#include "files/three_ds.h"
#include "program_run.h"

namespace tv {
namespace {

using test::slurp;

// A fresh folder under the test's temporary directory.
std::string fresh_folder(const std::string& name) {
  const std::string dir = testing::TempDir() + "repair_" + std::to_string(getpid()) + "_" + name;
  std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
  return dir;
}

// The statistics blocks the script printed, in order: label -> figure.
using Stats = std::map<std::string, long>;
struct ScriptRun {
  int code = -1;
  std::vector<Stats> stats;
  std::string err;
};

// Runs `script` on the bundled knot in `dir` (where "save obj." writes).
ScriptRun run_in(const std::string& dir, const std::string& script) {
  const test::ProgramRun run = test::run_program(dir, "--headless -e '" + script + "' " + TV_SAMPLE_OBJECT);
  ScriptRun r;
  r.code = run.code;
  r.err = run.err;
  std::istringstream out(run.out);
  for (std::string line; std::getline(out, line);) {
    const size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    const std::string label = line.substr(0, colon);
    if (label == "Unique edges" || r.stats.empty()) r.stats.emplace_back();
    r.stats.back()[label] = std::atol(line.c_str() + colon + 2);
  }
  return r;
}

// The vertex and face counts of the saved 3DS and ASC files, which must agree.
void expect_saved(const std::string& dir, const Stats& last) {
  const std::string bytes = slurp(dir + "/objectA.3ds");
  ASSERT_FALSE(bytes.empty());
  const auto* image = reinterpret_cast<const uint8_t*>(bytes.data());
  const ObjectCounts c = count_3ds(image, bytes.size());
  EXPECT_EQ(long(c.vertexCount), last.at("Vertices"));
  EXPECT_EQ(long(c.faceCount), last.at("Faces"));
  std::vector<Vec3> v(c.vertexCount);
  std::vector<Face> f(c.faceCount);
  const ObjectCounts loaded = load_3ds(image, bytes.size(), v.data(), f.data());
  EXPECT_EQ(loaded.faceCount, c.faceCount);  // no face names a missing vertex
  const std::string asc = slurp(dir + "/objectA.asc");
  const AscCounts a = count_asc(reinterpret_cast<const uint8_t*>(asc.data()), asc.size());
  EXPECT_EQ(long(a.vertexCount), last.at("Vertices"));
  EXPECT_EQ(long(a.faceCount), last.at("Faces"));
}

TEST(RepairProgram, HeartThroughInsideFacesCracksOrientationAndClipping) {
  const std::string dir = fresh_folder("heart");
  const ScriptRun r =
      run_in(dir,
             "button cur object; frames 2; stats; button Rm ins fac; frames 1; stats; button Rm cracks; "
             "frames 1; stats; button fix norm V; frames 1; stats; button Clip faces; frames 1; stats; "
             "button save obj.; frames 1");
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(r.stats.size(), 5u);
  const Stats &heart = r.stats[0], &inside = r.stats[1], &cracks = r.stats[2], &fixed = r.stats[3], &clip = r.stats[4];
  EXPECT_EQ(heart.at("Faces"), 43070);
  // The tube and the ornament hide faces inside one another; their unused vertices go too.
  EXPECT_LT(inside.at("Faces"), heart.at("Faces"));
  EXPECT_GT(inside.at("Faces"), heart.at("Faces") * 9 / 10);
  EXPECT_LT(inside.at("Vertices"), heart.at("Vertices"));
  EXPECT_LT(inside.at("Unique edges"), heart.at("Unique edges"));
  // The heart's seams have no T-junctions; turning faces changes no count; the default target
  // area covers the whole view, so clipping keeps every face.
  EXPECT_EQ(cracks, inside);
  EXPECT_EQ(fixed, cracks);
  EXPECT_EQ(clip, fixed);
  expect_saved(dir, clip);
}

TEST(RepairProgram, CropFrontKeepsTheSideFacingTheViewer) {
  const std::string dir = fresh_folder("crop");
  const ScriptRun r =
      run_in(dir, "button cur object; frames 2; stats; button Crop front; frames 1; stats; button save obj.; frames 1");
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(r.stats.size(), 2u);
  const long before = r.stats[0].at("Faces"), after = r.stats[1].at("Faces");
  // About half the closed surface faces away from the viewer.
  EXPECT_LT(after, before * 3 / 4);
  EXPECT_GT(after, before / 4);
  expect_saved(dir, r.stats[1]);
}

TEST(RepairProgram, OrientationRepairWritesTheSameFileEveryRun) {
  const std::string script =
      "button cur object; frames 2; button fix norm V; frames 1; button fix norm V; frames 3; button fix norm V; "
      "frames 1; button save obj.; frames 1";
  const std::string a = fresh_folder("orient_a"), b = fresh_folder("orient_b");
  ASSERT_EQ(run_in(a, script).code, 0);
  ASSERT_EQ(run_in(b, script).code, 0);
  const std::string fa = slurp(a + "/objectA.asc"), fb = slurp(b + "/objectA.asc");
  ASSERT_FALSE(fa.empty());
  EXPECT_TRUE(fa == fb);
  EXPECT_TRUE(slurp(a + "/objectA.3ds") == slurp(b + "/objectA.3ds"));
}

}  // namespace
}  // namespace tv
