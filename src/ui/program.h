// The program object: owns every piece of state and the platform it runs on. It lives with the
// handlers, the lowest code that needs all of it; the folders below take the parts they use.
#pragma once
#include <cstdint>

#include "core/command_table.h"
#include "core/editor_state.h"
#include "core/frame_buffers.h"
#include "core/images.h"
#include "core/layout.h"
#include "core/math.h"
#include "core/mesh_store.h"
#include "core/progress.h"
#include "core/strip_notes.h"
#include "core/ui_state.h"
#include "core/view_state.h"
#include "files/file_parts.h"
#include "objects/lattice_state.h"
#include "objects/object_parts.h"
#include "render/frame_parts.h"
#include "render/frame_settings.h"
#include "render/raster_scratch.h"
#include "render/render_frame.h"
#include "ui/undo_state.h"

namespace tv {

class Platform;

// What Escape weighs before it quits: the geometry as the object was last opened or saved (known
// from the first change on), and a first press that asked again.
struct QuitGuard {
  bool savedKnown = false;
  uint64_t savedGeometry = 0;
  bool asked = false;
  uint64_t askedAt = 0;  // platform milliseconds
};

struct Program {
  Platform* platform = nullptr;
  bool hasSse42 = true;
  uint32_t processorCount = 1;
  int lastMessageParam = 0;  // wParam of the last message the main loop retrieved

  Layout layout;
  FrameBuffers buffers;
  CommandTable table;
  MeshStore mesh;
  Images images;
  Lights lights;
  ViewState view;
  RasterScratch raster;
  PointerState pointer;
  ReportOverlay report;
  QuitGuard quit;
  SharedValues shared;
  LatticeState lattice;
  EditorState editor;
  StripNotes notes;
  SineTable sine;
  Random random;
  UndoHistory undo;
  // The pass the running command is in: its fraction for the strip, and Escape's stop. The
  // ray-cast frame reads the program as const and still reports here.
  mutable Progress progress;
};

// The folders below take the parts they use: file_parts, object_parts, pipe_parts,
// next_mesh_parts and frame_parts hand them over from the program.

// The settings of the program's current options.
inline FrameSettings resolve_frame_settings(const Program& p) {
  return resolve_frame_settings(p.table, p.hasSse42, p.images.textureScale);
}
// A frame with the current settings. "Submit obj" is momentary: once the frame has baked it, the
// option switches off.
inline void render_frame(Program& p) {
  if (render_frame(frame_parts(p), resolve_frame_settings(p))) p.table[Id::SubmitObj].current = 0;
}

}  // namespace tv
