// The SDL2 backend: a real window (caption "Torvane", X11 class "Polvex") whose drawing area
// shows the window surface, events translated to the program's desktop-style events.
#pragma once
#include <memory>

#include "platform/platform.h"

namespace tv {

class SdlPlatform : public SurfacePlatform {
 public:
  SdlPlatform();
  ~SdlPlatform() override;

  // False when the video subsystem cannot start (no display).
  bool ok() const { return started; }

  void screen_size(int& width, int& height) override;
  bool create_window(int width, int height) override;
  void destroy_window() override;
  bool poll_event(Event& e) override;
  bool wait_event(Event& e, int timeoutMs) override;
  bool save_file_dialog(std::string& path) override;
  bool has_file_chooser() const override;
  void present() override;
  void message_box(const char* text) override;
  bool open_file_dialog(DialogKind kind, std::string& path) override;
  void sleep_ms(int ms) override;
  void keep_alive() override;
  void set_title(const char* title) override;
  [[noreturn]] void exit_process(int code) override;

 private:
  // The message box drawn into the window: closed by Return, Escape, Space or a click. False
  // when it cannot be drawn (no window, no text drawer, a window too small for it).
  bool window_message_box(const char* text);
  struct Impl;
  std::unique_ptr<Impl> impl;
  bool started = false;
};

}  // namespace tv
