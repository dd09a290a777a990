// Make solid: the exact predicates, the verdict, each damage kind alone and mixed, the parts
// that must stay as they are, meshes that cannot be made solid, memory failure, and the
// verdict beside the peer's judge where that tool is installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/math.h"
#include "core/memory.h"
#include "core/mesh_store.h"
#include "mesh/exact_predicates.h"
#include "mesh/make_solid.h"
#include "mesh/mesh_check.h"
#include "mesh/solid_check.h"
#include "mesh/solid_cut.h"
#include "mesh/solid_stages.h"
#include "mesh_fixture.h"

namespace tv {
namespace {

struct Mesh {
  std::vector<Vec3> v;
  std::vector<Face> f;
};

// A latitude-longitude sphere of radius r at `c`, wound outwards.
Mesh sphere(uint32_t rings, uint32_t segments, float r = 1, Vec3 c = {0, 0, 0}) {
  Mesh m;
  m.v.push_back({c.x, c.y, c.z + r});
  for (uint32_t i = 1; i <= rings; ++i) {
    const double th = M_PI * i / (rings + 1);
    for (uint32_t s = 0; s < segments; ++s) {
      const double ph = 2 * M_PI * s / segments;
      m.v.push_back({c.x + float(r * std::sin(th) * std::cos(ph)), c.y + float(r * std::sin(th) * std::sin(ph)),
                     c.z + float(r * std::cos(th))});
    }
  }
  m.v.push_back({c.x, c.y, c.z - r});
  const uint32_t south = uint32_t(m.v.size()) - 1;
  auto at = [&](uint32_t i, uint32_t s) { return 1 + (i - 1) * segments + s % segments; };
  for (uint32_t s = 0; s < segments; ++s) {
    m.f.push_back({0, at(1, s), at(1, s + 1)});
    m.f.push_back({south, at(rings, s + 1), at(rings, s)});
  }
  for (uint32_t i = 1; i < rings; ++i)
    for (uint32_t s = 0; s < segments; ++s) {
      m.f.push_back({at(i, s), at(i + 1, s), at(i + 1, s + 1)});
      m.f.push_back({at(i, s), at(i + 1, s + 1), at(i, s + 1)});
    }
  for (Face& f : m.f) {
    Vec3 p[3];
    for (int k = 0; k < 3; ++k) p[k] = {m.v[f[k]].x - c.x, m.v[f[k]].y - c.y, m.v[f[k]].z - c.z};
    const double det = double(p[0].x) * (double(p[1].y) * p[2].z - double(p[1].z) * p[2].y) -
                       double(p[0].y) * (double(p[1].x) * p[2].z - double(p[1].z) * p[2].x) +
                       double(p[0].z) * (double(p[1].x) * p[2].y - double(p[1].y) * p[2].x);
    if (det < 0) std::swap(f.b, f.c);
  }
  return m;
}

// A torus about the z axis: `around` segments along the ring of radius 1, `tube` round the
// tube of radius 0.35, wound outwards.
Mesh torus(uint32_t around, uint32_t tube) {
  Mesh m;
  for (uint32_t i = 0; i < around; ++i)
    for (uint32_t j = 0; j < tube; ++j) {
      const double u = 2 * M_PI * i / around, w = 2 * M_PI * j / tube, rho = 1 + 0.35 * std::cos(w);
      m.v.push_back({float(rho * std::cos(u)), float(rho * std::sin(u)), float(0.35 * std::sin(w))});
    }
  auto at = [&](uint32_t i, uint32_t j) { return (i % around) * tube + j % tube; };
  for (uint32_t i = 0; i < around; ++i)
    for (uint32_t j = 0; j < tube; ++j) {
      m.f.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      m.f.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  return m;
}

void append(Mesh& m, const Mesh& o) {
  const uint32_t base = uint32_t(m.v.size());
  m.v.insert(m.v.end(), o.v.begin(), o.v.end());
  for (const Face& f : o.f) m.f.push_back({f.a + base, f.b + base, f.c + base});
}

SolidVerdict verdict(const Mesh& m) {
  return check_solid(m.v.data(), uint32_t(m.v.size()), m.f.data(), uint32_t(m.f.size()));
}

Vec3 centroid(const Mesh& m, const Face& f) {
  return {(m.v[f.a].x + m.v[f.b].x + m.v[f.c].x) / 3, (m.v[f.a].y + m.v[f.b].y + m.v[f.c].y) / 3,
          (m.v[f.a].z + m.v[f.b].z + m.v[f.c].z) / 3};
}

// Removes the faces whose centre passes `cut`.
template <class Cut>
Mesh without(Mesh m, Cut cut) {
  std::vector<Face> kept;
  for (const Face& f : m.f)
    if (!cut(centroid(m, f))) kept.push_back(f);
  m.f = kept;
  return m;
}

// --- damage kinds ----------------------------------------------------------------------------

Mesh small_hole() { return without(sphere(10, 16), [](Vec3 c) { return c.x > 0.8f && std::fabs(c.z) < 0.3f; }); }
// A wide hole whose rim does not lie in a plane: a quarter of the sphere's upper half.
Mesh large_hole() { return without(sphere(12, 20), [](Vec3 c) { return c.x > 0 && c.y > 0 && c.z > -0.2f; }); }
Mesh flipped() {
  Mesh m = sphere(8, 12);
  for (size_t i = 0; i < m.f.size(); i += 5) std::swap(m.f[i].b, m.f[i].c);
  return m;
}
Mesh all_inside_out() {
  Mesh m = sphere(8, 12);
  for (Face& f : m.f) std::swap(f.b, f.c);
  return m;
}
Mesh duplicates() {
  Mesh m = sphere(8, 12);
  const size_t n = m.f.size();
  for (size_t i = 0; i < n; i += 9) m.f.push_back(m.f[i]);
  for (size_t i = 4; i < n; i += 11) m.f.push_back({m.f[i].a, m.f[i].c, m.f[i].b});
  return m;
}
// Every face with corners of its own, as a soup from a triangle file.
Mesh soup() {
  const Mesh s = sphere(8, 12);
  Mesh m;
  for (const Face& f : s.f) {
    const uint32_t b = uint32_t(m.v.size());
    for (int k = 0; k < 3; ++k) m.v.push_back(s.v[f[k]]);
    m.f.push_back({b, b + 1, b + 2});
  }
  return m;
}
// The soup written with noise: every corner moved by up to a few units in the last place.
Mesh noisy_soup() {
  Mesh m = soup();
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> steps(-3, 3);
  for (Vec3& p : m.v)
    for (float* c : {&p.x, &p.y, &p.z})
      for (int k = steps(rng); k != 0; k += k > 0 ? -1 : 1) *c = std::nextafter(*c, k > 0 ? 2.0f : -2.0f);
  return m;
}
// A fin: one triangle on an edge of the sphere, sticking out (or into the solid, where it
// lies between the two faces that continue the surface).
Mesh fin_at(float scale) {
  Mesh m = sphere(8, 12);
  const Face f = m.f[30];
  const Vec3 c = centroid(m, f);
  m.v.push_back({c.x * scale, c.y * scale, c.z * scale});
  m.f.push_back({f.a, f.b, uint32_t(m.v.size() - 1)});
  return m;
}
Mesh fin() { return fin_at(1.6f); }
Mesh inner_fin() { return fin_at(0.5f); }
// Two spheres that touch at one point, sharing that vertex.
Mesh touching_spheres() {
  Mesh m = sphere(8, 12);
  Mesh o = sphere(8, 12, 1, {0, 0, 2});
  const uint32_t base = uint32_t(m.v.size());
  append(m, o);
  const uint32_t southOfUpper = base + uint32_t(o.v.size()) - 1;
  for (Face& f : m.f)
    for (int k = 0; k < 3; ++k)
      if (f[k] == southOfUpper) f[k] = 0;  // the lower sphere's north pole
  return m;
}
// A sliver: the edge from the north pole to a vertex of the first ring split at its middle on
// one side only, with the zero-area face that closes the gap. The ring vertex is moved to where
// the middle is exact.
Mesh sliver() {
  Mesh m = sphere(8, 12);
  m.v[1] = {0.375f, 0, 0.9375f};
  m.v.push_back({0.1875f, 0, 0.96875f});
  const uint32_t mid = uint32_t(m.v.size() - 1);
  for (Face& f : m.f)
    for (int k = 0; k < 3; ++k)
      if (f[k] == 0 && f[(k + 1) % 3] == 1) {
        const uint32_t c = f[(k + 2) % 3];
        f = {0, mid, c};
        m.f.push_back({mid, 1, c});
        m.f.push_back({1, mid, 0});
        EXPECT_TRUE(collinear(m.v[0], m.v[1], m.v[mid]));
        return m;
      }
  ADD_FAILURE() << "no face walks from the pole to the first ring vertex";
  return m;
}
Mesh nan_corner() {
  Mesh m = sphere(8, 12);
  m.v[20].x = std::nanf("");
  return m;
}
// The north pole pushed through the sphere and out at the bottom.
Mesh pushed_in() {
  Mesh m = sphere(8, 12);
  m.v[0] = {0.05f, 0.02f, -1.4f};
  return m;
}
// A small sphere pressed into the side of a large one: their surfaces cross.
Mesh overlapping() {
  Mesh m = sphere(10, 16);
  append(m, sphere(6, 10, 0.4f, {0.95f, 0.05f, 0.1f}));
  return m;
}
Mesh mix() {
  Mesh m = flipped();
  m = without(m, [](Vec3 c) { return c.z > 0.85f; });
  const size_t n = m.f.size();
  for (size_t i = 0; i < n; i += 13) m.f.push_back(m.f[i]);
  append(m, without(sphere(6, 10, 0.5f, {3, 0, 0}), [](Vec3 c) { return c.x > 3.3f; }));
  return m;
}

struct Case {
  const char* name;
  Mesh (*make)();
};
const Case kDamaged[] = {{"small hole", small_hole},  {"large hole", large_hole},   {"flipped", flipped},
                         {"inside out", all_inside_out}, {"duplicates", duplicates}, {"noisy soup", noisy_soup},
                         {"fin", fin},                {"inner fin", inner_fin},                {"touching", touching_spheres}, {"sliver", sliver},
                         {"nan corner", nan_corner},  {"pushed in", pushed_in},     {"overlapping", overlapping},
                         {"mix", mix}};

TEST(MakeSolid, EveryDamageKindEndsSolidByTheExactCheck) {
  for (const Case& c : kDamaged) {
    const Mesh m = c.make();
    EXPECT_FALSE(verdict(m).solid) << c.name;
    MeshStore s;
    test::fill_store(s, m.v, m.f);
    const MakeSolidReport r = make_solid(s);
    EXPECT_TRUE(r.after.solid) << c.name << ": " << make_solid_text(r);
    EXPECT_TRUE(r.changed) << c.name;
    // The verdict is the store's, not only the pipeline's own claim.
    const SolidVerdict v = check_solid(s.vertices, s.vertexCount, s.faces, s.faceCount);
    EXPECT_TRUE(v.solid) << c.name << ": " << verdict_line(v);
    EXPECT_STREQ(validate(s), "") << c.name;
    EXPECT_NE(make_solid_text(r).find("; solid"), std::string::npos) << c.name;
  }
}

TEST(MakeSolid, PartPushedIntoASolidIsJoinedToIt) {
  const double big = verdict(sphere(10, 16)).volume;
  SolidMesh w;
  const Mesh m = overlapping();
  w.vertices.assign(m.v.begin(), m.v.end());
  w.faces.assign(m.f.begin(), m.f.end());
  const MakeSolidReport r = make_solid_mesh(w, {});
  ASSERT_TRUE(r.after.solid) << make_solid_text(r);
  // One surface round both, the small sphere's outer part kept.
  EXPECT_EQ(r.after.shells, 1u);
  EXPECT_GT(r.after.volume, big * 1.005);
  EXPECT_LT(r.after.volume, big + verdict(sphere(6, 10, 0.4f)).volume);
}

// Winding number of the closed mesh m about p.
double winding(const Mesh& m, const Vec3& p) {
  double total = 0;
  for (const Face& f : m.f) total += solid_angle(p, m.v[f.a], m.v[f.b], m.v[f.c]);
  return total / (4 * M_PI);
}

// An axis-aligned box from lo to hi, wound outwards.
Mesh box(Vec3 lo, Vec3 hi) {
  Mesh m;
  for (int i = 0; i < 8; ++i) m.v.push_back({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
  m.f = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
         {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
  return m;
}

// The box from -1 to 1, each side tiled by k x k squares of two triangles, wound outwards.
Mesh tiled_box(int k) {
  Mesh m;
  std::vector<std::pair<std::array<float, 3>, uint32_t>> seen;
  auto vertex = [&](std::array<float, 3> p) {
    for (const auto& [q, i] : seen)
      if (q == p) return i;
    seen.push_back({p, uint32_t(m.v.size())});
    m.v.push_back({p[0], p[1], p[2]});
    return uint32_t(m.v.size() - 1);
  };
  for (int axis = 0; axis < 3; ++axis)
    for (float side : {-1.0f, 1.0f})
      for (int i = 0; i < k; ++i)
        for (int j = 0; j < k; ++j) {
          auto corner = [&](int a, int b) {
            std::array<float, 3> p{};
            p[axis] = side, p[(axis + 1) % 3] = -1 + 2.0f * float(a) / float(k), p[(axis + 2) % 3] = -1 + 2.0f * float(b) / float(k);
            return vertex(p);
          };
          const uint32_t q[4] = {corner(i, j), corner(i + 1, j), corner(i + 1, j + 1), corner(i, j + 1)};
          Face f0{q[0], q[1], q[2]}, f1{q[0], q[2], q[3]};
          if (side < 0) std::swap(f0.b, f0.c), std::swap(f1.b, f1.c);
          m.f.push_back(f0), m.f.push_back(f1);
        }
  return m;
}

SolidMesh working(const Mesh& m) {
  SolidMesh w;
  w.vertices.assign(m.v.begin(), m.v.end());
  w.faces.assign(m.f.begin(), m.f.end());
  return w;
}

Mesh plain(const SolidMesh& w) {
  Mesh m;
  m.v.assign(w.vertices.begin(), w.vertices.end());
  m.f.assign(w.faces.begin(), w.faces.end());
  return m;
}

// Overlapping shells cut along their crossings: one closed surface without crossings, every
// piece kept lies outside the other shells, and faces away from the crossing stay as they were.
TEST(SolidCut, OverlappingShellsBecomeOneSurface) {
  struct Overlap {
    const char* name;
    std::vector<Mesh> shells;
    bool crossingsLeft;  // points on three faces, rounded, can leave a crossing for the refill
  };
  const Overlap cases[] = {
      {"sphere pressed into a sphere", {sphere(10, 16), sphere(6, 10, 0.4f, {0.95f, 0.05f, 0.1f})}, false},
      // A thorn through a sphere: two crossing curves, the thorn's middle inside.
      {"bar through a sphere", {sphere(10, 16), box({-1.6f, -0.13f, -0.11f}, {1.7f, 0.12f, 0.14f})}, false},
      // Three spheres whose crossing curves meet: points on three faces at once.
      {"three spheres", {sphere(9, 14), sphere(9, 14, 1, {1.1f, 0.03f, 0.02f}), sphere(9, 14, 1, {0.52f, 0.97f, -0.04f})}, true},
  };
  for (const Overlap& c : cases) {
    Mesh all;
    for (const Mesh& s : c.shells) append(all, s);
    SolidMesh w = working(all);
    const CutRepair cut = cut_self_intersections(w);
    EXPECT_GT(cut.pairs, 0u) << c.name;
    ASSERT_GT(cut.facesCut, 0u) << c.name;
    const Mesh out = plain(w);
    const SolidVerdict v = verdict(out);
    EXPECT_TRUE(v.closed && v.manifold && v.oriented) << c.name << ": " << verdict_line(v);
    EXPECT_EQ(v.selfIntersectingPairs == 0, v.solid) << c.name << ": " << verdict_line(v);
    if (c.crossingsLeft)
      EXPECT_LT(v.selfIntersectingPairs, cut.pairs / 20) << c.name;
    else
      EXPECT_TRUE(v.solid) << c.name << ": " << verdict_line(v);
    EXPECT_EQ(v.shells, 1u) << c.name;
    // The whole stage ends solid, in one surface.
    SolidMesh again = working(all);
    const IntersectionRepair rounds = remove_self_intersections(again, 10);
    EXPECT_EQ(rounds.facesCut, cut.facesCut) << c.name;
    Mesh whole;
    whole.v.assign(again.vertices.begin(), again.vertices.end());
    whole.f.assign(again.faces.begin(), again.faces.end());
    EXPECT_TRUE(verdict(whole).solid) << c.name << ": " << verdict_line(verdict(whole));
    EXPECT_EQ(verdict(whole).shells, 1u) << c.name;
    double volumes = 0, largest = 0;
    for (const Mesh& s : c.shells) volumes += verdict(s).volume, largest = std::max(largest, verdict(s).volume);
    EXPECT_GT(v.volume, largest * 1.005) << c.name;
    EXPECT_LT(v.volume, volumes * 0.995) << c.name;
    // Just in front of every face kept (by a small part of its inner radius), outside every shell.
    // Slivers are passed over: a step that small would round away.
    for (const Face& f : out.f) {
      const Vec3 o = centroid(out, f), a = out.v[f.a], b = out.v[f.b], c3 = out.v[f.c];
      const Vec3 n = vec3_cross(vec3_sub(b, a), vec3_sub(c3, a));
      const Vec3 ab = vec3_sub(b, a), bc = vec3_sub(c3, b), ca = vec3_sub(a, c3);
      const float perimeter = std::sqrt(vec3_dot(ab, ab)) + std::sqrt(vec3_dot(bc, bc)) + std::sqrt(vec3_dot(ca, ca));
      if (std::sqrt(vec3_dot(n, n)) / perimeter < 1e-3f) continue;
      const float step = 0.01f / perimeter;  // 1/100 of the inner radius, over |n|
      const Vec3 p{o.x + step * n.x, o.y + step * n.y, o.z + step * n.z};
      int inside = 0;
      for (const Mesh& s : c.shells) inside += std::lround(winding(s, p)) != 0;
      EXPECT_EQ(inside, 0) << c.name << ": a kept face inside a shell at " << p.x << " " << p.y << " " << p.z;
    }
    // The faces no crossing reached keep their corners and their order, ahead of the pieces.
    size_t kept = 0;
    for (size_t i = 0; i < all.f.size() && kept < out.f.size(); ++i)
      if (std::memcmp(&all.f[i], &out.f[kept], sizeof(Face)) == 0) ++kept;
    EXPECT_EQ(kept, out.f.size() - (w.faces.size() - kept)) << c.name;
    EXPECT_GT(kept, all.f.size() / 3) << c.name;
  }
}

// The volume of the union of axis-aligned boxes (lo, hi pairs), by the cells of the grid their
// sides make.
double union_volume(const std::vector<std::pair<Vec3, Vec3>>& boxes) {
  std::vector<double> at[3];
  for (const auto& [lo, hi] : boxes)
    for (int k = 0; k < 3; ++k) at[k].push_back((&lo.x)[k]), at[k].push_back((&hi.x)[k]);
  for (auto& a : at) std::sort(a.begin(), a.end()), a.erase(std::unique(a.begin(), a.end()), a.end());
  double volume = 0;
  for (size_t i = 0; i + 1 < at[0].size(); ++i)
    for (size_t j = 0; j + 1 < at[1].size(); ++j)
      for (size_t k = 0; k + 1 < at[2].size(); ++k) {
        const double c[3] = {(at[0][i] + at[0][i + 1]) / 2, (at[1][j] + at[1][j + 1]) / 2, (at[2][k] + at[2][k + 1]) / 2};
        for (const auto& [lo, hi] : boxes)
          if (lo.x < c[0] && c[0] < hi.x && lo.y < c[1] && c[1] < hi.y && lo.z < c[2] && c[2] < hi.z) {
            volume += (at[0][i + 1] - at[0][i]) * (at[1][j + 1] - at[1][j]) * (at[2][k + 1] - at[2][k]);
            break;
          }
      }
  return volume;
}

// Boxes whose faces overlap in one plane: facing one way they become one surface, facing each
// other (a box set on another) they join. Faces in one plane are pushed apart by at most
// 2e-5 of the size before the cut, so the union's volume may grow by at most that times
// their area.
TEST(SolidCut, FacesOverlappingInOnePlaneAreCutToTheUnion) {
  using Boxes = std::vector<std::pair<Vec3, Vec3>>;
  struct Case {
    const char* name;
    Boxes boxes;
    uint32_t shells;
  };
  const Case cases[] = {
      {"tops in one plane", {{{0, 0, 0}, {1, 1, 1}}, {{0.5f, 0.25f, 0.5f}, {1.5f, 1.25f, 1}}}, 1},
      {"tops and a side in one plane", {{{0, 0, 0}, {1, 1, 1}}, {{0.5f, 0, 0.5f}, {1.5f, 0.75f, 1}}}, 1},
      {"a box set on another, over its edge", {{{0, 0, 0}, {1, 1, 1}}, {{0.25f, 0.25f, 1}, {0.75f, 1.5f, 2}}}, 1},
      // A room like a modelled one: walls standing on a floor and overlapping at the corners,
      // their tops in one plane and pushed into a ceiling; on the floor two boxes with their
      // tops in one plane and a third across both. The union is the room's walls and the
      // surface of the room inside.
      {"room of boxes",
       {{{-10, -0.2f, -10}, {10, 0, 10}},
        {{-10.3f, 0, -10.1f}, {-9.9f, 10, 10.2f}},
        {{9.6f, 0, -10.2f}, {10.1f, 10, 10.1f}},
        {{-10.1f, 0, -10.3f}, {9.8f, 10, -9.8f}},
        {{-10.2f, 0, 9.7f}, {10.2f, 10, 10.3f}},
        {{-10.05f, 9.9f, -10.05f}, {10.05f, 10.3f, 10.05f}},
        {{3, 0, -8}, {6, 2, -5}},
        {{5, 0, -6}, {8, 2, -3}},
        {{4, 2, -7}, {7, 4, -4}}},
       2},
  };
  for (const Case& c : cases) {
    Mesh all;
    double area = 0;
    Vec3 lo = c.boxes[0].first, hi = c.boxes[0].second;
    for (const auto& [a, b] : c.boxes) {
      append(all, box(a, b));
      const Vec3 d = vec3_sub(b, a);
      area += 2 * (double(d.x) * d.y + double(d.y) * d.z + double(d.z) * d.x);
      lo = {std::min(lo.x, a.x), std::min(lo.y, a.y), std::min(lo.z, a.z)};
      hi = {std::max(hi.x, b.x), std::max(hi.y, b.y), std::max(hi.z, b.z)};
    }
    const Vec3 d = vec3_sub(hi, lo);
    const double size = std::sqrt(double(vec3_dot(d, d)));
    const double exact = union_volume(c.boxes);
    SolidMesh w = working(all);
    const CutRepair cut = cut_self_intersections(w);
    EXPECT_GT(cut.flatPatchesPushed, 0u) << c.name;
    EXPECT_GT(cut.facesCut, 0u) << c.name;
    const Mesh out = plain(w);
    const SolidVerdict v = verdict(out);
    EXPECT_TRUE(v.solid) << c.name << ": " << verdict_line(v);
    EXPECT_EQ(v.shells, c.shells) << c.name;
    EXPECT_GE(v.volume, exact - 1e-5 * exact) << c.name;
    EXPECT_LE(v.volume, exact + 2e-5 * size * area) << c.name;
    // The whole chain takes the cut as it is.
    SolidMesh again = working(all);
    const MakeSolidReport r = make_solid_mesh(again, {});
    EXPECT_TRUE(r.after.solid) << c.name << ": " << make_solid_text(r);
    EXPECT_NEAR(r.after.volume, v.volume, 1e-6 * exact) << c.name;
  }
}

// Solids that overlap and share corner positions: welding joins them at those corners, and
// the edge between them has four faces, two of each solid lying pairwise in one plane. Each
// solid's own faces are paired there, so the two come apart and the cut unites them.
TEST(MakeSolid, OverlappingSolidsSharingCornersAreUnited) {
  using Boxes = std::vector<std::pair<Vec3, Vec3>>;
  struct Case {
    const char* name;
    Boxes boxes;
  };
  const Case cases[] = {
      {"two walls in an L", {{{-10, 0, -10}, {10, 3, -9.5f}}, {{-10, 0, -10}, {-9.5f, 3, 10}}}},
      {"a box in a box's corner", {{{0, 0, 0}, {2, 2, 2}}, {{0, 0, 0}, {1, 3, 1}}}},
  };
  for (const Case& c : cases) {
    Mesh all;
    for (const auto& [a, b] : c.boxes) append(all, box(a, b));
    SolidMesh w = working(all);
    const MakeSolidReport r = make_solid_mesh(w, {});
    ASSERT_TRUE(r.after.solid) << c.name << ": " << make_solid_text(r);
    EXPECT_EQ(r.after.shells, 1u) << c.name;
    const double exact = union_volume(c.boxes);
    EXPECT_NEAR(r.after.volume, exact, 1e-3 * exact) << c.name;
  }
}

// A corner lying on another solid's face, with no face in its plane: the corner moves a hair
// into its own solid, after which the two are apart and both stay.
TEST(SolidCut, TouchingCornersMoveAHair) {
  Mesh m = box({0, 0, 0}, {1, 1, 1});
  Mesh diamond;
  diamond.v = {{0.5f, 0.5f, 1}, {0.5f, 0.5f, 1.6f}, {0.2f, 0.5f, 1.3f}, {0.5f, 0.2f, 1.3f}, {0.8f, 0.5f, 1.3f}, {0.5f, 0.8f, 1.3f}};
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t p = 2 + i, q = 2 + (i + 1) % 4;
    diamond.f.push_back({0, q, p});
    diamond.f.push_back({1, p, q});
  }
  ASSERT_GT(verdict(diamond).volume, 0);
  append(m, diamond);
  SolidMesh w = working(m);
  const CutRepair cut = cut_self_intersections(w);
  EXPECT_GT(cut.pairs, 0u);
  EXPECT_EQ(cut.flatPatchesPushed, 0u);
  EXPECT_GT(cut.verticesMoved, 0u);
  uint32_t moved = 0;
  for (size_t i = 0; i < m.v.size(); ++i) {
    const Vec3 d = vec3_sub(w.vertices[i], m.v[i]);
    EXPECT_LT(std::sqrt(vec3_dot(d, d)), 2e-5f) << i;
    moved += d.x != 0 || d.y != 0 || d.z != 0;
  }
  EXPECT_GT(moved, 0u);
  EXPECT_LE(moved, cut.verticesMoved);
  const Mesh out = plain(w);
  const SolidVerdict v = verdict(out);
  EXPECT_TRUE(v.solid) << verdict_line(v);
  EXPECT_EQ(v.shells, 2u);
  EXPECT_NEAR(v.volume, 1 + verdict(diamond).volume, 1e-4);
}

// A corner pushed in through the far side turns part of the surface inside out: by the
// winding numbers its well is outside, but the repair closes it over, as the solid it was.
TEST(SolidCut, ACornerPushedThroughIsClosedOverNotKeptAsAWell) {
  const double whole = verdict(sphere(8, 12)).volume;
  SolidMesh cut = working(pushed_in());
  EXPECT_GT(cut_self_intersections(cut).insideOut, 0u);
  const double well = check_solid(cut.vertices.data(), uint32_t(cut.vertices.size()), cut.faces.data(),
                                  uint32_t(cut.faces.size())).volume;
  EXPECT_LT(well, 0.97 * whole);
  SolidMesh w = working(pushed_in());
  const MakeSolidReport r = make_solid_mesh(w, {});
  ASSERT_TRUE(r.after.solid) << make_solid_text(r);
  EXPECT_NEAR(r.after.volume, whole, 0.01 * whole);
}

// The worker count only spreads the work: one worker, the most, and a count out of range
// (brought to one) give the same mesh to the byte, on repairs that try both ways side by side.
TEST(MakeSolid, TheWorkerCountChangesNothing) {
  for (const Mesh& m : {pushed_in(), overlapping(), mix()}) {
    std::vector<SolidMesh> results;
    for (uint32_t threads : {1u, kMaxParts, 0u}) {
      SolidMesh w = working(m);
      MakeSolidOptions options;
      options.threads = threads;
      ASSERT_TRUE(make_solid_mesh(w, options).after.solid);
      results.push_back(std::move(w));
    }
    for (const SolidMesh& w : results) {
      ASSERT_EQ(w.faces.size(), results[0].faces.size());
      ASSERT_EQ(w.vertices.size(), results[0].vertices.size());
      EXPECT_EQ(std::memcmp(w.faces.data(), results[0].faces.data(), w.faces.size() * sizeof(Face)), 0);
      EXPECT_EQ(std::memcmp(w.vertices.data(), results[0].vertices.data(), w.vertices.size() * sizeof(Vec3)), 0);
    }
  }
}

// Within half a percent of the undamaged volume (a quarter turn of tube, spanned by one cubic
// per rim point, within one percent). The torus cases cut the tube right through: its two rims
// must be joined by a tube again, not capped each on its own (capping loses 13 to 20 %); the
// two holes on opposite sides of a sphere face each other but must be capped.
// More crossing places than the cut takes on in a large mesh: the refill takes them all.
TEST(MakeSolid, CrossingsPastTheCutsBoundAreRefilled) {
  Mesh m = sphere(200, 260);
  for (int i = 0; i < 1100; ++i) {
    const float lat = float(M_PI) * (0.1f + 0.8f * float(i % 33) / 33), lon = 2 * float(M_PI) * float(i / 33) / 34;
    append(m, sphere(3, 4, 0.01f, {std::sin(lat) * std::cos(lon), std::sin(lat) * std::sin(lon), std::cos(lat)}));
  }
  ASSERT_GT(verdict(m).selfIntersectingPairs, 0u);
  SolidMesh w = working(m);
  make_solid_mesh(w, {});
  EXPECT_TRUE(check_solid(w.vertices.data(), uint32_t(w.vertices.size()), w.faces.data(), uint32_t(w.faces.size())).solid);
}

TEST(MakeSolid, HolesAndFlipsKeepTheVolume) {
  auto flipped_every_third = [] {
    Mesh m = sphere(12, 20);
    for (size_t i = 0; i < m.f.size(); i += 3) std::swap(m.f[i].b, m.f[i].c);
    return m;
  };
  auto angle = [](Vec3 c) { return std::atan2(c.y, c.x); };
  const struct {
    const char* name;
    Mesh whole, damaged;
    double tolerance;
  } cases[] = {
      {"large hole", sphere(12, 20), large_hole(), 0.005},
      {"flipped", sphere(12, 20), flipped_every_third(), 0.005},
      {"two opposite holes", sphere(12, 20), without(sphere(12, 20), [](Vec3 c) { return std::fabs(c.x) > 0.85f; }), 0.005},
      // Wide caps, one round the pole (a fifth of the surface), one slanted across the rings
      // (three tenths): a thin plate falls 1 to 5 % short on these.
      {"cap about the pole cut off", sphere(12, 20), without(sphere(12, 20), [](Vec3 c) { return c.z > 0.5f; }), 0.005},
      {"slanted cap cut off", sphere(16, 24),
       without(sphere(16, 24), [](Vec3 c) { return 0.6f * c.x + 0.8f * c.z > 0.4f; }), 0.005},
      {"tube cut across", torus(32, 16), without(torus(32, 16), [&](Vec3 c) { return std::fabs(angle(c)) < 0.35f; }), 0.005},
      {"quarter turn cut away", torus(32, 16),
       without(torus(32, 16), [&](Vec3 c) { return angle(c) > 0 && angle(c) < 1.57f; }), 0.01},
      // The curvature rises towards the middle of this one: spread from the rim alone, it
      // stays below.
      {"outside of the tube cut off by a slanted plane", torus(32, 16),
       without(torus(32, 16), [](Vec3 c) { return 0.9f * c.x + 0.436f * c.z > 1; }), 0.005},
      {"tube cut by a ball (slanted rims)", torus(32, 16),
       without(torus(32, 16), [](Vec3 c) { return std::hypot(c.x - 1.35f, c.y, c.z) < 0.8f; }), 0.005},
      // Holes across the creases of a box come back as its planes, to the volume's last bits:
      // a corner (three sides' parts), one with stepped rims, and an edge (two sides').
      {"corner of a box cut away", tiled_box(4),
       without(tiled_box(4), [](Vec3 c) { return c.x > 0.4f && c.y > 0.4f && c.z > 0.4f; }), 1e-7},
      {"corner of a box cut away along steps", tiled_box(8),
       without(tiled_box(8), [](Vec3 c) { return c.x + c.y + c.z > 1.9f; }), 1e-7},
      {"edge of a box cut away", tiled_box(4),
       without(tiled_box(4), [](Vec3 c) { return c.x > 0.4f && c.y > 0.4f && std::fabs(c.z) < 0.6f; }), 1e-7},
      // A box of twelve faces: the three at a corner gone, and five about one (a side's two,
      // one of each of two others, and one of the side across, so that no face beside the rim
      // lies in the plane of the lost side).
      {"corner's faces of a box gone", box({0, 0, 0}, {1, 1, 1}),
       without(box({0, 0, 0}, {1, 1, 1}), [](Vec3 c) { return std::hypot(c.x - 1, c.y - 1, c.z - 1) < 0.75f; }), 1e-7},
      {"five faces about a corner of a box gone", box({0, 0, 0}, {1, 1, 1}),
       without(box({0, 0, 0}, {1, 1, 1}), [](Vec3 c) { return std::hypot(c.x - 1, c.y, c.z) < 0.75f; }), 1e-7},
  };
  for (const auto& c : cases) {
    SolidMesh w;
    w.vertices.assign(c.damaged.v.begin(), c.damaged.v.end());
    w.faces.assign(c.damaged.f.begin(), c.damaged.f.end());
    const MakeSolidReport r = make_solid_mesh(w, {});
    ASSERT_TRUE(r.after.solid) << c.name << ": " << make_solid_text(r);
    EXPECT_EQ(r.after.shells, 1u) << c.name;
    const double whole = verdict(c.whole).volume;
    EXPECT_NEAR(r.after.volume, whole, c.tolerance * whole) << c.name;
  }
}

TEST(MakeSolid, SolidMeshesAreLeftToTheByte) {
  Mesh two = sphere(8, 12);
  append(two, sphere(5, 7, 0.5f, {4, 0, 0}));
  Mesh cavity = sphere(8, 12, 2);
  Mesh inner = sphere(5, 7, 0.5f);
  for (Face& f : inner.f) std::swap(f.b, f.c);
  append(cavity, inner);
  for (const Mesh& m : {sphere(8, 12), two, cavity}) {
    ASSERT_TRUE(verdict(m).solid);
    MeshStore s;
    test::fill_store(s, m.v, m.f);
    const Vec3* vBefore = s.vertices;
    const MakeSolidReport r = make_solid(s);
    EXPECT_TRUE(r.alreadySolid);
    EXPECT_FALSE(r.changed);
    EXPECT_EQ(s.vertices, vBefore);
    ASSERT_EQ(s.vertexCount, m.v.size());
    ASSERT_EQ(s.faceCount, m.f.size());
    EXPECT_EQ(std::memcmp(s.vertices, m.v.data(), m.v.size() * sizeof(Vec3)), 0);
    EXPECT_EQ(std::memcmp(s.faces, m.f.data(), m.f.size() * sizeof(Face)), 0);
    EXPECT_EQ(make_solid_text(r), "make solid: already solid");
  }
}

// A soup is solid to the verdict, which joins equal positions, but open to the program's own
// faces and edges: make solid welds it, and the store's mesh is then closed by number too.
TEST(MakeSolid, ASoupSolidByPositionIsWeldedInTheStore) {
  const Mesh m = soup();
  ASSERT_TRUE(verdict(m).solid);
  MeshStore s;
  test::fill_store(s, m.v, m.f);
  const MakeSolidReport r = make_solid(s);
  EXPECT_FALSE(r.alreadySolid);
  EXPECT_TRUE(r.changed);
  EXPECT_TRUE(r.after.solid);
  EXPECT_GT(r.verticesWelded, 0u);
  EXPECT_EQ(s.faceCount, m.f.size());
  const MeshReport check = check_mesh(s);
  EXPECT_EQ(check.boundaryEdges, 0u);
  EXPECT_EQ(check.closedChunks, 1u);
}

TEST(MakeSolid, TwoDamagedSolidsStayTwoAndUndamagedFacesStay) {
  Mesh m = small_hole();
  const Mesh other = sphere(6, 10, 0.5f, {4, 0, 0});
  append(m, other);
  MeshStore s;
  test::fill_store(s, m.v, m.f);
  const MakeSolidReport r = make_solid(s);
  ASSERT_TRUE(r.after.solid) << make_solid_text(r);
  EXPECT_EQ(r.after.shells, 2u);
  EXPECT_EQ(r.holesFilled, 1u);
  // Every face of the undamaged sphere is still there, at the same positions.
  for (const Face& f : other.f) {
    const Vec3 want[3] = {other.v[f.a], other.v[f.b], other.v[f.c]};
    bool found = false;
    for (uint32_t g = 0; g < s.faceCount && !found; ++g) {
      const Face& h = s.faces[g];
      found = test::same_point(s.vertices[h.a], want[0]) && test::same_point(s.vertices[h.b], want[1]) &&
              test::same_point(s.vertices[h.c], want[2]);
    }
    EXPECT_TRUE(found);
  }
}

Mesh flat_sheet() {
  Mesh m;
  for (int y = 0; y <= 4; ++y)
    for (int x = 0; x <= 4; ++x) m.v.push_back({float(x), float(y), 0});
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x) {
      const uint32_t a = y * 5 + x;
      m.f.push_back({a, a + 1, a + 6});
      m.f.push_back({a, a + 6, a + 5});
    }
  return m;
}

TEST(MakeSolid, WhatCannotBeMadeSolidIsReportedAndLeftUnchanged) {
  Mesh nan = sphere(4, 6);
  for (Vec3& p : nan.v) p.y = std::nanf("");
  const std::pair<const char*, Mesh> cases[] = {
      {"lone triangle", Mesh{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}}}, {"flat sheet", flat_sheet()},
      {"all corners NaN", nan}};
  for (const auto& [name, m] : cases) {
    MeshStore s;
    test::fill_store(s, m.v, m.f);
    const MakeSolidReport r = make_solid(s);
    EXPECT_FALSE(r.after.solid) << name;
    EXPECT_FALSE(r.changed) << name;
    ASSERT_EQ(s.faceCount, m.f.size()) << name;
    ASSERT_EQ(s.vertexCount, m.v.size()) << name;
    EXPECT_EQ(std::memcmp(s.vertices, m.v.data(), m.v.size() * sizeof(Vec3)), 0) << name;
    EXPECT_EQ(std::memcmp(s.faces, m.f.data(), m.f.size() * sizeof(Face)), 0) << name;
    const std::string text = make_solid_text(r);
    EXPECT_EQ(text.rfind("not solid: ", 0), 0u) << name << ": " << text;
    EXPECT_NE(text.find("(object unchanged)"), std::string::npos) << text;
  }
}

TEST(MakeSolid, MemoryFailureAtAnyPointChangesNothing) {
  const Mesh m = mix();
  long n = 0;
  for (;; ++n) {
    MeshStore s;
    test::fill_store(s, m.v, m.f);
    MakeSolidReport r;
    {
      AllocationFailure fail(n);
      r = make_solid(s);
    }
    if (!r.memoryFailed) {
      EXPECT_TRUE(r.after.solid);
      break;
    }
    ASSERT_EQ(s.faceCount, m.f.size()) << n;
    ASSERT_EQ(s.vertexCount, m.v.size()) << n;
    ASSERT_EQ(std::memcmp(s.vertices, m.v.data(), m.v.size() * sizeof(Vec3)), 0) << n;
    ASSERT_EQ(std::memcmp(s.faces, m.f.data(), m.f.size() * sizeof(Face)), 0) << n;
    ASSERT_LT(n, 200000) << "the chain never completed";
  }
  // The chain allocates in every stage: many points of failure were tried.
  EXPECT_GT(n, 50);
}

// --- the predicates and the verdict ------------------------------------------------------------

// Exact determinant of integer points (coordinates below 2^23), for reference.
int reference_orient(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d) {
  const __int128 adx = int64_t(a.x) - int64_t(d.x), ady = int64_t(a.y) - int64_t(d.y), adz = int64_t(a.z) - int64_t(d.z);
  const __int128 bdx = int64_t(b.x) - int64_t(d.x), bdy = int64_t(b.y) - int64_t(d.y), bdz = int64_t(b.z) - int64_t(d.z);
  const __int128 cdx = int64_t(c.x) - int64_t(d.x), cdy = int64_t(c.y) - int64_t(d.y), cdz = int64_t(c.z) - int64_t(d.z);
  const __int128 det = adx * (bdy * cdz - bdz * cdy) + bdx * (cdy * adz - cdz * ady) + cdx * (ady * bdz - adz * bdy);
  return det > 0 ? 1 : det < 0 ? -1 : 0;
}

TEST(ExactPredicates, OrientationAgreesWithIntegerArithmeticWhereDoublesRound) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> coord(1 << 21, (1 << 22) - 1), nudge(-1, 1);
  int naiveWrong = 0;
  for (int i = 0; i < 4000; ++i) {
    Vec3 p[3];
    for (Vec3& q : p) q = {float(coord(rng)), float(coord(rng)), float(coord(rng))};
    // d = a + b - c lies in the plane of a, b, c; then moved by at most one unit per axis.
    Vec3 d{p[0].x + p[1].x - p[2].x, p[0].y + p[1].y - p[2].y, p[0].z + p[1].z - p[2].z};
    if (i % 2) d = {d.x + float(nudge(rng)), d.y + float(nudge(rng)), d.z + float(nudge(rng))};
    const int want = reference_orient(p[0], p[1], p[2], d);
    ASSERT_EQ(orient3d(p[0], p[1], p[2], d), want) << i;
    ASSERT_EQ(orient3d(p[1], p[0], p[2], d), -want) << i;
    const double adx = double(p[0].x) - d.x, ady = double(p[0].y) - d.y, adz = double(p[0].z) - d.z;
    const double bdx = double(p[1].x) - d.x, bdy = double(p[1].y) - d.y, bdz = double(p[1].z) - d.z;
    const double cdx = double(p[2].x) - d.x, cdy = double(p[2].y) - d.y, cdz = double(p[2].z) - d.z;
    const double naive = adx * (bdy * cdz - bdz * cdy) + bdx * (cdy * adz - cdz * ady) + cdx * (ady * bdz - adz * bdy);
    naiveWrong += (naive > 0 ? 1 : naive < 0 ? -1 : 0) != want;
  }
  // The cases are hard enough that plain doubles get some of them wrong.
  EXPECT_GT(naiveWrong, 0);
}

TEST(ExactPredicates, FacePairs) {
  const std::vector<Vec3> v = {{0, 0, 0},  {4, 0, 0},     {0, 4, 0},   {1, 1, -1}, {1, 1, 1},  {3, 3, 1},
                               {1, -2, 0}, {0.5f, 0.5f, 0}, {5, 5, 5},  {6, 5, 5},  {5, 6, 5}, {2, 2, 0}};
  struct Pair {
    Face f, g;
    bool meet;
  } cases[] = {
      {{0, 1, 2}, {3, 4, 5}, true},     // g pierces f
      {{0, 1, 2}, {8, 9, 10}, false},   // far apart
      {{0, 1, 2}, {0, 4, 5}, false},    // one shared corner, nothing else
      {{0, 1, 2}, {0, 4, 11}, true},    // shared corner, the opposite edge touches f at (2, 2, 0)
      {{0, 1, 2}, {0, 1, 7}, true},     // shared edge, folded onto the same side
      {{0, 1, 2}, {1, 0, 6}, false},    // shared edge, other side, same plane
      {{0, 1, 2}, {2, 1, 0}, true},     // the same three corners
  };
  for (const Pair& p : cases) {
    EXPECT_EQ(faces_meet(v.data(), p.f, p.g), p.meet) << p.f.a << p.f.b << p.f.c << " " << p.g.a << p.g.b << p.g.c;
    EXPECT_EQ(faces_meet(v.data(), p.g, p.f), p.meet);
  }
}

TEST(SolidCheck, CountsEachKindOfDefect) {
  EXPECT_TRUE(verdict(sphere(6, 8)).solid);
  EXPECT_GT(verdict(small_hole()).boundaryEdges, 0u);
  EXPECT_GT(verdict(flipped()).misorientedEdges, 0u);
  EXPECT_FALSE(verdict(all_inside_out()).outward);
  EXPECT_GT(verdict(fin()).nonManifoldEdges, 0u);
  EXPECT_EQ(verdict(touching_spheres()).nonManifoldVertices, 1u);
  EXPECT_EQ(verdict(sliver()).degenerateFaces, 1u);
  EXPECT_EQ(verdict(nan_corner()).nonFiniteVertices, 1u);
  EXPECT_GT(verdict(pushed_in()).selfIntersectingPairs, 0u);
  EXPECT_TRUE(verdict(soup()).solid);  // equal positions are one vertex to the check
  const SolidVerdict o = verdict(overlapping());
  EXPECT_GT(o.selfIntersectingPairs, 0u);
  EXPECT_TRUE(o.hasNear);
  EXPECT_NE(verdict_line(o).find("self-intersecting pairs left near ("), std::string::npos);
}

// The search near changed faces finds, of the whole search's pairs, exactly those holding one
// of them: changed sets on both shells, on one, a single crossing face, a degenerate one, and
// a mesh large enough to be searched on the workers.
TEST(SolidCheck, SearchNearChangedFacesFindsThePairsTheyHold) {
  Mesh small = overlapping();
  small.v.push_back({0.5f, 0, 0});
  small.f.push_back({0, uint32_t(small.v.size() - 1), 0});  // a repeated corner: never searched
  Mesh large = sphere(100, 110);
  append(large, sphere(40, 50, 0.4f, {0.95f, 0.05f, 0.1f}));
  ASSERT_GE(large.f.size(), 20000u);
  for (Mesh* m : {&small, &large}) {
    const SeamVector<uint32_t> rep = join_equal_positions(m->v.data(), uint32_t(m->v.size()));
    std::vector<Face> joined;
    for (const Face& f : m->f) joined.push_back({rep[f.a], rep[f.b], rep[f.c]});
    const uint32_t nf = uint32_t(joined.size());
    const auto all = intersecting_face_pairs(m->v.data(), joined.data(), nf);
    ASSERT_FALSE(all.empty());
    std::mt19937 rng(5);
    std::vector<SeamVector<uint32_t>> sets(5);
    for (uint32_t f = 0; f < nf; ++f) {
      sets[0].push_back(f);
      if (f % 3 == 0) sets[1].push_back(f);
      if (rng() % 50 == 0) sets[2].push_back(f);
      if (m->v[m->f[f].a].x > 0.6f) sets[3].push_back(f);  // near the smaller shell
    }
    sets[4] = {all[all.size() / 2].second, nf - 1};
    for (const SeamVector<uint32_t>& changed : sets) {
      SeamVector<std::pair<uint32_t, uint32_t>> expected;
      for (const auto& p : all)
        if (std::binary_search(changed.begin(), changed.end(), p.first) ||
            std::binary_search(changed.begin(), changed.end(), p.second))
          expected.push_back(p);
      EXPECT_EQ(intersecting_face_pairs_with(m->v.data(), joined.data(), nf, changed), expected) << changed.size();
    }
    EXPECT_TRUE(intersecting_face_pairs_with(m->v.data(), joined.data(), nf, {}).empty());
  }
}

// The edge-record sort gives the order a comparison sort gives: edges of a sphere with its
// poles' long fans, in scattered order, and the empty list.
TEST(SolidStages, EdgeRecordsSortAsAComparisonSortDoes) {
  const Mesh m = sphere(6, 40);
  std::vector<uint64_t> edges;
  for (const Face& f : m.f)
    for (int c = 0; c < 3; ++c) edges.push_back(undirected_key(f[c], f[(c + 1) % 3]));
  std::mt19937 rng(3);
  std::shuffle(edges.begin(), edges.end(), rng);
  auto all = [&edges](auto&& emit) {
    for (uint64_t k : edges) emit(uint32_t(k >> 32), k);
  };
  const SeamVector<uint64_t> sorted = records_by_vertex<uint64_t>(uint32_t(m.v.size()), all, std::less<uint64_t>());
  std::sort(edges.begin(), edges.end());
  EXPECT_TRUE(std::equal(sorted.begin(), sorted.end(), edges.begin(), edges.end()));
  EXPECT_GT(std::count_if(edges.begin(), edges.end(), [](uint64_t k) { return (k >> 32) == 0; }), 16);
  const SeamVector<uint64_t> none = records_by_vertex<uint64_t>(0, [](auto&&) {}, std::less<uint64_t>());
  EXPECT_TRUE(none.empty());
}

// Stages handing their edge list on end as stages that build their own do: meshes each stage
// changes (an edge taken apart, a vertex split, shells turned, a flat piece removed) and one
// none changes.
TEST(SolidStages, AnEdgeListHandedOnGivesWhatABuiltOneGives) {
  for (const Mesh& m : {fin(), touching_spheres(), all_inside_out(), flat_sheet(), sphere(6, 8)}) {
    SolidMesh handed = working(m), built = working(m);
    EdgeList edges;
    split_non_manifold(handed, &edges);
    orient_outward(handed, false, false, &edges);
    remove_flat_shells(handed, &edges);
    orient_outward(handed, false, false, &edges);
    split_non_manifold(built);
    orient_outward(built, false, false);
    remove_flat_shells(built);
    orient_outward(built, false, false);
    ASSERT_EQ(handed.faces.size(), built.faces.size());
    EXPECT_EQ(std::memcmp(handed.faces.data(), built.faces.data(), built.faces.size() * sizeof(Face)), 0);
    EXPECT_EQ(handed.vertices.size(), built.vertices.size());
  }
}

// --- beside the peer's judge ----------------------------------------------------------------

std::string write_off(const Mesh& m, const std::string& name) {
  const std::string path = testing::TempDir() + "solid_" + std::to_string(getpid()) + "_" + name + ".off";
  std::FILE* out = std::fopen(path.c_str(), "w");
  std::fprintf(out, "OFF\n%zu %zu 0\n", m.v.size(), m.f.size());
  // Each float as the double it is, so the judge reads the very coordinates we check.
  for (const Vec3& p : m.v) std::fprintf(out, "%.17g %.17g %.17g\n", double(p.x), double(p.y), double(p.z));
  for (const Face& f : m.f) std::fprintf(out, "3 %u %u %u\n", f.a, f.b, f.c);
  std::fclose(out);
  return path;
}

TEST(SolidCheck, AgreesWithThePeerJudge) {
  const char* env = std::getenv("PEER_CGAL");
  std::string tool = env && *env ? env : "";
  if (tool.empty() && std::system("command -v peer-cgal >/dev/null 2>&1") == 0) tool = "peer-cgal";
  if (tool.empty()) GTEST_SKIP() << "peer-cgal is not installed (set PEER_CGAL or put it on PATH)";
  for (const Case& c : kDamaged) {
    if (std::string(c.name) == "nan corner") continue;  // the file cannot carry it the same way
    Mesh m = c.make();
    for (int pass = 0; pass < 2; ++pass) {
      const std::string path = write_off(m, std::to_string(pass));
      const std::string cmd = tool + " " + path + " --op verify --quiet 2>/dev/null";
      std::FILE* p = popen(cmd.c_str(), "r");
      ASSERT_NE(p, nullptr);
      char buf[4096] = {};
      const size_t got = std::fread(buf, 1, sizeof buf - 1, p);
      pclose(p);
      const std::string line(buf, got);
      ASSERT_NE(line.find(" solid "), std::string::npos) << line;
      const bool theirs = line.find(" solid yes") != std::string::npos;
      const SolidVerdict ours = verdict(m);
      EXPECT_EQ(ours.solid, theirs) << c.name << " pass " << pass << ": " << line;
      if (line.find(" selfint ") != std::string::npos) {
        EXPECT_EQ(ours.selfIntersectingPairs, uint32_t(std::atol(line.c_str() + line.find(" selfint ") + 9)))
            << c.name << " pass " << pass;
      }
      std::remove(path.c_str());
      // Second pass: the repaired mesh.
      SolidMesh w;
      w.vertices.assign(m.v.begin(), m.v.end());
      w.faces.assign(m.f.begin(), m.f.end());
      make_solid_mesh(w, {});
      m.v.assign(w.vertices.begin(), w.vertices.end());
      m.f.assign(w.faces.begin(), w.faces.end());
    }
  }
}

}  // namespace
}  // namespace tv
