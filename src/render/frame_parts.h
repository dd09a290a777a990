// What a frame draws from and into, besides its settings: the object, the images and lights it
// is textured and lit with, the view and the window's layout, the buffers it draws into and the
// rasterisers' scratch; for the edits it bakes and the overlays over it, the pointer's drags, the
// lattice, the next-mesh and pipe state, the check report and the random numbers of the chunk
// colours. The command table is not among them: the frame's options arrive resolved in
// FrameSettings, and what a frame changes of them it returns.
#pragma once
#include "core/editor_state.h"
#include "core/frame_buffers.h"
#include "core/images.h"
#include "core/layout.h"
#include "core/math.h"
#include "core/mesh_store.h"
#include "core/progress.h"
#include "core/ui_state.h"
#include "core/view_state.h"
#include "objects/lattice_state.h"
#include "objects/object_parts.h"
#include "render/raster_scratch.h"

namespace tv {

struct FrameParts {
  const Layout& layout;
  FrameBuffers& buffers;
  MeshStore& mesh;
  const Images& images;
  Lights& lights;
  ViewState& view;
  RasterScratch& raster;
  PointerState& pointer;
  ReportOverlay& report;
  SharedValues& shared;
  LatticeState& lattice;
  EditorState& editor;
  const SineTable& sine;
  Random& random;
  Progress& progress;  // the ray cast reports here and stops when asked
  bool hasSse42;
};

// The parts as `p` holds them under these names: the program, or a test's own set.
template <class Owner>
FrameParts frame_parts(Owner& p) {
  return {p.layout, p.buffers, p.mesh,   p.images, p.lights, p.view,   p.raster, p.pointer,
          p.report, p.shared,  p.lattice, p.editor, p.sine,   p.random, p.progress, p.hasSse42};
}

}  // namespace tv
