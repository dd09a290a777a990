// Parsing the headless script.
#include "app/script.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "core/command_table.h"
#include "files/mesh_formats.h"
#include "ui/commands.h"

namespace tv {
namespace {

// Accepts only a string that is a number to its last character and lies in low..high. On failure
// `out` keeps its old value, so a step's default survives a refused word.
bool parse_int(const std::string& s, long low, long high, long& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  // strtol reports overflow only through errno and never clears it, so a value left by an earlier
  // call would make a good number fail.
  errno = 0;
  const long v = std::strtol(s.c_str(), &end, 10);
  // `*end` refuses trailing text such as "12x"; errno refuses digits too large for a long, which
  // strtol would otherwise return as the nearest limit.
  if (*end || errno || v < low || v > high) return false;
  out = v;
  return true;
}

bool parse_fraction(const std::string& s, double high, double& out) {
  char* end = nullptr;
  const double v = s.empty() ? -1 : std::strtod(s.c_str(), &end);
  // Written as a negated range test so that "nan" fails too, since every comparison with it is
  // false. "inf" fails against `high`.
  if (s.empty() || *end || !(v >= 0 && v <= high)) return false;
  out = v;
  return true;
}

std::string trim(const std::string& s) {
  // The '\r' is stripped with the blanks so that a script with CRLF line ends parses like one with
  // plain newlines.
  const size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  const size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// The line without its comment: a '#' at the start or after a blank, outside quotes, starts
// one; a '#' inside a word (dir/#1.stl) is part of it.
std::string without_comment(const std::string& line) {
  char quote = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // Inside a quote only the same quote character ends it, so a " may stand within '...' and the
    // reverse. A quote left open keeps a later '#' in the line.
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
      return line.substr(0, i);
    }
  }
  return line;
}

// A path argument: in quotes ("..." or '...', for blanks at its ends or a '#' after a blank)
// or as written. `after` gets what follows a quoted path. False for an unclosed quote.
bool path_argument(const std::string& rest, std::string& path, std::string& after) {
  after.clear();
  // An argument left out passes as an empty path with a true result, so callers must test the path
  // for emptiness themselves.
  if (rest.empty() || (rest[0] != '"' && rest[0] != '\'')) {
    path = rest;
    return true;
  }
  // The path ends at the next quote of the same sort; there is no escape for it. For "a b.stl"
  // ascii the path is a b.stl and `after` is ascii.
  const size_t close = rest.find(rest[0], 1);
  if (close == std::string::npos) return false;
  path = rest.substr(1, close - 1);
  after = trim(rest.substr(close + 1));
  return true;
}

// Labels are fixed, so a misspelt one is a parse error rather than a click that goes nowhere.
bool is_panel_label(const std::string& label) {
  static const CommandTable table;  // constant: only its labels are read
  for (const Button& b : table.buttons)
    if (b.text() == label) return true;
  return false;
}

}  // namespace

// Returns 0 for an unknown name, so 0 itself can't be named as a key. Single characters are
// settled first: 'f' is the letter F, and only longer names can be function keys.
uint16_t key_code(const std::string& n) {
  if (n.size() == 1) {
    const char c = n[0];
    if (c >= 'a' && c <= 'z') return uint16_t(c - 'a' + 'A');
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return uint16_t(c);
    return 0;
  }
  // F5 gives vk::F1 + 4. F0 and F13 fall outside 1..12 and return 0 here without being tried
  // against the other names.
  if ((n[0] == 'F' || n[0] == 'f') && n.size() <= 3) {
    long f = 0;
    if (parse_int(n.substr(1), 1, 12, f)) return uint16_t(vk::F1 + f - 1);
    return 0;
  }
  if (n == "Space") return vk::Space;
  if (n == "Tab") return vk::Tab;
  if (n == "Escape") return vk::Escape;
  if (n == "Up") return vk::Up;
  if (n == "Home") return vk::Home;
  if (n == "Pause") return vk::Pause;
  if (n == "KP_Add") return vk::Add;
  if (n == "KP_Subtract") return vk::Subtract;
  // One or two hex digits after 0x: 0x1B gives 27. Zero is refused because it is the result for an
  // unknown name.
  if (n.size() > 2 && n.size() <= 4 && n[0] == '0' && (n[1] == 'x' || n[1] == 'X')) {
    char* end = nullptr;
    const long v = std::strtol(n.c_str() + 2, &end, 16);
    if (!*end && v > 0 && v <= 0xFF) return uint16_t(v);
  }
  return 0;
}

