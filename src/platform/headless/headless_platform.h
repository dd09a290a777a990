// The headless backend: the window surface is a bitmap in memory of the client size, events
// are injected by the script runner, file dialogs are answered from the script, message boxes
// go to stderr as "message box: TEXT" and are answered with OK, and nothing sleeps. Its clock
// is virtual: the script runner moves it on by a fixed step per main-loop turn, so timed
// texts of the strip come and go after the same turns in every run. A run that shows no
// picture keeps only the surface's size: every copy to it and clear of it is dropped.
#pragma once
#include <deque>
#include <string>

#include "platform/platform.h"

namespace tv {

struct DialogAnswer {
  bool open = false;  // false: cancel
  std::string path;
};

class HeadlessPlatform : public SurfacePlatform {
 public:
  HeadlessPlatform(int screenWidth, int screenHeight, bool showsPictures = true)
      : screenW(screenWidth), screenH(screenHeight) {
    keepsPixels = showsPictures;
  }

  void screen_size(int& width, int& height) override {
    width = screenW;
    height = screenH;
  }
  bool create_window(int width, int height) override;
  void destroy_window() override {}
  bool headless() const override { return true; }
  bool poll_event(Event& e) override;
  void present() override { ++presents; }
  void message_box(const char* text) override;
  bool open_file_dialog(DialogKind kind, std::string& path) override;
  // Answered from the script's `open PATH` and `cancel`, as the open dialog is.
  bool save_file_dialog(std::string& path) override;
  void sleep_ms(int) override {}
  [[noreturn]] void exit_process(int code) override;
  uint64_t ticks_ms() override { return clock; }

  void advance_clock(uint64_t ms) { clock += ms; }

  // An event for the window procedure, delivered by the next poll (size events also resize
  // the surface, as a real window's drawing area would change).
  void inject(const Event& e) { injected.push_back(e); }
  void add_dialog_answer(const DialogAnswer& a) { answers.push_back(a); }
  bool has_pending_events() const { return !injected.empty() || !posted.empty(); }

  long presents = 0;

 private:
  int screenW, screenH;
  uint64_t clock = 0;
  std::deque<Event> injected;
  std::deque<DialogAnswer> answers;
};

}  // namespace tv
