// A program with a small layout, its buffers, a recording reporter and a platform that
// records what the window procedure asks of it.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/program.h"
#include "core/reporter.h"
#include "platform/platform.h"

namespace tv::test {

class FakePlatform : public Platform {
 public:
  std::vector<int> quitCodes;
  int clears = 0, copies = 0;
  std::vector<std::string> dialogAnswers;  // answered in order; none left: cancelled

  void screen_size(int& w, int& h) override { w = 1024, h = 768; }
  bool create_window(int, int) override { return true; }
  void destroy_window() override {}
  bool poll_event(Event&) override { return false; }
  void copy_bitmap(const uint32_t*, int, int, int, int, int) override { ++copies; }
  void clear_area(int, int, int, int) override { ++clears; }
  void present() override {}
  void message_box(const char*) override {}
  bool open_file_dialog(DialogKind, std::string& path) override {
    if (dialogAnswers.empty()) return false;
    path = dialogAnswers.front();
    dialogAnswers.erase(dialogAnswers.begin());
    return true;
  }
  void sleep_ms(int) override {}
  uint32_t affinity_count() override { return 1; }
  uint64_t timestamp() override { return 0x12345678; }
  void post_quit(int code) override { quitCodes.push_back(code); }
  [[noreturn]] void exit_process(int code) override { throw code; }
  const std::vector<uint32_t>& surface(int& w, int& h) const {
    w = h = 0;
    return none;
  }

 private:
  std::vector<uint32_t> none;
};

// A 1024 x 768 window: view 624 x 698, panel at x 624.
struct UiProgram : ::testing::Test {
  Program program;
  FakePlatform platform;
  RecordingReporter reporter;

  void SetUp() override {
    program.platform = &platform;
    program.mesh.reporter = &reporter;
    apply_layout(program.layout, 1024, 768);
    program.layout.maxViewWidth = program.layout.viewWidth;
    program.layout.maxViewHeight = program.layout.viewHeight;
    ASSERT_TRUE(allocate_frame_buffers(program.buffers, size_t(program.layout.viewWidth) * program.layout.viewHeight));
    const size_t pixels = size_t(program.layout.viewWidth) * program.layout.viewHeight;
    std::fill(program.buffers.pick, program.buffers.pick + pixels, -1);
  }

  int viewWidth() const { return program.layout.viewWidth; }
  void send(EventKind kind, int x = 0, int y = 0, uint8_t modifiers = 0);
  void key(uint16_t k);
  // Press and release over the centre of a button.
  void click(Id id);
  // A small closed mesh (a tetrahedron) with its derived arrays.
  void make_tetrahedron();
};

}  // namespace tv::test
