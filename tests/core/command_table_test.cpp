#include "core/command_table.h"

#include <gtest/gtest.h>

namespace tv {
namespace {

TEST(CommandTable, HotkeysSelectTheFirstRecordInTableOrder) {
  CommandTable t;
  ASSERT_NE(find_by_hotkey(t, 'T'), nullptr);
  EXPECT_EQ(find_by_hotkey(t, 'T')->id, 14);
  EXPECT_EQ(find_by_hotkey(t, 'I')->id, 28);
  EXPECT_EQ(find_by_hotkey(t, 'Z'), nullptr);
}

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
  t[Id::RandShd].current = 254;
  advance_option(t[Id::RandShd]);
  EXPECT_EQ(t.option(Id::RandShd), 0);
}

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

}  // namespace
}  // namespace tv
