// Command dispatch: select by key, and running the pending command's handler.
#pragma once
#include <cstdint>

#include "core/program.h"

namespace tv {

// The key path of a key-down: the first button carrying the key advances and becomes pending,
// then dispatch runs. Ignored while a command is pending.
void select_by_key(Program& program, uint16_t key);
// Runs the handler of the pending command, then clears it. While the pipe editor is shown a
// command that reads or replaces the mesh is not run: its option steps back and the message
// strip says why (kPipeEditNote).
void dispatch(Program& program);

extern const char* const kPipeEditNote;
// "Long pipe" is "edit": the store's counts describe the curve, not the arrays.
bool pipe_editor_shown(const Program& program);

}  // namespace tv
