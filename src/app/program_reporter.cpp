// The program's Reporter.
#include "app/program_reporter.h"

#include <cstdlib>

#include "platform/platform.h"
#include "ui/panel.h"
#include "ui/statistics.h"

namespace tv {

void ProgramReporter::show_message(const char* text) {
  message_ = text;
  tv::show_message(program, text);
  // A long operation blocks the main loop: its message must be on screen before it starts.
  if (program.platform) program.platform->present();
}

void ProgramReporter::message_box(const char* text) {
  if (program.platform) program.platform->message_box(text);
}

void ProgramReporter::refresh_done() {
  redraw_statistics(program);
  redraw_panel(program, true);
}

void ProgramReporter::fatal_memory_stop() {
  Platform* p = program.platform;
  if (!p) Reporter::fatal_memory_stop();
  p->message_box("Memory fail.");
  p->sleep_ms(500);
  p->destroy_window();
  p->exit_process(program.lastMessageParam);
  std::abort();  // exit_process does not return; this keeps the no-return promise visible
}

}  // namespace tv
