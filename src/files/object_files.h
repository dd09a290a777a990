// The object files as the program uses them: the start-up object, merging or replacing the
// current object with a 3DS file (keys M and N), and "save obj." with its three files and the
// save letter.
#pragma once
#include <cstdint>

#include "files/file_parts.h"
#include "files/three_ds.h"

namespace tv {

// Shows the object file dialog and reads the chosen file whole into the object file image.
// Cancelled: the window is destroyed and the process ends (exit code 0; 1 when there was no
// way to choose a file). Unreadable: end_startup_unreadable. A block that cannot be had shows
// "Memory fail." first and counts as unreadable.
void open_startup_object(FileParts files);

// The end of a start-up whose object file cannot be read: the message box "Not an 3d object
// file or read error.", the file and `why` on standard error, the window destroyed, exit code 1.
[[noreturn]] void end_startup_unreadable(FileParts files, const std::string& why);

enum class MergeMode { Merge, Replace };

// Reads an object file chosen in the object dialog (3DS, ASC or one of the mesh library's
// formats) into the mesh store: Merge appends it to the current object (each part fitted into
// the unit cube on its own), Replace puts it in place of the object. Returns the counts read
// from the file, (0, 0) when nothing was read; every failure is silent and leaves the object
// as it was. The caller then sets the next-mesh
// counts, runs prepare (form 2), sets editParticle to -1 and redraws.
ObjectCounts merge_or_replace_object(FileParts files, MergeMode mode);

// The read behind merge_or_replace_object, without the dialog: the file at
// editor.objectFilePath. NoFile when it cannot be read, Unreadable when it names one of the
// mesh library's formats but the library cannot read it; the object is then as it was, and
// the reason is in editor.objectFileError, the strip and on standard error.
enum class ObjectRead { Ok, NoFile, Unreadable };
struct ObjectReadResult {
  ObjectRead status = ObjectRead::NoFile;
  ObjectCounts counts;
};
ObjectReadResult read_object_file(FileParts files, MergeMode mode);

// Saves the object to `path` in the format its extension names (3DS and ASC through our own
// writers, the others through the mesh library; `ascii` picks ASCII STL and PLY), with the
// positions in the units of the file the object was read from. False with `error` set when
// the extension names no format or the file cannot be written; an older file stays as it was.
// The foreign formats tell `progress` (when given) how far the save is; a stop asked for there
// ends it with `error` "cancelled" and the files as they were.
bool save_object_file(const MeshStore& mesh, const std::string& path, bool ascii, std::string& error,
                      Progress* progress = nullptr);

// The three names with `letter` as their seventh character, and the letter after it
// ('A' .. 'Y', then 'A' again: 'Z' is never used).
void put_save_letter(EditorState& editor, char letter);
char next_save_letter(char letter);

// The writers of "save obj.", to the names as the last save left them, in editor.saveFolder.
bool write_chunk_file(const MeshStore& mesh, const EditorState& editor, std::string* why = nullptr);

// "save obj.": the save letter into the three names, the letter advanced, then the ASC, the
// 3DS and the chunk file written in this order. True when every file it wrote was written.
bool save_object(FileParts files);

}  // namespace tv
