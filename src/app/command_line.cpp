// Command-line parsing.
#include "app/command_line.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tv {

// The options here are matched by hand in parse_command_line, and the default screen size repeats
// the initial values in Options, so they have to change together.
const char kUsage[] =
    "usage: torvane [options] [FILE]\n"
    "  FILE            the object file to open at start-up, in any of the formats\n"
    "                  .3ds .asc .obj .stl .ply .off .gltf .glb\n"
    "  --headless      no window: the window surface is kept in memory\n"
    "  --screen WxH    screen size of the headless backend (default 1920x1080)\n"
    "  --script FILE   headless script, one command per line\n"
    "  -e 'CMD; CMD'   script lines given inline\n"
    "  --frames N      headless: run the main loop N turns after the script, then quit\n"
    "  --shot FILE.png headless: write the window surface as PNG at the end\n"
    "  --stats         print 'frames N seconds S fps F' at exit\n"
    "  --help          this text\n";

namespace {

bool parse_long(const char* s, long& out) {
  if (!s || !*s) return false;
  char* end = nullptr;
  // strtol reports overflow only through errno and does not clear it on success, so an older error
  // would otherwise be taken for its own.
  errno = 0;
  const long v = std::strtol(s, &end, 10);
  // `end` must have reached the terminator, so "12x" and text without digits are refused. `out` is
  // written only on success.
  if (*end || errno || v < 0) return false;
  out = v;
  return true;
}

bool parse_size(const std::string& s, int& w, int& h) {
  // Splits at the first x: "800x600" gives 800 and 600, while "800x600x2" fails because "600x2" is
  // not a number.
  const size_t x = s.find('x');
  if (x == std::string::npos) return false;
  long a = 0, b = 0;
  if (!parse_long(s.substr(0, x).c_str(), a) || !parse_long(s.substr(x + 1).c_str(), b)) return false;
  // The layout needs room for the 400-pixel panel and the 70 rows of strip and margin; the
  // view sizes are 16-bit values.
  if (a < 404 || b < 74 || a > 16384 || b > 16384) return false;
  w = int(a);
  h = int(b);
  return true;
}

}  // namespace

bool parse_command_line(int argc, const char* const* argv, Options& o, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Steps `i` onto the value, so the loop does not read it again as an option. The next argument
    // is taken whatever it looks like, even with a leading dash.
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        error = std::string(name) + " needs a value";
        return nullptr;
      }
      return argv[++i];
    };
    if (a == "--headless") {
      o.headless = true;
    } else if (a == "--screen") {
      const char* v = value("--screen");
      if (!v) return false;
      if (!parse_size(v, o.screenWidth, o.screenHeight)) {
        error = std::string("bad screen size '") + v + "' (want WxH, at least 404x74)";
        return false;
      }
    } else if (a == "--script") {
      const char* v = value("--script");
      if (!v) return false;
      o.scriptFiles.push_back(v);
    } else if (a == "-e") {
      const char* v = value("-e");
      if (!v) return false;
      o.inlineScripts.push_back(v);
    } else if (a == "--frames") {
      const char* v = value("--frames");
      if (!v) return false;
      // Negative counts are refused, so -1 in `frames` can only mean that the option was not
      // given.
      if (!parse_long(v, o.frames)) {
        error = std::string("bad frame count '") + v + "'";
        return false;
      }
    } else if (a == "--shot") {
      const char* v = value("--shot");
      if (!v) return false;
      o.shot = v;
    } else if (a == "--stats") {
      o.stats = true;
    } else if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a.size() > 1 && a[0] == '-') {
      error = "unknown option '" + a + "'";
      return false;
    } else if (o.file.empty()) {
      o.file = a;
    } else {
      error = "more than one FILE given";
      return false;
    }
  }
  // Checked after the loop so that --headless may stand anywhere on the line. `--frames 0` counts
  // as given; --screen is accepted without --headless.
  if (!o.headless && (!o.scriptFiles.empty() || !o.inlineScripts.empty() || o.frames >= 0 || !o.shot.empty())) {
    error = "--script, -e, --frames and --shot need --headless";
    return false;
  }
  return true;
}

}  // namespace tv
