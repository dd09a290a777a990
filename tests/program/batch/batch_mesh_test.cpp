// The pieces of the batch subcommands in-process: the input hash, the check's extra figures
// (self-intersecting pairs, duplicate faces, solid) and the step table's welds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/batch_mesh.h"
#include "app/batch_sha256.h"
#include "app/batch_steps.h"

namespace tv {
namespace {

// Checks what the batch code computes by handing it small inputs whose answers can be worked out
// by hand or are published digests. The mesh tests build vertex and face lists, copy them into a
// fresh MeshStore through the helper here, then run check_store or a repair step looked up by name
// and compare the figures. Steps change the store in place, so each case fills its own. The
// helper's assertion ends only the helper, and the calling test goes on after a failure.
void fill(MeshStore& s, const std::vector<Vec3>& v, const std::vector<Face>& f) {
  // Both counts go in before the allocation, which is given no sizes besides the store; the copies
  // below rely on room for exactly these counts.
  s.vertexCount = uint32_t(v.size());
  s.faceCount = uint32_t(f.size());
  ASSERT_TRUE(mesh_allocation(s, AllocMode::BaseOnly));
  std::copy(v.begin(), v.end(), s.vertices);
  std::copy(f.begin(), f.end(), s.faces);
}

// Corners 0 to 3 run round the bottom at z = 0, and 4 to 7 lie above them in the same order.
const std::vector<Vec3> kCube = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
// Each triangle is wound anticlockwise seen from outside, which gives a positive volume. For
// example {0, 2, 1} on the bottom has its normal along -z.
const std::vector<Face> kCubeFaces = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                                      {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};

TEST(BatchHash, KnownDigestsAcrossBlockBoundaries) {
  // An empty message may come with a null pointer; it still has a digest, since padding alone
  // makes up one block.
  EXPECT_EQ(sha256_hex(nullptr, 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  const std::string abc = "abc";
  EXPECT_EQ(sha256_hex(reinterpret_cast<const uint8_t*>(abc.data()), abc.size()),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 56 bytes: the length no longer fits the first padding block.
  const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  EXPECT_EQ(sha256_hex(reinterpret_cast<const uint8_t*>(two.data()), two.size()),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // A million bytes are exactly 15,625 blocks of 64, so the padding has to go into a further block
  // of its own.
  const std::string million(1000000, 'a');
  EXPECT_EQ(sha256_hex(reinterpret_cast<const uint8_t*>(million.data()), million.size()),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(BatchCheck, CrossingPairsLeaveOutNeighboursAndKeepToTheThreadCount) {
  struct Case {
    const char* name;
    std::vector<Vec3> v;
    std::vector<Face> f;
    uint32_t pairs;
  };
  // In the first case the upright triangle lies in the plane x = y and cuts z = 0 from (0.5, 0.5)
  // to (1, 1), inside the flat one. The others move or reshape that pair to sit on either side of
  // the limit between crossing and clear.
  const std::vector<Case> cases = {
      // A vertical triangle through a horizontal one.
      {"piercing", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0.5f, 0.5f, -1}, {0.5f, 0.5f, 1}, {1.5f, 1.5f, 1}}, {{0, 1, 2}, {3, 4, 5}}, 1},
      // The same two apart.
      {"apart", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {5.5f, 0.5f, -1}, {5.5f, 0.5f, 1}, {6.5f, 1.5f, 1}}, {{0, 1, 2}, {3, 4, 5}}, 0},
      // A corner resting on the other face: touching counts.
      {"touching", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0.5f, 0.5f, 0}, {0.5f, 0.5f, 1}, {1.5f, 1.5f, 1}}, {{0, 1, 2}, {3, 4, 5}}, 1},
      // Two edges 1e-14 apart (from two crossing spheres): rounding alone would make them meet.
      {"just apart",
       {{12.99211311340332f, -1.8679839372634888f, 40.396793365478516f}, {17.276424407958984f, 0, 38.803485870361328f},
        {13.125714302062988f, 0, 40.396793365478516f}, {16.740879058837891f, 1.8679839372634888f, 40.396793365478516f},
        {12.456567764282227f, 9.7880255943015755e-15f, 38.803485870361328f},
        {16.607278823852539f, 7.4364241164654593e-15f, 40.396793365478516f}},
       {{0, 1, 2}, {3, 4, 5}},
       0},
      // Folded onto each other across a shared vertex: neighbours are not counted.
      {"shared vertex", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {1, 1, -1}, {1, 1, 1}}, {{0, 1, 2}, {0, 3, 4}}, 0},
  };
  for (const Case& c : cases) {
    MeshStore s;
    fill(s, c.v, c.f);
    EXPECT_EQ(check_store(s, 1).selfIntersectingPairs, c.pairs) << c.name;
  }
  // Many small cubes, every second one shifted into its neighbour: the count is the same
  // however the faces are split between threads (36,000 faces: up to eight parts).
  std::vector<Vec3> v;
  std::vector<Face> f;
  // Cubes go in couples 1.5 apart: cubes 0 and 1 start at x = 0 and 0.5, cubes 2 and 3 at 1.5 and
  // 2. The shifts of 0.3 in y and 0.1 in z keep a couple's sides from lying in the same planes.
  for (int k = 0; k < 3000; ++k) {
    const float dx = 1.5f * float(k / 2) + (k % 2 ? 0.5f : 0.0f), dy = k % 2 ? 0.3f : 0.0f;
    // Taken before the cube's corners are added, so it is the index of its first one (8 for cube
    // 1). Cubes share no vertex index, and so no pair between two cubes drops out as neighbours.
    const uint32_t base = uint32_t(v.size());
    for (const Vec3& p : kCube) v.push_back({p.x + dx, p.y + dy, p.z + 0.1f * float(k % 2)});
    for (const Face& t : kCubeFaces) f.push_back({t.a + base, t.b + base, t.c + base});
  }
  MeshStore s;
  fill(s, v, f);
  const FileCheck one = check_store(s, 1);
  // There are 1500 overlapping couples, so the bound asks for more than one crossing pair per
  // couple on average. The exact count is left open, and the runs below are held to the
  // single-thread result.
  EXPECT_GT(one.selfIntersectingPairs, 1500u);
  EXPECT_FALSE(one.solid);
  for (uint32_t t : {2u, 3u, 8u}) EXPECT_EQ(check_store(s, t).selfIntersectingPairs, one.selfIntersectingPairs) << t;
}

TEST(BatchCheck, SolidNeedsClosedOrientedOutwardAndNoDuplicates) {
  MeshStore cube;
  fill(cube, kCube, kCubeFaces);
  const FileCheck c = check_store(cube, 1);
  EXPECT_TRUE(c.solid);
  // 8 vertices - 18 edges + 12 faces = 2; the 18 edges are 12 * 3 / 2, as two faces share each.
  EXPECT_EQ(c.euler, 2);
  EXPECT_EQ(c.edges, 18u);

  std::vector<Face> inside = kCubeFaces;
  // Swapping two corners of every face turns them all alike: the cube stays closed and
  // consistently oriented, and only the sign of its volume changes.
  for (Face& t : inside) std::swap(t.b, t.c);
  MeshStore turned;
  fill(turned, kCube, inside);
  EXPECT_FALSE(check_store(turned, 1).solid) << "a negative volume";

  std::vector<Face> doubled = kCubeFaces;
  // This is the first face, {0, 2, 1}, started from another corner, so a duplicate has to be found
  // whatever corner it begins with.
  doubled.push_back({2, 1, 0});
  MeshStore twice;
  fill(twice, kCube, doubled);
  const FileCheck d = check_store(twice, 1);
  EXPECT_EQ(d.duplicateFaces, 1u);
  EXPECT_FALSE(d.solid);
}

TEST(BatchSteps, WeldJoinsEqualPositionsOrWithinTheTolerance) {
  // Two triangles sharing an edge in position only, one corner off by 1e-4 of the box.
  const std::vector<Vec3> v = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1.0001f, 0}, {1, 1, 0}};
  const std::vector<Face> f = {{0, 1, 2}, {3, 5, 4}};
  const RepairStep* weld = find_repair_step("weld");
  ASSERT_NE(weld, nullptr);
  // The step answers to a second name, and both lead to the same table entry.
  EXPECT_EQ(find_repair_step("Rm red ver"), weld);
  EXPECT_EQ(find_repair_step("polish"), nullptr);
  struct Case {
    double tolerance;
    uint32_t merged;
  };
  // Vertex 3 equals vertex 1 exactly and merges at every tolerance. Vertex 4 is 1e-4 from vertex
  // 2, so only 1e-3 joins them as well: 6 vertices become 5, 5 and 4.
  for (const Case& c : {Case{0, 1}, Case{1e-6, 1}, Case{1e-3, 2}}) {
    MeshStore s;
    fill(s, v, f);
    StepSettings settings;
    settings.weldTolerance = c.tolerance;
    const StepOutcome out = weld->run(s, settings);
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.counts[0].value, c.merged) << c.tolerance;
    EXPECT_EQ(s.vertexCount, 6 - c.merged);
    EXPECT_STREQ(validate(s), "");
  }
  std::vector<const RepairStep*> steps;
  std::string error;
  EXPECT_TRUE(parse_step_list(kDefaultRepairSteps, steps, error));
  // Two commas in a row leave an empty name, which is refused like an unknown step instead of
  // being skipped.
  EXPECT_FALSE(parse_step_list("weld,,orient", steps, error));
  EXPECT_EQ(error, "unknown step \"\"");
}

