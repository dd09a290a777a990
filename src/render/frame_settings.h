// The settings of one frame: the command table's options that the renderer reads, resolved once
// at the start of the frame into plain values (the draw model and its traits row, the flags and
// modes, the bump strength, the texture mapping) and passed down to the clears, the rasterisers,
// the part cutting, the lines and points and the overlays. Nothing below render_frame reads the
// command table.
#pragma once
#include <cstdint>

#include "core/command_table.h"
#include "mesh/refresh.h"
#include "render/draw_model.h"

namespace tv {

struct FrameSettings {
  int drawModel = 15;  // "dr. model", or kRayCastModel for the ray-cast frame
  DrawModel model = kDrawModels[15];  // its traits row
  bool culling = true;        // "culling": back faces are skipped by the band and line models
  bool shadow = false;        // "Shadow": floor texture and projected shadow
  bool motionBlur = false;    // "mot. blur": the previous image is faded instead of cleared
  bool rayShadows = false;    // "Ray shdows": the ray-cast image is on show
  bool submit = false;        // "Submit obj": bake the screen positions into the object
  NormalsMode normals = NormalsMode::Off;  // "Draw norm."
  EditMode edit = EditMode::Off;           // "edit mesh."
  LatticeMode lattice = LatticeMode::Off;  // "FFD"
  NextMeshMode nextMesh = NextMeshMode::Off;  // "NextM edit"
  // Overlays: "Dr.ValencE", "Ma Coll Ed", "Show chunk", "Mark in vr", "set t.area".
  bool valence = false, collidedEdges = false, chunkMarkers = false, insideVertexMarks = false,
       targetArea = false;
  bool sse41 = false;      // the processor's SSE4.2 report allows the SSE4.1 paths
  float bumpScale = 0.0f;  // "R Ph bumps" perturbation strength; 0 = no perturbation
  TextureMapping mapping{};  // "tex. mapp." and the texture scale in force
  // The ray-cast frame's shadow caster tests every face instead of searching its hierarchy (for
  // comparisons in tests and benchmarks; no option sets it).
  bool rayCastBruteForce = false;
};

// The settings in `table` for a processor with (hasSse42) or without the SSE4.1 paths.
FrameSettings resolve_frame_settings(const CommandTable& table, bool hasSse42, float textureScale);
// The same settings with draw model dm in place of "dr. model" (dm = kRayCastModel: the ray-cast frame).
FrameSettings with_draw_model(FrameSettings settings, int dm);

}  // namespace tv
