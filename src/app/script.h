// The headless script: one command per line; a '#' at the start of a line or after a blank
// starts a comment, and a PATH may be put in quotes ("..." or '...').
//   frames N | key [Ctrl+][Shift+]NAME | press/release/click/move/rpress/rrelease X Y | button LABEL
//   open PATH | cancel | size W H | shot FILE.png | stats | wheel N | wait MS | check
//   fill holes | orient | simplify RATIO [error E] | load PATH | save PATH [ascii] | drop PATH
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tv {

struct ScriptStep {
  enum Kind { Frames, Deliver, Button, Open, Cancel, Shot, Stats, Wait, Check, Load, Save, Simplify } kind = Frames;
  long count = 0;     // Frames; Wait: milliseconds
  Event event;        // Deliver
  bool release = false;  // Button: the release half of the click; Save: ASCII STL or PLY
  std::string text;   // Button label, Open path, Shot file
  double ratio = 0, error = -1;  // Simplify: faces kept, error bound (< 0: none)
  int line = 0;
};

// Parses `source` (lines separated by newlines, or by ';' when `semicolons`), appending to
// `steps`. On the first bad line returns false with "NAME:LINE: reason" in `error`.
bool parse_script(const std::string& source, const std::string& name, bool semicolons,
                  std::vector<ScriptStep>& steps, std::string& error);

// Key names of the script: a letter or digit, F1..F12, Space, Tab, Escape, Up, Pause, KP_Add,
// KP_Subtract, or a code written 0xNN. Returns 0 for an unknown name.
uint16_t key_code(const std::string& name);
// A key name after any "Ctrl+" and "Shift+" prefixes (Ctrl+Z, Ctrl+Shift+Z): the key code as
// key_code gives it, and the keymod bits in `modifiers`.
uint16_t key_with_modifiers(const std::string& name, uint8_t& modifiers);

// Whether a run of these steps can show anything: a shot, frames to let pass, a wait for the
// strip's timed texts, or any event other than the key of a script command (a click, a drag,
// a size, a drop, a plain key may start work that the frames carry out). A run that shows
// nothing prints, loads and saves exactly what it would with its frames drawn.
bool steps_show_pictures(const std::vector<ScriptStep>& steps);

// Whether every step reads only the object's vertices and faces: checks, loads and saves.
bool steps_read_only_base(const std::vector<ScriptStep>& steps);

}  // namespace tv
