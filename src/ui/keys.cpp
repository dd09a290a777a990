// The keys that act outside the command table: M (merge), N (replace), X (picture), Escape.
// They act whether or not a command is pending.
#include "files/object_files.h"
#include "files/pictures.h"
#include "platform/platform.h"
#include "ui/dispatch.h"
#include "ui/handlers.h"
#include "ui/panel.h"
#include "ui/statistics.h"

namespace tv {
namespace {

constexpr uint16_t kMerge = 0x4D, kReplace = 0x4E, kPicture = 0x58;

void merge_or_replace(Program& program, MergeMode mode) {
  clear_results(program);
  const ObjectCounts counts = merge_or_replace_object(program, mode);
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
}

}  // namespace

void handle_outside_key(Program& program, uint16_t key) {
  if ((key == kMerge || key == kReplace) && pipe_editor_shown(program)) {
    program.editor.stripNote = kPipeEditNote;
    return;
  }
  switch (key) {
    case kMerge: merge_or_replace(program, MergeMode::Merge); break;
    case kReplace: merge_or_replace(program, MergeMode::Replace); break;
    case kPicture: load_picture(program); break;
    case vk::Escape:
      if (program.platform) program.platform->post_quit(0);
      break;
    default: break;
  }
}

}  // namespace tv