uint16_t key_with_modifiers(const std::string& name, uint8_t& modifiers) {
  modifiers = 0;
  std::string rest = name;
  for (;;) {
    // The length test leaves a bare "Ctrl+" unstripped, so it reaches key_code whole and is
    // refused as unknown. Prefixes may come in either order: Ctrl+Shift+Z loses Ctrl+, then
    // Shift+, and key_code sees Z.
    if (rest.size() > 5 && rest.compare(0, 5, "Ctrl+") == 0) {
      modifiers |= keymod::Ctrl;
      rest.erase(0, 5);
    } else if (rest.size() > 6 && rest.compare(0, 6, "Shift+") == 0) {
      modifiers |= keymod::Shift;
      rest.erase(0, 6);
    } else {
      return key_code(rest);
    }
  }
}

bool steps_show_pictures(const std::vector<ScriptStep>& steps) {
  for (const ScriptStep& s : steps) {
    // There is no default case: a new kind that is left out here falls through and counts as
    // showing nothing.
    switch (s.kind) {
      case ScriptStep::Check:
      case ScriptStep::Stats:
      case ScriptStep::Load:
      case ScriptStep::Save:
      case ScriptStep::Simplify:
      case ScriptStep::Open:
      case ScriptStep::Cancel:
        break;
      case ScriptStep::Frames:
        if (s.count > 0) return true;
        break;
      case ScriptStep::Deliver: {
        // A key held with a modifier counts as showing something, even if the plain key belongs to
        // a script command; only the bare key is looked up.
        if (s.event.kind != EventKind::KeyDown || s.event.modifiers != 0) return true;
        const CommandRow* r = key_command(s.event.key);
        if (!r || !has(*r, trait::InScripts)) return true;
        break;
      }
      case ScriptStep::Button:
      case ScriptStep::Shot:
      case ScriptStep::Wait:
        return true;
    }
  }
  return false;
}

// An empty list gives true. Stats is not among the accepted kinds, so a script that prints figures
// gives false.
bool steps_read_only_base(const std::vector<ScriptStep>& steps) {
  for (const ScriptStep& s : steps)
    if (s.kind != ScriptStep::Check && s.kind != ScriptStep::Load && s.kind != ScriptStep::Save) return false;
  return true;
}

