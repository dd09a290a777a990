// Every long pass stopped through its Progress: at its first check and halfway through, the
// store's vertices and faces stay as they were to the byte and no result is made; run through
// to the end, the same pass does change the fixture (so the stop is what kept it).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "box_fixture.h"
#include "core/memory.h"
#include "core/parallel.h"
#include "core/worker_pool.h"
#include "mesh/inside_faces.h"
#include "mesh/inside_vertices.h"
#include "mesh/make_solid.h"
#include "mesh/simplify.h"
#include "mesh_fixture.h"
#include "support/sine_table.h"

namespace tv {
namespace {

// Counts the listener's calls and asks for the stop on call `stopAt` (0: never).
struct StopAt {
  uint32_t stopAt = 0;
  uint32_t calls = 0;
};
void stop_at(Progress& p, void* context) {
  StopAt& s = *static_cast<StopAt*>(context);
  if (++s.calls == s.stopAt) p.cancel();
}

// A pass on the store: true when it says it stopped.
using Pass = std::function<bool(MeshStore&, Progress&)>;

struct Fixture {
  std::vector<Vec3> v;
  std::vector<Face> f;
};

Fixture nested_boxes() {
  Fixture m;
  test::add_box(m.v, m.f, {-0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, 0.1f});
  test::add_box(m.v, m.f, {-0.2f, -0.2f, -0.2f}, {0.2f, 0.2f, 0.2f});
  return m;
}

Fixture open_box() {
  Fixture m;
  test::add_box(m.v, m.f, {0, 0, 0}, {1, 1, 1});
  m.f.pop_back();
  return m;
}

Fixture sphere() {
  Fixture m;
  const uint32_t rings = 24, segments = 32;
  m.v.push_back({0, 0, 1});
  for (uint32_t i = 1; i < rings; ++i)
    for (uint32_t j = 0; j < segments; ++j) {
      const float t = float(M_PI) * float(i) / rings, p = 2 * float(M_PI) * float(j) / segments;
      m.v.push_back({std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t)});
    }
  m.v.push_back({0, 0, -1});
  const uint32_t last = uint32_t(m.v.size() - 1);
  auto at = [&](uint32_t i, uint32_t j) { return 1 + (i - 1) * segments + j % segments; };
  for (uint32_t j = 0; j < segments; ++j) {
    m.f.push_back({0, at(1, j), at(1, j + 1)});
    m.f.push_back({last, at(rings - 1, j + 1), at(rings - 1, j)});
  }
  for (uint32_t i = 1; i + 1 < rings; ++i)
    for (uint32_t j = 0; j < segments; ++j) {
      m.f.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      m.f.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  return m;
}

bool store_is(const MeshStore& s, const Fixture& m) {
  return s.vertexCount == m.v.size() && s.faceCount == m.f.size() &&
         std::memcmp(s.vertices, m.v.data(), m.v.size() * sizeof(Vec3)) == 0 &&
         std::memcmp(s.faces, m.f.data(), m.f.size() * sizeof(Face)) == 0;
}

struct Case {
  const char* name;
  Fixture (*make)();
  Pass run;
};

const SineTable& sine() {
  static const SineTable t = support::sine_table();
  return t;
}

const Case kCases[] = {
    {"inside faces", nested_boxes,
     [](MeshStore& s, Progress& p) { return !remove_inside_faces(s, sine(), 1, p); }},
    {"crop front", nested_boxes,
     [](MeshStore& s, Progress& p) { return !crop_front_faces(s, s.vertices, sine(), 1, p); }},
    {"make solid", open_box, [](MeshStore& s, Progress& p) { return make_solid(s, {}, p).cancelled; }},
    {"simplify", sphere, [](MeshStore& s, Progress& p) { return simplify_mesh(s, {0.5, -1}, p).cancelled; }},
};

// The view passes run on one worker here, so that every view is heard and "halfway" is the
// same place on every run; the stop seen by other workers is the same test of the flag.
TEST(CancelledPass, LeavesTheStoreToTheByteAtTheFirstCheckAndHalfway) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Fixture m = c.make();
    uint32_t checks = 0;
    {
      MeshStore s;
      test::fill_store(s, m.v, m.f);
      StopAt none;
      Progress p(stop_at, &none);
      EXPECT_FALSE(c.run(s, p));
      EXPECT_FALSE(store_is(s, m)) << "the fixture must be one the pass changes";
      checks = none.calls;
    }
    ASSERT_GE(checks, 2u);
    for (const uint32_t stop : {1u, (checks + 1) / 2}) {
      SCOPED_TRACE(stop);
      MeshStore s;
      test::fill_store(s, m.v, m.f);
      StopAt at{stop};
      Progress p(stop_at, &at);
      EXPECT_TRUE(c.run(s, p));
      EXPECT_TRUE(store_is(s, m));
      EXPECT_STREQ(validate(s), "");
    }
  }
}

TEST(CancelledPass, InsideVertexMarkingMakesNoSet) {
  // Worker 0 runs on this thread with its fixed share of the views.
  WorkerPool pool(kPoolThreads);
  UseWorkerPool use(pool);
  const Fixture m = nested_boxes();
  RecordingReporter rep;
  StopAt none;
  Progress all(stop_at, &none);
  const InsideVertexSet full =
      mark_inside_vertices(m.v.data(), uint32_t(m.v.size()), m.f.data(), uint32_t(m.f.size()), sine(), 4, rep, all);
  ASSERT_NE(full.set, nullptr);
  EXPECT_EQ(full.count, 8u);
  release_block(full.set);
  ASSERT_GE(none.calls, 2u);
  for (const uint32_t stop : {1u, (none.calls + 1) / 2}) {
    StopAt at{stop};
    Progress p(stop_at, &at);
    const InsideVertexSet s =
        mark_inside_vertices(m.v.data(), uint32_t(m.v.size()), m.f.data(), uint32_t(m.f.size()), sine(), 4, rep, p);
    EXPECT_EQ(s.set, nullptr) << stop;
    EXPECT_TRUE(rep.boxes.empty());
  }
  EXPECT_EQ(rep.messages.back(), "");  // the strip is cleared on the way out
}

}  // namespace
}  // namespace tv
