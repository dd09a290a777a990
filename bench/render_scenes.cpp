// The frame benchmarks' scenes.
#include "render_scenes.h"

#include <algorithm>
#include <cmath>

#include "mesh/edges.h"
#include "objects/object_builder.h"
#include "support/headless_program.h"

namespace tv::bench {

namespace {

// The CPU is asked at run time whether it has SSE4.2, and the answer is handed to the new program.
std::unique_ptr<Program> make_program() { return support::headless_program(__builtin_cpu_supports("sse4.2")); }

}  // namespace

Program& heart() {
  // The program is built on the first call and shared by all later ones, so a changed option or
  // rotation angle carries over to the next benchmark unless that one sets it again.
  static std::unique_ptr<Program> p = [] {
    auto q = make_program();
    q->table[Id::CurObject].current = 1;  // "hrt "
    build_current_object(object_parts(*q));
    return q;
  }();
  return *p;
}

std::unique_ptr<Program> sphere_program(int rings, int segments) {
  auto q = make_program();
  MeshStore& m = q->mesh;
  // There is one row of vertices more than there are rings of quads, because both poles have a row
  // of their own. 500 rings of 1,000 segments give 501,000 vertices and 1,000,000 faces.
  m.vertexCount = uint32_t((rings + 1) * segments);
  m.faceCount = uint32_t(2 * rings * segments);
  mesh_allocation(m, AllocMode::All);
  const float pi = 3.14159265f;
  for (int r = 0; r <= rings; ++r)
    for (int s = 0; s < segments; ++s) {
      const float th = pi * float(r) / rings, ph = 2 * pi * float(s) / segments;
      const Vec3 v = {std::sin(th) * std::cos(ph), std::cos(th), std::sin(th) * std::sin(ph)};
      const uint32_t i = uint32_t(r * segments + s);
      // The sphere has radius 1 about the origin, so a vertex's position is also its unit normal.
      m.vertices[i] = v;
      m.vertexNormals[i] = v;
      m.texCoords[i] = {v.x * 255 + 255, v.y * 255 + 255};
      m.texelCoords[i] = {int16_t(v.x * 255 + 255), int16_t(v.y * 255 + 255)};
    }
  uint32_t f = 0;
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      // Only the segment wraps; the row below always exists. With 1,000 segments, r = 0 and s =
      // 999 give a = 999, b = 0, c = 1999 and d = 1000.
      const uint32_t a = uint32_t(r * segments + s), b = uint32_t(r * segments + (s + 1) % segments);
      const uint32_t c = a + segments, d = b + segments;
      m.faces[f] = {a, b, d};
      // Both faces of a quad take the normal of corner a. At the first pole a and b coincide, so
      // {a, b, d} has no area and a cross product of its edges would give no direction.
      m.faceNormals[f++] = m.vertexNormals[a];
      m.faces[f] = {a, d, c};
      m.faceNormals[f++] = m.vertexNormals[a];
    }
  extract_edges(m);  // for the line models
  return q;
}

Program& million() {
  static std::unique_ptr<Program> p = sphere_program(500, 1000);
  return *p;
}

