// The headless backend.
#include "platform/headless/headless_platform.h"

#include <cstdio>
#include <cstdlib>

namespace tv {

// Stands in for a desktop window with queues in memory. Events the backend posts itself, such as
// the first paint here, are delivered ahead of injected ones, and both dialogs draw on one queue
// of answers.
bool HeadlessPlatform::create_window(int width, int height) {
  resize_surface(width, height);
  // A new window is painted once it shows.
  Event paint;
  paint.kind = EventKind::Paint;
  posted.push_back(paint);
  return true;
}

bool HeadlessPlatform::poll_event(Event& e) {
  if (pop_posted(e)) return true;
  if (injected.empty()) return false;
  e = injected.front();
  injected.pop_front();
  // The surface changes size on delivery, not on injection, so earlier events still meet the old
  // size.
  if (e.kind == EventKind::Size) resize_surface(e.width, e.height);
  return true;
}

void HeadlessPlatform::message_box(const char* text) {
  present();
  std::fprintf(stderr, "message box: %s\n", text);
  std::fflush(stderr);
}

bool HeadlessPlatform::open_file_dialog(DialogKind kind, std::string& path) {
  present();
  unavailable = false;
  // The start-up object is tried first and uses up no scripted answer.
  if (take_startup_object(kind, path)) return true;
  if (answers.empty()) {  // nobody answers: no file, and no one was asked
    unavailable = true;
    return false;
  }
  DialogAnswer a = answers.front();
  answers.pop_front();
  if (!a.open) return false;
  path = a.path;
  return true;
}

// Takes from the same queue as the open dialog, so scripted answers must follow the order of the
// dialogs.
bool HeadlessPlatform::save_file_dialog(std::string& path) {
  present();
  if (answers.empty()) return false;
  const DialogAnswer a = answers.front();
  answers.pop_front();
  if (!a.open) return false;
  path = a.path;
  return true;
}

void HeadlessPlatform::exit_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(code);
}

}  // namespace tv
