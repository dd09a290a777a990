// Undo and redo of every change to the object. Each path through which the object changes
// (a command that can change it, the keys M, N, L and G, a load, a dropped file, the
// pointer's chunk commands, the end of a drag) runs inside an UndoScope (opened by the
// ObjectChange of ui/dispatch.h): the state before is kept, and when the object came out
// different the parts that changed become one step.
// Ctrl+Z undoes the last step, Ctrl+Y and Ctrl+Shift+Z redo it.
#pragma once
#include <cstdint>
#include <string>

#include "ui/program.h"

namespace tv {

// True for the command ids whose handlers can change the object (vertices, faces, their
// counts, or what is derived from them). View settings are not among them.
bool is_object_command(uint16_t id);

// The step name of command `id` (its label without the padding), or "" when the command
// cannot change the object.
std::string command_step_name(const Program& program, uint16_t id);
// "drag" while a drag of a vertex, face, edge or control point is under way, else "".
std::string drag_step_name(const Program& program);

// Keeps the state before it is made (unless `name` is empty, the history is off, or another
// scope is already open) and takes the step when it goes out of scope. When the change is still to be baked
// into the object by the next frame (a drag, "Submit obj") the step waits for that frame.
// A snapshot that cannot be allocated skips the step with a message; the command runs as
// it would without the history.
class UndoScope {
 public:
  UndoScope(Program& program, const std::string& name);
  ~UndoScope();
  UndoScope(const UndoScope&) = delete;
  UndoScope& operator=(const UndoScope&) = delete;

 private:
  Program& program_;
  bool open_ = false;
  bool failed_ = false;
};

// Takes the step that waits for the bake, once the frame has baked it. The frame driver
// calls it after each frame.
void settle_pending_step(Program& program);

// Undo and redo: true when a step was exchanged. The strip says what happened ("Undo: NAME",
// "Redo: NAME", "Nothing to undo", "Nothing to redo").
bool undo_step(Program& program);
bool redo_step(Program& program);

// Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z; true when the key was one of them (and has been handled).
bool handle_undo_key(Program& program, uint16_t key, uint8_t modifiers);

// Drops every step (both lists) and any open capture.
void clear_history(UndoHistory& history);

}  // namespace tv
