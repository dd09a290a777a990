// Handlers of the object commands: saving, the current object, the long pipe, the next-mesh
// editing and its control picture, series, submitting, resetting and the next-mesh normals.
#include "files/object_files.h"
#include "objects/object_builder.h"
#include "objects/lattice.h"
#include "objects/long_pipe.h"
#include "render/next_normals.h"
#include "ui/dispatch.h"
#include "ui/handlers.h"
#include "ui/next_mesh_picture.h"
#include "ui/panel.h"
#include "ui/statistics.h"

namespace tv {

void handle_save_object(Program& program) {
  // Only a successful save marks the object as saved; after a failure Escape must still ask about
  // the changes.
  if (save_object(file_parts(program))) mark_object_saved(program);
}

void handle_build_current_object(Program& program) { build_current_object(object_parts(program)); }

// Runs with the option already advanced, so it acts on the mode just entered: off rebuilds the
// current object, edit fits the controls and leaves the mesh alone, calc replaces the mesh with
// the pipe.
void handle_long_pipe_mode(Program& program) {
  if (program.table.mode<LongPipeMode>(Id::LongPipe) == LongPipeMode::Off) {
    build_current_object(object_parts(program));
    redraw_panel(program, true);
  } else if (program.table.mode<LongPipeMode>(Id::LongPipe) == LongPipeMode::Edit) {
    fit_pipe_controls(pipe_parts(program));
  } else {  // "calc"
    MeshStore& m = program.mesh;
    clear_results(program);
    mesh_release(m, ReleaseMode::All);
    // For the moment the counts are capacities: the arrays are allocated for 20000 vertices and
    // 20000 faces before the pipe is built into them.
    m.vertexCount = m.faceCount = 20000;
    if (!mesh_allocation(m, AllocMode::All)) return;
    const PipeCounts counts = build_pipe(pipe_parts(program));
    // The real counts must be in place before run_prepare, which would otherwise work through
    // entries the pipe never filled.
    m.vertexCount = counts.vertexCount;
    m.faceCount = counts.faceCount;
    // This note also keeps note_command from posting its line of counts.
    if (counts.degenerate) post_note(program.notes, kDegeneratePipeNote);
    run_prepare(program, PrepareForm::WithEdges);
    redraw_statistics(program);
    redraw_panel(program, false);
  }
}

void handle_set_pipe_segments(Program& program) {
  // Doubles with each option: 0 gives 2, 1 gives 4, 2 gives 8. The path depends on the number, so
  // it is rebuilt at once.
  program.shared.pipeSegments = 2u << program.table.option(Id::PipeSegments);
  build_pipe_path(pipe_parts(program));
}

void handle_set_pipe_quality(Program& program) {
  // Options 0, 1 and 2 give 8, 12 and 16 steps.
  program.shared.pipeSteps = 4u * (program.table.option(Id::PipeQuality) + 2u);
}

void handle_next_mesh_mode(Program& program) {
  redraw_statistics(program);
  redraw_next_mesh_picture(program);
  copy_panel(program);
}

void handle_make_series(Program& program) {
  make_series(object_parts(program));
  run_full_refresh(program);
}

void handle_submit_edits(Program& program) {
  redraw_statistics(program);
  redraw_next_mesh_picture(program);
  redraw_panel(program, true);
  // The mesh is not changed here; the flag leaves the baking to a later frame, and the undo step
  // waits for it.
  program.pointer.pendingBake = 1;
}

void handle_reset_lattice_and_next_mesh(Program& program) {
  reset_lattice(program.lattice);
  program.pointer.nextMeshControls = kNextMeshDefaults;
  redraw_statistics(program);
  redraw_next_mesh_picture(program);
  redraw_panel(program, true);
}

void handle_deform_by_next_mesh(Program& program) {
  // Without a next mesh, or after a failed allocation, the object stays as it was.
  if (!deform_by_next_normals(frame_parts(program), program.table.option(Id::SetApTol))) return;
  run_full_refresh(program);
  redraw_statistics(program);
  redraw_panel(program, false);
}

}  // namespace tv
