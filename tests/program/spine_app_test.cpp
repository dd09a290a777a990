// The program's spine without a window: script and command-line parsing, the rotation step,
// start-up limits and compaction, the panel, the message strip and the fatal memory stop.
#include <gtest/gtest.h>

#include "app/command_line.h"
#include "app/frame_driver.h"
#include "app/main_loop.h"
#include "app/program_reporter.h"
#include "app/script.h"
#include "app/startup.h"
#include "core/font.h"
#include "core/memory.h"
#include "platform/headless/headless_platform.h"
#include "ui/panel.h"

namespace tv {
namespace {

// A name gives its virtual-key code, and 0 stands for "no such key". Letters are taken in either
// case ("a" gives 'A'), a function key outside F1 to F12 gives 0, and a hexadecimal code must have
// digits and fit a byte: "0x1e" is 0x1E, while "0x" and "0x100" both give 0.
TEST(Script, KeyNames) {
  const std::pair<const char*, uint16_t> cases[] = {
      {"a", 'A'},       {"T", 'T'},       {"7", '7'},         {"F1", 0x70},          {"F12", 0x7B},
      {"Space", 0x20},  {"Tab", 0x09},    {"Escape", 0x1B},   {"Up", 0x26},          {"Pause", 0x13},
      {"KP_Add", 0x6B}, {"KP_Subtract", 0x6D}, {"0x1e", 0x1E}, {"F13", 0},           {"F0", 0},
      {"Enter", 0},     {"0x", 0},        {"0x100", 0},       {"ab", 0},             {"*", 0},
  };
  for (auto [name, code] : cases) EXPECT_EQ(key_code(name), code) << name;
}

// The order of the modifiers does not matter, nor does the case of the letter: "Shift+Ctrl+z" and
// "Ctrl+Shift+Z" give the same key and the same bits.
TEST(Script, KeyNamesWithModifiers) {
  struct Case {
    const char* name;
    uint16_t code;
    uint8_t modifiers;
  };
  const Case cases[] = {
      {"Ctrl+Z", 'Z', keymod::Ctrl},  {"Ctrl+Y", 'Y', keymod::Ctrl}, {"Ctrl+Shift+Z", 'Z', keymod::Ctrl | keymod::Shift},
      {"Shift+Ctrl+z", 'Z', keymod::Ctrl | keymod::Shift}, {"Z", 'Z', 0}, {"Ctrl+", 0, keymod::Ctrl},
      {"Ctrl+Enter", 0, keymod::Ctrl}, {"Alt+Z", 0, 0},
  };
  for (const Case& c : cases) {
    // Starts at a value no row expects, so an accepted plain "Z" passes only if the call itself
    // writes 0.
    uint8_t modifiers = 0xFF;
    EXPECT_EQ(key_with_modifiers(c.name, modifiers), c.code) << c.name;
    // For a refused name only the zero code is checked; the modifiers in those rows are not
    // compared.
    if (c.code) {
      EXPECT_EQ(modifiers, c.modifiers) << c.name;
    }
  }
  // The same name inside a script line must carry both the key and its modifiers into the step's
  // event, and a modifier with no key must make the line fail.
  std::vector<ScriptStep> steps;
  std::string error;
  ASSERT_TRUE(parse_script("key Ctrl+Shift+Z", "s", false, steps, error)) << error;
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].event.key, 'Z');
  EXPECT_EQ(steps[0].event.modifiers, keymod::Ctrl | keymod::Shift);
  EXPECT_FALSE(parse_script("key Ctrl+", "s", false, steps, error));
}

