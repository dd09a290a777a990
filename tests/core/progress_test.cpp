// The progress of a pass: the fraction it reports, the stop asked of it, and the listener that
// only the thread the progress belongs to hears.
#include <gtest/gtest.h>

#include <thread>

#include "core/progress.h"

namespace tv {
namespace {

TEST(Progress, FractionNeverGoesBackAndStartBeginsAgain) {
  Progress p;
  EXPECT_TRUE(p.at(1, 4));
  EXPECT_EQ(p.percent(), 25u);
  EXPECT_TRUE(p.at(0, 4));  // a worker reporting late
  EXPECT_EQ(p.percent(), 25u);
  p.at(9, 4);
  EXPECT_EQ(p.percent(), 100u);
  EXPECT_DOUBLE_EQ(p.fraction(), 1.0);
  p.cancel();
  EXPECT_FALSE(p.go_on());
  EXPECT_FALSE(p.at(1, 2));
  p.start("pass");
  EXPECT_EQ(p.percent(), 0u);
  EXPECT_FALSE(p.cancelled());
  EXPECT_EQ(p.name(), "pass");
  EXPECT_TRUE(p.at(0, 0));  // nothing to do is all done
  EXPECT_EQ(p.percent(), 100u);
}

struct Heard {
  int calls = 0;
  unsigned lastPercent = 0;
};

void hear(Progress& p, void* context) {
  Heard& h = *static_cast<Heard*>(context);
  ++h.calls;
  h.lastPercent = p.percent();
  if (h.calls == 3) p.cancel();
}

TEST(Progress, OnlyTheOwnThreadHearsAndTheListenerCanStopThePass) {
  Heard heard;
  Progress p(hear, &heard);
  // Another thread's reports move the fraction but never call the listener (a window may only
  // be looked at from its own thread).
  std::thread other([&] {
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(p.at(uint64_t(i), 40));
  });
  other.join();
  EXPECT_EQ(heard.calls, 0);
  EXPECT_TRUE(p.at(20, 40));
  EXPECT_EQ(heard.lastPercent, 50u);
  EXPECT_TRUE(p.go_on());
  EXPECT_FALSE(p.go_on());  // the third call asked for the stop
  EXPECT_TRUE(p.cancelled());
  // A listener moved to another thread is heard there only.
  std::thread owner([&] {
    p.listen(hear, &heard);
    p.go_on();
  });
  owner.join();
  EXPECT_EQ(heard.calls, 4);
  p.go_on();
  EXPECT_EQ(heard.calls, 4);
}

}  // namespace
}  // namespace tv
