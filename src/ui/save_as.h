// Opening and saving any object file from the window: Ctrl+O opens a file in place of the
// object (as N does), Ctrl+S saves the object under a name and format chosen in the save
// dialog.
#pragma once
#include <cstdint>

#include "ui/program.h"

namespace tv {

// Ctrl+O and Ctrl+S; false for any other key.
bool handle_file_key(Program& program, uint16_t key, uint8_t modifiers);

// The save dialog, then the object in the format of the chosen name's extension, in the units
// of the file it was read from, written whole or not at all; the strip says where it went or
// why it did not.
void handle_save_as(Program& program);

// Where no chooser can be shown, the strip says how else a file comes in; true when it said so.
bool note_no_chooser(Program& program);

}  // namespace tv
