// Where operations send what the user must see: progress messages for the message strip,
// message boxes, and the fatal memory stop. The program wires it to the window; tests use
// the silent default or a recording one.
#pragma once
#include <string>
#include <vector>

namespace tv {

class Reporter {
 public:
  virtual ~Reporter() = default;
  // One line in the message strip (progress messages of long operations).
  virtual void show_message(const char* text) { (void)text; }
  // A message box with the error icon and no caption text of its own.
  virtual void message_box(const char* text) { (void)text; }
  // The end of a full refresh: the statistics block and the panel are redrawn.
  virtual void refresh_done() {}
  // "Memory fail." box, then the process ends. Never returns.
  [[noreturn]] virtual void fatal_memory_stop();
};

// Clears the message strip when it goes out of scope: an operation that shows a progress
// message makes one, and the strip is cleared on every way out of the operation.
class MessageGuard {
 public:
  explicit MessageGuard(Reporter& r) : reporter_(r) {}
  MessageGuard(const MessageGuard&) = delete;
  MessageGuard& operator=(const MessageGuard&) = delete;
  ~MessageGuard() { reporter_.show_message(""); }

 private:
  Reporter& reporter_;
};

// The shared silent reporter used when nobody is listening (tests, tools).
Reporter& silent_reporter();

// Shows the "Memory fail." box through the reporter.
inline void report_memory_fail(Reporter& r) { r.message_box("Memory fail."); }

// A reporter that records everything; fatal_memory_stop throws FatalMemoryStop so tests can
// observe it without losing their process.
struct FatalMemoryStop {};
class RecordingReporter : public Reporter {
 public:
  std::vector<std::string> messages, boxes;
  void show_message(const char* text) override { messages.emplace_back(text); }
  void message_box(const char* text) override { boxes.emplace_back(text); }
  [[noreturn]] void fatal_memory_stop() override {
    boxes.emplace_back("Memory fail.");
    throw FatalMemoryStop{};
  }
};

}  // namespace tv
