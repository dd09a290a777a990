// The parts the file commands work on, owned by a test: set the fields, pass parts().
#pragma once
#include "files/file_parts.h"

namespace tv::test {

struct FileRig {
  Platform* platform = nullptr;
  MeshStore mesh;
  EditorState editor;
  Images images;
  StripNotes notes;
  FileParts parts() { return {platform, mesh, editor, images, notes}; }
};

}  // namespace tv::test
