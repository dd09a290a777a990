// Simplification as a user drives it: the script's `simplify` and the key Y on the heart, the
// check after each, one step of undo, the strip's line, and the script lines it refuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "program_run.h"
#include "ui/simplify_tool.h"

namespace tv {
namespace {

// The check reports of the script's "check" lines, name -> value.
std::vector<std::map<std::string, std::string>> reports(const std::string& out) {
  std::vector<std::map<std::string, std::string>> r;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    const size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    const std::string name = line.substr(0, colon);
    if (name == "Faces") r.emplace_back();
    if (!r.empty()) r.back()[name] = line.substr(colon + 2);
  }
  return r;
}

std::string temp_dir(const char* name) {
  const std::string dir = testing::TempDir() + name + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  return dir;
}

TEST(SimplifyProgram, ScriptKeyAndUndoOnTheHeart) {
  const test::ProgramRun r = test::run_program(
      temp_dir("simplify_"),
      "--headless -e 'button cur object; frames 2; check; simplify 0.1; check; key Ctrl+Z; check; key Y; frames 1; "
      "check; simplify 0.2 error 0.0001; check' " + std::string(TV_SAMPLE_OBJECT));
  ASSERT_EQ(r.code, 0) << r.err;
  const auto c = reports(r.out);
  ASSERT_EQ(c.size(), 5u) << r.out;
  EXPECT_EQ(c[0].at("Faces"), "43070");
  // A tenth of the faces; the three holes and their 20 edges as they were, nothing pinched.
  EXPECT_LE(std::stol(c[1].at("Faces")), 4307);
  EXPECT_GE(std::stol(c[1].at("Faces")), 4000);
  for (const char* same : {"Boundary edges", "Holes", "Chunks", "Non-manifold edges", "Non-manifold vertices"})
    EXPECT_EQ(c[1].at(same), c[0].at(same)) << same;
  EXPECT_EQ(c[1].at("Winding conflicts"), "0");
  // Undo gives the heart back; Y halves it.
  EXPECT_EQ(c[2].at("Faces"), "43070");
  EXPECT_EQ(c[2].at("Vertices"), c[0].at("Vertices"));
  EXPECT_LE(std::stol(c[3].at("Faces")), 21535);
  EXPECT_GE(std::stol(c[3].at("Faces")), 21000);
  EXPECT_EQ(c[3].at("Non-manifold edges"), "0");
  // A tight bound stops well short of the share asked for.
  EXPECT_GT(std::stol(c[4].at("Faces")), std::stol(c[3].at("Faces")) / 4);
  EXPECT_LT(std::stol(c[4].at("Faces")), std::stol(c[3].at("Faces")));
}

TEST(SimplifyProgram, BadLinesAreRefused) {
  const std::string dir = temp_dir("simplify_bad_");
  for (const char* line : {"simplify", "simplify 2", "simplify -0.5", "simplify x", "simplify 0.5 error",
                           "simplify 0.5 err 1", "simplify 0.5 error -1", "simplify 0.5 error 1 2"}) {
    SCOPED_TRACE(line);
    const test::ProgramRun r = test::run_program(dir, std::string("--headless -e '") + line + "'");
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("expected 'simplify RATIO [error E]'"), std::string::npos) << r.err;
  }
}

TEST(SimplifyProgram, StripLine) {
  Simplifying r;
  r.facesBefore = 43070, r.facesAfter = 4306, r.error = 0.0013688, r.changed = true;
  EXPECT_EQ(simplify_text(r), "Simplify: 43,070 -> 4,306 faces, error 0.00137");
  r.changed = false, r.facesAfter = r.facesBefore = 4;
  EXPECT_EQ(simplify_text(r), "Simplify: no face removed (4 faces)");
}

}  // namespace
}  // namespace tv
