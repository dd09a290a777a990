// The program's commands, one row each: what a command runs, what it may change, its help
// line and what the strip says when it changed nothing. The 63 panel buttons are rows at
// their ids; their labels, options, places and hotkeys are the settings rows of
// core/command_table.cpp, since below ui/ the table is the settings store the renderer, the
// objects and the files read, and core cannot name ui's handlers. Static asserts tie the two
// tables together id by id. The commands on keys outside the panel (merge, check, fill
// holes ...) are rows of their own, with their name and key.
//
// Every entry point runs a row through one path (dispatch.h): the panel and its hotkeys by
// run_command, the other keys and the script's key commands by run_key_command.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "ui/program.h"

namespace tv {

struct CommandSnapshot;
using Handler = void (*)(Program&);
// Posts the strip's line of a command whose line is not the generic one (see feedback.h).
using NoteWriter = void (*)(Program&, const CommandSnapshot&);
// False when the command found what it needs missing: the strip gives its `needs` line.
using Readiness = bool (*)(const CommandSnapshot&);

namespace trait {
constexpr uint8_t ChangesObject = 1;  // can change vertices, faces or what is derived: an undo step
constexpr uint8_t ReadsMesh = 2;      // reads or replaces the mesh: waits while the pipe editor is shown
constexpr uint8_t MovesVertices = 4;  // its line says whether vertices moved at equal counts
constexpr uint8_t InScripts = 8;      // a key command a script runs by its name
// Works on the result sets and leaves them true: it moves vertices along the edges the sets
// name, so they keep naming the same edges and vertices ("Sm ins edg" before "Tes TIV IE").
constexpr uint8_t KeepsResults = 16;
}  // namespace trait

struct CommandRow {
  Id id = Id::None;                       // a panel button; Id::None for a key command
  const char* name = nullptr;             // key commands: name in the strip, undo and scripts
  uint16_t key = 0;                       // key commands: their key
  Handler handler = nullptr;              // nullptr: a pure setting
  uint8_t traits = 0;
  const char* help = "";                  // a few words for the strip (no label, no keys)
  const char* unchanged = nullptr;        // the line when nothing changed, after "LABEL: "
  const char* changedInPlace = nullptr;   // ... when vertices moved at equal counts
  Readiness ready = nullptr;
  const char* needs = nullptr;            // the line when `ready` says no
  NoteWriter note = nullptr;              // a line of its own in place of the generic one
};

// The row of button `id` (1..63); for any other id a row that runs nothing.
const CommandRow& command_row(Id id);
inline const CommandRow& command_row(uint16_t id) { return command_row(Id(id)); }
inline bool has(const CommandRow& row, uint8_t t) { return (row.traits & t) != 0; }

// The commands on keys outside the panel; the one on `key`, or nullptr; the one a script
// runs by `name` ("fill holes"), or nullptr.
std::span<const CommandRow> key_commands();
const CommandRow* key_command(uint16_t key);
const CommandRow* script_command(std::string_view name);

// The step name of a row: its label or name when it can change the object, else "".
std::string step_name(const CommandTable& table, const CommandRow& row);

// The chunk command a left press on the view runs ("Mirror ch.", "Del. chunk", "Invert chn",
// first on in this order), or Id::None.
Id pointer_chunk_command(const CommandTable& table);

}  // namespace tv
