// Which save letters "save obj." may use without overwriting files that were there before the
// run: a letter is taken when any of its three files exists at start-up. Letters still cycle
// from A to Y within the run (over this run's own files), but skip the taken ones.
#pragma once
#include <cstdint>
#include <string>

#include "core/editor_state.h"

namespace tv {

// Bit (letter - 'A') is set for every letter A..Y with at least one of objectX.asc,
// objectX.3ds, chunksX.bin in `folder` (empty: the current folder).
uint32_t taken_save_letters(const std::string& folder);
// Marks the taken letters and makes the first free letter the next one to save with.
void scan_save_letters(EditorState& editor);
// The first letter from `from` on, in the A..Y cycle, that is not taken; 0 when all are.
char free_save_letter(char from, uint32_t taken);

}  // namespace tv