// Works in two passes: the source is cut into lines, then each line becomes no step, one step or
// two. Steps of the lines before a bad one stay in `steps` when false is returned.
bool parse_script(const std::string& source, const std::string& name, bool semicolons,
                  std::vector<ScriptStep>& steps, std::string& error) {
  std::vector<std::string> lines;
  {
    std::string cur;
    char quote = 0;  // a ';' inside quotes is part of a path
    for (char c : source) {
      // A newline ends the line even within a quote and resets the quote state, so an unclosed
      // quote can't swallow the lines after it.
      if (c == '\n' || (semicolons && c == ';' && !quote)) {
        lines.push_back(cur);
        cur.clear();
        quote = 0;
      } else {
        if (quote ? c == quote : (c == '"' || c == '\'')) quote = quote ? 0 : c;
        cur += c;
      }
    }
    // The last line needs no separator after it. If the source ends with one, this adds an empty
    // line, which the loop below skips.
    lines.push_back(cur);
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    const int lineNo = int(i + 1);
    std::string line = lines[i];
    line = trim(without_comment(line));
    if (line.empty()) continue;
    auto fail = [&](const std::string& why) {
      error = name + ":" + std::to_string(lineNo) + ": " + why + ": '" + line + "'";
      return false;
    };
    const size_t sp = line.find_first_of(" \t");
    const std::string cmd = line.substr(0, sp);
    // `rest` keeps its inner blanks for paths and labels, while `words` below splits it for
    // commands with counted arguments.
    const std::string rest = sp == std::string::npos ? std::string() : trim(line.substr(sp));
    std::istringstream args(rest);
    std::vector<std::string> words;
    for (std::string w; args >> w;) words.push_back(w);

    ScriptStep s;
    s.line = lineNo;
    std::string after;
    if (cmd == "frames") {
      if (words.size() != 1 || !parse_int(words[0], 0, 100000000, s.count)) return fail("expected 'frames N'");
      s.kind = ScriptStep::Frames;
      steps.push_back(s);
    } else if (cmd == "key") {
      uint8_t modifiers = 0;
      // A wrong number of words gives 0 as well, so one test covers both a bad count and an
      // unknown name.
      const uint16_t k = words.size() == 1 ? key_with_modifiers(words[0], modifiers) : 0;
      if (!k) return fail("expected 'key NAME' (a letter or digit, F1..F12, Space, Tab, Escape, Up, Home, Pause, "
                          "KP_Add, KP_Subtract or 0xNN, after Ctrl+ and Shift+ if held)");
      s.kind = ScriptStep::Deliver;
      s.event.kind = EventKind::KeyDown;
      s.event.key = k;
      s.event.modifiers = modifiers;
      steps.push_back(s);
    } else if (cmd == "press" || cmd == "release" || cmd == "click" || cmd == "move" || cmd == "rpress" ||
               cmd == "rrelease" || cmd == "mpress" || cmd == "mrelease") {
      long x = 0, y = 0;
      // The presses of the right and the middle button may name the keys held with them.
      const bool heldKeys = cmd == "rpress" || cmd == "mpress";
      const bool held = heldKeys && words.size() == 3;
      // The word count is tested first, as the later tests index into `words`. Negative
      // coordinates are allowed. The held keys must be written exactly as listed: Shift+Ctrl is
      // refused.
      if ((words.size() != 2 && !held) || !parse_int(words[0], -32768, 32767, x) ||
          !parse_int(words[1], -32768, 32767, y) ||
          (held && !(words[2] == "Ctrl" || words[2] == "Shift" || words[2] == "Ctrl+Shift")))
        return fail("expected '" + cmd + " X Y" + (heldKeys ? " [Ctrl|Shift|Ctrl+Shift]'" : "'"));
      if (held) {
        s.event.modifiers = uint8_t((words[2].find("Ctrl") != std::string::npos ? keymod::Ctrl : 0) |
                                    (words[2].find("Shift") != std::string::npos ? keymod::Shift : 0));
      }
      s.kind = ScriptStep::Deliver;
      s.event.x = int(x);
      s.event.y = int(y);
      if (cmd == "click") {
        s.event.kind = EventKind::LButtonDown;
        // A click is two steps at the same point: push_back copies `s`, which is then changed to
        // the release and pushed again below.
        steps.push_back(s);
        s.event.kind = EventKind::LButtonUp;
      } else {
        s.event.kind = cmd == "press"     ? EventKind::LButtonDown
                       : cmd == "release" ? EventKind::LButtonUp
                       : cmd == "move"    ? EventKind::MouseMove
                       : cmd == "rpress"  ? EventKind::RButtonDown
                       : cmd == "rrelease" ? EventKind::RButtonUp
                       : cmd == "mpress"  ? EventKind::MButtonDown
                                          : EventKind::MButtonUp;
      }
      steps.push_back(s);
    } else if (cmd == "button") {
      // Compares the whole of `rest`, not single words, since labels such as "zoom in" hold
      // blanks.
      if (!is_panel_label(rest)) return fail("expected 'button LABEL' with the label of a panel button");
      s.kind = ScriptStep::Button;
      s.text = rest;
      steps.push_back(s);
      // The same step goes in a second time as the release half, so one 'button' line makes two
      // steps.
      s.release = true;
      steps.push_back(s);
    } else if (cmd == "open") {
      // Text after a closing quote is an error, while an unquoted path takes the rest of the line:
      // open my part.stl opens "my part.stl".
      if (!path_argument(rest, s.text, after) || s.text.empty() || !after.empty()) return fail("expected 'open PATH'");
      s.kind = ScriptStep::Open;
      steps.push_back(s);
    } else if (cmd == "cancel") {
      if (!words.empty()) return fail("expected 'cancel'");
      s.kind = ScriptStep::Cancel;
      steps.push_back(s);
    } else if (cmd == "size") {
      long w = 0, h = 0;
      if (words.size() != 2 || !parse_int(words[0], 0, 16384, w) || !parse_int(words[1], 0, 16384, h))
        return fail("expected 'size W H'");
      s.kind = ScriptStep::Deliver;
      s.event.kind = EventKind::Size;
      s.event.width = int(w);
      s.event.height = int(h);
      steps.push_back(s);
    } else if (cmd == "shot") {
      if (!path_argument(rest, s.text, after) || s.text.empty() || !after.empty())
        return fail("expected 'shot FILE.png'");
      s.kind = ScriptStep::Shot;
      steps.push_back(s);
    } else if (cmd == "load") {
      if (!path_argument(rest, s.text, after) || s.text.empty() || !after.empty()) return fail("expected 'load PATH'");
      s.kind = ScriptStep::Load;
      steps.push_back(s);
    } else if (cmd == "save") {
      std::string path;
      bool ascii = false;
      // Each fault in the argument empties `path`, so that the single test further down reports
      // them all with one message.
      if (!path_argument(rest, path, after)) path.clear();
      if (!after.empty()) {
        ascii = after == "ascii";
        if (!ascii) path.clear();
      } else if (rest[0] != '"' && rest[0] != '\'' && words.size() >= 2 && words.back() == "ascii") {
        ascii = true;
        // Only an unquoted argument is cut here: "my part.stl ascii" loses its last 5 characters
        // and the blank before them. A lone "ascii" stays a path, and a quoted path ending in that
        // word is left whole.
        path = trim(path.substr(0, path.size() - 5));
      }
      // The ending is checked at parse time, so an unknown format is reported with its line
      // number.
      if (path.empty() || format_of_path(path) == MeshFormat::Unknown)
        return fail("expected 'save PATH [ascii]' with PATH ending in .3ds .asc .obj .stl .ply .off .gltf or .glb");
      s.kind = ScriptStep::Save;
      s.text = path;
      s.release = ascii;
      steps.push_back(s);
    } else if (cmd == "drop") {
      if (!path_argument(rest, s.event.path, after) || s.event.path.empty() || !after.empty())
        return fail("expected 'drop PATH'");
      s.kind = ScriptStep::Deliver;
      s.event.kind = EventKind::Drop;
      steps.push_back(s);
    } else if (cmd == "check") {
      if (!words.empty()) return fail("expected 'check'");
      s.kind = ScriptStep::Check;
      steps.push_back(s);
    } else if (const CommandRow* command = script_command(rest.empty() ? cmd : cmd + " " + rest)) {
      // Delivered as their keys, as a user would run them.
      s.kind = ScriptStep::Deliver;
      // This lookup stands before simplify, wheel, wait and stats, so a table command with one of
      // those names would be taken first. steps_show_pictures later finds the command again from
      // its key.
      s.event.kind = EventKind::KeyDown;
      s.event.key = command->key;
      steps.push_back(s);
    } else if (cmd == "simplify") {
      // Without the 'error' part s.error keeps its default of -1, meaning no bound. A given bound
      // may be 0 but not infinite, as 1e30 is the limit.
      if ((words.size() != 1 && (words.size() != 3 || words[1] != "error")) || !parse_fraction(words[0], 1, s.ratio) ||
          (words.size() == 3 && !parse_fraction(words[2], 1e30, s.error)))
        return fail("expected 'simplify RATIO [error E]' with RATIO in 0..1 and E >= 0");
      s.kind = ScriptStep::Simplify;
      steps.push_back(s);
    } else if (cmd == "wheel") {
      long n = 0;
      if (words.size() != 1 || !parse_int(words[0], -100, 100, n) || n == 0)
        return fail("expected 'wheel N' (notches, positive away from you, -100..100, not 0)");
      s.kind = ScriptStep::Deliver;
      s.event.kind = EventKind::MouseWheel;
      s.event.wheel = int(n);
      steps.push_back(s);
    } else if (cmd == "wait") {
      if (words.size() != 1 || !parse_int(words[0], 0, 100000000, s.count)) return fail("expected 'wait MS'");
      s.kind = ScriptStep::Wait;
      steps.push_back(s);
    } else if (cmd == "stats") {
      if (!words.empty()) return fail("expected 'stats'");
      s.kind = ScriptStep::Stats;
      steps.push_back(s);
    } else {
      return fail("unknown command");
    }
  }
  return true;
}

}  // namespace tv
