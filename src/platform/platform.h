// The services the program needs from the desktop, in one interface. Backends: sdl/ (a real
// window) and headless/ (a window surface in memory, events and dialog answers from a script).
// Nothing outside src/platform includes a window-system header.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace tv {

// Window-system events, shaped after the classic desktop messages the program handles.
enum class EventKind {
  Size, Paint, LButtonDown, LButtonUp, RButtonDown, RButtonUp, MouseMove, KeyDown, Destroy, Quit,
  MouseWheel,  // wheel notches in `wheel`: positive away from the user
  Drop,        // a file dropped on the window, in `path`
  MButtonDown, MButtonUp,  // the middle button
};

struct Event {
  EventKind kind = EventKind::Paint;
  int x = 0, y = 0;      // pointer position in window coordinates (mouse events)
  int width = 0, height = 0;  // drawing-area size (Size)
  uint16_t key = 0;      // virtual-key code (KeyDown)
  uint8_t modifiers = 0;  // keymod bits held with the key or the button (KeyDown, button downs)
  int exitCode = 0;      // Quit
  int wheel = 0;         // MouseWheel
  std::string path;      // Drop: the file dropped on the window
};

// Virtual-key codes the program uses.
namespace vk {
constexpr uint16_t Tab = 0x09, Pause = 0x13, Escape = 0x1B, Space = 0x20, Up = 0x26, Add = 0x6B, Subtract = 0x6D,
                   F1 = 0x70, F2 = 0x71, F3 = 0x72, F4 = 0x73, F5 = 0x74, F6 = 0x75, F7 = 0x76, F8 = 0x77, F9 = 0x78,
                   F10 = 0x79, F11 = 0x7A, F12 = 0x7B, Home = 0x24;
// A letter or digit key sends the code of its capital letter or digit.
constexpr uint16_t key(char c) { return uint16_t(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); }
}

// Modifier keys held with a key press.
namespace keymod {
constexpr uint8_t Ctrl = 1, Shift = 2;
}

enum class DialogKind { Object, Picture };

class Platform {
 public:
  virtual ~Platform() = default;

  virtual void screen_size(int& width, int& height) = 0;
  // Opens the window with a drawing area of exactly width x height at (0, 0).
  virtual bool create_window(int width, int height) = 0;
  virtual void destroy_window() = 0;
  // Non-blocking: takes the next waiting event, if any.
  virtual bool poll_event(Event& e) = 0;
  // Blocks until an event waits or `timeoutMs` pass, then takes it as poll_event does; the
  // process sleeps meanwhile. False when none came.
  virtual bool wait_event(Event& e, int timeoutMs);
  // Copies a 32-bit top-down bitmap (0x00RRGGBB, `stride` pixels per row) to the window.
  // Copies to disjoint rows of the window may run at the same time on several threads (the
  // frame driver splits the view's copy so).
  virtual void copy_bitmap(const uint32_t* pixels, int stride, int width, int height, int x, int y) = 0;
  // Stretches the 2 x 2 background tile (0x000014) over a window area.
  virtual void clear_area(int x, int y, int width, int height) = 0;
  // Shows what was copied since the last present.
  virtual void present() = 0;
  // A modal message box with the error icon and no caption text of its own.
  virtual void message_box(const char* text) = 0;
  // The file-open dialog; false when cancelled.
  virtual bool open_file_dialog(DialogKind kind, std::string& path) = 0;
  // True when the last dialog that gave no file could not ask at all (no chooser installed,
  // no answer queued), rather than being cancelled.
  virtual bool dialog_unavailable() const { return false; }
  // The save dialog for an object file, which asks before replacing a file; false when
  // cancelled or when there is no chooser.
  virtual bool save_file_dialog(std::string& path) { (void)path; return false; }
  // False where no file chooser can be shown (then a file comes from the command line or a drop).
  virtual bool has_file_chooser() const { return true; }
  virtual void sleep_ms(int ms) = 0;
  // Called now and then during a long wait (a mesh file being read): a window answers the
  // desktop meanwhile, its events kept for the main loop.
  virtual void keep_alive() {}
  // Processors the process may run on (at least 1).
  virtual uint32_t affinity_count() = 0;
  virtual uint64_t timestamp() = 0;
  // Milliseconds from an arbitrary start, for the strip's timed notes and the pointer rest.
  virtual uint64_t ticks_ms();
  // True for a backend without a person at it (the headless script): nothing is asked twice.
  virtual bool headless() const { return false; }
  // The window's caption; backends without a caption ignore it.
  virtual void set_title(const char* title) { (void)title; }

  // Draws `text` in white into a 32-bit bitmap (`width` pixels per row) at (x, y), 8 pixels
  // a character, 16 rows: the program's own font, for backends that draw their message boxes
  // into the window themselves.
  using TextDrawer = void (*)(uint32_t* bitmap, int width, int x, int y, const char* text);
  void set_text_drawer(TextDrawer drawer) { textDrawer = drawer; }

  // Posts the quit message; poll_event delivers it as EventKind::Quit.
  virtual void post_quit(int code) = 0;
  // Ends the process (used by the fatal memory stop). Never returns.
  [[noreturn]] virtual void exit_process(int code) = 0;
  // The window surface as last presented-to (client-size, 0x00RRGGBB, top-down); empty
  // before the window exists.
  virtual const std::vector<uint32_t>& surface(int& width, int& height) const {
    static const std::vector<uint32_t> none;
    width = height = 0;
    return none;
  }

 protected:
  TextDrawer textDrawer = nullptr;
};

// What both backends share: the window surface of the client size that every copy writes
// into (clipped to it), the queue of posted events, and the start-up object answer.
class SurfacePlatform : public Platform {
 public:
  void copy_bitmap(const uint32_t* pixels, int stride, int width, int height, int x, int y) override;
  void clear_area(int x, int y, int width, int height) override;
  void post_quit(int code) override;
  uint32_t affinity_count() override;
  uint64_t timestamp() override;
  const std::vector<uint32_t>& surface(int& width, int& height) const override {
    width = surfaceWidth;
    height = surfaceHeight;
    return pixels;
  }

  bool dialog_unavailable() const override { return unavailable; }

  // The FILE argument: answers the first object dialog without asking.
  void set_startup_object(const std::string& path) { startupObject = path; hasStartupObject = true; }

 protected:
  void resize_surface(int width, int height);
  // Answers an object dialog from the FILE argument once; true when it did.
  bool take_startup_object(DialogKind kind, std::string& path);
  bool pop_posted(Event& e);

  std::vector<uint32_t> pixels;
  int surfaceWidth = 0, surfaceHeight = 0;
  bool keepsPixels = true;  // false: the surface has a size and no pixels, copies go nowhere
  std::deque<Event> posted;
  bool unavailable = false;  // what dialog_unavailable says

 private:
  std::string startupObject;
  bool hasStartupObject = false;
};

// The desktop's own file chooser through zenity or kdialog (run directly, never through a
// shell). Returns false when cancelled or when neither is installed (then says so on stderr).
bool desktop_file_dialog(DialogKind kind, std::string& path, bool* unavailable = nullptr);
// The desktop's save chooser for an object file, with the same filters.
bool desktop_save_dialog(std::string& path);
// True when zenity or kdialog can be started.
bool desktop_chooser_installed();

// Processor test: true when the processor reports SSE4.2.
bool processor_has_sse42();

constexpr uint32_t kBackgroundColour = 0x000014;

}  // namespace tv
