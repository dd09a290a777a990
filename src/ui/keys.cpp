// The keys that act outside the command table: M (merge), N (replace), X (picture), Escape.
// They act whether or not a command is pending.
#include <cctype>

#include "files/object_files.h"
#include "files/pictures.h"
#include "platform/platform.h"
#include "ui/feedback.h"
#include "ui/dispatch.h"
#include "ui/handlers.h"
#include "ui/mesh_tools.h"
#include "ui/panel.h"
#include "ui/statistics.h"
#include "ui/undo.h"

namespace tv {
namespace {

constexpr uint16_t kMerge = 0x4D, kReplace = 0x4E, kPicture = 0x58;

// The redraws, refresh and strip note after a merge or a replacement; `before` is the object
// as it was before the file was read.
void after_merge_or_replace(Program& program, MergeMode mode, const ObjectCounts& counts,
                            const CommandSnapshot& before) {
  // The merged object is the next mesh: its counts select the part the knobs edit.
  if (mode == MergeMode::Merge) {
    program.editor.nextMeshVertexCount = counts.vertexCount;
    program.editor.nextMeshFaceCount = counts.faceCount;
  } else {
    program.editor.nextMeshVertexCount = program.editor.nextMeshFaceCount = 0;
  }
  run_prepare(program, 0);
  program.mesh.editParticle = -1;
  redraw_statistics(program);
  redraw_panel(program, mode == MergeMode::Replace);
  // A file that gave nothing has said so already; a cancelled dialog says nothing.
  if (counts.faceCount == 0 || program.notes.serial != before.noteSerial) return;
  const std::string name = file_name_of(program.editor.objectFilePath);
  post_note(program.notes,
            counts_change_text(mode == MergeMode::Merge ? "merged " + name : "opened " + name, before, program.mesh));
  if (mode == MergeMode::Replace) show_object_in_title(program);
}

void merge_or_replace(Program& program, MergeMode mode) {
  clear_results(program);
  const CommandSnapshot before = take_snapshot(program, 0);
  const ObjectCounts counts = merge_or_replace_object(program, mode);
  after_merge_or_replace(program, mode, counts, before);
}

}  // namespace

void handle_drop(Program& program, const std::string& path) {
  std::string ext = path.substr(path.find_last_of('.') == std::string::npos ? path.size() : path.find_last_of('.'));
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".bmp" || ext == ".raw" || ext == ".png" || ext == ".jpg" || ext == ".jpeg") {
    load_picture_from_path(program, path);
    return;
  }
  std::string error;
  UndoScope step(program, "drop");
  if (!load_object_from_path(program, path, error) && program.platform) program.platform->message_box(error.c_str());
}

bool load_object_from_path(Program& program, const std::string& path, std::string& error) {
  program.editor.objectFilePath = path;
  clear_results(program);
  const CommandSnapshot before = take_snapshot(program, 0);
  const ObjectReadResult r = read_object_file(program, MergeMode::Replace);
  if (r.status == ObjectRead::NoFile) {
    error = "cannot read " + path;
    return false;
  }
  if (r.status == ObjectRead::Unreadable) {
    error = "Not an 3d object file or read error.";
    return false;
  }
  after_merge_or_replace(program, MergeMode::Replace, r.counts, before);
  if (r.counts.faceCount == 0) {
    error = "no face could be read from " + path;
    return false;
  }
  return true;
}

void handle_outside_key(Program& program, uint16_t key) {
  if ((key == kMerge || key == kReplace) && pipe_editor_shown(program)) {
    post_note(program.notes, kPipeEditNote);
    return;
  }
  switch (key) {
    case kMerge: merge_or_replace(program, MergeMode::Merge); break;
    case kReplace: merge_or_replace(program, MergeMode::Replace); break;
    case kPicture: load_picture(program); break;
    case kCheckKey: handle_check(program); break;
    case kFillHolesKey: handle_fill_holes(program); break;
    case kOrientKey: handle_orient(program); break;
    case kMakeSolidKey: handle_make_solid(program); break;
    case vk::Escape:
      if (program.platform) program.platform->post_quit(0);
      break;
    default: break;
  }
}

}  // namespace tv
