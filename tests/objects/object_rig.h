// The parts the object builders and editors work on, owned by a test the way the program owns
// them; object_parts, next_mesh_parts and pipe_parts hand them over.
#pragma once
#include "objects/object_parts.h"

namespace tv::test {

struct ObjectRig {
  Platform* platform = nullptr;
  Layout layout;
  FrameBuffers buffers;
  CommandTable table;
  MeshStore mesh;
  Images images;
  ViewState view;
  PointerState pointer;
  SharedValues shared;
  LatticeState lattice;
  EditorState editor;
  SineTable sine;
  Random random;
};

inline ObjectParts object_parts(ObjectRig& p) {
  return {p.platform, p.mesh, p.editor, p.table, p.images, p.view, p.random, p.buffers};
}
inline NextMeshParts next_mesh_parts(ObjectRig& p) {
  return {p.mesh, p.editor, p.lattice, p.view, p.layout, p.pointer, p.shared, p.sine};
}

}  // namespace tv::test
