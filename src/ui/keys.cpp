// The commands on keys of their own: M (merge), N (replace), X (picture), Escape, and the
// loads of a dropped file or of the script. They act whether or not a command is pending.
#include <cctype>

#include "files/object_files.h"
#include "files/pictures.h"
#include "platform/platform.h"
#include "ui/dispatch.h"
#include "ui/feedback.h"
#include "ui/handlers.h"
#include "ui/panel.h"
#include "ui/save_as.h"
#include "ui/statistics.h"

namespace tv {
namespace {

constexpr const char* kUnreadable = "Not an 3d object file or read error.";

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
  run_prepare(program, PrepareForm::WithEdges);
  program.mesh.editParticle = -1;
  redraw_statistics(program);
  redraw_panel(program, mode == MergeMode::Replace);
  // A file that gave nothing has said so already; a cancelled dialog says nothing.
  if (mode == MergeMode::Replace && counts.faceCount != 0) mark_object_saved(program);
  if (counts.faceCount == 0 || program.notes.serial != before.noteSerial) return;
  const std::string name = file_name_of(program.editor.objectFilePath);
  const std::string what = mode == MergeMode::Merge ? "merged " + name : "opened " + name;
  // What the reading changed besides: corners joined into shared vertices, faces left out.
  std::string changed;
  if (counts.cornersJoined) changed += ", " + grouped(counts.cornersJoined) + " corners joined";
  if (counts.facesDropped) changed += ", " + grouped(counts.facesDropped) + " faces dropped";
  post_note(program.notes, changed.empty() ? counts_change_text(what, before, program.mesh)
                                           : what + ": " + grouped(program.mesh.faceCount) + " faces" + changed);
  if (mode == MergeMode::Replace) show_object_in_title(program);
}

// Runs inside the key command's change; its own (inner) change keeps the counts before. No
// dialog, a cancelled one or a file that cannot be read leave the object as it was, with no
// refresh that would make an undo step of nothing.
void merge_or_replace(Program& program, MergeMode mode) {
  ObjectChange change(program, "");
  if (!program.platform || note_no_chooser(program) ||
      !program.platform->open_file_dialog(DialogKind::Object, program.editor.objectFilePath))
    return;
  const ObjectReadResult r = read_object_file(file_parts(program), mode);
  if (r.status == ObjectRead::Unreadable) program.platform->message_box(kUnreadable);
  if (r.status != ObjectRead::Ok) return;
  clear_results(program);
  after_merge_or_replace(program, mode, r.counts, change.before());
}

}  // namespace

void handle_merge(Program& program) { merge_or_replace(program, MergeMode::Merge); }
void handle_replace(Program& program) { merge_or_replace(program, MergeMode::Replace); }
void handle_load_picture(Program& program) { load_picture(file_parts(program)); }

void handle_quit(Program& program) {
  Platform* platform = program.platform;
  if (!platform) return;
  // A reflex press (to close the check report, say) must not throw away unsaved work: the first
  // press asks, a second one while the question is on show quits.
  QuitGuard& q = program.quit;
  const uint64_t now = platform->ticks_ms();
  const bool again = q.asked && now - q.askedAt < kNoteMs;
  if (platform->headless() || again || !unsaved_changes(program)) {
    platform->post_quit(0);
    return;
  }
  q.asked = true;
  q.askedAt = now;
  post_note(program.notes, "Unsaved changes: Escape again quits");
}

void handle_drop(Program& program, const std::string& path) {
  std::string ext = path.substr(path.find_last_of('.') == std::string::npos ? path.size() : path.find_last_of('.'));
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".bmp" || ext == ".raw" || ext == ".png" || ext == ".jpg" || ext == ".jpeg") {
    load_picture_from_path(file_parts(program), path);
    return;
  }
  std::string error;
  if (!load_object_from_path(program, path, error, "drop") && program.platform)
    program.platform->message_box(error.c_str());
}

bool load_object_from_path(Program& program, const std::string& path, std::string& error,
                           const std::string& stepName) {
  ObjectChange change(program, stepName);
  program.editor.objectFilePath = path;
  clear_results(program);
  const ObjectReadResult r = read_object_file(file_parts(program), MergeMode::Replace);
  if (r.status == ObjectRead::NoFile) {
    error = "cannot read " + path;
    return false;
  }
  if (r.status == ObjectRead::Unreadable) {
    error = kUnreadable;
    return false;
  }
  after_merge_or_replace(program, MergeMode::Replace, r.counts, change.before());
  // What the refresh kept: faces it found dead (no area, a corner not a number) do not count.
  if (program.mesh.faceCount == 0) {
    error = "no face could be read from " + path;
    return false;
  }
  return true;
}

}  // namespace tv
