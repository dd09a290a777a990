// Orientation repair: a correct box, a box with one face wound the wrong way, faces outside
// the image, the random view, the memory paths, and the described two passes compared on
// random meshes.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "box_fixture.h"
#include "core/memory.h"
#include "mesh/normals.h"
#include "mesh/orientation.h"
#include "mesh_fixture.h"
#include "view_reference.h"
#include "support/sine_table.h"

namespace tv {
namespace {

using test::fill_store;

using support::sine_table;

void load_with_normals(MeshStore& s, const std::vector<Vec3>& v, const std::vector<Face>& f) {
  fill_store(s, v, f);
  compute_face_normals(s);
}

std::vector<OrientationView> some_views(int n) {
  Random r;
  std::vector<OrientationView> views;
  for (int i = 0; i < n; ++i) views.push_back(random_orientation_view(r));
  return views;
}

TEST(RepairOrientation, CorrectBoxStaysAsItIs) {
  std::vector<Vec3> v;
  std::vector<Face> f;
  test::add_box(v, f, {-0.9f, -0.7f, -0.8f}, {0.9f, 0.7f, 0.8f});
  const SineTable sine = sine_table();
  for (const OrientationView& view : some_views(12)) {
    MeshStore s;
    load_with_normals(s, v, f);
    EXPECT_EQ(repair_orientation(s, sine, view), 0u);
    EXPECT_EQ(test::faces_of(s), f);
  }
}

TEST(RepairOrientation, TurnsTheWrongFaceWhenTheViewSeesIt) {
  std::vector<Vec3> v;
  std::vector<Face> f;
  test::add_box(v, f, {-0.9f, -0.7f, -0.8f}, {0.9f, 0.7f, 0.8f});
  const SineTable sine = sine_table();
  int seenTimes = 0, unseenTimes = 0;
  for (uint32_t wrong : {0u, 5u, 11u}) {
    std::vector<Face> bad = f;
    std::swap(bad[wrong].b, bad[wrong].c);
    // The face's true normal, turned by the view: facing the viewer when its z is negative.
    const Vec3 n = vec3_cross(vec3_sub(v[f[wrong].b], v[f[wrong].a]), vec3_sub(v[f[wrong].c], v[f[wrong].a]));
    int seen = 0, unseen = 0;  // six views of each kind per face
    for (const OrientationView& view : some_views(200)) {
      const float z =
          mat3_apply(mat3_rotation_from_angles(sine, view.a, view.b, view.c), n).z / std::sqrt(vec3_dot(n, n));
      // The centre test allows 1.3 depth units, so a face seen at a slant can fail it through
      // the rounding of its centre pixel; seen nearly head-on it passes.
      if (z > -0.85f && z < 0.2f) continue;
      if ((z < 0 ? seen : unseen) == 6) continue;
      MeshStore s;
      load_with_normals(s, v, bad);
      const uint32_t turned = repair_orientation(s, sine, view);
      std::vector<Face> expected = bad;
      if (z < 0) {
        std::swap(expected[wrong].a, expected[wrong].b);
        ++seen, ++seenTimes;
      } else {
        ++unseen, ++unseenTimes;
      }
      EXPECT_EQ(turned, z < 0 ? 1u : 0u);
      EXPECT_EQ(test::faces_of(s), expected);
    }
  }
  EXPECT_EQ(seenTimes, 18);
  EXPECT_EQ(unseenTimes, 18);
}

TEST(RepairOrientation, FacesCentredOutsideTheImageFail) {
  // A box far to the side, wound inside out: its centres fall outside the 1000 x 1000 image.
  std::vector<Vec3> v;
  std::vector<Face> f;
  test::add_box(v, f, {4, 4, -0.5f}, {5, 5, 0.5f});
  for (Face& x : f) std::swap(x.b, x.c);
  MeshStore s;
  load_with_normals(s, v, f);
  EXPECT_EQ(repair_orientation(s, sine_table(), {0, 0, 0}), 0u);
  EXPECT_EQ(test::faces_of(s), f);
}

TEST(RepairOrientation, AgreesWithTheDescribedPasses) {
  const SineTable sine = sine_table();
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> pos(-1.2f, 1.2f);
  for (const OrientationView& view :
       {OrientationView{0, 0, 0}, OrientationView{17, 200, 91}, OrientationView{128, 64, 5}}) {
    // Small faces scattered around, and boxes among them, some wound inside out.
    std::vector<Vec3> v;
    std::vector<Face> f;
    std::uniform_real_distribution<float> near(-0.08f, 0.08f);
    for (uint32_t k = 0; k < 300; ++k) {
      const Vec3 c = {pos(rng), pos(rng), pos(rng)};
      const uint32_t b = uint32_t(v.size());
      for (int i = 0; i < 3; ++i) v.push_back({c.x + near(rng), c.y + near(rng), c.z + near(rng)});
      f.push_back({b, b + 1, b + 2});
    }
    for (int b = 0; b < 8; ++b) {
      const float x = pos(rng), y = pos(rng);
      const size_t first = f.size();
      test::add_box(v, f, {x - 0.3f, y - 0.3f, -0.3f}, {x + 0.3f, y + 0.3f, 0.3f});
      if (b % 2)
        for (size_t k = first; k < f.size(); ++k) std::swap(f[k].b, f[k].c);
    }
    MeshStore s;
    load_with_normals(s, v, f);
    const std::vector<Vec3> normals(s.faceNormals, s.faceNormals + s.faceCount);
    s.reporter = &silent_reporter();
    const std::vector<Face> ref = test::ref_orientation(v, f, normals, sine, view.a, view.b, view.c);
    for (uint32_t workers : {1u, 4u, 15u}) {
      MeshStore w;
      load_with_normals(w, v, f);
      const uint32_t turned = repair_orientation(w, sine, view, workers);
      EXPECT_EQ(test::faces_of(w), ref) << workers << " workers";
      EXPECT_GT(turned, 0u);
    }
  }
}

TEST(RepairOrientation, RandomViewIsTheSameEveryRun) {
  Random a, b;
  const OrientationView x = random_orientation_view(a), y = random_orientation_view(b);
  EXPECT_EQ(x.a, y.a);
  EXPECT_EQ(x.b, y.b);
  EXPECT_EQ(x.c, y.c);
  // Each further run looks from elsewhere.
  const OrientationView z = random_orientation_view(a);
  EXPECT_FALSE(x.a == z.a && x.b == z.b && x.c == z.c);
}

TEST(RepairOrientation, MemoryPaths) {
  std::vector<Vec3> v;
  std::vector<Face> f;
  test::add_box(v, f, {-0.9f, -0.7f, -0.8f}, {0.9f, 0.7f, 0.8f});
  std::swap(f[3].b, f[3].c);
  // Depth image, view points, turned normals, row record: the box; face bit set: the stop.
  for (long n = 0; n <= 4; ++n) {
    SCOPED_TRACE(n);
    MeshStore s;
    load_with_normals(s, v, f);
    RecordingReporter rep;
    s.reporter = &rep;
    {
      AllocationFailure guard(n);
      if (n < 4)
        EXPECT_EQ(repair_orientation(s, sine_table(), {3, 7, 11}), 0u);
      else
        EXPECT_THROW(repair_orientation(s, sine_table(), {3, 7, 11}), FatalMemoryStop);
    }
    EXPECT_EQ(test::faces_of(s), f);
    EXPECT_EQ(rep.boxes, std::vector<std::string>{"Memory fail."});
    EXPECT_EQ(rep.messages.back(), "");
  }
}

}  // namespace
}  // namespace tv
