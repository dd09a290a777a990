// Child processes, PNG screenshots and panel geometry for the program tests.
#include "program_runner.h"

#include "core/draw.h"

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace tv::test {

// Pixels come out row by row, so two regions of the same width and height can be compared with ==.
// A zero or negative size gives an empty vector.
std::vector<uint32_t> Image::region(int x, int y, int w, int h) const {
  std::vector<uint32_t> r;
  for (int row = y; row < y + h; ++row)
    for (int col = x; col < x + w; ++col) r.push_back(at(col, row));
  return r;
}

bool read_png(const std::string& path, Image& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
  png.format = PNG_FORMAT_BGRA;
  image.width = int(png.width);
  image.height = int(png.height);
  image.pixels.assign(size_t(png.width) * png.height, 0);
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) return false;
  // With the alpha byte cleared, pixels compare directly with colours such as 0x00FF00.
  for (uint32_t& p : image.pixels) p &= 0xFFFFFF;  // bytes B, G, R, A read little-endian
  return true;
}

pid_t spawn(const std::vector<std::string>& argv, const std::string& display, const std::string& outputPath) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int fd = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    dup2(fd, 1);
    dup2(fd, 2);
    close(fd);
  }
  // An empty display removes the variable, so the child cannot inherit the one the tests run
  // under.
  if (display.empty())
    unsetenv("DISPLAY");
  else
    setenv("DISPLAY", display.c_str(), 1);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers that fork
  // copied from the parent.
  _exit(127);
}

// Polls every 20 ms until the deadline. A child ended by a signal gives 128 plus its number, so
// SIGKILL (9) gives 137; a timeout or a waitpid error gives -1.
int wait_exit(pid_t pid, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  // Reaps the killed child so that no zombie stays behind.
  waitpid(pid, &status, 0);
  return -1;
}

bool running(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == 0;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string temp_dir() {
  const char* base = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the X's in place, so pattern
  // then holds the real name.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/torvane-ui-XXXXXX";
  if (!mkdtemp(pattern.data())) return "/tmp";
  return pattern;
}

PanelGeometry panel_geometry(int screenWidth, int screenHeight, const Image& shot) {
  PanelGeometry g;
  apply_layout(g.layout, screenWidth, screenHeight);
  const int x = g.layout.viewWidth + 40;
  // One probe pixel in the panel tells the two button tables apart: anything but green there means
  // the compacted one.
  if (shot.width > x && shot.height > 20 && shot.at(x, 20) != 0x00FF00) compact_panel(g.table);
  return g;
}

int button_x(const PanelGeometry& g, Id id) { return g.layout.viewWidth + (g.table[id].left + g.table[id].right) / 2; }
int button_y(const PanelGeometry& g, Id id) { return (g.table[id].top + g.table[id].bottom) / 2; }

std::vector<uint32_t> option_area(const PanelGeometry& g, const Image& shot, Id id) {
  const Button& b = g.table[id];
  return shot.region(g.layout.viewWidth + b.left + 93, b.top, 32, b.bottom - b.top);
}

// Gives the rightmost pure white column within the strip, or 0 when there is none.
int strip_ink_end(const Image& shot) {
  int end = 0;
  for (int y = 1; y < 30 && y < shot.height; ++y)
    for (int x = 1; x < 501 && x < shot.width; ++x)
      if (shot.at(x, y) == 0xFFFFFF && x > end) end = x;
  return end;
}

// Draws the text afresh on black and compares every pixel, so a longer or shorter message fails
// too. The strip starts at window (1, 1), which puts text drawn at (5, 5) at window (6, 6).
bool strip_shows(const Image& shot, const std::string& text, bool compact) {
  constexpr int kStripW = 500, kStripH = 30;
  if (shot.width < kStripW + 1 || shot.height < kStripH + 1) return false;
  std::vector<uint32_t> strip(size_t(kStripW) * kStripH, 0);
  draw_text(strip.data(), kStripW, 5, 5, text.c_str(), compact ? Font::Compact : Font::Normal);
  return shot.region(1, 1, kStripW, kStripH) == strip;
}

}  // namespace tv::test
