// Programs for tests and benchmarks.
#include "support/headless_program.h"

#include "app/startup.h"
#include "scene/startup_images.h"

namespace tv::support {

// Runs the start-up steps in the order they depend on each other: the layout and buffers come
// first, because the images need the noise volume's buffer and the zoom is taken from the view
// height.
std::unique_ptr<Program> headless_program(bool hasSse42, bool images) {
  auto p = std::make_unique<Program>();
  startup_layout_and_buffers(*p, hasSse42);
  build_sine_table(p->sine);
  if (images) startup_images(p->images, p->lights, p->random, p->table.option(Id::Bumps), p->buffers.noiseVolume);
  p->view.zoomScale = float(p->layout.viewHeight) / 2.0f;
  return p;
}

void set_up_view(Program& program, int w, int h) {
  Layout& l = program.layout;
  // Both sizes must fit in 16 bits; the halves below round down, so 101 gives 50.
  l.viewWidth = uint16_t(w), l.viewHeight = uint16_t(h);
  l.viewHalfWidth = uint32_t(w / 2), l.viewHalfHeight = uint32_t(h / 2);
  allocate_frame_buffers(program.buffers, size_t(w) * h);
  build_sine_table(program.sine);
}

}  // namespace tv::support
