// The next-mesh editing: knob values, the edited part, the per-frame edit of the part's screen
// vertices and the placement of the parts in the centring step.
#include "objects/next_mesh.h"

#include <xmmintrin.h>

#include <algorithm>

#include "core/fit.h"
#include "core/memory.h"
#include "mesh/chunk_order.h"
#include "mesh/edges.h"
#include "mesh/texture_coords.h"
#include "objects/lattice.h"

namespace tv {
namespace {

// Steps a knob has moved from its default. Both values are read as signed 16-bit numbers and
// subtracted as int, so the difference cannot wrap.
int delta(const NextMeshControls& c, int index) { return int(int16_t(c[index])) - int(int16_t(kNextMeshDefaults[index])); }

}  // namespace

// With all knobs at their defaults the result is neutral: no placement, scale 1, angles 0. K3y
// scales all three axes, while K5x and K5y add to x and y alone. For example, K3y up 20 and K5x up
// 10 give about 1.15, 1.10 and 1.10.
KnobValues knob_values(const NextMeshControls& c) {
  KnobValues k;
  k.placement = {2.0f * float(delta(c, knob::K1x)), 2.0f * float(delta(c, knob::K1y)), 2.0f * float(delta(c, knob::K2y))};
  const float e200 = rcp_estimate(200.0f);
  const float a = float(delta(c, knob::K3y)), b = float(delta(c, knob::K5x)), cc = float(delta(c, knob::K5y));
  k.scale = {1.0f + (a + b) * e200, 1.0f + (a + cc) * e200, 1.0f + a * e200};
  const uint32_t pos = uint32_t(c[knob::K4x]) | (uint32_t(c[knob::K4y]) << 16);
  const uint32_t def = uint32_t(kNextMeshDefaults[knob::K4x]) | (uint32_t(kNextMeshDefaults[knob::K4y]) << 16);
  // Both halves are subtracted as one 32-bit number, so a K4x below its default borrows from the
  // K4y half. The masks then wrap each angle at 256 steps.
  const uint32_t d = pos - def;
  k.angleB = d & 0xFF;
  k.angleC = (d >> 16) & 0xFF;
  return k;
}

// Finds the vertex range that the current mode edits. A count of 0 means there is nothing to edit,
// and next_mesh_edit then leaves the vertices alone.
EditedPart edited_part(const NextMeshParts& edit, NextMeshMode mode) {
  const MeshStore& m = edit.mesh;
  EditedPart part;
  switch (mode) {
    case NextMeshMode::Off: break;
    case NextMeshMode::NextObject: {
      const uint32_t nv = edit.editor.nextMeshVertexCount;
      // The next object occupies the tail of the vertex array: with 1,000 vertices, 200 of them
      // its own, the part starts at 800.
      if (nv != 0 && nv <= m.vertexCount) part = {m.vertexCount - nv, nv, false};
      break;
    }
    case NextMeshMode::Chunk: {
      const int32_t id = m.editParticle;
      // The range table has one record per chunk id and 200 bytes of slack, so id chunkCount
      // still lies inside it.
      if (id == -1 || id == 0 || m.chunkCount == 1 || !m.chunkRanges || uint32_t(id) > m.chunkCount) break;
      const ChunkRange& r = m.chunkRanges[id];
      // An empty range record is taken as a chunk not yet ordered; the flag is what makes
      // order_edited_chunk act.
      if (r.vertexCount == 0) {
        // Compared by subtraction, so that first + count cannot overflow and slip past the bound.
        part.needsOrder = true;
      } else if (r.firstVertex <= m.vertexCount && r.vertexCount <= m.vertexCount - r.firstVertex) {
        part = {r.firstVertex, r.vertexCount, false};
      }
      break;
    }
    case NextMeshMode::Whole: part = {0, m.vertexCount, false}; break;
  }
  return part;
}

void order_edited_chunk(const NextMeshParts& edit, NextMeshMode mode, const TextureMapping& mapping) {
  if (!edited_part(edit, mode).needsOrder) return;
  MeshStore& m = edit.mesh;
  // Texture coordinates and edges are rebuilt only after the ordering succeeded, and in this
  // sequence, so both are made from the reordered mesh.
  if (!optimize_chunks(m)) return;
  compute_texture_coordinates(m, mapping);
  extract_edges(m);
}

// Works in place on screen vertices that are not yet moved to the view centre: the part is brought
// to the origin, deformed, and returned to its own centre `c`. It must therefore run before
// place_parts.
void next_mesh_edit(const NextMeshParts& edit, const EditModes& modes) {
  const EditedPart part = edited_part(edit, modes.nextMesh);
  if (part.count == 0) return;
  MeshStore& m = edit.mesh;
  Vec3* v = m.screenVertices + part.first;
  const FitResult fit = fit_to_unit_cube(v, part.count, FitMode::CentreOnly);
  const Vec3 c = fit.centre;

  const LatticeMode ffd = modes.lattice;
  if (ffd != LatticeMode::Off) {
    // A part of one point (or of coincident points) has no extent to spread the lattice over.
    if (fit.halfExtent > 0.0f) {
      // The half extent as scale spreads the lattice exactly over the part, and apply_lattice
      // itself adds `c` back.
      apply_lattice(edit.lattice, ffd, edit.view.rotationMatrix, v, part.count, fit.halfExtent, c);
    } else {
      for (uint32_t i = 0; i < part.count; ++i) v[i] = {v[i].x + c.x, v[i].y + c.y, v[i].z + c.z};
    }
    // With the lattice on, the turn, profile and scale knobs have no effect; only the placement in
    // place_parts still applies.
    return;
  }

  const KnobValues k = knob_values(edit.pointer.nextMeshControls);
  transform_points(mat3_rotation_from_angles(edit.sine, 0, k.angleB, k.angleC), v, v, part.count);
  // The zoom is divided out so that the profile lookup does not depend on it, and is multiplied
  // back in below.
  const float zoom = edit.view.zoomScale, ez = rcp_estimate(zoom);
  const auto& profile = edit.shared.profile;
  for (uint32_t i = 0; i < part.count; ++i) {
    Vec3 q = {v[i].x * ez, v[i].y * ez, v[i].z * ez};
    // The profile spans screen x in [-1, 1] zoom units; points further left (and non-numbers,
    // which convert to the most negative integer) would read before it, so the index is kept
    // in 0 .. 79.
    const int j = std::clamp(_mm_cvtss_si32(_mm_set_ss(std::min(q.x * 40.0f + 40.0f, 79.0f))), 0, 79);
    // The offset is in zoom units: a profile y of 0.1 at zoom 100 and scale 1 moves the point by
    // 30 pixels.
    q.y = q.y + 3.0f * profile[j].y;
    v[i] = {q.x * zoom * k.scale.x + c.x, q.y * zoom * k.scale.y + c.y, q.z * zoom * k.scale.z + c.z};
  }
}

// Gives the next object's normals the same turn its vertices get in next_mesh_edit. The turn is
// made in place, so a second call on the same normals would turn them twice.
void turn_next_mesh_normals(const NextMeshParts& edit, const EditModes& modes) {
  if (modes.nextMesh != NextMeshMode::NextObject || modes.lattice != LatticeMode::Off) return;
  MeshStore& m = edit.mesh;
  const uint32_t nv = edit.editor.nextMeshVertexCount, nf = edit.editor.nextMeshFaceCount;
  // Both counts are checked because the tail offsets below are unsigned subtractions.
  if (nv == 0 || nv > m.vertexCount || nf > m.faceCount) return;
  const KnobValues k = knob_values(edit.pointer.nextMeshControls);
  const Mat3 r = mat3_rotation_from_angles(edit.sine, 0, k.angleB, k.angleC);
  Vec3* vn = m.viewVertexNormals + (m.vertexCount - nv);
  Vec3* fn = m.viewFaceNormals + (m.faceCount - nf);
  transform_points(r, vn, vn, nv);
  transform_points(r, fn, fn, nf);
}

// A next-mesh mode takes precedence and confines the lattice to its part; only with it off does
// the lattice span the whole object, scaled by the zoom and without offset.
void apply_screen_edits(const NextMeshParts& edit, const EditModes& modes) {
  const LatticeMode ffd = modes.lattice;
  if (modes.nextMesh != NextMeshMode::Off) {
    next_mesh_edit(edit, modes);
  } else if (ffd != LatticeMode::Off) {
    MeshStore& m = edit.mesh;
    apply_lattice(edit.lattice, ffd, edit.view.rotationMatrix, m.screenVertices, m.vertexCount,
                  edit.view.zoomScale, {0, 0, 0});
  }
}

void place_parts(const NextMeshParts& edit, const EditModes& modes) {
  MeshStore& m = edit.mesh;
  const Vec3 centre = {float(edit.layout.viewHalfWidth), float(edit.layout.viewHalfHeight), 0.0f};
  auto add = [](Vec3& p, const Vec3& d) { p = {p.x + d.x, p.y + d.y, p.z + d.z}; };
  // Clamped so that the loop bound below cannot wrap when the stored count exceeds the mesh.
  const uint32_t nv = std::min(edit.editor.nextMeshVertexCount, m.vertexCount);
  for (uint32_t i = 0; i < m.vertexCount - nv; ++i) add(m.screenVertices[i], centre);
  // The control net must move with the picture; write_back_lattice_point subtracts the same centre
  // again.
  if (modes.lattice != LatticeMode::Off)
    for (Vec3& p : edit.lattice.screenPoints) add(p, centre);

  const Vec3 placement = knob_values(edit.pointer.nextMeshControls).placement;
  // The appended object receives centre and placement in one step, whatever the mode, and chunk
  // placement is then skipped.
  if (nv != 0) {
    const Vec3 d = {centre.x + placement.x, centre.y + placement.y, placement.z};
    for (uint32_t i = m.vertexCount - nv; i < m.vertexCount; ++i) add(m.screenVertices[i], d);
    return;
  }
  if (modes.nextMesh != NextMeshMode::Chunk || m.editParticle == -1 ||
      !m.faceChunkIds)
    return;
  // One flag per vertex, which must start at zero. Without memory the chunk stays centred but
  // unplaced.
  uint8_t* moved = alloc_array<uint8_t>(size_t(m.vertexCount) + 200);
  if (!moved) {
    report_memory_fail(*m.reporter);
    return;
  }
  // The chunk is found through its faces, which share vertices; without the flags a vertex used by
  // six faces would be shifted six times. The centre was already added above, so only the
  // placement is added here.
  for (uint32_t f = 0; f < m.faceCount; ++f) {
    if (m.faceChunkIds[f] != uint32_t(m.editParticle)) continue;
    for (uint32_t v : {m.faces[f].a, m.faces[f].b, m.faces[f].c})
      if (v < m.vertexCount && !moved[v]) {
        moved[v] = 1;
        add(m.screenVertices[v], placement);
      }
  }
  release_block(moved);
}

}  // namespace tv
