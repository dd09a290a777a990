/*
 * Pins the built-in command table: which record a key or a point selects, how option counts wrap,
 * and where each tested button sits before and after compaction. Each test builds its own
 * CommandTable, so stepping options, limiting them or compacting the panel in one test cannot
 * affect another. The expected numbers are literal, so a reordered or resized record shows up here
 * as a failure.
 */
#include "core/command_table.h"

#include <gtest/gtest.h>

namespace tv {
namespace {

// 'T' is 0x54, which both DoTriang (id 14) and RmInsFac carry. The search stops at the earlier
// record, so moving records changes what a shared key does.
TEST(CommandTable, HotkeysSelectTheFirstRecordInTableOrder) {
  CommandTable t;
  ASSERT_NE(find_by_hotkey(t, 'T'), nullptr);
  EXPECT_EQ(find_by_hotkey(t, 'T')->id, 14);
  EXPECT_EQ(find_by_hotkey(t, 'I')->id, 28);
  EXPECT_EQ(find_by_hotkey(t, 'Z'), nullptr);
}

// Ids run from 1 in table order, which leaves 0 free to mean that no command is pending.
TEST(CommandTable, IdsLabelsAndDefaults) {
  CommandTable t;
  for (int i = 0; i < kButtonCount; ++i) EXPECT_EQ(t.buttons[size_t(i)].id, i + 1);
  EXPECT_STREQ(t[Id::DrValence].label, "Dr.ValencE");
  EXPECT_STREQ(t[Id::RmCracks].label, "Rm cracks ");
  EXPECT_EQ(t.option(Id::DrModel), 15);
  EXPECT_TRUE(t.is(Id::MotBlur, "off "));
  EXPECT_TRUE(t.is(Id::LpSegsCn, " 8  "));
  EXPECT_EQ(t[Id::RPhBumps].option_name(0), "off  ");
  EXPECT_EQ(t[Id::RPhBumps].option_name(1), "");
  EXPECT_EQ(t[Id::SetApTol].current_name(), "2   ");
}

// DrModel starts at 15, so the loop steps first and tests afterwards; the count is then the length
// of one full cycle: 22 options, or 19 without SSE4.2. RPhBumps cannot leave option 0 without it.
TEST(CommandTable, OptionWrappingWithAndWithoutSse42) {
  for (bool sse42 : {true, false}) {
    CommandTable t;
    apply_processor_limits(t, sse42);
    Button& dm = t[Id::DrModel];
    int steps = 0;
    do {
      advance_option(dm);
      ++steps;
    } while (dm.current != 15);
    EXPECT_EQ(steps, sse42 ? 22 : 19);
    advance_option(t[Id::RPhBumps]);
    EXPECT_EQ(t.option(Id::RPhBumps), sse42 ? 1 : 0);
  }
  CommandTable t;
  advance_option(t[Id::BezierSr]);
  EXPECT_TRUE(t.is(Id::BezierSr, "off "));
  // For this momentary record the step after 254 is 0, so 255 is not reached.
  t[Id::RandShd].current = 254;
  advance_option(t[Id::RandShd]);
  EXPECT_EQ(t.option(Id::RandShd), 0);
}

// Left and top edges are inclusive: (130, 22) is the exact corner of column 2, row 1. x = 100
// falls in the gap between column 1, ending at 85, and column 2, starting at 130. Compaction
// reduces the row pitch from 20 to 13 pixels, so row 21 moves from 422 to 275.
TEST(CommandTable, FindAtAndCompaction) {
  CommandTable t;
  EXPECT_EQ(find_at(t, 2, 2)->id, 1);
  EXPECT_EQ(find_at(t, 85, 2), nullptr);  // right edge is exclusive
  EXPECT_EQ(find_at(t, 130, 22)->id, 14);
  EXPECT_EQ(find_at(t, 100, 2), nullptr);
  EXPECT_FALSE(t.compacted());
  compact_panel(t);
  EXPECT_TRUE(t.compacted());
  EXPECT_EQ(t.buttons[0].top, 2);
  EXPECT_EQ(t.buttons[0].bottom, 14);
  EXPECT_EQ(t[Id::RmTivNie].top, 13 * 21 + 2);
}


TEST(CommandTable, PlacesHotkeysAndOptionCountsAsTabled) {
  struct Row {
    Id id;
    int column, row;
    uint8_t options;
    uint16_t hotkey1, hotkey2;
  };
  // Columns count from 1 and rows from 0; a hotkey of 0 means the slot is empty.
  const Row rows[] = {
      {Id::Rotary, 1, 0, 4, 0x7B, 0},      {Id::ZoomIn, 1, 2, 2, 0x72, 0x6B},  {Id::DrModel, 1, 6, 22, 0x20, 0},
      {Id::DoTriang, 2, 1, 2, 0x54, 0},    {Id::RandShd, 2, 3, kMomentary, 0x55, 0},
      {Id::SetApTol, 2, 9, 12, 0x41, 0},   {Id::TdWhPos, 2, 11, 2, 0, 0},      {Id::NextMEdit, 3, 6, 4, 0x16, 0x48},
      {Id::RmInsFac, 3, 10, kMomentary, 0x54, 0}, {Id::SrchChunk, 1, 12, 2, 0x1E, 0},
      {Id::SubmitObj, 2, 21, 2, 0, 0},     {Id::DrValence, 3, 18, 2, 0, 0},
  };
  const int left[] = {2, 130, 258}, right[] = {85, 212, 340};
  CommandTable t;
  for (const Row& r : rows) {
    const Button& b = t[r.id];
    SCOPED_TRACE(b.label);
    EXPECT_EQ(b.left, left[r.column - 1]);
    EXPECT_EQ(b.right, right[r.column - 1]);
    // Row 11, for example, spans 222 to 240, and the next row starts at 242.
    EXPECT_EQ(b.top, 20 * r.row + 2);
    EXPECT_EQ(b.bottom, 20 * r.row + 20);
    EXPECT_EQ(b.optionCount, r.options);
    EXPECT_EQ(b.hotkey1, r.hotkey1);
    EXPECT_EQ(b.hotkey2, r.hotkey2);
  }
  // Codes no key produces still select the first record carrying them; 0 selects nothing.
  EXPECT_EQ(find_by_hotkey(t, 0x1E)->id, uint16_t(Id::MaCollEd));
  // Many records hold 0 in an unused slot, so a plain comparison would wrongly return one of them.
  EXPECT_EQ(find_by_hotkey(t, 0), nullptr);
  EXPECT_EQ(find_by_hotkey(t, 0x1B), nullptr);
  EXPECT_EQ(find_by_hotkey(t, 0x48)->id, uint16_t(Id::NextMEdit));  // hotkey 2
  EXPECT_STREQ(t[Id::TdWhPos].label, "t&d wh|pos");
  EXPECT_EQ(t[Id::SubmitObj].option_name(1), "    ");
}

}  // namespace
}  // namespace tv
