// Face and vertex normals: directions, degenerate cases, threaded against single-threaded.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "mesh/chunks.h"
#include "mesh/normals.h"
#include "mesh_fixture.h"

namespace tv {
namespace {

using test::fill_store;

// The reciprocal square root estimate has a relative error of at most 1.5 * 2^-12; a
// normalised vector's length is within that of 1, and so is each component of the exact one.
constexpr float kEstimate = 1.5f / 4096.0f;

void expect_near(const Vec3& v, const Vec3& w, float tol) {
  EXPECT_NEAR(v.x, w.x, tol);
  EXPECT_NEAR(v.y, w.y, tol);
  EXPECT_NEAR(v.z, w.z, tol);
}

void normals_with_list(MeshStore& s) {
  ASSERT_TRUE(detect_chunks(s, ChunkForm::ListOnly, true));
  compute_face_normals(s);
  compute_vertex_normals(s);
}

TEST(Normals, FlatSquareGivesOneNormalEverywhere) {
  for (bool threaded : {false, true}) {
    MeshStore s;
    fill_store(s, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, {{0, 1, 2}, {0, 2, 3}});
    if (threaded) {
      normals_with_list(s);
      EXPECT_EQ(s.incidenceStart, nullptr);  // released after the pass
    } else {
      compute_face_normals(s);
      compute_vertex_normals_single(s);
    }
    for (uint32_t f = 0; f < 2; ++f) expect_near(s.faceNormals[f], {0, 0, 1}, 2 * kEstimate);
    for (uint32_t v = 0; v < 4; ++v) expect_near(s.vertexNormals[v], {0, 0, 1}, 2 * kEstimate);
  }
}

// Counter-clockwise seen from a point: the normal points towards it.
TEST(Normals, WindingDecidesTheDirection) {
  MeshStore s;
  fill_store(s, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 1}});
  compute_face_normals(s);
  EXPECT_GT(s.faceNormals[0].z, 0.99f);
  EXPECT_LT(s.faceNormals[1].z, -0.99f);
}

TEST(Normals, FaceListedTwiceCountsLikeOnce) {
  MeshStore a, b;
  const std::vector<Vec3> v = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  fill_store(a, v, {{0, 1, 2}, {0, 3, 1}});
  fill_store(b, v, {{0, 1, 2}, {0, 1, 2}, {0, 3, 1}, {0, 3, 1}});
  compute_face_normals(a);
  compute_vertex_normals_single(a);
  compute_face_normals(b);
  compute_vertex_normals_single(b);
  for (uint32_t i = 0; i < 4; ++i) expect_near(a.vertexNormals[i], b.vertexNormals[i], 2 * kEstimate);
}

TEST(Normals, DegenerateCasesStoreZero) {
  MeshStore s;
  // Face 0 has zero area (collinear corners); vertex 5 has no face; the faces at vertex 6
  // are the same triangle wound both ways, so their normals cancel.
  fill_store(s, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {9, 9, 9}, {0, 0, 5}},
             {{0, 1, 2}, {3, 4, 6}, {3, 6, 4}});
  compute_face_normals(s);
  compute_vertex_normals_single(s);
  const Vec3 zero{0, 0, 0};
  EXPECT_TRUE(test::same_point(s.faceNormals[0], zero));
  EXPECT_TRUE(test::same_point(s.vertexNormals[5], zero));
  EXPECT_TRUE(test::same_point(s.vertexNormals[6], zero));
  for (uint32_t v = 0; v < 7; ++v)
    EXPECT_TRUE(std::isfinite(s.vertexNormals[v].x) && std::isfinite(s.vertexNormals[v].y) &&
                std::isfinite(s.vertexNormals[v].z));
}

// The four workers split the vertices in quarters (3 and 5 vertices leave some workers
// little or nothing) and give the scan's normals up to rounding, on meshes of every size.
TEST(Normals, ThreadedMatchesTheScan) {
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> coord(-1, 1);
  for (uint32_t nv : {3u, 5u, 100u, 101u, 2000u}) {
    SCOPED_TRACE(nv);
    std::vector<Vec3> v(nv);
    for (auto& p : v) p = {coord(rng), coord(rng), coord(rng)};
    std::vector<Face> f;
    for (uint32_t i = 0; i < nv; ++i) f.push_back({i, (i + 1) % nv, (i + 2) % nv});
    MeshStore a, b;
    fill_store(a, v, f);
    fill_store(b, v, f);
    normals_with_list(a);
    compute_face_normals(b);
    compute_vertex_normals_single(b);
    for (uint32_t i = 0; i < nv; ++i) expect_near(a.vertexNormals[i], b.vertexNormals[i], 1e-5f);
  }
}

TEST(Normals, ShowTheirMessage) {
  RecordingReporter rep;
  MeshStore s;
  s.reporter = &rep;
  fill_store(s, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  compute_face_normals(s);
  EXPECT_EQ(rep.messages, (std::vector<std::string>{"Calculating normals ..", ""}));
}

}  // namespace
}  // namespace tv