TEST(BatchSteps, SimplifyKeepsItsShareAndAClosedMeshClosed) {
  // A closed latitude-longitude sphere: two poles and 24 rings of 48 vertices.
  constexpr uint32_t kRings = 24, kSegments = 48;
  std::vector<Vec3> v = {{0, 0, 1}, {0, 0, -1}};
  for (uint32_t r = 1; r <= kRings; ++r)
    for (uint32_t k = 0; k < kSegments; ++k) {
      const float a = float(M_PI) * float(r) / float(kRings + 1), b = 2 * float(M_PI) * float(k) / float(kSegments);
      v.push_back({std::sin(a) * std::cos(b), std::sin(a) * std::sin(b), std::cos(a)});
    }
  // Rings count from 1, after the two poles, and the segment wraps round: at(1, 48) is at(1, 0),
  // vertex 2, and at(2, 0) is vertex 50. The wrap closes the seam by index, with no doubled
  // vertices.
  auto at = [](uint32_t r, uint32_t k) { return 2 + (r - 1) * kSegments + k % kSegments; };
  std::vector<Face> f;
  for (uint32_t k = 0; k < kSegments; ++k) {
    f.push_back({0, at(1, k), at(1, k + 1)});
    f.push_back({1, at(kRings, k + 1), at(kRings, k)});
    // Two triangles per quad in the 23 bands between rings; with 96 at the poles that makes 2304
    // faces.
    for (uint32_t r = 1; r < kRings; ++r) {
      f.push_back({at(r, k), at(r + 1, k), at(r + 1, k + 1)});
      f.push_back({at(r, k), at(r + 1, k + 1), at(r, k + 1)});
    }
  }
  const RepairStep* simplify = find_repair_step("simplify");
  ASSERT_NE(simplify, nullptr);
  for (const double ratio : {0.5, 0.2}) {
    MeshStore s;
    fill(s, v, f);
    // The input must be closed to begin with, or an open result below would say nothing about the
    // step.
    ASSERT_EQ(check_store(s, 1).report.boundaryEdges, 0u);
    StepSettings settings;
    settings.simplify.ratio = ratio;
    const StepOutcome out = simplify->run(s, settings);
    ASSERT_TRUE(out.ok);
    ASSERT_EQ(out.counts.size(), 2u);
    EXPECT_EQ(out.counts[0].value, f.size());
    EXPECT_EQ(out.counts[1].value, s.faceCount);
    // The slack is 2% of the original count, about 46 faces: 1152 are expected at 0.5 and about
    // 461 at 0.2.
    EXPECT_NEAR(double(s.faceCount), ratio * double(f.size()), 0.02 * double(f.size())) << ratio;
    const FileCheck after = check_store(s, 1);
    EXPECT_EQ(after.report.boundaryEdges, 0u) << ratio;
    EXPECT_EQ(after.report.nonManifoldEdges, 0u) << ratio;
    EXPECT_STREQ(validate(s), "");
  }
}

}  // namespace
}  // namespace tv