TEST(Script, StepsEventsAndDialogAnswers) {
  std::vector<ScriptStep> steps;
  std::string error;
  ASSERT_TRUE(parse_script("# start\nframes 3\n\nkey Space  # comment\nclick 10 20\nbutton Lp segs cn\n"
                           "open /tmp/a b.3ds\ncancel\nsize 800 600\nshot x.png\nstats\nrpress -5 7\n",
                           "s", false, steps, error))
      << error;
  // Nine lines give one step each, and `click` and `button` two each, less the blank and comment
  // lines that give none: frames 0, key 1, click 2 and 3, button 4 and 5, open 6, cancel 7, size
  // 8, shot 9, stats 10, rpress 11.
  ASSERT_EQ(steps.size(), 12u);
  EXPECT_EQ(steps[0].kind, ScriptStep::Frames);
  EXPECT_EQ(steps[0].count, 3);
  EXPECT_EQ(steps[1].event.kind, EventKind::KeyDown);
  EXPECT_EQ(steps[1].event.key, vk::Space);
  EXPECT_EQ(steps[2].event.kind, EventKind::LButtonDown);  // a click is a press, then a release
  EXPECT_EQ(steps[3].event.kind, EventKind::LButtonUp);
  EXPECT_EQ(steps[3].event.y, 20);
  // The label is the rest of the line with its spaces. The press and the release are separate
  // steps, told apart by `release`.
  EXPECT_EQ(steps[4].text, "Lp segs cn");
  EXPECT_FALSE(steps[4].release);
  EXPECT_TRUE(steps[5].release);
  // A path also runs to the end of the line, so a space needs no quotes.
  EXPECT_EQ(steps[6].text, "/tmp/a b.3ds");
  EXPECT_EQ(steps[7].kind, ScriptStep::Cancel);
  EXPECT_EQ(steps[8].event.kind, EventKind::Size);
  EXPECT_EQ(steps[8].event.width, 800);
  EXPECT_EQ(steps[11].event.kind, EventKind::RButtonDown);
  // Negative coordinates are accepted, as for a pointer that has left the window.
  EXPECT_EQ(steps[11].event.x, -5);

  steps.clear();
  // With the fourth argument true, as for -e, semicolons part the commands; the blank after one is
  // optional.
  ASSERT_TRUE(parse_script("frames 1; key q;stats", "-e", true, steps, error));
  EXPECT_EQ(steps.size(), 3u);

  steps.clear();
  ASSERT_TRUE(parse_script("wheel -3\nwait 500", "s", false, steps, error)) << error;
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].event.kind, EventKind::MouseWheel);
  EXPECT_EQ(steps[0].event.wheel, -3);
  EXPECT_EQ(steps[1].kind, ScriptStep::Wait);
  EXPECT_EQ(steps[1].count, 500);
}

// Only runs that can show a picture draw frames; only runs of checks, loads and saves read
// nothing but the vertices and faces (the refresh's face normals and edges go unread).
TEST(Script, WhatARunOfStepsShowsAndReads) {
  // `shows` is the expected answer on whether pictures are needed, `baseOnly` on whether the
  // vertices and faces are enough. They are separate questions: "check; stats" shows nothing and
  // still reads more than the base.
  struct Case {
    const char* script;
    bool shows, baseOnly;
  };
  // A row can fail `baseOnly` through one step among harmless ones. `frames 0` draws nothing, so
  // `shows` stays false, yet it already takes the run out of the base-only kind.
  const Case cases[] = {
      {"", false, true},
      {"check; load a.stl; check; save b.off; save c.stl ascii", false, true},
      {"check; stats; fill holes; orient; make solid; frame", false, false},
      {"load a.stl; simplify 0.5; save b.off; open c.stl; cancel; frames 0", false, false},
      {"check; stats", false, false},  // the statistics count the edges
      {"save a.off; orient", false, false},
      {"check; frames 0", false, false},
      {"check; shot a.png", true, false},
      {"frames 1", true, false},
      {"wait 100", true, false},
      {"button Lp segs cn", true, false},
      {"key Space", true, false},   // a plain key: its work may be the frames'
      {"key Ctrl+Z", true, false},  // undo, with a modifier
      {"click 10 20", true, false},
      {"size 640 480", true, false},
      {"drop a.stl", true, false},
  };
  for (const Case& c : cases) {
    std::vector<ScriptStep> steps;
    std::string error;
    ASSERT_TRUE(parse_script(c.script, "-e", true, steps, error)) << error;
    EXPECT_EQ(steps_show_pictures(steps), c.shows) << c.script;
    // With no frame count (-1), no final shot and no statistics, the whole run must give the same
    // answer as its steps alone.
    EXPECT_EQ(run_shows_pictures(steps, -1, "", false), c.shows) << c.script;
    EXPECT_EQ(steps_read_only_base(steps), c.baseOnly) << c.script;
  }
  // The command line's own asks for a picture: a final shot, extra frames, frame statistics.
  const std::vector<ScriptStep> none;
  // A frame count of 0 asks for no picture, just like -1 for "not given"; from there each of the
  // three options is turned on by itself.
  EXPECT_FALSE(run_shows_pictures(none, 0, "", false));
  EXPECT_TRUE(run_shows_pictures(none, 2, "", false));
  EXPECT_TRUE(run_shows_pictures(none, -1, "a.png", false));
  EXPECT_TRUE(run_shows_pictures(none, -1, "", true));
}

