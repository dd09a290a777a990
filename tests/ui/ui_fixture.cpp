// The shared test program.
#include "ui_fixture.h"

#include "mesh/refresh.h"
#include "ui/window_events.h"

namespace tv::test {

void UiProgram::send(EventKind kind, int x, int y, uint8_t modifiers) {
  Event e;
  e.kind = kind;
  e.x = x;
  e.y = y;
  e.modifiers = modifiers;
  window_procedure(program, e);
}

void UiProgram::key(uint16_t k) {
  Event e;
  e.kind = EventKind::KeyDown;
  e.key = k;
  window_procedure(program, e);
}

void UiProgram::click(Id id) {
  const Button& b = program.table[id];
  // Button rectangles are relative to the panel, which starts at the view's right edge: left 10
  // and right 50 with a 624 wide view give x 654.
  const int x = viewWidth() + (b.left + b.right) / 2, y = (b.top + b.bottom) / 2;
  send(EventKind::LButtonDown, x, y);
  send(EventKind::LButtonUp, x, y);
}

void UiProgram::make_tetrahedron() {
  MeshStore& m = program.mesh;
  m.vertexCount = 4;
  m.faceCount = 4;
  // The counts are set before this call, which gets only the store; a failure returns from this
  // helper, not from the test.
  ASSERT_TRUE(mesh_allocation(m, AllocMode::All));
  const Vec3 v[4] = {{1, 1, 1}, {-1, -1, 1}, {-1, 1, -1}, {1, -1, -1}};
  // Each of the six edges runs once in each direction, so the surface is closed and evenly wound.
  const Face f[4] = {{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 3, 2}};
  std::copy(v, v + 4, m.vertices);
  std::copy(f, f + 4, m.faces);
  full_refresh(m, TextureMapping{});
}

}  // namespace tv::test
