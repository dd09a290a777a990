// The help lines of the 63 buttons, their keys, and the README table made from them.
#include "ui/button_help.h"

#include <cstdio>

#include "platform/platform.h"
#include "ui/commands.h"

namespace tv {

const char* button_help_text(Id id) { return command_row(id).help; }

std::string key_name(uint16_t key) {
  // For these keys the code equals the ASCII character, so it serves as the name itself.
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return std::string(1, char(key));
  if (key >= vk::F1 && key <= vk::F12) {
    // Room for the longest name, "F12", and its terminating null.
    char name[4];
    std::snprintf(name, sizeof name, "F%d", key - vk::F1 + 1);
    return name;
  }
  switch (key) {
    case vk::Tab: return "Tab";
    case vk::Space: return "Space";
    case vk::Pause: return "Pause";
    case vk::Add: return "keypad +";
    case vk::Subtract: return "keypad -";
    default: return "";  // 0x16, 0x1E and the like: no key of the keyboard sends them
  }
}

std::string button_keys(const CommandTable& table, Id id) {
  std::string keys;
  const Button& b = table[id];
  for (uint16_t k : {b.hotkey1, b.hotkey2}) {
    // 0 means the slot holds no hotkey.
    if (k == 0) continue;
    // The key path takes the first button carrying the key: later ones never see it.
    bool earlier = false;
    // Stopping at the first id that is not smaller relies on the buttons standing in ascending id
    // order. The button itself is not compared, so its own keys do not count as taken.
    for (const Button& o : table.buttons) {
      if (o.id >= b.id) break;
      earlier = earlier || o.hotkey1 == k || o.hotkey2 == k;
    }
    // A button can have hotkeys and still yield an empty string, when earlier buttons take them or
    // key_name has no name for them.
    const std::string name = key_name(k);
    if (earlier || name.empty()) continue;
    if (!keys.empty()) keys += ", ";
    keys += name;
  }
  return keys;
}

std::string button_help_line(const CommandTable& table, Id id) {
  std::string line = std::string(table[id].text()) + ": " + button_help_text(id);
  const std::string keys = button_keys(table, id);
  if (!keys.empty()) line += " (" + keys + ")";
  return line;
}

std::string button_help_markdown(const CommandTable& table) {
  std::string out = "| Button | Key | What it does |\n|---|---|---|\n";
  for (const Button& b : table.buttons) {
    const Id id = Id(b.id);
    std::string label(b.text());
    // A "|" inside a cell would end it.
    for (size_t p = label.find('|'); p != std::string::npos; p = label.find('|', p + 2)) label.replace(p, 1, "\\|");
    out += "| " + label + " | " + button_keys(table, id) + " | " + button_help_text(id) + " |\n";
  }
  return out;
}

}  // namespace tv