// An error begins with the source name and the line, counted from 1. Blank lines count too, so the
// bad key after two empty lines is reported at "s:3:".
TEST(Script, BadLinesNameTheirLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"frames 2\njump 3", "s:2:"},      {"frames", "s:1:"},         {"frames -1", "s:1:"},
      {"\n\nkey Enter", "s:3:"},         {"click 10", "s:1:"},       {"move 1 2 3", "s:1:"},
      {"press x 2", "s:1:"},             {"size 800", "s:1:"},       {"open", "s:1:"},
      {"shot", "s:1:"},                  {"stats now", "s:1:"},      {"button this is too long", "s:1:"},
      {"frames 1\nbutton Lp segs", "s:2:"},
      {"wheel 0", "s:1:"},               {"wheel", "s:1:"},          {"wheel 1 2", "s:1:"},
      {"wait -5", "s:1:"},               {"wait", "s:1:"},
  };
  for (auto [text, where] : cases) {
    std::vector<ScriptStep> steps;
    std::string error;
    EXPECT_FALSE(parse_script(text, "s", false, steps, error)) << text;
    // rfind with position 0 tests only the start of the string: the result is 0 when the message
    // begins with `where`.
    EXPECT_EQ(error.rfind(where, 0), 0u) << error;
  }
}

TEST(CommandLine, OptionsAndErrors) {
  {
    const char* argv[] = {"torvane", "--headless", "--screen", "1366x768", "-e", "frames 2", "--frames", "5",
                          "--shot", "a.png", "--stats", "obj.3ds"};
    Options o;
    std::string error;
    // The count of 12 includes the program name, as argc does.
    ASSERT_TRUE(parse_command_line(12, argv, o, error)) << error;
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.screenWidth, 1366);
    EXPECT_EQ(o.screenHeight, 768);
    // The text after -e is kept as a script here; whether its commands are valid is not this
    // parser's answer in these cases.
    EXPECT_EQ(o.inlineScripts.size(), 1u);
    EXPECT_EQ(o.frames, 5);
    EXPECT_EQ(o.shot, "a.png");
    EXPECT_TRUE(o.stats);
    EXPECT_EQ(o.file, "obj.3ds");
  }
  // One row for each way to fail: an unknown option, a screen size that is refused, one that is no
  // size, a value that is no number, a missing value, a second file, and an option used without
  // the one it depends on.
  const std::vector<std::vector<const char*>> bad = {
      {"torvane", "--fast"},
      {"torvane", "--headless", "--screen", "100x100"},
      {"torvane", "--headless", "--screen", "wide"},
      {"torvane", "--headless", "--frames", "many"},
      {"torvane", "--headless", "--frames"},
      {"torvane", "a.3ds", "b.3ds"},
      {"torvane", "--shot", "a.png"},  // needs --headless
  };
  for (const auto& args : bad) {
    Options o;
    std::string error;
    EXPECT_FALSE(parse_command_line(int(args.size()), args.data(), o, error)) << args.back();
    EXPECT_FALSE(error.empty());
  }
}

