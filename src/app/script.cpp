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

bool parse_int(const std::string& s, long low, long high, long& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (*end || errno || v < low || v > high) return false;
  out = v;
  return true;
}

std::string trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  const size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// Labels are fixed, so a misspelt one is a parse error rather than a click that goes nowhere.
bool is_panel_label(const std::string& label) {
  static const CommandTable table;  // constant: only its labels are read
  for (const Button& b : table.buttons)
    if (b.text() == label) return true;
  return false;
}

}  // namespace

uint16_t key_code(const std::string& n) {
  if (n.size() == 1) {
    const char c = n[0];
    if (c >= 'a' && c <= 'z') return uint16_t(c - 'a' + 'A');
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return uint16_t(c);
    return 0;
  }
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

bool parse_script(const std::string& source, const std::string& name, bool semicolons,
                  std::vector<ScriptStep>& steps, std::string& error) {
  std::vector<std::string> lines;
  {
    std::string cur;
    for (char c : source) {
      if (c == '\n' || (semicolons && c == ';')) {
        lines.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    lines.push_back(cur);
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    const int lineNo = int(i + 1);
    std::string line = lines[i];
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    line = trim(line);
    if (line.empty()) continue;
    auto fail = [&](const std::string& why) {
      error = name + ":" + std::to_string(lineNo) + ": " + why + ": '" + line + "'";
      return false;
    };
    const size_t sp = line.find_first_of(" \t");
    const std::string cmd = line.substr(0, sp);
    const std::string rest = sp == std::string::npos ? std::string() : trim(line.substr(sp));
    std::istringstream args(rest);
    std::vector<std::string> words;
    for (std::string w; args >> w;) words.push_back(w);

    ScriptStep s;
    s.line = lineNo;
    if (cmd == "frames") {
      if (words.size() != 1 || !parse_int(words[0], 0, 100000000, s.count)) return fail("expected 'frames N'");
      s.kind = ScriptStep::Frames;
      steps.push_back(s);
    } else if (cmd == "key") {
      uint8_t modifiers = 0;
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
      if (!is_panel_label(rest)) return fail("expected 'button LABEL' with the label of a panel button");
      s.kind = ScriptStep::Button;
      s.text = rest;
      steps.push_back(s);
      s.release = true;
      steps.push_back(s);
    } else if (cmd == "open") {
      if (rest.empty()) return fail("expected 'open PATH'");
      s.kind = ScriptStep::Open;
      s.text = rest;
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
      if (rest.empty()) return fail("expected 'shot FILE.png'");
      s.kind = ScriptStep::Shot;
      s.text = rest;
      steps.push_back(s);
    } else if (cmd == "load") {
      if (rest.empty()) return fail("expected 'load PATH'");
      s.kind = ScriptStep::Load;
      s.text = rest;
      steps.push_back(s);
    } else if (cmd == "save") {
      std::string path = rest;
      const bool ascii = words.size() >= 2 && words.back() == "ascii";
      if (ascii) path = trim(path.substr(0, path.size() - 5));
      if (path.empty() || format_of_path(path) == MeshFormat::Unknown)
        return fail("expected 'save PATH [ascii]' with PATH ending in .3ds .asc .obj .stl .ply .off .gltf or .glb");
      s.kind = ScriptStep::Save;
      s.text = path;
      s.release = ascii;
      steps.push_back(s);
    } else if (cmd == "drop") {
      if (rest.empty()) return fail("expected 'drop PATH'");
      s.kind = ScriptStep::Deliver;
      s.event.kind = EventKind::Drop;
      s.event.path = rest;
      steps.push_back(s);
    } else if (cmd == "check") {
      if (!words.empty()) return fail("expected 'check'");
      s.kind = ScriptStep::Check;
      steps.push_back(s);
    } else if (const CommandRow* command = script_command(rest.empty() ? cmd : cmd + " " + rest)) {
      // Delivered as their keys, as a user would run them.
      s.kind = ScriptStep::Deliver;
      s.event.kind = EventKind::KeyDown;
      s.event.key = command->key;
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
