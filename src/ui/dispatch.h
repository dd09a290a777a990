// The command path: select by key, dispatch, and the one way every entry point (the panel and
// its hotkeys, the other keys, the pointer's chunk commands and drags, dropped files and the
// script's loads) changes the object: inside an ObjectChange.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "ui/program.h"
#include "ui/feedback.h"
#include "ui/undo.h"

namespace tv {

// A change of the object from its start to close(): keeps the state before for the undo step
// `stepName` (none when empty) and the feedback snapshot of command `id` (Id::None outside the
// panel). An ObjectChange opened inside another takes its own snapshot and leaves the step to
// the outer one.
//
// A change that moved, added, removed or reordered vertices or faces leaves the result sets
// ("Ma Coll Ed", "Mark in vr") pointing at edges and vertices that are no longer the ones
// found: close() clears them and sets both options back to "off ", before the step is taken.
class ObjectChange {
 public:
  ObjectChange(Program& program, const std::string& stepName, Id id = Id::None);
  ~ObjectChange() { close(); }
  ObjectChange(const ObjectChange&) = delete;
  ObjectChange& operator=(const ObjectChange&) = delete;
  const CommandSnapshot& before() const { return before_; }
  // Ends the change: stale result sets go, and the undo step is taken now (or when the frame
  // bakes the change in).
  void close();

 private:
  Program& program_;
  CommandSnapshot before_;
  Id id_;
  bool watched_ = false;  // a change that may alter the geometry: its fingerprint was taken
  uint64_t geometry_ = 0;
  std::optional<UndoScope> undo_;
};

// The key path of a key-down: the first button carrying the key advances and becomes pending,
// then dispatch runs. Ignored while a command is pending.
void select_by_key(Program& program, uint16_t key);
// Runs the pending command (run_command), then clears it.
void dispatch(Program& program);
// Runs button `id`'s handler as one change of the object, then posts the strip's line of what
// it did. While the pipe editor is shown a command that reads or replaces the mesh is not run:
// its option steps back and the message strip says why (kPipeEditNote).
void run_command(Program& program, Id id);
// Runs the command on `key` outside the panel, if there is one, as one change of the object.
// A pass of either that Escape cancelled (program.progress) changed nothing: the strip says
// so (cancelled_text) and the pressed button's option steps back.
void run_key_command(Program& program, uint16_t key);
// "NAME cancelled: object unchanged".
std::string cancelled_text(const std::string& pass);
// The button's option goes back one, as if it had not been pressed.
void step_option_back(Program& program, Id id);

// The object as it is now counts as opened or saved: Escape quits without asking until it
// changes again.
void mark_object_saved(Program& program);
// True when the object's geometry changed since it was last opened or saved.
bool unsaved_changes(const Program& program);

extern const char* const kPipeEditNote;
// "Long pipe" is "edit": the view shows the pipe's curve in place of the object.
bool pipe_editor_shown(const Program& program);

}  // namespace tv
