// Program entry: the SDL2 window unless --headless.
#include <cstdio>

#include "app/batch_run.h"
#include "app/run.h"
#ifdef TORVANE_HAVE_SDL
#include "platform/sdl/sdl_platform.h"
#endif

namespace {
// The command line goes first to the subcommands, whose code ends the process if one took it, then
// to run_program, which calls make_window only when the run is not headless.
tv::Platform* make_window() {
#ifdef TORVANE_HAVE_SDL
  auto* p = new tv::SdlPlatform();
  if (p->ok()) return p;
  delete p;
#else
  std::fputs("torvane: no window backend in this build (use --headless)\n", stderr);
#endif
  return nullptr;
}
}  // namespace

int main(int argc, char** argv) {
  if (int code; tv::run_subcommand(argc, argv, code)) return code;  // check, repair, convert
  return tv::run_program(argc, argv, make_window);
}
