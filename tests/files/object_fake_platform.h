// Test helper: a platform that answers the object dialog from a list and turns the end of the
// process into an exception the test can catch.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tv::test {

struct ProcessEnded {
  int code;
};

class DialogPlatform : public Platform {
 public:
  std::deque<std::string> answers;  // each dialog takes the next; none left: cancelled
  std::vector<std::string> boxes;
  int dialogs = 0;
  bool windowDestroyed = false;

  void screen_size(int& w, int& h) override { w = 1024, h = 768; }
  bool create_window(int, int) override { return true; }
  void destroy_window() override { windowDestroyed = true; }
  bool poll_event(Event&) override { return false; }
  void copy_bitmap(const uint32_t*, int, int, int, int, int) override {}
  void clear_area(int, int, int, int) override {}
  void present() override {}
  void message_box(const char* text) override { boxes.emplace_back(text); }
  bool open_file_dialog(DialogKind, std::string& path) override {
    ++dialogs;
    if (answers.empty()) return false;
    path = answers.front();
    answers.pop_front();
    return true;
  }
  void sleep_ms(int) override {}
  uint32_t affinity_count() override { return 1; }
  uint64_t timestamp() override { return 0; }
  void post_quit(int) override {}
  [[noreturn]] void exit_process(int code) override { throw ProcessEnded{code}; }
  // Window surface of backends that keep one; nothing here.
  const std::vector<uint32_t>& surface(int& w, int& h) const {
    w = h = 0;
    return none_;
  }

 private:
  std::vector<uint32_t> none_;
};

}  // namespace tv::test
