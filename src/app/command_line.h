// The command line: torvane [options] [FILE].
#pragma once
#include <string>
#include <vector>

namespace tv {

struct Options {
  bool headless = false;
  int screenWidth = 1920, screenHeight = 1080;
  std::vector<std::string> scriptFiles;  // --script FILE, in order
  std::vector<std::string> inlineScripts;  // -e 'CMD; CMD'
  long frames = -1;  // --frames N; -1: not given
  std::string shot;  // --shot FILE.png
  bool stats = false;
  bool help = false;
  std::string file;  // the object FILE, empty when not given
};

// Parses argv. On a bad command line returns false with a message in `error`.
bool parse_command_line(int argc, const char* const* argv, Options& options, std::string& error);

extern const char kUsage[];

}  // namespace tv
