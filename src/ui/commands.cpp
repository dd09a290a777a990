// The command rows: the 63 panel buttons in id order, then the commands on keys of their own.
#include "ui/commands.h"

#include <algorithm>

#include "platform/platform.h"
#include "ui/feedback.h"
#include "ui/handlers.h"
#include "ui/mesh_tools.h"
#include "ui/simplify_tool.h"
#include "ui/navigation.h"

namespace tv {
namespace {

using namespace trait;
// Holds the commands as constant rows and finds a row by button id, by key or by script name. The
// dispatch code takes a row from here, lets its traits decide whether the command waits for the
// pipe editor and whether it gets an undo step, and then calls its handler. A row with Edits does
// both. The "Long pipe" row has ChangesObject alone: with ReadsMesh, run_command would refuse it
// while the editor is shown and the editor could not be left. The rows are checked at compile
// time, and since they are static, references and pointers to them stay valid for the whole run.
constexpr uint8_t Edits = ChangesObject | ReadsMesh;  // the repair commands' pair

// Readiness test of the split at inside vertices: both searches must have left their sets in the
// snapshot. That snapshot is taken when the ObjectChange is built, before the handler runs, so it
// shows what the command had to work with and not what it left behind. run_command calls the
// handler without asking this test; the answer serves the choice of the strip's line.
bool both_sets_made(const CommandSnapshot& b) { return b.collidedEdges && b.insideVertices; }
// Goes by the snapshot's flag for the two result options instead of the sets themselves, matching
// the row's `needs` line, which asks for both buttons to be on.
bool both_options_on(const CommandSnapshot& b) { return b.resultOptionsOn; }

// clang-format off
constexpr CommandRow kButtons[kButtonCount] = {
    {.id = Id::RotationAxis, .help = "turn about y, z or x, or follow a drag"},
    {.id = Id::MotionBlur, .help = "leave old frames under new ones"},
    {.id = Id::ZoomIn, .handler = handle_zoom_in, .help = "make the object larger"},
    {.id = Id::ZoomOut, .handler = handle_zoom_out, .help = "make the object smaller"},
    {.id = Id::TextureMapping, .handler = handle_change_texture_mapping, .traits = ReadsMesh,
     .help = "texture projection: xy, xz, yz, sphere"},
    {.id = Id::RandomLights, .handler = handle_random_lights, .help = "three new random lights"},
    {.id = Id::DrawModel, .handler = handle_change_draw_model, .help = "next of the 22 draw models"},
    {.id = Id::BumpMap, .handler = handle_rebuild_bump_map, .help = "bump map: random or from the texture"},
    {.id = Id::TexturePattern, .handler = handle_change_texture_pattern, .help = "texture: stripes, xor pattern, none"},
    {.id = Id::SaveObject, .handler = handle_save_object, .traits = ReadsMesh, .help = "write objectX.asc, .3ds, chunksX.bin"},
    {.id = Id::Turning, .help = "start or stop the turning"},
    {.id = Id::Culling, .help = "hide faces turned away"},
    {.id = Id::Displace, .handler = handle_displace, .traits = Edits | MovesVertices,
     .help = "move vertices by the texture", .unchanged = "no vertex moved",
     .changedInPlace = "vertices moved by the texture"},
    {.id = Id::Triangulate, .handler = handle_triangulate, .traits = Edits, .help = "split faces one into four",
     .unchanged = "no face was split"},
    {.id = Id::BuildObject, .handler = handle_build_current_object, .traits = Edits,
     .help = "build: the file, heart, tetrahedron", .note = note_built_object},
    {.id = Id::RandomShadow, .handler = handle_random_shadow, .help = "random shadow light and plane"},
    {.id = Id::EditMesh, .help = "drag vertices, faces or edges"},
    {.id = Id::TargetArea, .help = "show the target area, drag corners"},
    {.id = Id::TargetColour, .handler = handle_set_target_colour, .help = "colour displacement skips"},
    {.id = Id::DisplacementFactor, .handler = handle_set_displacement_factor, .help = "strength of the displacement"},
    {.id = Id::BezierSurface, .help = "has no effect"},
    {.id = Id::WeldTolerance, .help = "weld tolerance and pipe radius"},
    {.id = Id::BezierEdit, .help = "has no effect"},
    {.id = Id::DisplaceRange, .help = "displace, split: all or facing you"},
    {.id = Id::Speed, .help = "full: no pause between frames"},
    {.id = Id::RemoveUnusedVertices, .handler = handle_remove_unused_vertices, .traits = Edits,
     .help = "remove vertices no face uses", .unchanged = "no unused vertices found"},
    {.id = Id::LongPipe, .handler = handle_long_pipe_mode, .traits = ChangesObject,
     .help = "swept pipe: off, edit path, build", .note = note_long_pipe},
    {.id = Id::PipeSegments, .handler = handle_set_pipe_segments, .help = "pipe path segments: 2 to 16"},
    {.id = Id::PipeCurve, .help = "pipe path: Bezier or B-spline"},
    {.id = Id::PipeQuality, .handler = handle_set_pipe_quality, .help = "pipe steps per segment: 8 to 20"},
    {.id = Id::NextMeshEdit, .handler = handle_next_mesh_mode, .help = "place the next mesh with the knobs"},
    {.id = Id::WeldVertices, .handler = handle_remove_redundant_vertices, .traits = Edits,
     .help = "weld vertices closer than tolerance", .unchanged = "no vertices close enough to weld"},
    {.id = Id::DrawNormals, .help = "draw face or vertex normals"},
    {.id = Id::WeldDepth, .help = "welding also compares depth"},
    {.id = Id::RemoveInsideFaces, .handler = handle_remove_inside_faces, .traits = Edits,
     .help = "remove faces hidden inside", .unchanged = "no inside faces found"},
    {.id = Id::MarkCollidedEdges, .handler = handle_mark_collided_edges, .traits = ReadsMesh,
     .help = "find edges that pierce faces", .note = note_collided_edges},
    {.id = Id::SearchChunks, .handler = handle_search_chunks, .traits = ReadsMesh,
     .help = "find the connected chunks again", .note = note_chunks_found},
    {.id = Id::SmoothInsideEdges, .handler = handle_smooth_inside_edges, .traits = Edits | MovesVertices | KeepsResults,
     .help = "smooth the edges inside the object", .unchanged = "no inside edge to smooth",
     .changedInPlace = "inside edges smoothed"},
    {.id = Id::ClipFaces, .handler = handle_clip_faces, .traits = Edits, .help = "keep faces inside the target area",
     .unchanged = "every face lies inside the target area"},
    {.id = Id::InvertChunk, .help = "a click turns a chunk round"},
    {.id = Id::CropFront, .handler = handle_crop_front, .traits = Edits, .help = "keep faces seen from the front",
     .unchanged = "every face is seen from the front"},
    {.id = Id::DeleteChunk, .help = "a click deletes a chunk"},
    {.id = Id::RayCastShadows, .handler = handle_ray_cast_shadows, .traits = ReadsMesh,
     .help = "one ray-cast shadow image"},
    {.id = Id::SplitAtInsideVertices, .handler = handle_triangulate_inside_vertices, .traits = Edits,
     .help = "split faces at the inside vertices", .unchanged = "no face was split", .ready = both_sets_made,
     .needs = "needs \"Ma Coll Ed\" and \"Mark in vr\" first"},
    {.id = Id::MarkInsideVertices, .handler = handle_mark_inside_vertices, .traits = ReadsMesh,
     .help = "find vertices inside the object", .note = note_inside_vertices},
    {.id = Id::RemoveInsideVertexFaces, .handler = handle_remove_inside_vertex_triangles, .traits = Edits,
     .help = "remove faces at marked edges, vertices", .unchanged = "no face meets a marked edge and vertex",
     .ready = both_options_on, .needs = "needs \"Ma Coll Ed\" and \"Mark in vr\" on"},
    {.id = Id::RemoveDeadFaces, .handler = handle_remove_dead_faces, .traits = Edits,
     .help = "remove faces with a repeated corner", .unchanged = "no dead faces found"},
    {.id = Id::RemoveCracks, .handler = handle_remove_cracks, .traits = Edits, .help = "close cracks at T-junctions",
     .unchanged = "no cracks found"},
    {.id = Id::TriangulateScope, .help = "split faces: target area or all"},
    {.id = Id::ShowChunks, .help = "mark the chunks in the view"},
    {.id = Id::EnlargeTexture, .handler = handle_enlarge_texture, .traits = ReadsMesh,
     .help = "texture larger on the object"},
    {.id = Id::ReduceTexture, .handler = handle_reduce_texture, .traits = ReadsMesh,
     .help = "texture smaller on the object"},
    {.id = Id::FixOrientation, .handler = handle_fix_orientation, .traits = Edits,
     .help = "turn wrongly wound faces round", .unchanged = "no wrongly wound faces found"},
    {.id = Id::MakeSeries, .handler = handle_make_series, .traits = Edits, .help = "append a shifted copy",
     .unchanged = "nothing appended"},
    {.id = Id::SortChunks, .handler = handle_sort_chunks, .traits = Edits, .help = "sort faces by chunk, optimise",
     .note = note_chunks_sorted},
    {.id = Id::SubmitEdits, .handler = handle_submit_edits, .traits = Edits, .help = "bake the edits into the object",
     .note = note_edits_submitted},
    {.id = Id::ResetLattice, .handler = handle_reset_lattice_and_next_mesh, .help = "reset the lattice and the knobs",
     .note = note_lattice_reset},
    {.id = Id::MirrorChunk, .help = "a click mirrors a chunk"},
    {.id = Id::Shadow, .help = "projected shadow on a tiled floor"},
    // Every change of the lattice mode starts from the rest lattice.
    {.id = Id::Lattice, .handler = handle_reset_lattice_and_next_mesh, .help = "lattice deform: off, patches, volume"},
    {.id = Id::BumpStrength, .help = "bump strength of the Phong models"},
    {.id = Id::DeformByNextMesh, .handler = handle_deform_by_next_mesh, .traits = Edits | MovesVertices,
     .help = "deform the part by the next mesh", .unchanged = "nothing deformed",
     .changedInPlace = "part deformed by the next mesh"},
    {.id = Id::DrawValence, .help = "mark edges that only one face uses"},
};

// Matched after the panel's hotkeys, so their keys are never a button's.
constexpr CommandRow kKeys[] = {
    {.name = "merge", .key = 'M', .handler = handle_merge, .traits = ChangesObject | ReadsMesh,
     .help = "append an object file to the object"},
    {.name = "replace", .key = 'N', .handler = handle_replace, .traits = ChangesObject | ReadsMesh,
     .help = "open an object file in place of the object"},
    {.name = "picture", .key = 'X', .handler = handle_load_picture, .help = "load a picture into the texture"},
    {.name = "check", .key = kCheckKey, .handler = handle_check, .help = "report on the mesh over the view"},
    {.name = "fill holes", .key = kFillHolesKey, .handler = handle_fill_holes, .traits = ChangesObject | InScripts,
     .help = "close every hole with new faces"},
    {.name = "orient", .key = kOrientKey, .handler = handle_orient, .traits = ChangesObject | InScripts,
     .help = "wind every face like its neighbours"},
    {.name = "make solid", .key = kMakeSolidKey, .handler = handle_make_solid, .traits = ChangesObject | InScripts,
     .help = "make the object closed, manifold, outward and free of self-intersections"},
    {.name = "simplify", .key = kSimplifyKey, .handler = handle_simplify_key, .traits = ChangesObject | ReadsMesh,
     .help = "halve the faces, keeping the shape"},
    {.name = "frame", .key = vk::Home, .handler = handle_frame_object, .traits = InScripts,
     .help = "fit the whole object into the view"},
    {.name = "quit", .key = vk::Escape, .handler = handle_quit, .help = "end the program"},
};
// clang-format on

// (The function pointers are a test's to check: an address compared with null is not a
// constant expression in every build.)
constexpr bool rows_hold_together() {
  // Walks by index because a row's place is tied to its id: kButtons[0] must carry id 1 and
  // kButtons[62] id 63. The array has a fixed size, so a row left out of the initialiser leaves a
  // default row with Id::None at the end, and the id test refuses it.
  for (int i = 0; i < kButtonCount; ++i) {
    const CommandRow& r = kButtons[i];
    // A button row must have neither name nor key, which belong to the key commands. The default
    // help is "", whose first character is 0, so a forgotten help text fails here.
    if (r.id != Id(i + 1) || r.name || r.key || !r.help[0]) return false;
    // MovesVertices and the pair of lines must come together. A row with the trait but no
    // `changedInPlace` gives true != false and is refused. A row with `unchanged` alone, such as
    // Triangulate, gives false != false and passes, because the pair counts only when both texts
    // are set.
    if (bool(r.traits & MovesVertices) != (r.unchanged != nullptr && r.changedInPlace != nullptr)) return false;
  }
  // Key rows have no fixed place, so only their fields are checked, not their order.
  for (const CommandRow& r : kKeys) {
    // The later lookups lean on these conditions: script_command and step_name read `name` without
    // a null test, and Id::None is how step_name tells a key row from a button row. A key of 0 is
    // refused, so key_command(0) finds nothing.
    if (r.id != Id::None || !r.name || !r.key || !r.help[0]) return false;
  }
  return true;
}
// command_row indexes the table without comparing ids, so one row out of place would make buttons
// run each other's handlers. Here that stops the build instead.
static_assert(rows_hold_together(), "kButtons must hold one row per button in id order, kKeys named key commands");

}  // namespace

// Turns the id straight into an index, so the cost is the same for each button. An id outside the
// panel gets the default row, whose handler is null and whose traits are 0: run_command returns at
// once for it, and callers that only read traits or help need no null test.
const CommandRow& command_row(Id id) {
  // Static because the function returns a reference, which must outlive the call.
  static constexpr CommandRow kNone{};
  // Unsigned on purpose: id 0 wraps to the largest size_t, so the single comparison below refuses
  // both 0 and ids past the end. Id 1 gives index 0, id 63 gives 62, and id 64 gives 63, which is
  // no longer below the count.
  const size_t i = size_t(id) - 1;
  return i < size_t(kButtonCount) ? kButtons[i] : kNone;
}

// The span views the static table without copying it, in the order in which the rows are written.
std::span<const CommandRow> key_commands() { return kKeys; }

// Searches the rows in order and returns the first match. rows_hold_together does not compare keys
// between rows, so if two rows shared a key the later one would not be reached.
const CommandRow* key_command(uint16_t key) {
  for (const CommandRow& r : kKeys)
    if (r.key == key) return &r;
  // run_key_command takes null as "not a command key" and returns before it builds an
  // ObjectChange, so such a key leaves no undo step and no note.
  return nullptr;
}

// Needs both the InScripts trait and an exact name, compared by content and case. "fill holes"
// finds its row, "Fill holes" does not, and "merge" gives nullptr although a row has that name,
// because the row lacks the trait.
const CommandRow* script_command(std::string_view name) {
  for (const CommandRow& r : kKeys)
    if (has(r, InScripts) && name == r.name) return &r;
  return nullptr;
}

// The result is also a signal: ObjectChange fingerprints and watches the mesh only when this name
// is not empty. A command that changes geometry without the ChangesObject trait would therefore
// leave outdated result sets in place.
std::string step_name(const CommandTable& table, const CommandRow& row) {
  if (!has(row, ChangesObject)) return {};
  // Key rows bring their own name, such as "merge"; button rows take the label from the settings
  // table, since kButtons holds no labels.
  return std::string(row.id == Id::None ? std::string_view(row.name) : table[row.id].text());
}

// Several of these buttons can be on at once, but one press runs one command, so the order of the
// tests is the priority. With mirror and delete both on, the press mirrors and nothing is deleted.
Id pointer_chunk_command(const CommandTable& t) {
  if (t.on(Id::MirrorChunk)) return Id::MirrorChunk;
  // Compares with the Delete mode instead of testing for "on", so in another mode of this button
  // the press falls through to the invert test.
  if (t.mode<DelChunkMode>(Id::DeleteChunk) == DelChunkMode::Delete) return Id::DeleteChunk;
  if (t.on(Id::InvertChunk)) return Id::InvertChunk;
  return Id::None;
}

}  // namespace tv