// The steps share one Program, so each expectation rests on the angles and button states left by
// the step before.
TEST(FrameDriver, RotationFollowsRotaryRunStopAndEditMesh) {
  Program p;
  // Defaults: "rotary" y, "run ": angle 0 advances.
  advance_rotation(p);
  EXPECT_EQ(p.view.rotationAngles[0], 1u);
  // "x   ": only angle 2, wrapping from 255 to 0.
  p.table[Id::Rotary].current = 2;
  // 255 is the last of the 256 angle steps, so one more brings it round to 0.
  p.view.rotationAngles[2] = 255;
  advance_rotation(p);
  EXPECT_EQ(p.view.rotationAngles[2], 0u);
  // Still 1 from the first call: the other axis must not have moved.
  EXPECT_EQ(p.view.rotationAngles[0], 1u);
  // Editing a mesh element kind or "stop" holds the object still.
  p.table[Id::EditMesh].current = 1;
  advance_rotation(p);
  EXPECT_EQ(p.view.rotationAngles[2], 0u);
  // Put back to 0 so that the next call is held by the run/stop button alone.
  p.table[Id::EditMesh].current = 0;
  p.table[Id::RunStop].current = 0;
  advance_rotation(p);
  EXPECT_EQ(p.view.rotationAngles[2], 0u);
  // "cust": the drag offset sets the angles.
  p.table[Id::Rotary].current = 3;
  // Angle 1 takes the horizontal offset and angle 0 the vertical one, both modulo 256: 300 - 256 =
  // 44, and 10 stays 10. The run/stop button is still at stop here, so "cust" follows the drag
  // even then.
  p.pointer.dragOffset = {300, 10};
  advance_rotation(p);
  EXPECT_EQ(p.view.rotationAngles[1], 44u);
  EXPECT_EQ(p.view.rotationAngles[0], 10u);
  // Negative offsets wrap from the top: -1 becomes 255 and -2 becomes 254.
  p.pointer.dragOffset = {-1, -2};
  advance_rotation(p);
  EXPECT_EQ(p.view.rotationAngles[1], 255u);
  EXPECT_EQ(p.view.rotationAngles[0], 254u);
  // Pins names to their indices; 21 is the last index when all 22 draw models are offered.
  EXPECT_STREQ(draw_model_name(21), "Fur rendering");
  EXPECT_STREQ(draw_model_name(15), "Real Phongs Shading");
}

TEST(Startup, ProcessorLimitsCompactionAndBuffers) {
  for (bool sse42 : {true, false}) {
    HeadlessPlatform platform(1366, 768);
    Program p;
    p.platform = &platform;
    startup_layout_and_buffers(p, sse42);
    // Without SSE4.2 the option counts shrink, from 22 to 19 models and from 4 to 1 bump choices,
    // so the buttons cannot step to an entry the processor does not support.
    EXPECT_EQ(p.table[Id::DrModel].optionCount, sse42 ? 22 : 19);
    EXPECT_EQ(p.table[Id::RPhBumps].optionCount, sse42 ? 4 : 1);
    // The panel takes 400 pixels of the 1366, which leaves 966, and the view gets 964 of them. The
    // height is the screen's less 72: 768 - 72 = 696.
    EXPECT_EQ(p.layout.viewWidth, 964);
    EXPECT_EQ(p.layout.viewHeight, 696);
    EXPECT_TRUE(p.table.compacted());
    EXPECT_EQ(p.table.buttons[0].top, 2);
    EXPECT_EQ(p.table.buttons[0].bottom, 14);
    EXPECT_EQ(p.layout.statisticsRow, 290);
    EXPECT_EQ(p.layout.nextMeshPictureRow, 420);
    // The buffers are sized from the view's pixel count, 964 * 696 = 670,944, and not from the
    // screen's.
    EXPECT_EQ(p.buffers.sizes.depth, buffer_sizes(964 * 696).depth);
    EXPECT_NE(p.buffers.generatorScratch, nullptr);
    EXPECT_GE(p.processorCount, 1u);
  }
  // On a full-HD screen the panel keeps its normal spacing, so the statistics start lower, at 450
  // instead of 290; the view is 1920 - 400 = 1520 wide.
  HeadlessPlatform big(1920, 1080);
  Program p;
  p.platform = &big;
  startup_layout_and_buffers(p, true);
  EXPECT_FALSE(p.table.compacted());
  EXPECT_EQ(p.layout.statisticsRow, 450);
  EXPECT_EQ(p.layout.maxViewWidth, 1520);

  // A run that draws no frame: the same layout, the work buffers, no pixel buffer.
  Program blind;
  // The third argument false is what turns the pixel buffers off; everything else matches the run
  // above, so the two layouts can be compared.
  blind.platform = &big;
  startup_layout_and_buffers(blind, true, false);
  EXPECT_EQ(blind.layout.maxViewWidth, 1520);
  EXPECT_EQ(blind.layout.viewHeight, p.layout.viewHeight);
  EXPECT_NE(blind.buffers.generatorScratch, nullptr);
  EXPECT_NE(blind.buffers.noiseVolume, nullptr);
  // The buffers are cast to one pointer type so that they fit into a single list.
  for (const void* b : {(const void*)blind.buffers.renderView, (const void*)blind.buffers.pick, (const void*)blind.buffers.depth,
                        (const void*)blind.buffers.nearestDepth, (const void*)blind.buffers.shadowMask})
    EXPECT_EQ(b, nullptr);
}

