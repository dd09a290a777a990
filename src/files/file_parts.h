// What the file commands use besides the files themselves: the platform's dialogs and message
// boxes, the object with its editor state (the file image, the path, the saved names), the
// texture image, and the strip that says what went wrong.
#pragma once
#include "core/editor_state.h"
#include "core/images.h"
#include "core/mesh_store.h"
#include "core/progress.h"
#include "core/strip_notes.h"

namespace tv {

class Platform;

struct FileParts {
  Platform* platform;
  MeshStore& mesh;
  EditorState& editor;
  Images& images;
  StripNotes& notes;
  Progress& progress;  // a long read reports here and stops when asked
};

// The parts as `owner` holds them under these names: the program, or a test's own set.
template <class Owner>
FileParts file_parts(Owner& owner) {
  return {owner.platform, owner.mesh, owner.editor, owner.images, owner.notes, owner.progress};
}

}  // namespace tv
