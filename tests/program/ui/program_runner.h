// Running the torvane executable from a test: child processes with a time limit, their
// output, PNG screenshots as 0x00RRGGBB pixels, and the panel geometry of a window size.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/command_table.h"
#include "core/layout.h"

namespace tv::test {

struct Image {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, top-down
  uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
  // The pixels of a rectangle, row by row.
  std::vector<uint32_t> region(int x, int y, int w, int h) const;
};
bool read_png(const std::string& path, Image& image);

// Starts `argv` with DISPLAY set to `display` (unset when empty), stdout and stderr into
// `outputPath`. Returns the pid, or -1.
pid_t spawn(const std::vector<std::string>& argv, const std::string& display, const std::string& outputPath);
// The exit code once the child ends within `seconds`; otherwise it is killed and -1 returned.
int wait_exit(pid_t pid, double seconds);
// True while the child has not ended.
bool running(pid_t pid);
std::string read_text(const std::string& path);
// A fresh directory under the system's temporary folder.
std::string temp_dir();

// Panel geometry of the program on a screen of this size: the layout and the table with its
// rows compacted as the shot shows them (a compacted panel has no green at (left, 20)).
struct PanelGeometry {
  Layout layout;
  CommandTable table;
};
PanelGeometry panel_geometry(int screenWidth, int screenHeight, const Image& shot);
// Window point at the centre of a button.
int button_x(const PanelGeometry& g, Id id);
int button_y(const PanelGeometry& g, Id id);
// The option text area of a button (93 pixels right of its left edge, four characters).
std::vector<uint32_t> option_area(const PanelGeometry& g, const Image& shot, Id id);
// The rightmost column with white ink in the message strip, 0 when it is empty.
int strip_ink_end(const Image& shot);
// True when the message strip of the shot (500 x 30 at (1, 1)) shows exactly `text`, drawn
// as the program draws it: white at (5, 5) of a black strip, in the compact font when the
// panel is compacted.
bool strip_shows(const Image& shot, const std::string& text, bool compact);

}  // namespace tv::test
