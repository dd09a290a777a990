// F10: the window surface as torvane-0001.png, torvane-0002.png ... in the working folder,
// never over a file that is already there; the strip names the file written.
#pragma once
#include <string>

#include "ui/program.h"

namespace tv {

// The first name torvane-NNNN.png (0001 to 9999) that nothing in `folder` holds, "" when all
// are taken. An empty folder is the working folder.
std::string next_screenshot_name(const std::string& folder);
// Writes the window surface under the next free name and says so in the strip.
void write_window_screenshot(Program& program, const std::string& folder = "");

}  // namespace tv
