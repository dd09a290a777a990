// The edge-pass, inside-vertex, displacement and triangulation commands on the heart, as a
// user drives them through the headless script: the statistics after each command, and the
// saved file read back by the program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "program_run.h"

namespace tv {
namespace {

// Runs the program in `dir` with `args`; returns its standard output and error.
std::string run_in(const std::string& dir, const std::string& args) {
  const test::ProgramRun r = test::run_program(dir, args);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  return r.out + r.err;
}

// The statistics blocks of the script's "stats" lines, label -> figure.
std::vector<std::map<std::string, long>> blocks(const std::string& out) {
  std::vector<std::map<std::string, long>> b;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    const size_t colon = line.rfind(':');
    if (colon == std::string::npos) continue;
    const std::string label = line.substr(0, colon + 1);
    if (label == "Unique edges:") b.emplace_back();
    if (!b.empty()) b.back()[label] = std::atol(line.c_str() + colon + 1);
  }
  return b;
}

TEST(RepairProgram, EdgePassesInsideVerticesTriangulationAndTheSavedFile) {
  const std::string dir = testing::TempDir() + "repair_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  const std::string out = run_in(
      dir, "--headless -e 'button cur object; frames 2; stats; button Ma Coll Ed; stats; button Mark in vr; stats; "
           "button Rm TIV NIE; frames 1; stats; button Ma Coll Ed; button Sm ins edg; frames 1; stats; "
           "button do triang.; frames 1; stats; button set t. col; button do displ.; frames 1; stats; button save obj.' " +
               std::string(TV_SAMPLE_OBJECT));
  const auto b = blocks(out);
  ASSERT_EQ(b.size(), 7u) << out;
  // The heart.
  EXPECT_EQ(b[0].at("Faces:"), 43070);
  EXPECT_EQ(b[0].count("Collided edges:"), 0u);
  // "Ma Coll Ed": a few thousand of its 64,615 edges pierce the tube's other turns.
  EXPECT_EQ(b[1].at("Unique edges:"), 64615);
  EXPECT_GT(b[1].at("Collided edges:"), 3000);
  EXPECT_LT(b[1].at("Collided edges:"), 4500);
  // "Mark in vr": the vertices buried where the tube runs through the heart.
  EXPECT_GT(b[2].at("Inside vertices number:"), 100);
  EXPECT_LT(b[2].at("Inside vertices number:"), 2000);
  EXPECT_EQ(b[2].at("Collided edges:"), b[1].at("Collided edges:"));
  // "Rm TIV NIE": faces at inside vertices go, both sets with them.
  EXPECT_LT(b[3].at("Faces:"), b[2].at("Faces:"));
  EXPECT_LT(b[3].at("Vertices:"), b[2].at("Vertices:"));
  EXPECT_EQ(b[3].count("Collided edges:"), 0u);
  EXPECT_EQ(b[3].count("Inside vertices number:"), 0u);
  // "Sm ins edg" keeps the counts.
  EXPECT_EQ(b[4].at("Faces:"), b[3].at("Faces:"));
  EXPECT_EQ(b[4].at("Vertices:"), b[3].at("Vertices:"));
  // "do triang." on the whole mesh: four faces for one, a vertex more per edge.
  EXPECT_EQ(b[5].at("Faces:"), 4 * b[4].at("Faces:"));
  EXPECT_EQ(b[5].at("Vertices:"), b[4].at("Vertices:") + b[4].at("Unique edges:"));
  // "do displ." moves vertices only; its prepare leaves the edges as they were.
  EXPECT_EQ(b[6].at("Faces:"), b[5].at("Faces:"));
  EXPECT_EQ(b[6].at("Unique edges:"), b[5].at("Unique edges:"));

  // The saved objects read back: the ASC file with the last figures; the 3DS file (split into
  // objects of at most 65,535 vertices each) with the same faces.
  for (const char* file : {"objectA.asc", "objectA.3ds"}) {
    ASSERT_TRUE(std::filesystem::exists(dir + "/" + file)) << file;
    const auto back = blocks(run_in(dir, std::string("--headless -e 'frames 1; stats' ") + file));
    ASSERT_EQ(back.size(), 1u) << file;
    EXPECT_EQ(back[0].at("Faces:"), b[6].at("Faces:")) << file;
    if (std::string(file) == "objectA.asc") {
      EXPECT_EQ(back[0].at("Vertices:"), b[6].at("Vertices:"));
      EXPECT_EQ(back[0].at("Unique edges:"), b[6].at("Unique edges:"));
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tv
