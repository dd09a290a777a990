// The program object: owns every piece of state and the platform it runs on. Operations take
// the narrowest part they need; the frame and the handlers take the whole Program.
#pragma once
#include <cstdint>

#include "core/command_table.h"
#include "core/editor_state.h"
#include "core/frame_buffers.h"
#include "core/images.h"
#include "core/lattice_state.h"
#include "core/layout.h"
#include "core/math.h"
#include "core/mesh_store.h"
#include "core/progress.h"
#include "core/raster_scratch.h"
#include "core/strip_notes.h"
#include "core/undo_state.h"
#include "core/ui_state.h"
#include "core/view_state.h"

namespace tv {

class Platform;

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

}  // namespace tv
