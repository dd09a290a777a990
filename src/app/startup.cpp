// The start-up sequence.
#include "app/startup.h"

#include <malloc.h>

#include "files/mesh_formats.h"
#include "files/object_files.h"
#include "files/save_letters.h"
#include "scene/startup_images.h"
#include "objects/lattice.h"
#include "objects/long_pipe.h"
#include "objects/object_builder.h"
#include "platform/platform.h"
#include "render/shadows.h"
#include "ui/feedback.h"
#include "ui/panel.h"
#include "ui/window_events.h"

namespace tv {

void allocate_large_blocks_from_the_system() { mallopt(M_MMAP_THRESHOLD, 32 * 1024); }

void startup_layout_and_buffers(Program& program, bool hasSse42, bool drawsFrames) {
  // Without SSE4.2 the last three draw models and the bump perturbation cannot be reached.
  program.hasSse42 = hasSse42;
  apply_processor_limits(program.table, hasSse42);
  program.random.seed = 0xA1F5;
  // Processors the process may use.
  program.processorCount = program.platform ? program.platform->affinity_count() : 1;
  if (program.processorCount == 0) program.processorCount = 1;
  // The start-up view is the largest the buffers will ever hold.
  Layout& l = program.layout;
  int w = 1920, h = 1080;
  if (program.platform) program.platform->screen_size(w, h);
  l.screenWidth = w;
  l.screenHeight = h;
  l.maxViewWidth = l.maxViewHeight = 0;
  apply_layout(l, w, h);
  l.maxViewWidth = l.viewWidth;
  l.maxViewHeight = l.viewHeight;
  // Panel compaction, decided once.
  if (l.viewHeight < 900 && !program.table.compacted()) {
    compact_panel(program.table);
    l.statisticsRow = 290;
    l.nextMeshPictureRow = 420;
  }
  // Pixel buffers, the noise volume and the generator scratch.
  const bool allocated = drawsFrames ? allocate_frame_buffers(program.buffers, size_t(l.viewWidth) * l.viewHeight)
                                     : allocate_work_buffers(program.buffers);
  if (!allocated) program.mesh.reporter->fatal_memory_stop();
  program.buffers.panelUnseen = !drawsFrames;
}

bool run_startup(Program& program, bool hasSse42, bool drawsFrames) {
  startup_layout_and_buffers(program, hasSse42, drawsFrames);
  Layout& l = program.layout;
  // The window's first size event arrives while it is created and sets the layout from the
  // real drawing area.
  if (!program.platform->create_window(l.clientWidth, l.clientHeight)) return false;
  {
    int w = 0, h = 0;
    program.platform->surface(w, h);
    Event size;
    size.kind = EventKind::Size;
    size.width = w;
    size.height = h;
    window_procedure(program, size);
  }
  prepare_lattice(program.lattice);
  build_pipe_path(pipe_parts(program));
  program.view.zoomScale = float(l.viewHeight) / 2.0f;
  normalize_shadow_plane(program.lights);
  program.editor.objectFileImage.keepAfterRead = drawsFrames;
  open_startup_object(file_parts(program));
  // The first object. A file of another format that the mesh library cannot read ends
  // the program as an unreadable file does.
  if (!build_current_object(object_parts(program))) end_startup_unreadable(file_parts(program), program.editor.objectFileError);
  // The caption names the object; a file that gave no face says so in the strip; saving
  // starts at the first letter whose files are not there yet.
  show_object_in_title(program);
  if (program.mesh.faceCount == 0) {
    post_note(program.notes, no_face_text(program.editor.objectFilePath), kLongNoteMs);
  } else if (program.editor.objectFacesDropped) {
    post_note(program.notes,
              dropped_faces_text(file_name_of(program.editor.objectFilePath), program.editor.objectFacesDropped),
              kLongNoteMs);
  }
  scan_save_letters(program.editor);
  // Lights, maps, texture, light positions, noise volume: what frames are drawn with. Nothing
  // else reads them, nor the random numbers they take, unless a button asks.
  if (drawsFrames)
    startup_images(program.images, program.lights, program.random, program.table.option(Id::Bumps),
                   program.buffers.noiseVolume);
  build_sine_table(program.sine);
  redraw_panel(program, true);
  return true;
}

}  // namespace tv
