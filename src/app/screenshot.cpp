// Screenshots of the window surface.
#include "app/screenshot.h"

#include <sys/stat.h>

#include <cstdio>

#include "app/png_shot.h"
#include "platform/platform.h"

namespace tv {

// Saves the window's pixels as a numbered PNG: one function probes the folder for the lowest
// unused number, the other hands that path to the PNG writer and posts a note with the outcome.
// Without a platform nothing happens.
std::string next_screenshot_name(const std::string& folder) {
  for (int n = 1; n <= 9999; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "torvane-%04d.png", n);
    const std::string path = folder.empty() ? name : folder + "/" + name;
    struct stat st {};
    // lstat looks at a symbolic link itself, so a link whose target is missing still counts as
    // taken.
    if (lstat(path.c_str(), &st) != 0) return path;
  }
  return "";
}

void write_window_screenshot(Program& program, const std::string& folder) {
  if (!program.platform) return;
  const std::string path = next_screenshot_name(folder);
  if (path.empty()) {
    post_note(program.notes, "screenshot: torvane-0001.png to -9999.png all exist", kLongNoteMs);
    return;
  }
  int w = 0, h = 0;
  const std::vector<uint32_t>& pixels = program.platform->surface(w, h);
  const std::string name = file_name_of(path);
  if (write_png(path, pixels.data(), w, h))
    post_note(program.notes, "screenshot written to " + name);
  else
    post_note(program.notes, "cannot write screenshot " + name, kLongNoteMs);
}

}  // namespace tv
