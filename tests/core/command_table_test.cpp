/*
 * Checks the command table through its lookups (by id, by hotkey, by panel position) and through
 * the changes made to it: advancing an option, applying the processor limits, compacting the
 * panel. Tests build their own CommandTable, so expectations start from the defaults and one
 * test's changes don't reach another.
 */
#include "core/command_table.h"

#include <gtest/gtest.h>

namespace tv {
namespace {

// 'T' (0x54) is carried by both Triangulate, id 14, and RemoveInsideFaces; the lower id wins, so
// reordering the table can change what a key does.
TEST(CommandTable, HotkeysSelectTheFirstRecordInTableOrder) {
  CommandTable t;
  ASSERT_NE(find_by_hotkey(t, 'T'), nullptr);
  EXPECT_EQ(find_by_hotkey(t, 'T')->id, 14);
  EXPECT_EQ(find_by_hotkey(t, 'I')->id, 28);
  EXPECT_EQ(find_by_hotkey(t, 'Z'), nullptr);
}

// Ids run from 1 without gaps, which leaves 0 free: the window procedure reads a pendingId of 0 as
// no command waiting.
TEST(CommandTable, IdsLabelsAndDefaults) {
  CommandTable t;
  for (int i = 0; i < kButtonCount; ++i) EXPECT_EQ(t.buttons[size_t(i)].id, i + 1);
  EXPECT_STREQ(t[Id::DrawValence].label, "Dr.ValencE");
  EXPECT_STREQ(t[Id::RemoveCracks].label, "Rm cracks ");
  EXPECT_EQ(t.option(Id::DrawModel), 15);
  EXPECT_TRUE(t.is(Id::MotionBlur, "off "));
  EXPECT_TRUE(t.is(Id::PipeSegments, " 8  "));
  EXPECT_EQ(t[Id::BumpStrength].option_name(0), "off  ");
  EXPECT_EQ(t[Id::BumpStrength].option_name(1), "");
  EXPECT_EQ(t[Id::WeldTolerance].current_name(), "2   ");
}

TEST(CommandTable, OptionWrappingWithAndWithoutSse42) {
  for (bool sse42 : {true, false}) {
    CommandTable t;
    apply_processor_limits(t, sse42);
    Button& dm = t[Id::DrawModel];
    int steps = 0;
    // The default is already 15, so the body has to run before the test; steps then counts one
    // full cycle, 22 options with SSE4.2 and 19 without.
    do {
      advance_option(dm);
      ++steps;
    } while (dm.current != 15);
    EXPECT_EQ(steps, sse42 ? 22 : 19);
    advance_option(t[Id::BumpStrength]);
    EXPECT_EQ(t.option(Id::BumpStrength), sse42 ? 1 : 0);
  }
  CommandTable t;
  advance_option(t[Id::BezierSurface]);
  EXPECT_TRUE(t.is(Id::BezierSurface, "off "));
  // RandomShadow has kMomentary as its option count; from 254 the next advance gives 0, not 255.
  t[Id::RandomShadow].current = 254;
  advance_option(t[Id::RandomShadow]);
  EXPECT_EQ(t.option(Id::RandomShadow), 0);
}

TEST(CommandTable, FindAtAndCompaction) {
  CommandTable t;
  // Left and top edges are inclusive: (130, 22) is exactly the corner of button 14. x = 100 falls
  // in the gap between columns, 85 to 130.
  EXPECT_EQ(find_at(t, 2, 2)->id, 1);
  EXPECT_EQ(find_at(t, 85, 2), nullptr);  // right edge is exclusive
  EXPECT_EQ(find_at(t, 130, 22)->id, 14);
  EXPECT_EQ(find_at(t, 100, 2), nullptr);
  EXPECT_FALSE(t.compacted());
  compact_panel(t);
  EXPECT_TRUE(t.compacted());
  EXPECT_EQ(t.buttons[0].top, 2);
  EXPECT_EQ(t.buttons[0].bottom, 14);
  EXPECT_EQ(t[Id::RemoveInsideVertexFaces].top, 13 * 21 + 2);
}


TEST(CommandTable, PlacesHotkeysAndOptionCountsAsTabled) {
  struct Row {
    Id id;
    int column, row;
    uint8_t options;
    uint16_t hotkey1, hotkey2;
  };
  // Columns count from 1 and rows from 0: Triangulate at 2, 1 spans x 130 to 212 and y 22 to 40.
  const Row rows[] = {
      {Id::RotationAxis, 1, 0, 4, 0x7B, 0},      {Id::ZoomIn, 1, 2, 2, 0x72, 0x6B},  {Id::DrawModel, 1, 6, 22, 0x20, 0},
      {Id::Triangulate, 2, 1, 2, 0x54, 0},    {Id::RandomShadow, 2, 3, kMomentary, 0x55, 0},
      {Id::WeldTolerance, 2, 9, 12, 0x41, 0},   {Id::DisplaceRange, 2, 11, 2, 0, 0},      {Id::NextMeshEdit, 3, 6, 4, 0x16, 0x48},
      {Id::RemoveInsideFaces, 3, 10, kMomentary, 0x54, 0}, {Id::SearchChunks, 1, 12, 2, 0x1E, 0},
      {Id::SubmitEdits, 2, 21, 2, 0, 0},     {Id::DrawValence, 3, 18, 2, 0, 0},
  };
  const int left[] = {2, 130, 258}, right[] = {85, 212, 340};
  CommandTable t;
  for (const Row& r : rows) {
    const Button& b = t[r.id];
    SCOPED_TRACE(b.label);
    EXPECT_EQ(b.left, left[r.column - 1]);
    EXPECT_EQ(b.right, right[r.column - 1]);
    EXPECT_EQ(b.top, 20 * r.row + 2);
    EXPECT_EQ(b.bottom, 20 * r.row + 20);
    EXPECT_EQ(b.optionCount, r.options);
    EXPECT_EQ(b.hotkey1, r.hotkey1);
    EXPECT_EQ(b.hotkey2, r.hotkey2);
  }
  // Codes no key produces still select the first record carrying them; 0 selects nothing.
  EXPECT_EQ(find_by_hotkey(t, 0x1E)->id, uint16_t(Id::MarkCollidedEdges));
  // DisplaceRange and SubmitEdits store 0 for both hotkeys, so a plain comparison would match them
  // here.
  EXPECT_EQ(find_by_hotkey(t, 0), nullptr);
  EXPECT_EQ(find_by_hotkey(t, 0x1B), nullptr);
  EXPECT_EQ(find_by_hotkey(t, 0x48)->id, uint16_t(Id::NextMeshEdit));  // hotkey 2
  EXPECT_STREQ(t[Id::DisplaceRange].label, "t&d wh|pos");
  EXPECT_EQ(t[Id::SubmitEdits].option_name(1), "    ");
}

}  // namespace
}  // namespace tv
