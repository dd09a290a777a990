// Command line, scripts, backend, start-up and the main loop.
#include "app/run.h"

#include <signal.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/command_line.h"
#include "app/main_loop.h"
#include "app/program_reporter.h"
#include "app/script.h"
#include "app/startup.h"
#include "core/draw.h"
#include "platform/headless/headless_platform.h"

namespace tv {

int run_program(int argc, const char* const* argv, WindowFactory makeWindow) {
  Options o;
  std::string error;
  if (!parse_command_line(argc, argv, o, error)) {
    std::fprintf(stderr, "torvane: %s\n%s", error.c_str(), kUsage);
    return 2;
  }
  if (o.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // A file-size limit (ulimit -f) makes a save's write fail with its reason rather than
  // ending the process.
  signal(SIGXFSZ, SIG_IGN);
  std::vector<ScriptStep> steps;
  for (const std::string& f : o.scriptFiles) {
    std::ifstream in(f, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "torvane: cannot read script %s\n", f.c_str());
      return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    if (!parse_script(text.str(), f, false, steps, error)) {
      std::fprintf(stderr, "torvane: %s\n", error.c_str());
      return 2;
    }
  }
  for (const std::string& e : o.inlineScripts) {
    if (!parse_script(e, "-e", true, steps, error)) {
      std::fprintf(stderr, "torvane: %s\n", error.c_str());
      return 2;
    }
  }

  std::unique_ptr<Platform> platform;
  HeadlessPlatform* headless = nullptr;
  // A headless run that can show no picture keeps no window surface and draws no frame.
  const bool drawsFrames = !o.headless || run_shows_pictures(steps, o.frames, o.shot, o.stats);
  if (!drawsFrames) allocate_large_blocks_from_the_system();
  if (o.headless) {
    headless = new HeadlessPlatform(o.screenWidth, o.screenHeight, drawsFrames);
    platform.reset(headless);
  } else {
    // The backend says why it cannot start (no display, no SDL in this build).
    platform.reset(makeWindow ? makeWindow() : nullptr);
    if (!platform) return 1;
  }
  if (headless) queue_dialog_answers(*headless, steps);
  if (!o.file.empty()) static_cast<SurfacePlatform*>(platform.get())->set_startup_object(o.file);

  // Backends that draw their own message boxes do it in the program's font.
  platform->set_text_drawer([](uint32_t* bitmap, int width, int x, int y, const char* text) {
    draw_text(bitmap, width, x, y, text, Font::Normal);
  });
  auto program = std::make_unique<Program>();
  program->platform = platform.get();
  ProgramReporter reporter(*program);
  program->mesh.reporter = &reporter;
  program->mesh.shadingUnread = !drawsFrames;
  program->mesh.normalsAndEdgesUnread = !drawsFrames && steps_read_only_base(steps);

  if (!run_startup(*program, processor_has_sse42(), drawsFrames)) {
    std::fputs("torvane: cannot create the window\n", stderr);
    return 1;
  }
  // Nobody reads the strip of a headless run: an object that gave no face ends it, so that
  // a shell loop over files notices.
  if (headless && program->mesh.faceCount == 0) {
    std::fprintf(stderr, "torvane: no face could be read from %s\n", program->editor.objectFilePath.c_str());
    return 1;
  }
  program->undo.enabled = true;  // the first object is where the history starts
  std::unique_ptr<ScriptRunner> runner;
  if (headless) runner = std::make_unique<ScriptRunner>(*headless, std::move(steps), o.frames, o.shot, o.stats);
  FrameStats stats;
  const int code = run_main_loop(*program, runner.get(), stats);
  if (o.stats && !headless) std::printf("%s\n", stats_line(stats).c_str());
  platform->destroy_window();
  return code;
}

}  // namespace tv
