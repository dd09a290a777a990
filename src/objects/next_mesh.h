// The next-mesh editing: the part of the projected object that the nine knobs of the next-mesh
// control picture place, turn, scale and bend ("NextM edit" Nx.o, chun, whol), the knob values,
// and the placement of the parts when the picture is centred.
#pragma once
#include <cstdint>

#include "objects/object_parts.h"
#include "mesh/texture_coords.h"

namespace tv {

// The options the edits go by: "NextM edit" and "FFD". The frame resolves them once with its
// other settings; edit_modes reads them from the table for callers outside the frame.
struct EditModes {
  NextMeshMode nextMesh = NextMeshMode::Off;
  LatticeMode lattice = LatticeMode::Off;
};
inline EditModes edit_modes(const CommandTable& table) {
  return {table.mode<NextMeshMode>(Id::NextMEdit), table.mode<LatticeMode>(Id::Ffd)};
}

// What the knobs say, from their positions less their defaults (picture pixels).
struct KnobValues {
  Vec3 placement{};           // knob 1 x and y, knob 2 y, each doubled: view pixels
  Vec3 scale{1, 1, 1};        // knob 3 for all axes, knob 5 for x and y, 1/200 per pixel
  uint32_t angleB = 0, angleC = 0;  // knob 4, 1/256 turn per pixel, low 8 bits
};
// Knob 4's two coordinates are taken from their defaults as one 32-bit value (x in the low
// half), so a negative x difference borrows one from the y difference.
KnobValues knob_values(const NextMeshControls& controls);

// The vertices the current "NextM edit" mode edits: a run of `count` screen vertices from
// `first`, none when count is 0. `needsOrder` is set when the picked chunk's range has no
// vertex numbering yet (its vertices are not a run until the chunks are optimised).
struct EditedPart {
  uint32_t first = 0, count = 0;
  bool needsOrder = false;
};
EditedPart edited_part(const NextMeshParts& edit, NextMeshMode mode);

// Main thread, before the frame's geometry threads: gives a picked chunk whose range has no
// vertex numbering yet its numbering (chunk optimisation, texture coordinates for `mapping`,
// edges), so that the vertex thread finds its vertices as one run.
void order_edited_chunk(const NextMeshParts& edit, NextMeshMode mode, const TextureMapping& mapping);

// Vertex thread, after the view transform: the frame's edits of the screen vertices. With
// "NextM edit" off and "FFD" on, the lattice deforms every vertex; with "NextM edit" on,
// next_mesh_edit. Allocates nothing.
void apply_screen_edits(const NextMeshParts& edit, const EditModes& modes);

// Normal thread, after the view normals: with "NextM edit" at "Nx.o" the next mesh's vertex
// and face normals (the last ones) are turned by knob 4 like its vertices.
void turn_next_mesh_normals(const NextMeshParts& edit, const EditModes& modes);

// The edited part is centred on its bounding box; with "FFD" on the lattice deforms it there,
// otherwise it is turned by knob 4, bent by the profile of knobs 6..9 along screen x and scaled
// by knobs 3 and 5, then put back. With the knobs at their defaults nothing moves.
void next_mesh_edit(const NextMeshParts& edit, const EditModes& modes);

// The centring step: the view centre is added to every screen vertex that is not part of the
// next mesh (and to the lattice's screen points with "FFD" on); the next mesh gets the centre
// and knob 1 and 2's placement; without a next mesh, in "chun" mode, every vertex of a face of
// the picked chunk gets the placement once (a mark per vertex in a block of vertexCount + 200
// bytes; after a failed allocation "Memory fail." and nothing of the chunk moves).
void place_parts(const NextMeshParts& edit, const EditModes& modes);

}  // namespace tv
