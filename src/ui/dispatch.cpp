// The command path: select by key, dispatch, the change scope and the refresh steps.
#include "ui/dispatch.h"

#include "mesh/texture_coords.h"
#include "scene/texture_mapping.h"
#include "ui/feedback.h"
#include "ui/handlers.h"
#include "ui/panel.h"
#include "ui/statistics.h"

namespace tv {

const char* const kPipeEditNote = "Mesh commands are ignored while Long pipe is edit";

ObjectChange::ObjectChange(Program& program, const std::string& stepName, Id id)
    : program_(program), before_(take_snapshot(program, uint16_t(id))), id_(id) {
  // Settings and views change no geometry: only a change that can be a step is fingerprinted.
  watched_ = !stepName.empty();
  if (watched_) {
    // The snapshot already holds the fingerprint of a command that moves vertices.
    geometry_ = has(command_row(id), trait::MovesVertices) ? before_.geometryHash : geometry_hash(program.mesh);
    // The first change starts from the object as it was opened.
    if (!program.quit.savedKnown) program.quit = {true, geometry_, false, 0};
  }
  undo_.emplace(program, stepName);
}

void mark_object_saved(Program& program) { program.quit = {true, geometry_hash(program.mesh), false, 0}; }

bool unsaved_changes(const Program& program) {
  return program.quit.savedKnown && geometry_hash(program.mesh) != program.quit.savedGeometry;
}

void ObjectChange::close() {
  if (watched_) {
    watched_ = false;
    MeshStore& m = program_.mesh;
    const CommandTable& t = program_.table;
    const bool results = m.collidedEdges || m.insideVertices || t.option(Id::MarkCollidedEdges) != 0 ||
                         t.option(Id::MarkInsideVertices) != 0;
    if (results && !has(command_row(id_), trait::KeepsResults) && geometry_hash(m) != geometry_) {
      clear_results(program_);
      redraw_statistics(program_);
      redraw_panel(program_, false);
    }
  }
  undo_.reset();
}

bool pipe_editor_shown(const Program& program) {
  return program.table.mode<LongPipeMode>(Id::LongPipe) == LongPipeMode::Edit;
}

Handler handler_for(uint16_t id) { return command_row(id).handler; }

void select_by_key(Program& program, uint16_t key) {
  if (program.table.pendingId != 0) return;
  Button* b = find_by_hotkey(program.table, key);
  if (!b) return;
  advance_option(*b);
  program.table.pendingId = b->id;
  redraw_panel(program, true);
}

void dispatch(Program& program) {
  run_command(program, Id(program.table.pendingId));
  program.table.pendingId = 0;
}

void run_command(Program& program, Id id) {
  const CommandRow& row = command_row(id);
  if (!row.handler) return;
  // While the pipe editor is shown the object is hidden behind it, so every command that reads
  // or replaces the mesh waits until "Long pipe" leaves "edit".
  // Settings, the view, the lights and textures, the pipe's own buttons, the knobs and the
  // lattice go on.
  if (has(row, trait::ReadsMesh) && pipe_editor_shown(program)) {
    step_option_back(program, id);
    post_note(program.notes, kPipeEditNote);
    return;
  }
  const std::string label(program.table[id].text());
  ObjectChange change(program, step_name(program.table, row), id);
  program.progress.start(label);
  row.handler(program);
  change.close();
  if (!program.progress.cancelled()) {
    note_command(program, change.before());
    return;
  }
  step_option_back(program, id);
  post_note(program.notes, cancelled_text(label));
}

void run_key_command(Program& program, uint16_t key) {
  const CommandRow* row = key_command(key);
  if (!row) return;
  ObjectChange change(program, step_name(program.table, *row));
  if (has(*row, trait::ReadsMesh) && pipe_editor_shown(program)) {
    post_note(program.notes, kPipeEditNote);
    return;
  }
  program.progress.start(row->name);
  row->handler(program);
  if (program.progress.cancelled()) post_note(program.notes, cancelled_text(row->name));
}

std::string cancelled_text(const std::string& pass) { return pass + " cancelled: object unchanged"; }

void step_option_back(Program& program, Id id) {
  // The option steps back, so that the panel keeps showing what is in force.
  Button& b = program.table[id];
  const uint8_t last = b.optionCount == kMomentary ? 254 : uint8_t(b.optionCount - 1);
  b.current = b.current == 0 ? last : uint8_t(b.current - 1);
  redraw_panel(program, true);
}

// --- refresh steps ------------------------------------------------------------------------

void run_full_refresh(Program& program) {
  full_refresh(program.mesh, texture_mapping(program.table, program.images));
}

void run_prepare(Program& program, PrepareForm form) {
  prepare(program.mesh, texture_mapping(program.table, program.images), form);
}

void clear_results(Program& program) {
  clear_result_sets(program.mesh);
  program.table[Id::MarkInsideVertices].current = 0;  // "off "
  program.table[Id::MarkCollidedEdges].current = 0;  // "off "
}

}  // namespace tv
