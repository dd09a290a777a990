// The SDL2 window in a real X server (Xvfb), used as a person would: xdotool clicks the panel
// and presses keys, ImageMagick's import takes screenshots of the window. Skipped only where
// Xvfb, xdotool or import cannot be found.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "program_runner.h"

namespace tv::test {
namespace {

constexpr int kWidth = 1024, kHeight = 768;

bool on_path(const char* tool) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    if (access((p.substr(start, end - start) + "/" + tool).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

class RealWindow : public ::testing::Test {
 protected:
  std::string dir, display;
  pid_t xvfb = -1, program = -1;
  int shots = 0;

  void SetUp() override {
#ifndef TV_HAVE_SDL_WINDOW
    GTEST_SKIP() << "built without the SDL2 window backend";
#endif
    if (!on_path("Xvfb") || !on_path("xdotool") || !on_path("import"))
      GTEST_SKIP() << "Xvfb, xdotool or import (ImageMagick) is not installed";
    dir = temp_dir();
    // Xvfb chooses a display no other server holds and writes its number to its standard
    // output: tests that start servers at the same time cannot pick the same one.
    const std::string out = dir + "/xvfb.txt";
    const pid_t pid = spawn({"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, "", out);
    std::string number;
    auto announced = [&] {
      std::istringstream lines(read_text(out));
      for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) number = line;
      return !number.empty() || !running(pid);
    };
    if (wait_for(announced, 10) && !number.empty() && running(pid)) {
      xvfb = pid;
      display = ":" + number;
    } else {
      wait_exit(pid, 1);
    }
    if (xvfb < 0) GTEST_SKIP() << "no X server could be started";
  }

  void TearDown() override {
    if (program > 0 && running(program)) wait_exit(program, 0);  // kills it
    if (xvfb > 0) {
      kill(xvfb, SIGTERM);
      wait_exit(xvfb, 10);
    }
    if (!dir.empty() && !HasFailure()) std::filesystem::remove_all(dir);
  }

  // Polls `done` until it holds or `seconds` pass.
  static bool wait_for(const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
  }

  int tool(const std::vector<std::string>& argv) {
    return wait_exit(spawn(argv, display, dir + "/tool.txt"), 20);
  }

  Image screenshot() {
    Image image;
    const std::string path = dir + "/shot" + std::to_string(shots++) + ".png";
    if (tool({"import", "-window", "root", "png:" + path}) == 0) read_png(path, image);
    return image;
  }

  void start_program(const std::string& file = std::string(TV_UI_FIXTURES) + "/tetra.3ds") {
    program = spawn({TV_TORVANE, file}, display, dir + "/torvane.txt");
    const bool shown = wait_for(
        [&] { return tool({"xdotool", "search", "--name", "^Torvane"}) == 0 || !running(program); }, 30);
    ASSERT_TRUE(shown && running(program)) << read_text(dir + "/torvane.txt");
  }

  // The first screenshot whose strip names the draw model, "Real Phongs Shading", in place of
  // the start-up's progress messages: the main loop runs. Of width 0 when none comes in 30 s.
  Image main_loop_shot() {
    Image shot;
    const bool up = wait_for(
        [&] {
          shot = screenshot();
          const int end = shot.width == kWidth ? strip_ink_end(shot) : 0;
          return end > 0 && end < 6 + 19 * 8;
        },
        30);
    return up ? shot : Image{};
  }

  // Waits for the main loop, then stops the turning with F11; the panel geometry.
  PanelGeometry settle_and_stop() {
    const Image shot = main_loop_shot();
    EXPECT_EQ(shot.width, kWidth);
    tool({"xdotool", "key", "F11"});
    return panel_geometry(kWidth, kHeight, shot);
  }

  // The region `part` of the screenshots once two in a row agree and differ from `from` (any
  // value when `from` is empty); empty when that does not happen within 20 seconds. A shot taken
  // while the window is still drawing the change differs from the next one.
  std::vector<uint32_t> settled(const std::function<std::vector<uint32_t>(const Image&)>& part,
                                const std::vector<uint32_t>& from = {}) {
    std::vector<uint32_t> now, previous;
    const bool done = wait_for(
        [&] {
          const Image s = screenshot();
          if (s.width != kWidth) return false;
          previous = now;
          now = part(s);
          return (from.empty() || now != from) && now == previous;
        },
        20);
    return done ? now : std::vector<uint32_t>{};
  }

  void click(int x, int y) {
    tool({"xdotool", "mousemove", std::to_string(x), std::to_string(y)});
    tool({"xdotool", "click", "1"});
  }
};

TEST_F(RealWindow, PanelClicksHotkeysAndEscape) {
  start_program();
  const Image shot = main_loop_shot();
  ASSERT_EQ(shot.width, kWidth);
  const PanelGeometry g = panel_geometry(kWidth, kHeight, shot);
  // The caption names the object file beside the program.
  EXPECT_EQ(tool({"xdotool", "search", "--name", "^Torvane - tetra\\.3ds$"}), 0);

  // "dr. model" advances to 16, whose long name then fills the strip.
  click(button_x(g, Id::DrModel), button_y(g, Id::DrModel));
  EXPECT_TRUE(wait_for([&] { return strip_ink_end(screenshot()) > 6 + 30 * 8; }, 20));

  // "culling" shows "on" as "Z rdu care" does.
  EXPECT_EQ(option_area(g, shot, Id::Culling), option_area(g, shot, Id::MotBlur));
  click(button_x(g, Id::Culling), button_y(g, Id::Culling));
  EXPECT_TRUE(wait_for(
      [&] {
        const Image s = screenshot();
        return s.width == kWidth && option_area(g, s, Id::Culling) == option_area(g, s, Id::ZRduCare);
      },
      20));

  // Space, the hotkey of "dr. model": 17, "Glass like rendering", short again.
  tool({"xdotool", "key", "space"});
  EXPECT_TRUE(wait_for([&] { const int e = strip_ink_end(screenshot()); return e > 0 && e < 6 + 21 * 8; }, 20));

  // A rest on a button brings up its help in the strip.
  tool({"xdotool", "mousemove", std::to_string(button_x(g, Id::RmUnuVer)), std::to_string(button_y(g, Id::RmUnuVer))});
  EXPECT_TRUE(wait_for([&] { return strip_shows(screenshot(), "Rm unu ver: remove vertices no face uses (Pause)", true); }, 20));

  tool({"xdotool", "key", "Escape"});
  EXPECT_EQ(wait_exit(program, 30), 0) << read_text(dir + "/torvane.txt");
  program = -1;
}

// A closed sphere of about 200,000 faces as a binary STL file.
void write_sphere_stl(const std::string& path) {
  constexpr int kRings = 317, kSegments = 316;
  auto point = [](int i, int j) {
    const double t = M_PI * i / kRings, p = 2 * M_PI * j / kSegments;
    return std::array<float, 3>{float(std::sin(t) * std::cos(p)), float(std::sin(t) * std::sin(p)), float(std::cos(t))};
  };
  std::vector<std::array<std::array<float, 3>, 3>> faces;
  for (int i = 0; i < kRings; ++i)
    for (int j = 0; j < kSegments; ++j) {
      const auto a = point(i, j), b = point(i + 1, j), c = point(i + 1, j + 1), d = point(i, j + 1);
      if (i > 0) faces.push_back({a, b, d});
      if (i < kRings - 1) faces.push_back({b, c, d});
    }
  std::ofstream out(path, std::ios::binary);
  const std::string header(80, '\0');
  out.write(header.data(), 80);
  const uint32_t n = uint32_t(faces.size());
  out.write(reinterpret_cast<const char*>(&n), 4);
  for (const auto& f : faces) {
    const float normal[3] = {0, 0, 0};
    const uint16_t attributes = 0;
    out.write(reinterpret_cast<const char*>(normal), 12);
    for (const auto& c : f) out.write(reinterpret_cast<const char*>(c.data()), 12);
    out.write(reinterpret_cast<const char*>(&attributes), 2);
  }
}

TEST_F(RealWindow, EscapeDuringRemoveInsideFacesLeavesTheObjectAndHistory) {
  const std::string mesh = dir + "/sphere.stl";
  write_sphere_stl(mesh);
  // On one core the pass takes many seconds, so Escape lands while it runs however loaded the
  // machine is; the test presses it only once the strip shows the pass's percentage.
  std::vector<std::string> argv = {TV_TORVANE, mesh};
  if (on_path("taskset")) argv.insert(argv.begin(), {"taskset", "-c", "0"});
  program = spawn(argv, display, dir + "/torvane.txt");
  ASSERT_TRUE(wait_for([&] { return tool({"xdotool", "search", "--name", "^Torvane"}) == 0 || !running(program); }, 60));
  const PanelGeometry g = settle_and_stop();
  const bool compact = g.table.compacted();
  const int x = g.layout.viewWidth, statsRow = compact ? 290 : 450;
  auto statistics = [&](const Image& s) { return s.region(x, statsRow, 400, 140); };
  const std::vector<uint32_t> before = settled(statistics);
  ASSERT_FALSE(before.empty());

  click(button_x(g, Id::RmInsFac), button_y(g, Id::RmInsFac));
  auto shows_progress = [&](const Image& s) {
    for (int p = 0; p < 100; ++p)
      if (strip_shows(s, "Remove inside faces .. " + std::to_string(p) + " %", compact)) return true;
    return false;
  };
  ASSERT_TRUE(wait_for([&] { return shows_progress(screenshot()) || !running(program); }, 60));
  ASSERT_TRUE(running(program));
  tool({"xdotool", "key", "Escape"});
  auto strip_is = [&](const std::string& text) {
    return wait_for([&] { return strip_shows(screenshot(), text, compact); }, 30);
  };
  EXPECT_TRUE(strip_is("Rm ins fac cancelled: object unchanged"));
  ASSERT_TRUE(running(program)) << "Escape stopped the pass, not the program";
  EXPECT_EQ(settled(statistics), before);  // the same face and vertex counts
  // No step was taken: the object is still the one opened.
  tool({"xdotool", "key", "ctrl+z"});
  EXPECT_TRUE(strip_is("Nothing to undo"));
  // With no pass running, Escape quits as before.
  tool({"xdotool", "key", "Escape"});
  EXPECT_EQ(wait_exit(program, 30), 0) << read_text(dir + "/torvane.txt");
  program = -1;
}

TEST_F(RealWindow, MessageBoxClosesWithReturnOrEscape) {
  for (const char* key : {"Return", "Escape"}) {
    SCOPED_TRACE(key);
    // A file that cannot be read: the box, then the end of the program (a failure) once it
    // is closed.
    start_program(dir + "/missing.3ds");
    EXPECT_TRUE(wait_for([&] { const Image s = screenshot(); return s.width == kWidth && s.at(kWidth / 2, kHeight / 2) == 0x202020u; }, 20));
    EXPECT_TRUE(running(program));
    tool({"xdotool", "key", key});
    EXPECT_EQ(wait_exit(program, 20), 1) << read_text(dir + "/torvane.txt");
    program = -1;
  }
}

TEST_F(RealWindow, CtrlZUndoesAndCtrlYAndCtrlShiftZRedo) {
  start_program();
  const Image shot = main_loop_shot();
  ASSERT_EQ(shot.width, kWidth);
  const PanelGeometry g = panel_geometry(kWidth, kHeight, shot);
  // The panel above the next-mesh picture: the buttons and the statistics block ("Faces:" ...).
  auto statistics = [&](const Image& s) { return s.region(g.layout.viewWidth, 0, 400, g.layout.nextMeshPictureRow); };
  const std::vector<uint32_t> single = statistics(shot);
  click(button_x(g, Id::MakeSerie), button_y(g, Id::MakeSerie));
  // Until the panel has settled: a shot between the press and the release shows the button's
  // pressed frame.
  const std::vector<uint32_t> doubled = settled(statistics, single);
  ASSERT_FALSE(doubled.empty());
  auto shows = [&](const std::vector<uint32_t>& block) {
    return wait_for(
        [&] {
          const Image s = screenshot();
          return s.width == kWidth && statistics(s) == block;
        },
        20);
  };
  tool({"xdotool", "key", "ctrl+z"});
  EXPECT_TRUE(shows(single));
  tool({"xdotool", "key", "ctrl+y"});
  EXPECT_TRUE(shows(doubled));
  tool({"xdotool", "key", "ctrl+z"});
  EXPECT_TRUE(shows(single));
  tool({"xdotool", "key", "ctrl+shift+z"});
  EXPECT_TRUE(shows(doubled));

  // The doubled object is not saved: the first Escape asks in the strip ("Unsaved changes:
  // Escape again quits", 36 characters) and the program goes on; another press quits.
  tool({"xdotool", "key", "Escape"});
  EXPECT_TRUE(wait_for(
      [&] {
        const Image s = screenshot();
        return s.width == kWidth && strip_ink_end(s) > 6 + 30 * 8;
      },
      20));
  EXPECT_TRUE(running(program));
  // A press counts as the second while the question is on show; should a slow screenshot have
  // let the question go, the first of these asks again and the other quits.
  tool({"xdotool", "key", "Escape", "Escape"});
  EXPECT_EQ(wait_exit(program, 30), 0) << read_text(dir + "/torvane.txt");
  program = -1;
}

// Processor time (user and system) the process has used, in clock ticks.
long cpu_ticks(pid_t pid) {
  const std::string all = read_text("/proc/" + std::to_string(pid) + "/stat");
  std::string field;
  // The name (field 2) may hold spaces: count from the closing parenthesis.
  std::istringstream rest(all.substr(all.rfind(')') + 2));
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

TEST_F(RealWindow, RightDragOrbitsAndTheStoppedWindowRests) {
  start_program();
  const PanelGeometry g = settle_and_stop();
  auto view = [&](const Image& s) { return s.region(0, 30, g.layout.viewWidth, g.layout.viewHeight); };
  // The stopped picture settles.
  const std::vector<uint32_t> before = settled(view);
  ASSERT_FALSE(before.empty());

  // At rest the window sleeps: a turning window takes a whole processor or more, a resting one
  // next to nothing (the bound leaves room for a slow machine's wake-ups).
  const long rest0 = cpu_ticks(program);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const long restTicks = cpu_ticks(program) - rest0;
  EXPECT_LT(restTicks, 3 * sysconf(_SC_CLK_TCK) / 10) << "ticks at rest: " << restTicks;

  // "rotary" is "y": a right drag turns the object by hand.
  tool({"xdotool", "mousemove", "300", "300", "mousedown", "3", "mousemove", "340", "320", "mousemove", "380", "340",
        "mouseup", "3"});
  const std::vector<uint32_t> after = settled(view, before);
  ASSERT_FALSE(after.empty());
  // The turning stays stopped after the orbit.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(view(screenshot()), after);

  tool({"xdotool", "key", "Escape"});
  EXPECT_EQ(wait_exit(program, 30), 0) << read_text(dir + "/torvane.txt");
  program = -1;
}

// A cube with its bottom side missing: one hole of four edges.
constexpr const char* kOpenBox =
    "OFF\n8 10 0\n-1 -1 -1\n1 -1 -1\n1 1 -1\n-1 1 -1\n-1 -1 1\n1 -1 1\n1 1 1\n-1 1 1\n"
    "3 0 2 1\n3 0 3 2\n3 4 5 6\n3 4 6 7\n3 2 3 7\n3 2 7 6\n3 1 2 6\n3 1 6 5\n3 0 4 7\n3 0 7 3\n";

TEST_F(RealWindow, TheCheckReportMarksTheBoxHoleAndCtrlSSavesAsStl) {
  const std::string box = dir + "/box.off";
  std::ofstream(box) << kOpenBox;
  start_program(box);
  const PanelGeometry g = settle_and_stop();
  auto red = [&] {
    const std::vector<uint32_t> v = screenshot().region(0, 30, g.layout.viewWidth, g.layout.viewHeight);
    return std::count(v.begin(), v.end(), 0xFF2020u);  // the boundary's mark
  };
  // Framed, turned so that the hole is seen at a slant, then the report.
  tool({"xdotool", "key", "Home"});
  tool({"xdotool", "mousemove", "300", "300", "mousedown", "3", "mousemove", "310", "315", "mousemove", "320", "330",
        "mouseup", "3"});
  tool({"xdotool", "key", "k"});
  EXPECT_TRUE(wait_for([&] { return red() > 4 * 2 * 100; }, 20));

  // The save chooser (zenity): the name typed, Return.
  if (!on_path("zenity")) {
    tool({"xdotool", "key", "Escape", "Escape"});
    GTEST_SKIP() << "zenity is not installed";
  }
  tool({"xdotool", "key", "ctrl+s"});
  std::string chooser;
  ASSERT_TRUE(wait_for(
      [&] {
        const std::string out = dir + "/search.txt";
        const int rc = wait_exit(spawn({"xdotool", "search", "--onlyvisible", "--class", "zenity"}, display, out), 20);
        std::istringstream ids(read_text(out));
        return rc == 0 && std::getline(ids, chooser) && !chooser.empty();
      },
      30));
  // A chooser that shows may not take keys yet: the name is typed again until the file comes.
  const std::string saved = dir + "/out.stl";
  bool written = false;
  for (int attempt = 0; attempt < 4 && !written; ++attempt) {
    tool({"xdotool", "windowfocus", "--sync", chooser});
    tool({"xdotool", "key", "ctrl+a"});
    tool({"xdotool", "type", "--delay", "20", saved});
    tool({"xdotool", "key", "Return"});
    written = wait_for([&] { return std::filesystem::exists(saved); }, 10);
  }
  EXPECT_TRUE(written);
  // No window manager hands the keyboard back once the chooser has gone.
  tool({"xdotool", "search", "--name", "^Torvane", "windowfocus", "--sync"});
  tool({"xdotool", "key", "Escape"});
  EXPECT_EQ(wait_exit(program, 30), 0) << read_text(dir + "/torvane.txt");
  program = -1;

  // The file reopens with the same check as the box it was saved from.
  auto check = [&](const std::string& file) {
    const std::string out = dir + "/check.txt";
    EXPECT_EQ(wait_exit(spawn({TV_TORVANE, "--headless", "-e", "check", file}, "", out), 60), 0);
    return read_text(out);
  };
  EXPECT_EQ(check(saved), check(box));
}

}  // namespace
}  // namespace tv::test