// Sets up the layout and a window directly, without the start-up code, so the buttons stay at
// their normal places until a test compacts them.
struct PanelFixture : testing::Test {
  HeadlessPlatform platform{1920, 1080};
  Program p;
  void SetUp() override {
    p.platform = &platform;
    apply_layout(p.layout, 1920, 1080);
    platform.create_window(1920, 1080);
  }
  // The panel buffer is stored row by row, with x counted from the panel's own left edge and no
  // range check.
  uint32_t panel(int x, int y) const { return p.buffers.panel[size_t(y) * kPanelWidth + size_t(x)]; }
  // Counts pure white pixels in a rectangle whose right and bottom edges are not included.
  int white_in(int x0, int y0, int x1, int y1) const {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += panel(x, y) == 0xFFFFFF;
    return n;
  }
};

TEST_F(PanelFixture, ButtonsLabelsAndOptionNames) {
  p.table[Id::LpSegsCn].current = 3;  // " 16 "
  redraw_panel(p, true);
  for (const Button& b : p.table.buttons) {
    SCOPED_TRACE(b.label);
    // `right` and `bottom` are the last pixels of the outline itself, not one past it, so both
    // corners can be read directly.
    EXPECT_EQ(panel(b.left, b.top), kPanelGreen);
    EXPECT_EQ(panel(b.right, b.bottom), kPanelGreen);
    EXPECT_EQ(panel((b.left + b.right) / 2, b.bottom), kPanelGreen);
    // The label has 80 pixels after a margin of 3, ten cells of 8. A minimum of ink shows that
    // text is there without fixing the shape of the letters.
    EXPECT_GT(white_in(b.left + 3, b.top, b.left + 83, b.top + 16), 10);
  }
  const Button& segs = p.table[Id::LpSegsCn];
  // " 16": the leading space leaves the first cell empty.
  EXPECT_EQ(white_in(segs.left + 93, segs.top, segs.left + 101, segs.top + 16), 0);
  // Option text starts 93 pixels from the button's left edge in cells of 8, so the digits of " 16
  // " fill the second and third cells, 101 to 117.
  EXPECT_GT(white_in(segs.left + 101, segs.top, segs.left + 117, segs.top + 16), 0);
  // Buttons without option names show nothing beside them; "R Ph bumps" shows "off" at 0 only.
  const Button& zoom = p.table[Id::ZoomIn];
  EXPECT_EQ(white_in(zoom.left + 93, zoom.top, zoom.left + 128, zoom.top + 16), 0);
  const Button& bumps = p.table[Id::RPhBumps];
  EXPECT_GT(white_in(bumps.left + 93, bumps.top, bumps.left + 133, bumps.top + 16), 0);
  // The redraw has to wipe the "off" drawn before; otherwise its white pixels would still be
  // counted.
  p.table[Id::RPhBumps].current = 1;
  redraw_panel(p, true);
  EXPECT_EQ(white_in(bumps.left + 93, bumps.top, bumps.left + 133, bumps.top + 16), 0);
  // The panel reached the window at (viewWidth, 0).
  int w = 0, h = 0;
  const auto& surface = platform.surface(w, h);
  // The window is wider than the panel, so the same pixel is found at row * w plus the view's 1520
  // plus the button's own x.
  EXPECT_EQ(surface[size_t(zoom.top) * size_t(w) + 1520 + zoom.left], kPanelGreen);
}

