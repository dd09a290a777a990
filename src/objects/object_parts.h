// The parts of the program the object builders and editors work on, as references, so that a
// caller hands over only what an operation reads and writes.
#pragma once
#include "core/command_table.h"
#include "core/editor_state.h"
#include "core/frame_buffers.h"
#include "core/images.h"
#include "core/layout.h"
#include "core/math.h"
#include "core/mesh_store.h"
#include "core/ui_state.h"
#include "core/view_state.h"
#include "objects/lattice_state.h"

namespace tv {

class Platform;

// The catalogue's builders ("build obj", the heart, "make serie"): the object and its file, the
// options that pick and clear it, the mapping's picture, the zoom, the jitter's random numbers
// and the generator scratch.
struct ObjectParts {
  Platform* platform;
  MeshStore& mesh;
  EditorState& editor;
  CommandTable& table;
  const Images& images;
  const ViewState& view;
  Random& random;
  FrameBuffers& buffers;
};

// The long pipe: its control points and editor points, its segment and step counts, the options
// that shape it, the view it is edited in and the drag that moves a point, the generator scratch
// its samples go to, and the store the sweep fills.
struct PipeParts {
  MeshStore& mesh;
  EditorState& editor;
  const CommandTable& table;
  SharedValues& shared;
  ViewState& view;
  const Layout& layout;
  const PointerState& pointer;
  const SineTable& sine;
  Random& random;
  FrameBuffers& buffers;
};

// The next-mesh edits: the object's screen vertices and normals, the counts of the last merge,
// the knobs (pointer) and the profile they bend along (shared), the lattice, the view.
struct NextMeshParts {
  MeshStore& mesh;
  const EditorState& editor;
  LatticeState& lattice;
  const ViewState& view;
  const Layout& layout;
  const PointerState& pointer;
  const SharedValues& shared;
  const SineTable& sine;
};

// The parts as `p` holds them under these names: the program, the frame's parts, or a test's
// own set.
template <class Owner>
ObjectParts object_parts(Owner& p) {
  return {p.platform, p.mesh, p.editor, p.table, p.images, p.view, p.random, p.buffers};
}
template <class Owner>
PipeParts pipe_parts(Owner& p) {
  return {p.mesh, p.editor, p.table, p.shared, p.view, p.layout, p.pointer, p.sine, p.random, p.buffers};
}
template <class Owner>
NextMeshParts next_mesh_parts(Owner& p) {
  return {p.mesh, p.editor, p.lattice, p.view, p.layout, p.pointer, p.shared, p.sine};
}

}  // namespace tv
