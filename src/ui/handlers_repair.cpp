// Handlers of the repair commands: displacement and triangulation, vertex and face clean-up,
// chunks, inside faces, cracks, clipping, collided edges, inside vertices and orientation.
#include "core/fit.h"
#include "core/memory.h"
#include "core/parallel.h"
#include "mesh/chunk_order.h"
#include "mesh/chunks.h"
#include "mesh/collided_edges.h"
#include "mesh/cracks.h"
#include "mesh/dead_faces.h"
#include "mesh/displacement.h"
#include "mesh/edges.h"
#include "mesh/inside_faces.h"
#include "mesh/inside_vertices.h"
#include "mesh/mesh_check.h"
#include "mesh/orientation.h"
#include "mesh/texture_coords.h"
#include "scene/texture_mapping.h"
#include "mesh/triangulation.h"
#include "mesh/unused_vertices.h"
#include "mesh/weld.h"
#include "objects/next_mesh.h"
#include "render/render_frame.h"
#include "ui/feedback.h"
#include "ui/handlers.h"
#include "ui/panel.h"
#include "ui/statistics.h"

namespace tv {
namespace {

// Installs triangulated arrays in place of the store's vertices and faces and makes derived
// arrays for the new counts (the old ones may be too small for them).
bool install_triangulated(Program& program, const TriangulatedMesh& t) {
  MeshStore& m = program.mesh;
  mesh_release(m, ReleaseMode::All);
  install_base_arrays(m, t.vertices, t.vertexCapacity, t.vertexCount, t.faces, t.faceCapacity, t.faceCount);
  return mesh_allocation(m, AllocMode::DerivedOnly);
}

// Unused vertex removal on arrays not yet installed.
void drop_unused(Program& program, TriangulatedMesh& t) {
  t.vertexCount = remove_unused_vertices(t.faces, t.vertices, t.faceCount, t.vertexCount, *program.mesh.reporter);
}

// What triangulation's selection tests read: the last frame's view and the two options.
TriangulationView triangulation_view(const Program& program) {
  TriangulationView v;
  v.viewMatrix = program.view.viewMatrix;
  v.halfWidth = float(program.layout.viewHalfWidth), v.halfHeight = float(program.layout.viewHalfHeight);
  for (int k = 0; k < 2; ++k) v.targetMin[k] = program.layout.targetAreaMin[k], v.targetMax[k] = program.layout.targetAreaMax[k];
  v.targetOnly = program.table.mode<TriangulateScope>(Id::TriangulateScope) == TriangulateScope::TargetArea;
  v.facingOnly = program.table.mode<DisplaceRange>(Id::DisplaceRange) == DisplaceRange::Position;
  return v;
}

// Edges two faces share that both walk the same way, as the check report counts them.
uint32_t winding_conflicts(const MeshStore& m) {
  if (!m.vertices || !m.faces) return 0;
  return check_mesh(m.vertices, m.vertexCount, m.faces, m.faceCount).windingConflicts;
}

}  // namespace

void handle_displace(Program& program) {
  make_displacement(program.mesh, program.images.texture.data(), program.shared.targetColour,
                    uint32_t(program.shared.displacementFactor),
                    program.table.mode<DisplaceRange>(Id::DisplaceRange) == DisplaceRange::Position);
  run_prepare(program, PrepareForm::WithoutEdges);
}

void handle_triangulate(Program& program) {
  TriangulatedMesh t = triangulate(program.mesh, triangulation_view(program), TriangulationForm::Plain);
  if (!t.vertices || !t.faces) {  // nothing delivered (or no memory for it): the mesh stays
    release_block(t.vertices);
    release_block(t.faces);
    return;
  }
  if ((program.table.mode<TriangulateScope>(Id::TriangulateScope) == TriangulateScope::Whole) && (program.table.mode<DisplaceRange>(Id::DisplaceRange) == DisplaceRange::Whole)) {
    install_triangulated(program, t);
    run_full_refresh(program);
    return;
  }
  drop_unused(program, t);
  if (!install_triangulated(program, t)) return;
  run_prepare(program, PrepareForm::WithEdges);
  remove_dead_faces(program.mesh);
  // The faces crack removal adds need derived arrays (normals, chunk ids) of their own before
  // the next frame draws them.
  if (remove_cracks(program.mesh)) run_prepare(program, PrepareForm::WithEdges);
}

void handle_remove_unused_vertices(Program& program) {
  remove_unused_vertices(program.mesh);
  remove_dead_faces(program.mesh);
  run_prepare(program, PrepareForm::WithEdges);
}

void handle_remove_redundant_vertices(Program& program) {
  MeshStore& m = program.mesh;
  const uint32_t before = m.vertexCount;
  const float tolerance = 2.0f * float(program.table.option(Id::WeldTolerance) + 1);
  const uint32_t axes = program.table.on(Id::WeldDepth) ? kWeldXYZ : kWeldXY;
  // Welding compares the positions of the last frame drawn.
  if (m.screenVertices) weld_vertices(m, tolerance, axes, program.layout.targetAreaMin, program.layout.targetAreaMax);
  if (m.vertexCount != before) run_prepare(program, PrepareForm::WithEdges);
}

void handle_remove_inside_faces(Program& program) {
  if (!remove_inside_faces(program.mesh, program.sine, kMaxParts, program.progress)) return;
  remove_unused_vertices(program.mesh);
  run_full_refresh(program);
}

void handle_mark_collided_edges(Program& program) {
  MeshStore& m = program.mesh;
  release_block(m.collidedEdges);
  m.collidedEdges = nullptr;
  m.collidedEdgeCount = 0;
  if (program.table.on(Id::MarkCollidedEdges)) {
    m.collidedEdges = alloc_array<uint8_t>(collided_edges_bytes(m.edgeCount));
    if (m.collidedEdges) {
      detect_collided_edges(m);
    } else {
      // Nothing has been changed yet: say so and go on, with no set to show.
      report_memory_fail(*m.reporter);
      program.table[Id::MarkCollidedEdges].current = 0;  // "off "
    }
  }
  // Also after switching off, so that "Collided edges:" leaves the block at once.
  redraw_statistics(program);
}

void handle_search_chunks(Program& program) {
  MeshStore& m = program.mesh;
  if (m.faceChunkIds && m.chunkCount != 0) {
    release_block(m.faceChunkIds);
    m.faceChunkIds = nullptr;
    m.chunkCount = 0;
  }
  detect_chunks(m, ChunkForm::Full, false);
  redraw_statistics(program);
}

void handle_smooth_inside_edges(Program& program) {
  smooth_inside_edges(program.mesh);
  run_prepare(program, PrepareForm::WithEdges);
}

void handle_clip_faces(Program& program) {
  clip_faces(program.mesh, program.layout.targetAreaMin, program.layout.targetAreaMax);
  remove_unused_vertices(program.mesh);
  run_full_refresh(program);
  remove_unused_vertices(program.mesh);
}

void handle_crop_front(Program& program) {
  MeshStore& m = program.mesh;
  // The next frame rewrites the screen positions, so fitting them in place is harmless.
  if (m.screenVertices) fit_to_unit_cube(m.screenVertices, m.vertexCount, FitMode::Scale);
  if (!crop_front_faces(m, m.screenVertices, program.sine, kMaxParts, program.progress)) return;
  remove_unused_vertices(m);
  run_full_refresh(program);
}

void handle_triangulate_inside_vertices(Program& program) {
  MeshStore& m = program.mesh;
  if (!m.insideVertices || !m.collidedEdges) return;
  TriangulatedMesh t = triangulate(program.mesh, triangulation_view(program), TriangulationForm::InnerVertex);
  if (!t.vertices || !t.faces) {
    release_block(t.vertices);
    release_block(t.faces);
    return;
  }
  drop_unused(program, t);
  if (!install_triangulated(program, t)) return;
  run_prepare(program, PrepareForm::WithEdges);
  // Screen positions for the current view, centred as the frame centres them, so that the
  // crack removal below sees the new vertices where the next frame will draw them.
  transform_frame_geometry(frame_parts(program), edit_modes(program.table));
  if (m.screenVertices) place_parts(next_mesh_parts(program), edit_modes(program.table));  // with the next mesh's and the chunk's placement
  remove_dead_faces(m);
  extract_edges(m);
  const uint32_t added = remove_cracks(m);
  remove_unused_vertices(m);
  remove_dead_faces(m);
  clear_results(program);
  // As after the target-area triangulation: the added faces get their derived data.
  if (added) run_prepare(program, PrepareForm::WithEdges);
  redraw_statistics(program);
  redraw_panel(program, false);
}

void handle_mark_inside_vertices(Program& program) {
  if (!program.table.on(Id::MarkInsideVertices)) return;
  MeshStore& m = program.mesh;
  // The view set is fixed and only its split follows the machine, so every machine marks
  // the same vertices.
  const InsideVertexSet s = mark_inside_vertices(m.vertices, m.vertexCount, m.faces, m.faceCount, program.sine,
                                                 inside_worker_count(program.processorCount), *m.reporter,
                                                 program.progress);
  if (program.progress.cancelled()) return;  // the set there was stays
  release_block(m.insideVertices);
  m.insideVertices = s.set;
  m.insideVertexCount = s.set ? s.count : 0;
  redraw_statistics(program);
}

void handle_remove_inside_vertex_triangles(Program& program) {
  MeshStore& m = program.mesh;
  if (!program.table.on(Id::MarkCollidedEdges) || !program.table.on(Id::MarkInsideVertices)) return;
  // Both options on but a set missing means its detection made none: nothing to select by.
  if (!m.collidedEdges || !m.insideVertices) return;
  remove_triangles_at_inside_vertices(m);
  remove_unused_vertices(m);
  run_prepare(program, PrepareForm::WithEdges);
  clear_results(program);
  redraw_statistics(program);
}

void handle_remove_dead_faces(Program& program) {
  remove_dead_faces(program.mesh);
  remove_unused_vertices(program.mesh);
  run_prepare(program, PrepareForm::WithEdges);
  clear_results(program);
  redraw_statistics(program);
}

void handle_remove_cracks(Program& program) {
  clear_results(program);
  remove_cracks(program.mesh, parts_for(program.mesh.edgeCount, 200000));
  run_full_refresh(program);
  redraw_statistics(program);
  redraw_panel(program, false);
}

void handle_fix_orientation(Program& program) {
  // The rule judges each face by the view alone and can turn faces that agreed with their
  // neighbours: the line says what it did to the winding, so the user can undo it or use G.
  MeshStore& m = program.mesh;
  const uint32_t conflictsBefore = winding_conflicts(m);
  const uint32_t turned = repair_orientation(m, program.sine, random_orientation_view(program.random),
                                             parts_for(m.faceCount, 250000));
  run_prepare(program, PrepareForm::WithoutEdges);
  if (turned == 0) return;  // the command's line of nothing done
  const uint32_t conflictsAfter = winding_conflicts(m);
  std::string text = "fix norm V: " + grouped(turned) + (turned == 1 ? " face" : " faces") + " turned; winding conflicts " +
                     grouped(conflictsBefore) + " -> " + grouped(conflictsAfter);
  if (conflictsAfter > 0) text += " (G orients coherently)";
  post_note(program.notes, text);
}

void handle_sort_chunks(Program& program) {
  MeshStore& m = program.mesh;
  sort_chunks(m);
  optimize_chunks(m);
  compute_texture_coordinates(m, texture_mapping(program.table, program.images));
  extract_edges(m);
}

}  // namespace tv