TEST_F(PanelFixture, PressedFrameStaysUntilAClearingRedraw) {
  redraw_panel(p, true);
  const Button& b = p.table[Id::Speed];
  draw_pressed_frame(p, b);
  // The pressed frame lies two pixels inside the normal outline, which is why it can be told from
  // it.
  EXPECT_EQ(panel(b.left + 2, b.top + 2), kPanelGreen);
  EXPECT_EQ(panel(b.right - 2, b.bottom - 2), kPanelGreen);
  redraw_panel(p, true);
  EXPECT_NE(panel(b.right - 2, b.bottom - 2), kPanelGreen);
}

TEST_F(PanelFixture, CompactedPanelUsesTheCompactFont) {
  // The font follows from the table's state; no separate setting has to be kept in step with it.
  compact_panel(p.table);
  EXPECT_EQ(panel_font(p.table), Font::Compact);
  redraw_panel(p, true);
  for (const Button& b : p.table.buttons) {
    EXPECT_EQ(panel(b.left, b.top), kPanelGreen) << b.label;
    // The compact letters are 9 rows high instead of 16, so less ink is asked for.
    EXPECT_GT(white_in(b.left + 3, b.top, b.left + 83, b.top + 9), 5) << b.label;
  }
}

TEST_F(PanelFixture, MessageStripIsClearedAndShownAtOneOne) {
  show_message(p, "Calculating edges ..");
  // The second text is shorter on purpose: left-over letters of the first would lie to its right.
  show_message(p, "Flat");
  const auto& strip = p.buffers.messageStrip;
  // The box starts inside out, so the first white pixel sets it. A strip without ink would pass
  // the bounds below; the count on the window is what shows that text was drawn.
  int minX = kStripWidth, maxX = -1, minY = kStripHeight;
  for (int y = 0; y < kStripHeight; ++y)
    for (int x = 0; x < kStripWidth; ++x)
      if (strip[size_t(y) * kStripWidth + size_t(x)] == 0xFFFFFF) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
      }
  EXPECT_GE(minX, 5);
  // "Flat" is four cells of 8 from x = 5, so nothing white may lie at 37 or beyond.
  EXPECT_LT(maxX, 5 + 4 * 8);  // the longer message is gone
  EXPECT_GE(minY, 5);
  int w = 0, h = 0;
  const auto& surface = platform.surface(w, h);
  int white = 0;
  // The strip sits at (1, 1) in the window and covers 500 by 30 pixels.
  for (int y = 1; y < 31; ++y)
    for (int x = 1; x < 501; ++x) white += surface[size_t(y) * size_t(w) + size_t(x)] == 0xFFFFFF;
  EXPECT_GT(white, 10);
  // Texts longer than the strip are cut instead of running past it.
  show_message(p, std::string(200, 'W').c_str());
}

TEST(FatalMemoryStop, ShowsTheBoxAndEndsWithTheLastMessageParameter) {
  // The block runs in a child process, so its exit does not end the test program. The exit code
  // must equal the `lastMessageParam` set inside, and the pattern is matched against the child's
  // error stream.
  EXPECT_EXIT(
      {
        HeadlessPlatform platform(1920, 1080);
        Program p;
        p.platform = &platform;
        p.lastMessageParam = 3;
        ProgramReporter reporter(p);
        reporter.fatal_memory_stop();
      },
      testing::ExitedWithCode(3), "message box: Memory fail\\.");
}


TEST(FatalMemoryStop, AMissingPixelBufferStopsStartUp) {
  // Three allocations succeed and the fourth fails. The stop exits with 0 here, as no message
  // parameter was set; if start-up carried on instead, the exit code 42 would show it.
  EXPECT_EXIT(
      {
        HeadlessPlatform platform(1920, 1080);
        Program p;
        p.platform = &platform;
        ProgramReporter reporter(p);
        p.mesh.reporter = &reporter;
        AllocationFailure guard(3);  // the fourth block: the nearest-depth buffer
        startup_layout_and_buffers(p, true);
        std::exit(42);  // not reached
      },
      testing::ExitedWithCode(0), "message box: Memory fail\\.");
}


