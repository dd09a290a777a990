// Resolving the frame's settings from the command table.
#include "render/frame_settings.h"

#include "scene/texture_mapping.h"

namespace tv {

FrameSettings resolve_frame_settings(const CommandTable& t, bool hasSse42, float textureScale) {
  // This comes first because it fills the draw model and its row into the defaults; the
  // assignments below replace other fields. rayCastBruteForce keeps its default.
  FrameSettings s = with_draw_model(FrameSettings{}, t.option(Id::DrModel));
  s.culling = t.on(Id::Culling);
  s.shadow = t.on(Id::Shadow);
  s.motionBlur = t.on(Id::MotBlur);
  s.rayShadows = t.on(Id::RayShdows);
  s.submit = t.option(Id::SubmitObj) != 0;
  s.normals = t.mode<NormalsMode>(Id::DrawNorm);
  s.edit = t.mode<EditMode>(Id::EditMesh);
  s.lattice = t.mode<LatticeMode>(Id::Ffd);
  s.nextMesh = t.mode<NextMeshMode>(Id::NextMEdit);
  s.valence = t.on(Id::DrValence);
  s.collidedEdges = t.on(Id::MaCollEd);
  s.chunkMarkers = t.on(Id::ShowChunk);
  s.insideVertexMarks = t.on(Id::MarkInVr);
  s.targetArea = t.on(Id::SetTArea);
  s.sse41 = hasSse42;
  // The perturbation needs SSE4.1; without SSE4.2 reported the button cannot leave "off  ".
  const uint8_t bumps = t.option(Id::RPhBumps);
  // Strength grows linearly with the option: 2 gives 0.0043 * 3 * 2 = 0.0258.
  s.bumpScale = (hasSse42 && bumps != 0) ? 0.0043f * 3.0f * float(bumps) : 0.0f;
  s.mapping = texture_mapping(t, textureScale);
  return s;
}

// Number and row change together, on a copy. A dm outside 0 to 21 gets the ray-cast row, while
// drawModel keeps the number passed.
FrameSettings with_draw_model(FrameSettings settings, int dm) {
  settings.drawModel = dm;
  settings.model = draw_model(dm);
  return settings;
}

}  // namespace tv
