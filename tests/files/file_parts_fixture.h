// The parts the file commands work on, owned by a test under the names the program uses, so
// that file_parts hands them over.
#pragma once
#include "files/file_parts.h"

namespace tv::test {

struct FileRig {
  Platform* platform = nullptr;
  MeshStore mesh;
  EditorState editor;
  Images images;
  StripNotes notes;
  Progress progress;
};

}  // namespace tv::test
