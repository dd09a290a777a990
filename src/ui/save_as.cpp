// Ctrl+O and Ctrl+S.
#include "ui/save_as.h"

#include <string>

#include "files/mesh_formats.h"
#include "files/object_files.h"
#include "platform/platform.h"
#include "ui/dispatch.h"
#include "ui/handlers.h"

namespace tv {
namespace {

// A path cut from the left to what the strip has room for after `lead`.
std::string fitted(const std::string& lead, const std::string& path) {
  if (lead.size() + path.size() <= kStripChars) return lead + path;
  const size_t room = kStripChars > lead.size() + 3 ? kStripChars - lead.size() - 3 : 0;
  return lead + "..." + path.substr(path.size() - std::min(room, path.size()));
}

}  // namespace

bool note_no_chooser(Program& program) {
  if (!program.platform || program.platform->has_file_chooser()) return false;
  post_note(program.notes, "no file chooser: install zenity, or give FILE or drop one", kLongNoteMs);
  return true;
}

void handle_save_as(Program& program) {
  Platform* platform = program.platform;
  if (!platform || note_no_chooser(program)) return;
  if (pipe_editor_shown(program)) {
    post_note(program.notes, kPipeEditNote);
    return;
  }
  std::string path;
  if (!platform->save_file_dialog(path)) return;  // cancelled: nothing to say
  if (format_of_path(path) == MeshFormat::Unknown) {
    post_note(program.notes, "Save as: end the name in .stl .obj .ply .off .glb .3ds ...", kLongNoteMs);
    return;
  }
  std::string error;
  program.progress.start("Save as");
  if (!save_object_file(program.mesh, path, false, error, &program.progress)) {
    // Escape during the save: every file is as it was, and the object is not marked saved.
    if (program.progress.cancelled()) post_note(program.notes, fitted("Save as cancelled: not written ", path), kLongNoteMs);
    else post_note(program.notes, fitted("not saved: ", error), kLongNoteMs);
    return;
  }
  mark_object_saved(program);
  post_note(program.notes, fitted("saved ", path));
}

bool handle_file_key(Program& program, uint16_t key, uint8_t modifiers) {
  if (!(modifiers & keymod::Ctrl) || (modifiers & keymod::Shift)) return false;
  if (key == 'S') {
    handle_save_as(program);
    return true;
  }
  if (key == 'O') {
    if (!note_no_chooser(program)) run_key_command(program, 'N');
    return true;
  }
  return false;
}

}  // namespace tv
