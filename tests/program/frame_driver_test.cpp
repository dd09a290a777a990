// The frame driver in-process on the headless backend: after every frame the window shows the
// render view, the panel and the message strip exactly (whatever the driver leaves out as
// already shown), and the pick buffer holds no id that an earlier frame's overlay wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include "app/frame_driver.h"
#include "core/parallel.h"
#include "core/worker_pool.h"
#include "app/main_loop.h"
#include "app/startup.h"
#include "platform/headless/headless_platform.h"

namespace tv {
namespace {

struct DriverFixture : testing::Test {
  HeadlessPlatform platform{1024, 768};
  std::unique_ptr<Program> p = std::make_unique<Program>();

  void SetUp() override {
    p->platform = &platform;
    platform.set_startup_object(TV_SAMPLE_OBJECT);
    ASSERT_TRUE(run_startup(*p, true));
    deliver_pending();
  }

  // Events go through the platform's queue and the main loop's delivery.
  void deliver_pending() {
    Event e;
    while (platform.poll_event(e))
      if (e.kind != EventKind::Quit) deliver_event(*p, e);
  }
  void send(const Event& e) {
    platform.inject(e);
    deliver_pending();
  }
  void click(Id id) {
    const Button& b = p->table[id];
    Event e;
    e.kind = EventKind::LButtonDown;
    e.x = p->layout.viewWidth + (b.left + b.right) / 2;
    e.y = (b.top + b.bottom) / 2;
    send(e);
    e.kind = EventKind::LButtonUp;
    send(e);
  }
  void resize(int w, int h) {
    Event e;
    e.kind = EventKind::Size;
    e.width = w;
    e.height = h;
    send(e);
  }

  // What the window shows against the bitmaps, the strip's rows last (it is copied last and
  // covers the view's first row).
  void expect_window_shows_the_bitmaps() {
    int sw = 0, sh = 0;
    const std::vector<uint32_t>& s = platform.surface(sw, sh);
    const Layout& l = p->layout;
    auto at = [&](int x, int y) { return s[size_t(y) * sw + x]; };
    auto in_strip = [](int x, int y) { return x >= 1 && x < 1 + kStripWidth && y >= 1 && y < 1 + kStripHeight; };
    int wrong = 0;
    for (int y = 0; y < l.viewHeight && 30 + y < sh; ++y)
      for (int x = 0; x < std::min(int(l.viewWidth), sw); ++x)
        if (!in_strip(x, 30 + y) && at(x, 30 + y) != (p->buffers.renderView[size_t(y) * l.viewWidth + x] & 0xFFFFFF)) ++wrong;
    EXPECT_EQ(wrong, 0) << "view pixels";
    wrong = 0;
    for (int y = 0; y < std::min(l.panelRows(), sh); ++y)
      for (int x = 0; x < kPanelWidth && l.viewWidth + x < sw; ++x)
        if (!in_strip(l.viewWidth + x, y) &&
            at(l.viewWidth + x, y) != (p->buffers.panel[size_t(y) * kPanelWidth + x] & 0xFFFFFF))
          ++wrong;
    EXPECT_EQ(wrong, 0) << "panel pixels";
    wrong = 0;
    for (int y = 0; y < kStripHeight && 1 + y < sh; ++y)
      for (int x = 0; x < kStripWidth && 1 + x < sw; ++x)
        if (at(1 + x, 1 + y) != (p->buffers.messageStrip[size_t(y) * kStripWidth + x] & 0xFFFFFF)) ++wrong;
    EXPECT_EQ(wrong, 0) << "strip pixels";
  }

  long pick_ids() const {
    const size_t n = size_t(p->layout.viewWidth) * p->layout.viewHeight;
    return std::count_if(p->buffers.pick, p->buffers.pick + n, [](int32_t v) { return v != -1; });
  }

  // The main loop's workers on even frames, the runner's threads on odd ones.
  WorkerPool workers{kPoolThreads};
  long frames = 0;
  void frame() {
    {
      std::optional<UseWorkerPool> use;
      if (frames++ % 2 == 0) use.emplace(workers);
      drive_frame(*p);
    }
    platform.present();
    expect_window_shows_the_bitmaps();
  }
};

TEST_F(DriverFixture, WindowShowsTheBitmapsAfterEveryFrame) {
  const struct Step {
    const char* what;
    std::function<void(DriverFixture&)> act;
  } steps[] = {
      {"first frames", [](DriverFixture&) {}},
      {"an option changed on the panel", [](DriverFixture& f) { f.click(Id::DrModel); }},
      {"a smaller window", [](DriverFixture& f) { f.resize(800, 560); }},
      {"the window back to its size", [](DriverFixture& f) { f.resize(1024, 738); }},
      {"a repaint", [](DriverFixture& f) { f.send(Event{}); }},
      {"motion blur", [](DriverFixture& f) { f.click(Id::MotBlur); }},
      {"motion blur off", [](DriverFixture& f) { f.click(Id::MotBlur); }},
      {"the pipe editor", [](DriverFixture& f) { f.click(Id::LongPipe); }},
      {"the fur model on white", [](DriverFixture& f) {
         f.p->table[Id::LongPipe].current = 0;
         f.p->table[Id::DrModel].current = 21;
       }},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act(*this);
    for (int k = 0; k < 3; ++k) frame();
    if (p->table.mode<LongPipeMode>(Id::LongPipe) == LongPipeMode::Off) {
      EXPECT_EQ(pick_ids(), 0);
    }
  }
}

// Ids that overlay frames wrote (written here by hand where their markers would) are gone
// after the next frame without the overlay.
TEST_F(DriverFixture, OverlayIdsAreClearedByTheNextFrame) {
  for (Id overlay : {Id::EditMesh, Id::ShowChunk}) {
    SCOPED_TRACE(int(overlay));
    frame();
    p->table[overlay].current = 1;
    for (int k = 0; k < 2; ++k) {
      frame();
      std::fill_n(p->buffers.pick + 1000, 500, 7);
    }
    p->table[overlay].current = 0;
    frame();
    EXPECT_EQ(pick_ids(), 0);
  }
}

}  // namespace
}  // namespace tv