// A thin closed tube of 8 sides wound 24 times round a torus (major radius 0.70, minor 0.25, tube
// radius 0.035) lying in the x-y plane, 2688 rings of 16 triangles: 43,008 faces and 21,504
// vertices with exact normals, its bounding box centred and scaled into [-1, 1]^3. A common
// workload for comparing software renderers; the "tube" runs start face-on at angle 0.
namespace {

std::unique_ptr<Program> make_tube(int rings) {
  auto q = make_program();
  MeshStore& m = q->mesh;
  const int sides = 8;
  const double R = 0.70, a = 0.25, r = 0.035, k = 24.0, pi = 3.14159265358979323846;
  m.vertexCount = uint32_t(rings * sides);
  m.faceCount = uint32_t(rings * sides * 2);
  mesh_allocation(m, AllocMode::All);
  auto normalise = [](Vec3 v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return Vec3{v.x / l, v.y / l, v.z / l};
  };
  auto cross = [](Vec3 u, Vec3 v) { return Vec3{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x}; };
  for (int i = 0; i < rings; ++i) {
    const double t = 2 * pi * i / rings, ct = std::cos(t), st = std::sin(t), ck = std::cos(k * t), sk = std::sin(k * t);
    const double rho = R + a * ck, drho = -a * k * sk;
    const double C[3] = {rho * ct, rho * st, a * sk};
    const Vec3 T = normalise({float(drho * ct - rho * st), float(drho * st + rho * ct), float(a * k * ck)});
    const Vec3 M = {float(ck * ct), float(ck * st), float(sk)};
    // B and N span the plane across the centre line, so each n built from them below is a unit
    // vector perpendicular to T. That makes it the exact surface normal of a round tube.
    const Vec3 B = normalise(cross(T, M)), N = normalise(cross(B, T));
    for (int j = 0; j < sides; ++j) {
      const float cp = float(std::cos(2 * pi * j / sides)), sp = float(std::sin(2 * pi * j / sides));
      const Vec3 n = {cp * N.x + sp * B.x, cp * N.y + sp * B.y, cp * N.z + sp * B.z};
      const uint32_t v = uint32_t(i * sides + j);
      m.vertexNormals[v] = n;
      m.vertices[v] = {float(C[0] + r * n.x), float(C[1] + r * n.y), float(C[2] + r * n.z)};
      // The texture repeats 96 times along the tube, which is every 28 rings at 2,688: ring 14
      // gets u = 255.5 and ring 28 is back at 0. Across the tube w rises in eighths of 511, up to
      // 447.125 at j = 7.
      const float u = float(std::fmod(96.0 * i / rings, 1.0)) * 511.f, w = float(j) / sides * 511.f;
      m.texCoords[v] = {u, w};
      m.texelCoords[v] = {int16_t(u), int16_t(w)};
    }
  }
  // The first vertex starts the bounding box, so at least one ring is required.
  Vec3 lo = m.vertices[0], hi = m.vertices[0];
  for (uint32_t v = 0; v < m.vertexCount; ++v) {
    const Vec3& x = m.vertices[v];
    lo = {std::min(lo.x, x.x), std::min(lo.y, x.y), std::min(lo.z, x.z)};
    hi = {std::max(hi.x, x.x), std::max(hi.y, x.y), std::max(hi.z, x.z)};
  }
  const Vec3 c = {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
  // One divisor, the largest half extent, serves all three axes. The longest axis then spans -1 to
  // 1 and the others keep their proportion. Moving and scaling evenly leaves directions alone, so
  // the vertex normals computed earlier remain valid.
  const float half = std::max({hi.x - c.x, hi.y - c.y, hi.z - c.z});
  for (uint32_t v = 0; v < m.vertexCount; ++v) {
    Vec3& x = m.vertices[v];
    x = {(x.x - c.x) / half, (x.y - c.y) / half, (x.z - c.z) / half};
  }
  uint32_t f = 0;
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < sides; ++j) {
      const uint32_t A = uint32_t(i * sides + j), Bv = uint32_t(i * sides + (j + 1) % sides);
      // The ring index wraps as well as the side index: after ring 2,687 comes ring 0, which
      // closes the tube without doubled vertices.
      const uint32_t Cv = uint32_t(((i + 1) % rings) * sides + j), D = uint32_t(((i + 1) % rings) * sides + (j + 1) % sides);
      for (const Face face : {Face{A, Cv, Bv}, Face{Bv, Cv, D}}) {
        const Vec3 &p0 = m.vertices[face.a], &p1 = m.vertices[face.b], &p2 = m.vertices[face.c];
        m.faces[f] = face;
        m.faceNormals[f++] =
            normalise(cross({p1.x - p0.x, p1.y - p0.y, p1.z - p0.z}, {p2.x - p0.x, p2.y - p0.y, p2.z - p0.z}));
      }
    }
  extract_edges(m);  // for the line models
  return q;
}

}  // namespace

Program& tube() {
  static std::unique_ptr<Program> p = make_tube(2688);
  return *p;
}

Program& tube_million() {
  // 62,500 rings of 16 faces make exactly 1,000,000 faces on 500,000 vertices.
  static std::unique_ptr<Program> p = make_tube(62500);
  return *p;
}

}  // namespace tv::bench