TEST(HeadlessPlatform, CopiesAreClippedToTheSurfaceAndSizeEventsResizeIt) {
  HeadlessPlatform platform(640, 480);
  platform.create_window(8, 4);
  int w = 0, h = 0;
  EXPECT_EQ(platform.surface(w, h)[0], kBackgroundColour);
  const std::vector<uint32_t> src(16, 0xFF123456);  // 4 x 4; the top byte is not a colour
  // Placed at (6, -2), the 4 by 4 picture would cover columns 6 to 9 and rows -2 to 1. Of these,
  // columns 6 and 7 and rows 0 and 1 lie on the 8 by 4 surface.
  platform.copy_bitmap(src.data(), 4, 4, 4, 6, -2);  // overlaps the right and top edges
  platform.copy_bitmap(src.data(), 4, 4, 4, -10, 0);  // wholly outside
  const auto& px = platform.surface(w, h);
  ASSERT_EQ(w, 8);
  ASSERT_EQ(h, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(px[size_t(y * 8 + x)], (x >= 6 && y < 2) ? 0x123456u : kBackgroundColour) << x << "," << y;
  // The area reaches past the right edge and must be cut there; pixel 6, just left of it, keeps
  // its colour.
  platform.clear_area(7, 0, 50, 1);
  EXPECT_EQ(platform.surface(w, h)[7], kBackgroundColour);
  EXPECT_EQ(platform.surface(w, h)[6], 0x123456u);

  Event e;
  ASSERT_TRUE(platform.poll_event(e));  // the first paint of a new window
  EXPECT_EQ(e.kind, EventKind::Paint);
  Event size;
  size.kind = EventKind::Size;
  size.width = 4;
  size.height = 2;
  platform.inject(size);
  // Posted after the size event was injected, but delivered before it.
  platform.post_quit(5);
  ASSERT_TRUE(platform.poll_event(e));  // posted messages come before injected input
  EXPECT_EQ(e.kind, EventKind::Quit);
  EXPECT_EQ(e.exitCode, 5);
  ASSERT_TRUE(platform.poll_event(e));
  EXPECT_EQ(e.kind, EventKind::Size);
  const auto& small = platform.surface(w, h);
  EXPECT_EQ(w, 4);
  // Once the size event has been taken, the surface holds 4 * 2 = 8 pixels.
  EXPECT_EQ(small.size(), 8u);
  EXPECT_FALSE(platform.poll_event(e));

  // A run that shows no picture: the sizes are kept for the layout, no pixel is held.
  HeadlessPlatform blind(640, 480, false);
  blind.create_window(8, 4);
  blind.copy_bitmap(src.data(), 4, 4, 4, 0, 0);
  blind.clear_area(0, 0, 8, 4);
  // Copying and clearing do nothing without pixels, while the width and height are still reported.
  EXPECT_TRUE(blind.surface(w, h).empty());
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 4);
  blind.inject(size);
  ASSERT_TRUE(blind.poll_event(e));  // the paint
  ASSERT_TRUE(blind.poll_event(e));
  EXPECT_TRUE(blind.surface(w, h).empty());
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 2);

  std::string path;
  // The start-up object is kept apart from the queued answers: it goes to the first Object dialog,
  // even when a Picture dialog comes earlier.
  platform.set_startup_object("first.3ds");
  platform.add_dialog_answer({false, {}});
  platform.add_dialog_answer({true, "second.bmp"});
  // Takes the first queued answer, which is a cancel.
  EXPECT_FALSE(platform.open_file_dialog(DialogKind::Picture, path));  // FILE answers objects only
  EXPECT_TRUE(platform.open_file_dialog(DialogKind::Object, path));
  EXPECT_EQ(path, "first.3ds");
  // The Object dialog in between did not use up a queued answer, so "second.bmp" is still next.
  EXPECT_TRUE(platform.open_file_dialog(DialogKind::Picture, path));
  EXPECT_EQ(path, "second.bmp");
  EXPECT_FALSE(platform.open_file_dialog(DialogKind::Object, path));  // nobody left to answer
}

}  // namespace
}  // namespace tv
