// The "FFD" lattice: its start-up preparation and reset, the deformation of projected points
// by a bicubic Bezier patch ("patc") or a trivariate Bezier volume ("vol."), and the write-back
// of a dragged control point.
#pragma once
#include <cstdint>

#include "core/command_table.h"
#include "core/layout.h"
#include "core/view_state.h"
#include "objects/lattice_state.h"

namespace tv {

// Start-up: converts the lattice patch indices to 0-based and fits the lattice.
void prepare_lattice(LatticeState& lattice);
// The lattice returns to its rest copy.
void reset_lattice(LatticeState& lattice);

// Control points gathered through the patch table, as coordinate arrays in gathering order
// (16 for a patch, 64 for the volume's four patches).
struct LatticeControls {
  alignas(16) float x[64];
  alignas(16) float y[64];
  alignas(16) float z[64];
};
// One point of the bicubic patch over the first 16 controls (index 4 row + column), row
// weights of v, column weights of u. Only x and y are produced; z is 0.
Vec3 patch_point(const LatticeControls& c, float u, float v);
// One point of the volume over 64 controls (index 16 k + 4 r + c: patch k weighted by the
// Bernstein weight of 1 - v, row r by u, column c by w).
Vec3 volume_point(const LatticeControls& c, float u, float v, float w);

// Deforms n points in place (view space, not yet centred) by `mode` (not Off): the lattice
// and its rest copy are placed with scale s and offset o (and turned by `rotation` for "vol."),
// remembered in the state for the control net and the write-back; each point p maps to
// (u, v, w) = p / s * e + e with e the estimate of 1/2. "patc" replaces x and y by the patch
// point (which carries o) and adds o to z; "vol." moves p by the volume's displacement from the
// rest lattice and adds o. With the lattice at rest "vol." leaves points exactly as they were (plus o).
// Allocates nothing.
void apply_lattice(LatticeState& lattice, LatticeMode mode, const Mat3& rotation, Vec3* p, uint32_t n, float s,
                   const Vec3& o);

// Moves lattice point `index` to where its screen point was dragged: "patc" undoes the last
// placement's scale and offset, "vol." applies the inverse view matrix to the point less the
// view centre. Nothing happens with "FFD" off or an index outside the lattice.
void write_back_lattice_point(LatticeState& lattice, LatticeMode mode, const Layout& layout, const ViewState& view,
                              uint16_t index);

}  // namespace tv
