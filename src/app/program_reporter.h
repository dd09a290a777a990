// The program's Reporter: progress messages into the message strip (shown at once), message
// boxes through the platform, statistics and panel after a full refresh, and the fatal memory
// stop.
#pragma once
#include <string>

#include "ui/program.h"
#include "core/reporter.h"

namespace tv {

class ProgramReporter : public Reporter {
 public:
  explicit ProgramReporter(Program& program) : program(program) {}
  void show_message(const char* text) override;
  void message_box(const char* text) override;
  void refresh_done() override;
  [[noreturn]] void fatal_memory_stop() override;
  // The last progress message shown ("" after a pass cleared the strip).
  const std::string& message() const { return message_; }

 private:
  Program& program;
  std::string message_;
};

}  // namespace tv
