// In-process, so that the sanitizer passes see them: script paths with '#' and quotes, and
// objects without a face run through the whole start-up and refresh.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/run.h"
#include "app/script.h"

namespace tv {
namespace {

TEST(ScriptPaths, AHashInsideAWordIsPartOfItAndPathsMayBeQuoted) {
  struct Case {
    const char* line;
    ScriptStep::Kind kind;
    std::string path;
    bool ascii = false;
  };
  const Case cases[] = {
      {"load dir/#hash.stl", ScriptStep::Load, "dir/#hash.stl"},
      {"load dir/#hash.stl  # said after a blank", ScriptStep::Load, "dir/#hash.stl"},
      {"load \"a b/#c.stl\"", ScriptStep::Load, "a b/#c.stl"},
      {"open 'x # y.3ds'", ScriptStep::Open, "x # y.3ds"},
      {"shot \"s #1.png\" # the first", ScriptStep::Shot, "s #1.png"},
      {"save 'my file.stl' ascii", ScriptStep::Save, "my file.stl", true},
      {"save out#2.ply ascii", ScriptStep::Save, "out#2.ply", true},
      {"save \"ascii.off\"", ScriptStep::Save, "ascii.off"},
  };
  for (const Case& c : cases) {
    std::vector<ScriptStep> steps;
    std::string error;
    ASSERT_TRUE(parse_script(c.line, "s", false, steps, error)) << c.line << ": " << error;
    ASSERT_EQ(steps.size(), 1u) << c.line;
    EXPECT_EQ(steps[0].kind, c.kind) << c.line;
    EXPECT_EQ(steps[0].text, c.path) << c.line;
    if (c.kind == ScriptStep::Save) {
      EXPECT_EQ(steps[0].release, c.ascii) << c.line;
    }
  }
  // A ';' inside quotes stays in the path of an inline script.
  std::vector<ScriptStep> steps;
  std::string error;
  ASSERT_TRUE(parse_script("load 'a;b.stl'; stats", "-e", true, steps, error)) << error;
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].text, "a;b.stl");
  for (const char* bad : {"load \"open.stl", "save 'x.stl' twice", "drop ''", "# only\nload"}) {
    steps.clear();
    EXPECT_FALSE(parse_script(bad, "s", false, steps, error)) << bad;
  }
}

void spit(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

int run(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"torvane", "--headless", "--screen", "640x480"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  return run_program(int(argv.size()), argv.data(), nullptr);
}

TEST(EmptyObjects, RunThroughTheWholeStartUpAndRefresh) {
  const std::string d = testing::TempDir() + "empty_objects_" + std::to_string(getpid());
  ASSERT_EQ(std::system(("rm -rf '" + d + "' && mkdir -p '" + d + "'").c_str()), 0);
  spit(d + "/none.asc", "Tri-mesh, Vertices: 0 Faces: 0\n");
  spit(d + "/dead.asc",
       "Tri-mesh, Vertices: 3 Faces: 1\nVertex list:\nVertex 0: X: 0 Y: 0 Z: 0\nVertex 1: X: 4 Y: 0 Z: 0\n"
       "Vertex 2: X: 0 Y: 2 Z: 0\nFace list:\nFace 0: A:0 B:0 C:2\n");
  spit(d + "/dead.off", "OFF\n3 1 0\n0 0 0\n0 0 0\n0 0 0\n3 0 1 2\n");
  spit(d + "/tri.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
  // A start-up object without a face ends the run with 1 after the full refresh.
  for (const char* name : {"none.asc", "dead.asc", "dead.off"}) EXPECT_EQ(run({d + "/" + name}), 1) << name;
  // Loading one in a script replaces the object, refreshes, and fails the run.
  EXPECT_EQ(run({d + "/tri.off", "-e", "frames 1; load " + d + "/dead.asc; frames 1"}), 1);
  EXPECT_EQ(run({d + "/tri.off", "-e", "frames 1; stats"}), 0);
}

}  // namespace
}  // namespace tv
