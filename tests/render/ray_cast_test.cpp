// The shadow caster: the padding of its boxes holds every hit the ray/triangle test reports
// (random faces, many of them edge-on to the light or slivers, and rays aimed at and around
// them), its
// answers equal testing every face in order, a face never blocks its own rays, and the
// ray-cast frame's image equals the brute-force image on several scenes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "core/ray_triangle.h"
#include "objects/heart.h"
#include "objects/object_builder.h"
#include "render/frame_settings.h"
#include "render/ray_cast.h"
#include "render/render_frame.h"
#include "render_scene.h"

namespace tv {
namespace {

using test::Scene;
using test::set_on;

struct V {
  double x, y, z;
};
V operator-(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V operator+(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V operator*(V a, double k) { return {a.x * k, a.y * k, a.z * k}; }
double dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V unit(V a) { return a * (1.0 / std::sqrt(dot(a, a))); }
Vec3 f3(V a) { return {float(a.x), float(a.y), float(a.z)}; }
V d3(Vec3 a) { return {a.x, a.y, a.z}; }

// The direction the ray-cast span gives a ray from light l to q: scaled by the reciprocal
// estimate of the exact distance.
Vec3 span_direction(const Vec3& l, const Vec3& q, float& dist) {
  const float dx = q.x - l.x, dy = q.y - l.y, dz = q.z - l.z;
  dist = std::sqrt(dx * dx + dy * dy + dz * dz);
  const float r = rcp_estimate(dist);
  return {dx * r, dy * r, dz * r};
}

// Whether the segment o + t d, 0 <= t <= tMax, meets the box [lo - pad, hi + pad] (in double);
// the search stretches each segment by kShadowSegmentStretch.
bool segment_meets_box(V o, V d, double tMax, V lo, V hi, double pad) {
  double enter = 0, exit = tMax;
  const double ov[3] = {o.x, o.y, o.z}, dv[3] = {d.x, d.y, d.z};
  const double lv[3] = {lo.x - pad, lo.y - pad, lo.z - pad}, hv[3] = {hi.x + pad, hi.y + pad, hi.z + pad};
  for (int a = 0; a < 3; ++a) {
    if (dv[a] == 0) {
      if (ov[a] < lv[a] || ov[a] > hv[a]) return false;
      continue;
    }
    double t0 = (lv[a] - ov[a]) / dv[a], t1 = (hv[a] - ov[a]) / dv[a];
    if (t0 > t1) std::swap(t0, t1);
    enter = std::max(enter, t0), exit = std::min(exit, t1);
  }
  return enter <= exit;
}

TEST(ShadowCaster, PaddingHoldsEveryReportedHit) {
  std::mt19937 rng(12);
  std::uniform_real_distribution<double> u01(0, 1);
  auto range = [&](double a, double b) { return a + (b - a) * u01(rng); };
  const Vec3 lights[3] = {{-1500, -1500, -500}, {-1091.8f, -1091.8f, -683.5f}, {-1908.2f, -1908.2f, -683.5f}};
  int hits = 0, outside = 0, boxed = 0, unboxed = 0;
  for (int tri = 0; tri < 3000; ++tri) {
    const Vec3 light = lights[tri % 3];
    const V o = d3(light);
    const V c0 = {range(0, 1520), range(0, 1008), range(-400, 400)};
    const double size = std::pow(10.0, range(-0.5, 1.5));
    V e1 = unit({range(-1, 1), range(-1, 1), range(-1, 1)}) * size;
    V e2 = unit({range(-1, 1), range(-1, 1), range(-1, 1)}) * (size * range(0.2, 1.5));
    if (tri % 2) {
      // Edge-on to the light: the second edge along the direction to the light, with a tilt
      // out of the plane from none to a few degrees.
      const V toLight = unit(o - c0);
      const V side = unit(cross(toLight, e1));
      e2 = (toLight * std::cos(0.0) + side * (std::pow(10.0, range(-7, -1)) * (tri % 4 == 1 ? 0 : 1))) * (size * range(0.3, 2));
    }
    if (tri % 5 == 4) {
      // A sliver: the second edge along the first, a fortieth of its length across.
      const V across = unit(cross(e1, {range(-1, 1), range(-1, 1), range(-1, 1)}));
      e2 = e1 * range(0.3, 1.2) + across * (size * 0.025);
    }
    const Vec3 c[3] = {f3(c0), f3(c0 + e1), f3(c0 + e2)};
    const double pad = shadow_box_padding(light, c[0], c[1], c[2], 5000.0f);
    // Worked out in single precision, the padding covers at least what the double one does,
    // and gives up on the same faces.
    const double padDouble = shadow_box_padding_double(light, c[0], c[1], c[2], 5000.0);
    ASSERT_EQ(pad < 0, padDouble < 0) << "triangle " << tri;
    if (pad >= 0) {
      ASSERT_GE(pad, padDouble) << "triangle " << tri;
      ASSERT_LE(pad, padDouble * 1.001) << "triangle " << tri;
    }
    (pad < 0 ? unboxed : boxed)++;
    if (pad < 0) continue;
    const V lo = {std::min({c[0].x, c[1].x, c[2].x}) + 0.0, std::min({c[0].y, c[1].y, c[2].y}) + 0.0,
                  std::min({c[0].z, c[1].z, c[2].z}) + 0.0};
    const V hi = {std::max({c[0].x, c[1].x, c[2].x}) + 0.0, std::max({c[0].y, c[1].y, c[2].y}) + 0.0,
                  std::max({c[0].z, c[1].z, c[2].z}) + 0.0};
    for (int ray = 0; ray < 300; ++ray) {
      // Aim at a point around the triangle: barycentrics a little outside [0, 1] and a jitter
      // out of its plane; the segment ends before or after it.
      const double bu = range(-0.01, 1.01), bv = range(-0.01, 1.01) * (1 - std::max(0.0, bu));
      const V aim = d3(c[0]) + (d3(c[1]) - d3(c[0])) * bu + (d3(c[2]) - d3(c[0])) * bv +
                    V{range(-1, 1), range(-1, 1), range(-1, 1)} * (size * std::pow(10.0, range(-6, -1)));
      float dist;
      const Vec3 dir = span_direction(light, f3(aim), dist);
      const float tMax = float(dist * range(0.98, 1.5));
      const RayHit h = ray_triangle_test(light, dir, c[0], c[1], c[2], true, tMax);
      if (!h.hit) continue;
      ++hits;
      outside += h.u < 0 || h.v < 0 || h.u + h.v > 1;
      ASSERT_TRUE(segment_meets_box(o, d3(dir), double(tMax) * kShadowSegmentStretch, lo, hi, pad))
          << "triangle " << tri << " ray " << ray << " pad " << pad << " u " << h.u << " v " << h.v;
    }
  }
  // The sample must reach the tolerances and give the hierarchy most faces.
  EXPECT_GT(hits, 100000);
  EXPECT_GT(outside, 100);
  EXPECT_GT(boxed, 2000);
  EXPECT_GT(unboxed, 0);
}

TEST(ShadowCaster, NoPaddingForFacesTheBoundsCannotHold) {
  const Vec3 light{-1500, -1500, -500};
  // A point, three points on a line, a face in a plane through the light, a non-number.
  EXPECT_LT(shadow_box_padding(light, {5, 5, 5}, {5, 5, 5}, {5, 5, 5}, 5000), 0);
  EXPECT_LT(shadow_box_padding(light, {0, 0, 0}, {1, 1, 1}, {3, 3, 3}, 5000), 0);
  EXPECT_LT(shadow_box_padding(light, {0, 0, 0}, {3, 3, 1}, {0, 0, 10}, 5000), 0);
  EXPECT_LT(shadow_box_padding(light, {0, 0, 0}, {NAN, 1, 1}, {3, 0, 3}, 5000), 0);
  // A face turned towards the light gets a small padding; one seen at a grazing angle needs
  // more, and past the frame's ray length none can be given.
  const double facing = shadow_box_padding(light, {100, 100, 0}, {104, 100, -4}, {100, 104, -4}, 5000);
  EXPECT_GT(facing, 0.0);
  EXPECT_LT(facing, 0.2);
  const double grazing = shadow_box_padding(light, {100, 100, 0}, {104, 100, 0}, {100, 104, 1}, 5000);
  EXPECT_GT(grazing, facing);
  EXPECT_LT(shadow_box_padding(light, {100, 100, 0}, {104, 100, 0}, {100, 104, 1}, 1e9), 0);
}

// The heart as the ray-cast frame sees it at a 760 x 504 view: screen positions of its
// object-space points turned by `angle` about y.
void heart_screen(MeshStore& m, Program& p, float angle) {
  if (m.faceCount == 0) {
    ASSERT_TRUE(build_heart(object_parts(p)));  // with the derived arrays, screen positions among them
  }
  ASSERT_NE(m.screenVertices, nullptr);
  float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
  for (uint32_t i = 0; i < m.vertexCount; ++i) {
    const float v[3] = {m.vertices[i].x, m.vertices[i].y, m.vertices[i].z};
    for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], v[a]), hi[a] = std::max(hi[a], v[a]);
  }
  const float scale = 450.0f / std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
  const float ca = std::cos(angle), sa = std::sin(angle);
  for (uint32_t i = 0; i < m.vertexCount; ++i) {
    const float x = (m.vertices[i].x - 0.5f * (lo[0] + hi[0])) * scale, y = (m.vertices[i].y - 0.5f * (lo[1] + hi[1])) * scale,
                z = (m.vertices[i].z - 0.5f * (lo[2] + hi[2])) * scale;
    m.screenVertices[i] = {ca * x + sa * z + 380, y + 252, -sa * x + ca * z};
  }
}

TEST(ShadowCaster, AnswersEqualTestingEveryFace) {
  Program p;
  MeshStore& m = p.mesh;
  std::mt19937 rng(5);
  int blocked = 0, total = 0;
  // One caster for all the builds, as the frames keep it: the second build takes the first
  // one's larger memory with a third of the faces, the third takes it again with them all.
  ShadowCaster caster;
  uint32_t faces = 0;
  for (float angle : {0.0f, 1.3f, 2.9f}) {
    heart_screen(m, p, angle);
    faces = std::max(faces, m.faceCount);
    m.faceCount = angle == 1.3f ? faces / 3 : faces;
    ASSERT_TRUE(caster.build(m, p.lights, false));
    ASSERT_TRUE(caster.uses_hierarchy());
    EXPECT_GT(caster.always_tested(), 0u);  // the per-light trees and lists are searched too
    std::uniform_int_distribution<uint32_t> face(0, m.faceCount - 1);
    std::uniform_real_distribution<float> u01(0, 1);
    for (int i = 0; i < 200; ++i) {
      // Rays to points on faces, as from the pixels of the image, and a few to points in space.
      const uint32_t f = face(rng);
      const Face& fc = m.faces[f];
      const Vec3 &p0 = m.screenVertices[fc.a], &p1 = m.screenVertices[fc.b], &p2 = m.screenVertices[fc.c];
      auto point_on_face = [&] {
        float a = u01(rng), b = u01(rng);
        if (a + b > 1) a = 1 - a, b = 1 - b;
        const Vec3 q = {p0.x + a * (p1.x - p0.x) + b * (p2.x - p0.x), p0.y + a * (p1.y - p0.y) + b * (p2.y - p0.y),
                        p0.z + a * (p1.z - p0.z) + b * (p2.z - p0.z)};
        return Vec3{std::round(q.x), std::round(q.y), q.z};
      };
      const int k = i % 3;
      float dist;
      const Vec3 dir = span_direction(caster.light(k), point_on_face(), dist);
      const bool want = caster.blocked_brute(k, dir, dist - 1.0f, f);
      ASSERT_EQ(caster.blocked(k, dir, dist - 1.0f, f), want) << "angle " << angle << " ray " << i;
      blocked += want;
      ++total;
      // A batch of one to four rays of the light to points of the same face, searched at once.
      const int count = 1 + i % 4;
      Vec3 dirs[4];
      float tMax[4];
      unsigned wantBits = 0;
      for (int r = 0; r < count; ++r) {
        dirs[r] = span_direction(caster.light(k), point_on_face(), dist);
        tMax[r] = dist - 1.0f;
        if (caster.blocked_brute(k, dirs[r], tMax[r], f)) wantBits |= 1u << r;
      }
      uint32_t hint = i % 2 ? UINT32_MAX : face(rng);  // no hint, or any face
      ASSERT_EQ(caster.blocked4(k, dirs, tMax, count, f, &hint), wantBits) << "angle " << angle << " batch " << i;
    }
  }
  // Both answers occur often.
  EXPECT_GT(blocked, total / 10);
  EXPECT_LT(blocked, total * 9 / 10);
}

TEST(ShadowCaster, AFaceNeverBlocksItsOwnRays) {
  // A steep face: its depth changes by 1000 per column and the walk starts at the rounded x
  // (10, not 9.6), so the pixel's point (15, 15, 5000) lies 400 units in front of the face's
  // plane and the face itself lies across the ray, 3.5 units before the point.
  MeshStore m;
  m.vertexCount = 3, m.faceCount = 1;
  ASSERT_TRUE(mesh_allocation(m, AllocMode::All));
  m.faces[0] = {0, 1, 2};
  m.screenVertices[0] = {9.6f, 10, 0}, m.screenVertices[1] = {29.6f, 10, 20000}, m.screenVertices[2] = {9.6f, 30, 0};
  Lights lights;
  for (bool brute : {false, true}) {
    ShadowCaster caster;
    ASSERT_TRUE(caster.build(m, lights, brute));
    float dist;
    const Vec3 dir = span_direction(caster.light(0), {15, 15, 5000}, dist);
    EXPECT_TRUE(caster.blocked(0, dir, dist - 1.0f, 1));   // seen as another face's ray
    EXPECT_FALSE(caster.blocked(0, dir, dist - 1.0f, 0));  // its own
  }
}


// --- the ray-cast frame ---------------------------------------------------------------------

std::vector<uint32_t> ray_cast_image(Scene& s, bool bruteForce) {
  FrameSettings settings = with_draw_model(resolve_frame_settings(s.program), kRayCastModel);
  settings.rayCastBruteForce = bruteForce;
  render_frame(frame_parts(s.program), settings);
  const uint32_t* v = s.program.buffers.renderView;
  return std::vector<uint32_t>(v, v + size_t(s.width) * s.height);
}

struct Tally {
  int white = 0, black = 0, lit = 0;
};
Tally tally(const std::vector<uint32_t>& image) {
  Tally t;
  for (uint32_t p : image) {
    const uint32_t c = p & 0xFFFFFF;
    (c == 0xFFFFFF ? t.white : c == 0 ? t.black : t.lit)++;
  }
  return t;
}

std::vector<uint32_t> expect_same_images(Scene& s, const char* what) {
  const std::vector<uint32_t> reference = ray_cast_image(s, true), fast = ray_cast_image(s, false);
  int differ = 0;
  for (size_t i = 0; i < reference.size(); ++i) differ += reference[i] != fast[i];
  EXPECT_EQ(differ, 0) << what;
  const Tally t = tally(reference);
  EXPECT_GT(t.white, 0) << what;
  EXPECT_GT(t.lit, 0) << what;
  return reference;
}

// Screen positions given directly: zoom 1, no rotation, the view's centre subtracted.
void set_screen_scene(Scene& s, std::vector<Vec3> screen, const std::vector<Face>& faces, const Vec3& normal) {
  for (Vec3& v : screen) v = {v.x - float(s.width / 2), v.y - float(s.height / 2), v.z};
  s.set_mesh(screen, faces);
  for (size_t i = 0; i < screen.size(); ++i) s.program.mesh.vertexNormals[i] = normal;
  s.program.view.zoomScale = 1.0f;
}

// A receiver filling the middle of the view, its normals turned so the lights reach it.
void add_receiver(std::vector<Vec3>& v, std::vector<Face>& f, float x0, float y0, float x1, float y1, float z) {
  const uint32_t b = uint32_t(v.size());
  v.insert(v.end(), {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}});
  f.push_back({b, b + 1, b + 2});
  f.push_back({b, b + 2, b + 3});
}
const Vec3 kLitNormal = {0.69f, 0.69f, 0.22f};  // along the rays from the lights

TEST(RayCastFrame, HeartImageEqualsTestingEveryFace) {
  // A small view: the brute force tests every face for every ray.
  Scene s(48, 32);
  s.program.table[Id::CurObject].current = 1;  // "hrt "
  build_current_object(object_parts(s.program));
  ASSERT_EQ(s.program.mesh.faceCount, kHeartFaceCount);
  const uint32_t angles[][3] = {{0, 0, 0}, {100, 30, 200}};
  for (const auto& a : angles) {
    std::copy(a, a + 3, s.program.view.rotationAngles);
    EXPECT_GT(tally(expect_same_images(s, "heart")).black, 0);
  }
}

TEST(RayCastFrame, EdgeOnAndDegenerateFacesGiveTheBruteForceImage) {
  Scene s(64, 48);
  const Vec3 light{-1500, -1500, -500};
  std::vector<Vec3> v;
  std::vector<Face> f;
  add_receiver(v, f, 8, 6, 56, 42, 200);
  // Blockers between the receiver and the lights, each in a plane through light 0 (or tilted
  // from it by a hair): from a point on the way to the light, along the direction to it.
  for (int i = 0; i < 24; ++i) {
    const Vec3 a = {float(10 + 2 * i), float(8 + (i * 7) % 30), 100.0f + float(i)};
    const Vec3 toLight = {light.x - a.x, light.y - a.y, light.z - a.z};
    const float tilt = i % 3 == 0 ? 0.0f : (i % 3 == 1 ? 1e-5f : 3e-3f);
    const uint32_t b = uint32_t(v.size());
    v.push_back(a);
    v.push_back({a.x + toLight.x * 0.01f, a.y + toLight.y * 0.01f, a.z + toLight.z * 0.01f});
    v.push_back({a.x + 3.0f + tilt * 100, a.y - 2.0f, a.z + 4.0f * tilt});
    f.push_back({b, b + 1, b + 2});
  }
  // Degenerate faces: a point, three points on a line across the rays, a face with a repeated
  // vertex, and a tiny one.
  const uint32_t b = uint32_t(v.size());
  v.insert(v.end(), {{30, 20, 150}, {5, 5, 120}, {40, 30, 140}, {75, 55, 160}, {20, 30, 130}, {20.001f, 30, 130},
                     {20, 30.001f, 130}});
  f.insert(f.end(), {{b, b, b}, {b + 1, b + 2, b + 3}, {b + 1, b + 2, b + 1}, {b + 4, b + 5, b + 6}});
  set_screen_scene(s, v, f, kLitNormal);
  const std::vector<uint32_t> image = expect_same_images(s, "edge-on and degenerate");
  // The blockers do shade the receiver: it is not lit as it is alone.
  std::vector<Vec3> alone;
  std::vector<Face> aloneFaces;
  add_receiver(alone, aloneFaces, 8, 6, 56, 42, 200);
  set_screen_scene(s, alone, aloneFaces, kLitNormal);
  const std::vector<uint32_t> unshaded = ray_cast_image(s, false);
  int shaded = 0;
  for (size_t i = 0; i < image.size(); ++i) shaded += (image[i] & 0xFFFFFF) < (unshaded[i] & 0xFFFFFF);
  EXPECT_GT(shaded, 20);
}

TEST(RayCastFrame, BlockedPixelsBlackUncoveredWhite) {
  for (bool blocker : {false, true}) {
    Scene s(64, 48);
    std::vector<Vec3> v;
    std::vector<Face> f;
    add_receiver(v, f, 8, 6, 56, 42, 0);
    if (blocker) {
      // A large face in the plane z = -100, on the lights' side of the line x + y = -20, so it
      // covers no pixel of the view but every ray from the receiver crosses it.
      const uint32_t b = uint32_t(v.size());
      v.insert(v.end(), {{-3000, 2980, -100}, {2980, -3000, -100}, {-3000, -3000, -100}});
      f.push_back({b, b + 1, b + 2});
    }
    set_screen_scene(s, v, f, kLitNormal);
    const std::vector<uint32_t> image = ray_cast_image(s, false);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        const uint32_t c = image[size_t(y) * 64 + x] & 0xFFFFFF;
        const bool receiver = x >= 8 && x < 56 && y >= 6 && y < 42;
        if (!receiver) {
          ASSERT_EQ(c, 0xFFFFFFu) << x << "," << y;
        } else if (blocker) {
          ASSERT_EQ(c, 0u) << x << "," << y;
        } else {
          ASSERT_NE(c, 0u) << x << "," << y;
          ASSERT_NE(c, 0xFFFFFFu) << x << "," << y;
        }
      }
  }
}

}  // namespace
}  // namespace tv
