// Edge extraction on small meshes, against a pair count on random ones, and under memory failure.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <utility>
#include <vector>

#include "core/memory.h"
#include "mesh/edges.h"
#include "mesh_fixture.h"

namespace tv {
namespace {

using test::fill_store;

// One mesh and the exact result expected for it. edges is listed by ascending lo, then hi, with lo
// <= hi, because the test compares it index by index; singleUse runs parallel to it and is true
// where just one face side uses the edge.
struct EdgeCase {
  const char* name;
  uint32_t vertices;
  std::vector<Face> faces;
  std::vector<std::pair<uint32_t, uint32_t>> edges;
  std::vector<bool> singleUse;
};

TEST(ExtractEdges, SmallMeshes) {
  // A face adds its three sides as unordered pairs. The repeated-index face {0, 0, 1} gives (0,0),
  // (0,1) and (1,0): the loop edge {0, 0} is used once, while {0, 1} counts twice although only
  // one face has it.
  const std::vector<EdgeCase> cases = {
      {"triangle", 3, {{0, 1, 2}}, {{0, 1}, {0, 2}, {1, 2}}, {true, true, true}},
      {"tetrahedron", 4, test::tetra_faces(), {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}},
       {false, false, false, false, false, false}},
      {"two sharing an edge", 4, {{0, 1, 2}, {2, 1, 3}}, {{0, 1}, {0, 2}, {1, 2}, {1, 3}, {2, 3}},
       {true, true, false, true, true}},
      {"repeated index", 2, {{0, 0, 1}}, {{0, 0}, {0, 1}}, {true, false}},
      {"face listed twice", 3, {{0, 1, 2}, {2, 1, 0}}, {{0, 1}, {0, 2}, {1, 2}}, {false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MeshStore s;
    fill_store(s, test::distinct_points(c.vertices), c.faces);
    const uint32_t n = extract_edges(s);
    // Stops on a wrong count, since the loop below indexes the expected lists up to n.
    ASSERT_EQ(n, c.edges.size());
    EXPECT_EQ(s.edgeCount, n);
    // The surplus is what n leaves of 6 * faceCount + 20 entries: for the single triangle, 26 - 3
    // = 23.
    EXPECT_EQ(s.edgeSurplus, 6 * s.faceCount + 20 - n);
    for (uint32_t i = 0; i < n; ++i) {
      EXPECT_EQ(s.edges[i].lo, c.edges[i].first) << i;
      EXPECT_EQ(s.edges[i].hi, c.edges[i].second) << i;
      EXPECT_EQ(bit_test(s.singleUseEdges, i), c.singleUse[i]) << i;
    }
  }
}

// Against a map of unordered pairs and their use counts, on random meshes big enough for
// the record sort's shuffle and quicksort.
TEST(ExtractEdges, MatchesAPairCountOnRandomMeshes) {
  std::mt19937 rng(11);
  for (uint32_t nf : {40u, 700u, 5000u}) {
    const uint32_t nv = nf / 2 + 3;
    MeshStore s;
    const auto faces = test::random_faces(rng, nv, nf);
    fill_store(s, test::distinct_points(nv), faces);
    std::map<std::pair<uint32_t, uint32_t>, int> uses;
    for (const Face& f : faces)
      for (int k = 0; k < 3; ++k) {
        // The modulo closes the loop, so k = 2 pairs the last corner with the first.
        uint32_t a = f[k], b = f[(k + 1) % 3];
        ++uses[{std::min(a, b), std::max(a, b)}];
      }
    ASSERT_EQ(extract_edges(s), uses.size());
    uint32_t i = 0;
    // The map iterates in ascending (lo, hi) order, so i steps through the extracted edges in step
    // with it.
    for (const auto& [e, count] : uses) {
      EXPECT_EQ(s.edges[i].lo, e.first);
      EXPECT_EQ(s.edges[i].hi, e.second);
      EXPECT_EQ(bit_test(s.singleUseEdges, i), count == 1);
      ++i;
    }
  }
}

TEST(ExtractEdges, ShowsItsMessageAndClearsIt) {
  RecordingReporter rep;
  MeshStore s;
  s.reporter = &rep;
  fill_store(s, test::distinct_points(3), {{0, 1, 2}});
  extract_edges(s);
  ASSERT_EQ(rep.messages.size(), 2u);
  EXPECT_EQ(rep.messages[0], "Calculating edges ..");
  EXPECT_EQ(rep.messages[1], "");
}

TEST(ExtractEdges, MemoryFailLeavesNoEdges) {
  // n is the zero-based index of the allocation that fails, so each of the first four is made to
  // fail in turn.
  for (long n = 0; n < 4; ++n) {
    RecordingReporter rep;
    MeshStore s;
    s.reporter = &rep;
    fill_store(s, test::tetra_vertices(), test::tetra_faces());
    // Set up after fill_store, so that building the mesh doesn't use up the count.
    AllocationFailure guard(n);
    EXPECT_EQ(extract_edges(s), 0u);
    EXPECT_EQ(rep.boxes, std::vector<std::string>{"Memory fail."});
    EXPECT_EQ(s.edges, nullptr);
    EXPECT_EQ(s.singleUseEdges, nullptr);
    EXPECT_VALID(s);
  }
}

}  // namespace
}  // namespace tv
