// The window procedure: picking and drags, panel clicks, rotation, texture scroll, size
// changes, knobs and keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/strip_notes.h"
#include "ui/dispatch.h"
#include "ui/next_mesh_picture.h"
#include "ui/texture_scroll.h"
#include "ui/window_events.h"
#include "ui_fixture.h"

namespace tv::test {
namespace {

using Window = UiProgram;

// Writes the option index straight into the button, so no command runs and pendingId stays as it
// was. Names are compared whole, padding included ("on  ", "run "). With an unknown name, FAIL
// returns from this helper only and the calling test carries on.
void set_option(Program& p, Id id, const char* name) {
  Button& b = p.table[id];
  for (int i = 0; i < b.optionCount; ++i)
    if (b.option_name(i) == name) {
      b.current = uint8_t(i);
      return;
    }
  FAIL() << "no option " << name;
}

// The event's y counts from 30 rows above the view, so the press at (100, 130) reads the pick
// buffer at row 100, index y * viewWidth + x.
TEST_F(Window, PressPicksAtTheViewPointWhileDragsStartOnePixelLeft) {
  set_option(program, Id::EditMesh, "vert");
  program.buffers.pick[100 * viewWidth() + 100] = 7;
  // A decoy one pixel to the left: if picking used the drag's start point, the test would see 3
  // instead of 7.
  program.buffers.pick[100 * viewWidth() + 99] = 3;
  send(EventKind::LButtonDown, 100, 130);
  // A vertex is held as its number plus one, so 7 gives 8, while editParticle keeps the plain 7.
  EXPECT_EQ(program.pointer.editedElementIndex, 8);
  EXPECT_EQ(program.mesh.editParticle, 7);
  EXPECT_EQ(program.pointer.editDragStart, (PackedPoint{99, 100}));
  EXPECT_EQ(program.pointer.editDragPoint, (PackedPoint{99, 100}));

  // The drag point follows the pointer, clamped to the view's margin.
  send(EventKind::MouseMove, 2, 20);
  // The move to (2, 20) is view point (1, -10) after taking off 1 and 30; both coordinates are
  // then raised to the margin of 6.
  EXPECT_EQ(program.pointer.editDragPoint, (PackedPoint{6, 6}));
  send(EventKind::LButtonUp, 2, 20);
  EXPECT_EQ(program.pointer.pendingBake, 1);
}

// The same pick value as in the vertex test, but in "face" mode it is stored without the added
// one: 7 stays 7.
TEST_F(Window, FacesAreHeldByTheirOwnNumber) {
  set_option(program, Id::EditMesh, "face");
  program.buffers.pick[100 * viewWidth() + 100] = 7;
  send(EventKind::LButtonDown, 100, 130);
  EXPECT_EQ(program.pointer.editedElementIndex, 7);
}

TEST_F(Window, AreaHandleDragMovesItsCorner) {
  set_option(program, Id::TargetArea, "on  ");
  const uint32_t i = 100u * viewWidth() + 99;  // view pixel (99, 100)
  // The mask advances two bits per pixel. The bit goes at x 99, not 100, because handles are
  // looked up at the drag point, one pixel left of the event.
  bit_set(program.buffers.areaHandleMask, 2 * i + 2);  // handle 2: the targetAreaMin corner
  send(EventKind::LButtonDown, 100, 130);
  EXPECT_EQ(program.pointer.areaCornerDrag, 2);
  send(EventKind::MouseMove, 301, 330);
  // 301 - 1 = 300 and 330 - 30 = 300, the same shift from event to view as for the press.
  EXPECT_EQ(program.layout.targetAreaMin[0], 300.0f);
  EXPECT_EQ(program.layout.targetAreaMin[1], 300.0f);
  send(EventKind::LButtonUp, 301, 330);
  EXPECT_EQ(program.pointer.areaCornerDrag, 0);
}

TEST_F(Window, ButtonActsOnlyOnReleaseOverItself) {
  const Button& culling = program.table[Id::Culling];
  const Button& zoomIn = program.table[Id::ZoomIn];
  const float zoom = program.view.zoomScale;
  // Button rectangles are relative to the panel, which begins at x = viewWidth. Unlike view
  // points, their y needs no 30-row shift.
  const int cx = viewWidth() + (culling.left + culling.right) / 2, cy = (culling.top + culling.bottom) / 2;
  send(EventKind::LButtonDown, cx, cy);
  EXPECT_EQ(culling.pressed, 1);
  EXPECT_TRUE(program.table.is(Id::Culling, "off "));  // nothing runs on the press

  // Releasing over another button runs neither of the two, and the first one stays pressed.
  send(EventKind::LButtonUp, viewWidth() + (zoomIn.left + zoomIn.right) / 2, (zoomIn.top + zoomIn.bottom) / 2);
  EXPECT_EQ(culling.pressed, 1);
  EXPECT_TRUE(program.table.is(Id::Culling, "off "));
  EXPECT_EQ(program.view.zoomScale, zoom);
  EXPECT_EQ(program.table.option(Id::ZoomIn), 0);

  // A later release over the pressed button runs it.
  send(EventKind::LButtonUp, cx, cy);
  EXPECT_EQ(culling.pressed, 0);
  EXPECT_TRUE(program.table.is(Id::Culling, "on  "));
  EXPECT_EQ(program.table.pendingId, 0);
}

TEST_F(Window, PendingCommandBlocksClicksAndHotkeys) {
  // Set by hand and not dispatched, so the command is still waiting when the click and the key
  // arrive. The click must not even mark its button as pressed.
  program.table.pendingId = uint16_t(Id::DrawModel);
  click(Id::Culling);
  key(vk::F12);
  EXPECT_TRUE(program.table.is(Id::Culling, "off "));
  EXPECT_EQ(program.table[Id::Culling].pressed, 0);
  EXPECT_TRUE(program.table.is(Id::RotationAxis, "y   "));
  // Escape acts whatever is pending.
  key(vk::Escape);
  EXPECT_EQ(platform.quitCodes, std::vector<int>{0});
}

TEST_F(Window, CustomRotationDragGivesTheOffset) {
  set_option(program, Id::RotationAxis, "cust");
  send(EventKind::LButtonDown, 500, 400);
  send(EventKind::MouseMove, 520, 380);
  EXPECT_EQ(program.pointer.dragOffset, (PackedPoint{20, -20}));
  // The offset is signed, but read as a byte it wraps: -20 becomes 256 - 20 = 236, the same angle
  // modulo a full turn.
  EXPECT_EQ(uint8_t(program.pointer.dragOffset.y), 236);  // as an angle in 1/256 turns
  send(EventKind::LButtonUp, 520, 380);
  EXPECT_EQ(program.pointer.rotationDragOrigin.x, 0);
  // The offset stays after the drag, so the orientation stays.
  send(EventKind::MouseMove, 600, 300);
  EXPECT_EQ(program.pointer.dragOffset, (PackedPoint{20, -20}));
}

TEST_F(Window, CtrlRightDragScrollsTheTextureWithThePointer) {
  auto& t = program.images.texture;
  // Each texel holds its own index, so its value after a scroll tells where it came from.
  for (size_t i = 0; i < t.size(); ++i) t[i] = uint32_t(i);
  send(EventKind::RButtonDown, 300, 300, keymod::Ctrl);
  send(EventKind::MouseMove, 310, 300);
  for (int row : {0, 200, 511}) {
    // With a move of +10, column 10 takes column 0 and column 511 takes column 501. Columns 0 to 9
    // would need a source left of the edge, so they keep their own texels.
    for (int col = 0; col < 10; ++col) EXPECT_EQ(t[row * 512 + col], uint32_t(row * 512 + col));  // kept
    for (int col : {10, 11, 300, 511}) EXPECT_EQ(t[row * 512 + col], uint32_t(row * 512 + col - 10));
  }
  send(EventKind::RButtonUp, 310, 300);
  send(EventKind::MouseMove, 400, 300);
  // If the move to x 400 still scrolled, by 90 more, this texel would hold 411.
  EXPECT_EQ(t[511], uint32_t(501));  // no more scrolling after the release
}

// Right and middle drags in the view orbit (Shift: pan) and leave the texture alone; the
// orbit stops the turning.
TEST_F(Window, RightAndMiddleDragsOrbitAndPanTheView) {
  auto& t = program.images.texture;
  for (size_t i = 0; i < t.size(); ++i) t[i] = uint32_t(i);
  const ZeroedArray<uint32_t> texture = t;
  struct Case {
    EventKind down, up;
    uint8_t modifiers;
    bool orbit;
  };
  for (const Case c : {Case{EventKind::RButtonDown, EventKind::RButtonUp, 0, true},
                       Case{EventKind::MButtonDown, EventKind::MButtonUp, 0, true},
                       Case{EventKind::RButtonDown, EventKind::RButtonUp, keymod::Shift, false},
                       Case{EventKind::MButtonDown, EventKind::MButtonUp, keymod::Shift, false}}) {
    // The state is reset for each case: an orbit sets Turning to Stop, so without this a later
    // orbit case would pass on what an earlier one left behind.
    set_option(program, Id::Turning, "run ");
    program.view.rotationAngles[0] = program.view.rotationAngles[2] = 0;
    program.layout.panX = program.layout.panY = 0;
    // The view centre is derived from the pan, so it has to be recomputed before cx and cy are
    // read.
    apply_pan(program.layout);
    const uint32_t cx = program.layout.viewHalfWidth, cy = program.layout.viewHalfHeight;
    send(c.down, 300, 300, c.modifiers);
    send(EventKind::MouseMove, 310, 297);
    send(c.up, 310, 297);
    send(EventKind::MouseMove, 400, 350);  // after the release: nothing follows
    if (c.orbit) {
      EXPECT_EQ(program.view.rotationAngles[0], 10u);
      // The move of 297 - 300 = -3 wraps in 1/256 turns to 253.
      EXPECT_EQ(program.view.rotationAngles[2], 253u);
      EXPECT_EQ(program.table.mode<RunMode>(Id::Turning), RunMode::Stop);
      EXPECT_EQ(program.layout.viewHalfWidth, cx);
    } else {
      // A pan shifts the centre by the pointer's own movement, +10 across and -3 down, and leaves
      // the angles at zero.
      EXPECT_EQ(program.layout.viewHalfWidth, cx + 10);
      EXPECT_EQ(program.layout.viewHalfHeight, cy - 3);
      EXPECT_EQ(program.view.rotationAngles[0], 0u);
    }
    EXPECT_EQ(t, texture);
  }
  // In "cust" the orbit across moves the drag offset the frame sets angle 0 from.
  set_option(program, Id::RotationAxis, "cust");
  program.pointer.dragOffset = {};
  program.view.rotationAngles[2] = 0;
  send(EventKind::RButtonDown, 300, 300);
  send(EventKind::MouseMove, 305, 308);
  send(EventKind::RButtonUp, 305, 308);
  // The 5 pixels across land in the offset's y, which serves as the angle; its x stays 0. The 8
  // pixels down still go to angle 2 directly.
  EXPECT_EQ(program.pointer.dragOffset, (PackedPoint{0, 5}));
  EXPECT_EQ(program.view.rotationAngles[2], 8u);
}

TEST_F(Window, HomeFramesTheObjectWithAMargin) {
  make_tetrahedron();
  // Zoom and pan are put off first, so the checks below can't pass on the start-up view.
  program.view.zoomScale = 5;
  program.layout.panX = 40;
  apply_pan(program.layout);
  key(vk::Home);
  // The distance is measured from the origin, not from the middle of the mesh.
  float radius = 0;
  for (uint32_t i = 0; i < program.mesh.vertexCount; ++i) {
    const Vec3& v = program.mesh.vertices[i];
    radius = std::max(radius, std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
  }
  const float side = float(std::min(program.layout.viewWidth, program.layout.viewHeight));
  // The farthest vertex stays inside the view's shorter half-side, with room to spare.
  EXPECT_LT(radius * program.view.zoomScale, side / 2 * 0.95f);
  // The lower bound keeps the object from being framed too small: with a shorter side of 600, the
  // farthest vertex must land between 240 and 285 pixels from the centre.
  EXPECT_GT(radius * program.view.zoomScale, side / 2 * 0.8f);
  // The centre back at half the view means that the pan of 40 was cleared.
  EXPECT_EQ(program.layout.viewHalfWidth, program.layout.viewWidth / 2u);
  EXPECT_EQ(program.notes.text, "frame: the whole object in view");
}

TEST(TextureScroll, MovesContentAgainstTheStepAndKeepsWhatNoSourceReaches) {
  struct Case {
    int dx, dy;
  };
  // Besides single axes and a diagonal, the cases include steps beyond the texture's 512 texels;
  // 600 and -70000 must leave their axis unmoved.
  for (Case c : {Case{3, 0}, Case{-3, 0}, Case{0, 5}, Case{0, -5}, Case{7, -2}, Case{600, 0}, Case{0, -70000}}) {
    Images images;
    auto& t = images.texture;
    for (size_t i = 0; i < t.size(); ++i) t[i] = uint32_t(i);
    scroll_texture(images, c.dx, c.dy);
    const bool moveX = c.dx > -512 && c.dx < 512, moveY = c.dy > -512 && c.dy < 512;
    for (int y : {0, 4, 250, 507, 511})
      for (int x : {0, 2, 6, 300, 505, 511}) {
        // Source of the texel now at (x, y): rows first, then columns.
        int sx = x + (moveX ? c.dx : 0), sy = y + (moveY ? c.dy : 0);
        // Each axis falls back on its own. For the step (7, -2), the texel at (511, 4) would need
        // column 518, so it keeps column 511 but still takes row 2, giving 2 * 512 + 511.
        if (sx < 0 || sx > 511) sx = x;
        if (sy < 0 || sy > 511) sy = y;
        EXPECT_EQ(t[y * 512 + x], uint32_t(sy * 512 + sx)) << c.dx << "," << c.dy << " at " << x << "," << y;
      }
  }
}

TEST_F(Window, SizeChangesKeepTheMinimumAndTheStartUpView) {
  struct Case {
    int width, height;
    int clientWidth, clientHeight, viewWidth, viewHeight;
  };
  const int maxW = program.layout.maxViewWidth, maxH = program.layout.maxViewHeight;
  // The client is 28 rows taller than the event's height and at least 440 by 440. The view gets
  // what is left after 400 columns and 72 rows, so 800 by 600 gives a client of 800 by 628 and a
  // view of 400 by 556. The last case is capped at the view maximum while the client still grows.
  for (Case c : {Case{300, 300, 440, 440, 40, 368}, Case{800, 600, 800, 628, 400, 556},
                 Case{3000, 2000, 3000, 2028, maxW, maxH}}) {
    Event e;
    e.kind = EventKind::Size;
    e.width = c.width;
    e.height = c.height;
    window_procedure(program, e);
    EXPECT_EQ(program.layout.clientWidth, c.clientWidth) << c.width;
    EXPECT_EQ(program.layout.clientHeight, c.clientHeight) << c.width;
    EXPECT_EQ(program.layout.viewWidth, c.viewWidth) << c.width;
    EXPECT_EQ(program.layout.viewHeight, c.viewHeight) << c.width;
  }
}

TEST_F(Window, KnobTwoMovesOnlyInHeight) {
  set_option(program, Id::NextMeshEdit, "Nx.o");
  send(EventKind::Paint);
  const int row = program.layout.nextMeshPictureRow;
  // Stops the test here if the knob isn't under this point, since the drag below would then prove
  // nothing.
  ASSERT_EQ(knob_at(program, viewWidth() + 2, row + 200), 2);
  send(EventKind::LButtonDown, viewWidth() + 2, row + 200);
  EXPECT_EQ(program.pointer.heldKnob, 2);
  send(EventKind::MouseMove, viewWidth() + 150, row + 260);
  NextMeshControls expected = kNextMeshDefaults;
  // Only the height changes, to the pointer's distance below the picture's row; the 150 across is
  // dropped. Comparing the whole array also shows that no other control moved.
  expected[knob::K2y] = 260;
  EXPECT_EQ(program.pointer.nextMeshControls, expected);
  EXPECT_EQ(knob_at(program, viewWidth() + 2, row + 260), 2);  // still at x 5
  // Had the knob followed the pointer across, it would now be found here.
  EXPECT_NE(knob_at(program, viewWidth() + 147, row + 260), 2);
  send(EventKind::LButtonUp, viewWidth() + 150, row + 260);
  EXPECT_EQ(program.pointer.heldKnob, 0);

  // A press on the background starts no knob drag.
  send(EventKind::LButtonDown, viewWidth() + 100, row + 100);
  send(EventKind::MouseMove, viewWidth() + 120, row + 120);
  EXPECT_EQ(program.pointer.nextMeshControls, expected);
}

TEST_F(Window, KnobOneTakesBothCoordinates) {
  set_option(program, Id::NextMeshEdit, "whol");
  send(EventKind::Paint);
  const int row = program.layout.nextMeshPictureRow;
  send(EventKind::LButtonDown, viewWidth() + 197, row + 200);
  ASSERT_EQ(program.pointer.heldKnob, 1);
  send(EventKind::MouseMove, viewWidth() + 50, row + 70);
  // Both values are relative to the panel's left edge and the picture's row, so the pointer's 50
  // and 70 are stored unchanged.
  EXPECT_EQ(program.pointer.nextMeshControls[knob::K1x], 50);
  EXPECT_EQ(program.pointer.nextMeshControls[knob::K1y], 70);
}

TEST_F(Window, KeysRunTheFirstButtonCarryingThem) {
  struct Case {
    uint16_t key;
    Id advanced;
  };
  for (Case c : {Case{'T', Id::Triangulate}, Case{'I', Id::PipeSegments}, Case{0x78 /* F9 */, Id::Culling}, Case{vk::Space, Id::DrawModel}}) {
    const uint8_t before = program.table.option(c.advanced);
    key(c.key);
    // The option must already have changed when the key call returns, with nothing left pending
    // for a later dispatch.
    EXPECT_NE(program.table.option(c.advanced), before) << c.key;
    EXPECT_EQ(program.table.pendingId, 0);
  }
  // These stay at their first option through all four key presses, so no key stepped a second
  // button among them.
  EXPECT_EQ(program.table.option(Id::RemoveInsideFaces), 0);
  EXPECT_EQ(program.table.option(Id::PipeCurve), 0);
  EXPECT_EQ(program.table.option(Id::PipeQuality), 0);

  // A copy of the whole table, to show that the Up key changes no button's option.
  const CommandTable before = program.table;
  key(vk::Up);
  for (int i = 0; i < kButtonCount; ++i) EXPECT_EQ(program.table.buttons[i].current, before.buttons[i].current);
  EXPECT_TRUE(platform.quitCodes.empty());
}

TEST_F(Window, EscapeAndDestroyPostQuitZero) {
  key(vk::Escape);
  send(EventKind::Destroy);
  // Escape posts its quit code by itself and Destroy posts another, hence two zeros.
  EXPECT_EQ(platform.quitCodes, (std::vector<int>{0, 0}));
}

// A platform whose clock the test sets; `unattended` stands for the headless backend.
class ClockPlatform : public FakePlatform {
 public:
  uint64_t now = 1000;
  bool unattended = false;
  // Time stands still between events until the test moves it, so the note's lifetime can be
  // checked to the millisecond.
  uint64_t ticks_ms() override { return now; }
  bool headless() const override { return unattended; }
};

// Escape quits at once while the object is as it was opened or saved. With changes the first
// press asks in the strip and a second one while the question shows quits; the headless script
// is never asked.
TEST_F(Window, EscapeWithUnsavedChangesAsksBeforeItQuits) {
  ClockPlatform clock;
  program.platform = &clock;
  program.undo.enabled = true;
  make_tetrahedron();
  // The codes are cleared first, so the result says whether this one press quit, not an earlier
  // one.
  auto escape = [&] {
    clock.quitCodes.clear();
    key(vk::Escape);
    return !clock.quitCodes.empty();
  };
  click(Id::ZoomIn);  // a setting: the object stays as opened
  EXPECT_TRUE(escape());
  click(Id::MakeSeries);
  // The series doubles the tetrahedron's 4 faces, which confirms that the object really changed
  // before Escape is tried.
  ASSERT_EQ(program.mesh.faceCount, 8u);
  EXPECT_FALSE(escape());
  EXPECT_EQ(program.notes.text, "Unsaved changes: Escape again quits");
  // The last millisecond in which the question still shows, so this press counts as the answer.
  clock.now += kNoteMs - 1;
  EXPECT_TRUE(escape());
  // Once the question has gone, the next press asks again.
  clock.now += kNoteMs;
  EXPECT_FALSE(escape());
  // Lets the second question run out as well. Otherwise the quit below could come from answering
  // it rather than from the undo.
  clock.now += kNoteMs;
  // Undone back to the object as opened: nothing to lose.
  Event undo;
  undo.kind = EventKind::KeyDown;
  undo.key = 'Z';
  undo.modifiers = keymod::Ctrl;
  window_procedure(program, undo);
  ASSERT_EQ(program.mesh.faceCount, 4u);
  EXPECT_TRUE(escape());
  // The headless script quits at once, changes or not.
  click(Id::MakeSeries);
  // No question is showing at this point and the object has changed again, so only the headless
  // setting can explain a quit on the first press.
  clock.unattended = true;
  EXPECT_TRUE(escape());
}

TEST_F(Window, DispatchClearsThePendingCommandWithOrWithoutHandler) {
  for (Id id : {Id::ZoomIn, Id::Culling}) {
    program.table.pendingId = uint16_t(id);
    dispatch(program);
    EXPECT_EQ(program.table.pendingId, 0);
  }
  // Shows that ZoomIn took effect and that the later Culling dispatch left the scale alone.
  EXPECT_FLOAT_EQ(program.view.zoomScale, 240.0f);
}

}  // namespace
}  // namespace tv::test
