// The view raster against the described walk, and inside-face removal and front cropping:
// small boxes, meshes with nothing to see, the worker count, and the memory paths. Large
// faces cost the sampler hundreds of full-image fills, so the fixtures are small on screen,
// and the comparisons with every view drawn in turn use every nineteenth view of the list.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "box_fixture.h"
#include "core/memory.h"
#include "mesh/inside_faces.h"
#include "mesh/view_raster.h"
#include "mesh_fixture.h"
#include "view_reference.h"
#include "support/sine_table.h"

namespace tv {
namespace {

using test::fill_store;

// Every nineteenth view of the inside-face list, with some of them twice.
std::vector<ViewAngles> some_views() {
  const std::vector<ViewAngles> all = sampler_views(SamplerForm::InsideFaces);
  std::vector<ViewAngles> v;
  for (size_t k = 0; k < all.size(); k += 19) v.push_back(all[k]);
  for (size_t k = 0; k < all.size(); k += 90) v.push_back(all[k]);
  return v;
}

using support::sine_table;

// Random faces around the unit cube, some reaching outside the image: small ones (corners
// close together) and every twentieth eight times as long.
void random_mesh(std::mt19937& rng, uint32_t nf, std::vector<Vec3>& v, std::vector<Face>& f) {
  std::uniform_real_distribution<float> pos(-1.4f, 1.4f), near(-0.04f, 0.04f);
  v.clear();
  f.clear();
  for (uint32_t k = 0; k < nf; ++k) {
    const uint32_t b = uint32_t(v.size());
    const Vec3 c = {pos(rng), pos(rng), pos(rng)};
    for (int i = 0; i < 3; ++i) v.push_back({c.x + near(rng), c.y + near(rng), c.z + near(rng)});
    if (k % 20 == 19) v[b + 1] = {c.x + 8 * near(rng), c.y + 8 * near(rng), c.z + 8 * near(rng)};
    f.push_back({b, b + 1, b + 2});
  }
}

TEST(ViewRaster, FacesDrawLikeTheDescribedWalk) {
  const SineTable sine = sine_table();
  std::mt19937 rng(5);
  std::vector<Vec3> v;
  std::vector<Face> f;
  random_mesh(rng, 400, v, f);
  ScratchScope scratch;
  float* depth = scratch.array<float>(kViewImagePixels);
  int32_t* ids = scratch.array<int32_t>(kViewImagePixels);
  const IdImage image{depth, ids};
  TouchedRows* rows = scratch.array<TouchedRows>(1);
  ViewPoint* points = scratch.array<ViewPoint>(v.size());
  ASSERT_TRUE(depth && ids && rows && points);
  clear_id_image(image, *rows, kSamplerClearDepth);
  test::RefImages ref;
  std::vector<uint8_t> seen(f.size());
  for (const ViewAngles a :
       {ViewAngles{0, 0, 0}, ViewAngles{32, 96, 224}, ViewAngles{239, 15, 255}, ViewAngles{64, 192, 160}}) {
    SCOPED_TRACE(testing::Message() << int(a.a0) << " " << int(a.a1) << " " << int(a.a2));
    const Mat3 r = mat3_rotation_from_angles(sine, a.a2, a.a1, a.a0);
    test::ref_sampler_view(v, f, r, ref);
    project_sampler_view(r, v.data(), points, uint32_t(v.size()));
    IdSpan span{image, rows, 0};
    for (uint32_t k = 0; k < f.size(); ++k) {
      span.face = int32_t(k);
      walk_view_face(points[f[k].a], points[f[k].b], points[f[k].c], span);
    }
    int differences = 0;
    std::vector<uint8_t> refSeen(f.size());
    for (uint32_t i = 0; i < kViewImagePixels; ++i) {
      differences += std::memcmp(&depth[i], &ref.depth[i], 4) != 0 || ids[i] != ref.id[i];
      if (ref.id[i] >= 0) refSeen[size_t(ref.id[i])] = 1;
    }
    EXPECT_EQ(differences, 0);
    std::fill(seen.begin(), seen.end(), 0);
    collect_seen_and_clear(image, *rows, seen.data(), kSamplerClearDepth);
    EXPECT_EQ(seen, refSeen);
    // The scan cleared everything the view drew.
    int dirty = 0;
    for (uint32_t i = 0; i < kViewImagePixels; ++i) dirty += ids[i] != -1 || depth[i] != kSamplerClearDepth;
    EXPECT_EQ(dirty, 0);
  }
}

TEST(SamplerViews, ListsTheDescribedAngles) {
  const std::vector<ViewAngles> inside = sampler_views(SamplerForm::InsideFaces);
  ASSERT_EQ(inside.size(), 972u);
  // Worker 1 starts at a0 = 64; worker 0 ends with a0 = 64 again; 256 wraps to 0.
  EXPECT_EQ(inside[243].a0, 64);
  EXPECT_EQ(inside[242].a0, 64);
  EXPECT_EQ(inside[8].a2, 0);
  EXPECT_EQ(inside[971].a0, 0);
  const std::vector<ViewAngles> front = sampler_views(SamplerForm::CropFront);
  ASSERT_EQ(front.size(), 27u);
  EXPECT_EQ(front[0].a0, 239);
  EXPECT_EQ(front[13].a1, 255);
  EXPECT_EQ(front[26].a2, 15);
}

TEST(RemoveInsideFaces, InnerBoxLosesExactlyItsTwelveFaces) {
  std::vector<Vec3> v;
  std::vector<Face> f;
  test::add_box(v, f, {-0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, 0.1f});  // inner first: order must not matter
  test::add_box(v, f, {-0.2f, -0.2f, -0.2f}, {0.2f, 0.2f, 0.2f});
  MeshStore s;
  fill_store(s, v, f);
  RecordingReporter rep;
  s.reporter = &rep;
  remove_inside_faces(s, sine_table(), 4);
  EXPECT_EQ(test::faces_of(s), std::vector<Face>(f.begin() + 12, f.end()));
  EXPECT_EQ(s.vertexCount, 16u);  // unused vertices are the command's next step
  EXPECT_VALID(s);
  ASSERT_FALSE(rep.messages.empty());
  EXPECT_EQ(rep.messages.front(), "Remove inside faces ..");
  EXPECT_EQ(rep.messages.back(), "");
  EXPECT_TRUE(rep.boxes.empty());
}

TEST(RemoveInsideFaces, NothingToSeeLeavesTheMeshAlone) {
  // Faces of zero area (a corner repeated) own no pixel in any view.
  MeshStore s;
  fill_store(s, {{0, 0, 0}, {0.5f, 0.5f, 0.5f}, {1, 1, 1}, {0.2f, 0.1f, 0}}, {{0, 0, 2}, {3, 3, 3}, {2, 1, 1}});
  const Face* before = s.faces;
  remove_inside_faces(s, sine_table(), 2);
  EXPECT_EQ(s.faces, before);
  EXPECT_EQ(test::faces_of(s), (std::vector<Face>{{0, 0, 2}, {3, 3, 3}, {2, 1, 1}}));
}

TEST(RemoveInsideFaces, AgreesWithEveryViewDrawnInTurn) {
  // Random clutter of faces inside a closed box.
  const SineTable sine = sine_table();
  std::mt19937 rng(11);
  std::vector<Vec3> v;
  std::vector<Face> f;
  random_mesh(rng, 30, v, f);
  for (Vec3& p : v) p = {p.x * 0.1f, p.y * 0.1f, p.z * 0.1f};
  test::add_box(v, f, {-0.2f, -0.2f, -0.2f}, {0.2f, 0.2f, 0.2f});
  const std::vector<uint8_t> ref = test::ref_seen(v, f, some_views(), sine);
  std::vector<uint8_t> seen(f.size());
  ASSERT_TRUE(sample_seen_faces(v.data(), uint32_t(v.size()), f.data(), uint32_t(f.size()), some_views(), sine, 3,
                                seen.data()));
  EXPECT_EQ(seen, ref);
  // The clutter inside the box is hidden; the box is seen.
  for (size_t k = 0; k < 30; ++k) EXPECT_EQ(seen[k], 0) << k;
  for (size_t k = 30; k < f.size(); ++k) EXPECT_EQ(seen[k], 1) << k;
}

TEST(RemoveInsideFaces, SameResultOnAnyNumberOfWorkers) {
  const SineTable sine = sine_table();
  std::mt19937 rng(3);
  std::vector<Vec3> v;
  std::vector<Face> f;
  random_mesh(rng, 600, v, f);
  test::add_box(v, f, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f});  // hides the faces inside it
  std::vector<uint8_t> one(f.size());
  ASSERT_TRUE(
      sample_seen_faces(v.data(), uint32_t(v.size()), f.data(), uint32_t(f.size()), some_views(), sine, 1, one.data()));
  size_t seen = 0;
  for (uint8_t x : one) seen += x;
  EXPECT_GT(seen, 0u);
  EXPECT_LT(seen, f.size());
  for (uint32_t workers : {3u, 15u}) {
    std::vector<uint8_t> other(f.size());
    ASSERT_TRUE(sample_seen_faces(v.data(), uint32_t(v.size()), f.data(), uint32_t(f.size()), some_views(), sine,
                                  workers, other.data()));
    EXPECT_EQ(other, one) << workers << " workers";
  }
}

TEST(CropFront, DropsWhatStaysBehindFromEveryNearbyDirection) {
  // A wide slab in front (smaller depth is nearer) and a small box behind it: turned by up to
  // 24 degrees the slab still hides the box, whose faces go; the slab's front side stays.
  std::vector<Vec3> v;
  std::vector<Face> f;
  test::add_box(v, f, {-0.3f, -0.3f, -0.3f}, {0.3f, 0.3f, -0.18f});
  test::add_box(v, f, {-0.06f, -0.06f, 0.18f}, {0.06f, 0.06f, 0.3f});
  const std::vector<uint8_t> ref = test::ref_seen(v, f, sampler_views(SamplerForm::CropFront), sine_table());
  std::vector<Face> expected;
  for (size_t k = 0; k < f.size(); ++k)
    if (ref[k]) expected.push_back(f[k]);
  MeshStore s;
  fill_store(s, v, f);
  crop_front_faces(s, v.data(), sine_table(), 4);
  EXPECT_EQ(test::faces_of(s), expected);
  for (size_t k = 12; k < 24; ++k) EXPECT_EQ(ref[k], 0) << k;
  for (size_t k = 0; k < 12; ++k) {
    if (v[f[k].a].z == -0.3f && v[f[k].b].z == -0.3f && v[f[k].c].z == -0.3f) {
      EXPECT_EQ(ref[k], 1) << k;
    }
  }
}

TEST(RemoveInsideFaces, NoMemoryIsTheFatalStopAndChangesNothing) {
  std::vector<Vec3> v;
  std::vector<Face> f;
  test::add_box(v, f, {-0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, 0.1f});
  test::add_box(v, f, {-0.2f, -0.2f, -0.2f}, {0.2f, 0.2f, 0.2f});
  // Allocations: the merged flags, one block per worker, then the new faces.
  for (long n = 0; n <= 3; ++n) {
    SCOPED_TRACE(n);
    MeshStore s;
    fill_store(s, v, f);
    RecordingReporter rep;
    s.reporter = &rep;
    {
      AllocationFailure guard(n);
      EXPECT_THROW(remove_inside_faces(s, sine_table(), 2), FatalMemoryStop);
    }
    EXPECT_EQ(test::faces_of(s), f);
    EXPECT_EQ(rep.messages.back(), "");
    EXPECT_VALID(s);
  }
}

TEST(CropFront, NoMemoryShowsTheBoxAndChangesNothing) {
  std::vector<Vec3> v;
  std::vector<Face> f;
  test::add_box(v, f, {-1, -1, -1}, {1, 1, 1});
  for (long n = 0; n <= 3; ++n) {
    SCOPED_TRACE(n);
    MeshStore s;
    fill_store(s, v, f);
    RecordingReporter rep;
    s.reporter = &rep;
    {
      AllocationFailure guard(n);
      crop_front_faces(s, v.data(), sine_table(), 2);
    }
    EXPECT_EQ(test::faces_of(s), f);
    EXPECT_EQ(rep.boxes, std::vector<std::string>{"Memory fail."});
  }
}

}  // namespace
}  // namespace tv
