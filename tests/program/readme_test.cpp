// The README's examples run as written from the clone's root, its button table is the
// program's own help texts, and scripts/run.sh passes arguments through unchanged.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ui/button_help.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The commands of the ```sh blocks and the code spans of the text that run a script.
std::vector<std::string> examples(const std::string& readme) {
  std::vector<std::string> out;
  std::istringstream in(readme);
  bool block = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("```", 0) == 0) {
      block = line == "```sh";
      continue;
    }
    if (block) {
      if (!line.empty()) out.push_back(line);
      continue;
    }
    for (size_t at = line.find("`scripts/"); at != std::string::npos; at = line.find("`scripts/", at + 1)) {
      const size_t end = line.find('`', at + 1);
      const std::string span = end == std::string::npos ? "" : line.substr(at + 1, end - at - 1);
      if (span.rfind("scripts/run.sh", 0) == 0 || span.rfind("scripts/test.sh", 0) == 0) out.push_back(span);
    }
  }
  return out;
}

struct Result {
  int code = -1;
  std::string output;
};

// A stand-in for the clone: its scripts and samples, an empty docs folder, run from its root
// with the program of this build in place of the one run.sh would build.
class Clone : public testing::Test {
 protected:
  std::string root;
  void SetUp() override {
    root = testing::TempDir() + "readme_" + std::to_string(getpid());
    fs::remove_all(root);
    fs::create_directories(root + "/docs");
    fs::create_directory_symlink(std::string(TV_SOURCE_ROOT) + "/scripts", root + "/scripts");
    fs::create_directory_symlink(std::string(TV_SOURCE_ROOT) + "/samples", root + "/samples");
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(root);
  }
  Result sh(const std::string& command) {
    const std::string out = root + "/output.txt";
    const std::string line = "cd '" + root + "' && TORVANE_EXE='" + TV_TORVANE + "' bash -c '" + quoted(command) +
                             "' >'" + out + "' 2>&1 </dev/null";
    const int status = std::system(line.c_str());
    Result r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.output = slurp(out);
    return r;
  }
  // `command` inside single quotes.
  static std::string quoted(const std::string& command) {
    std::string q;
    for (char c : command) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q;
  }
};

TEST_F(Clone, EveryExampleRunsAsWritten) {
  const std::vector<std::string> lines = examples(slurp(std::string(TV_SOURCE_ROOT) + "/README.md"));
  int ran = 0;
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    // Every example names a script of the clone: a bare program name would not be found.
    EXPECT_TRUE(line.rfind("scripts/run.sh", 0) == 0 || line.rfind("scripts/test.sh", 0) == 0);
    // Those that need no window (and are not the test run itself) run here.
    if (line.rfind("scripts/run.sh", 0) != 0) continue;
    if (line.find("--headless") == std::string::npos && line.find("--help") == std::string::npos) continue;
    const Result r = sh(line);
    EXPECT_EQ(r.code, 0) << r.output;
    ++ran;
  }
  EXPECT_GE(ran, 4);
  EXPECT_TRUE(fs::exists(root + "/docs/screenshot.png"));
  EXPECT_TRUE(fs::exists(root + "/phong.png"));
}

TEST_F(Clone, RunScriptPassesArgumentsThrough) {
  // A bad or missing value is the program's to report, about that value only.
  Result r = sh("scripts/run.sh --headless --frames");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.output.find("--frames needs a value"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("knot"), std::string::npos) << r.output;
  r = sh("scripts/run.sh --headless --frames x");
  EXPECT_NE(r.output.find("bad frame count 'x'"), std::string::npos) << r.output;
  // Options alone keep the sample; a FILE of the user's replaces it.
  const Result sample = sh("scripts/run.sh --headless -e stats");
  ASSERT_EQ(sample.code, 0) << sample.output;
  EXPECT_EQ(sample.output.find("Faces: 4\n"), std::string::npos) << sample.output;
  std::ofstream(root + "/box.asc") << "not an object";
  r = sh("scripts/run.sh --headless -e stats box.asc");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.output.find("no face could be read from box.asc"), std::string::npos) << r.output;
}

TEST(Readme, ButtonTableIsTheHelpOfTheProgram) {
  const std::string readme = slurp(std::string(TV_SOURCE_ROOT) + "/README.md");
  const std::string table = button_help_markdown(CommandTable());
  EXPECT_NE(readme.find(table), std::string::npos) << "the README's table should read:\n" << table;
}

}  // namespace
}  // namespace tv
