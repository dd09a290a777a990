// One short line per panel button saying what it does and which key reaches it, shown in the
// message strip when the pointer rests on the button, and the same texts as a Markdown table
// for the README.
#pragma once
#include <cstdint>
#include <string>

#include "core/command_table.h"

namespace tv {

// What button `id` does, in a few words (no label, no keys).
const char* button_help_text(Id id);
// The name of a key the program can receive ("F3", "keypad +", "Tab", "A"), or "" for a code
// no key of the keyboard sends.
std::string key_name(uint16_t key);
// The keys that reach button `id`: its hotkeys that no earlier button of the table carries
// (the first button with a key takes it), by name, joined with ", "; "" for none.
std::string button_keys(const CommandTable& table, Id id);
// "LABEL: TEXT (KEYS)", or "LABEL: TEXT" without keys; the line the strip shows.
std::string button_help_line(const CommandTable& table, Id id);
// "| Button | Key | What it does |" and one row per button, in table order.
std::string button_help_markdown(const CommandTable& table);

}  // namespace tv
