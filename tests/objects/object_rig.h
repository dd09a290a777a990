// The parts the object builders and editors work on, owned by a test the way the program owns
// them and under the same names, so that object_parts and next_mesh_parts hand them over.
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

}  // namespace tv::test
