// Command dispatch: select by key, and running the pending command's handler.
#pragma once
#include <cstdint>

#include "core/program.h"

namespace tv {

// The key path of a key-down: the first button carrying the key advances and becomes pending,
// then dispatch runs. Ignored while a command is pending.
void select_by_key(Program& program, uint16_t key);
// Runs the handler of the pending command, then clears it.
void dispatch(Program& program);

}  // namespace tv
