// What the message strip shows between progress messages besides the draw-model name: a note
// of what the last command did (shown for a few seconds from the frame that first shows it)
// and the pointer rest that brings up the help line of the button under the pointer.
#pragma once
#include <cstdint>
#include <string>

namespace tv {

constexpr uint64_t kNoteMs = 3000;         // how long a note stays in the strip
constexpr uint64_t kLongNoteMs = 8000;     // a file that gave nothing: harder to miss
constexpr uint64_t kHelpRestMs = 500;      // pointer rest before a button's help shows

struct StripNotes {
  std::string text;           // the last note; empty for none
  uint32_t serial = 0;        // counts the notes posted, so a caller can tell one was
  uint64_t durationMs = 0;
  bool shown = false;         // the first frame that draws it starts its time
  uint64_t shownAt = 0;

  // The pointer's last position from a move, and when it got there. A press, a release or a
  // key ends the rest: the help comes back only after the pointer moves again.
  int restX = 0, restY = 0;
  uint64_t restSince = 0;
  bool resting = false;
};

// Replaces any note still on show.
inline void post_note(StripNotes& notes, std::string text, uint64_t durationMs = kNoteMs) {
  notes.text = std::move(text);
  ++notes.serial;
  notes.durationMs = durationMs;
  notes.shown = false;
  notes.shownAt = 0;
}

// The last part of a path, which is what the strip has room for.
inline std::string file_name_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What the strip says of an object file that gave no face.
inline std::string no_face_text(const std::string& path) {
  return "no face could be read from " + file_name_of(path);
}

}  // namespace tv
