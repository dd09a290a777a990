// The mesh benchmarks' meshes and the OFF writer.
#include "mesh_inputs.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "ui/program.h"
#include "objects/object_builder.h"

namespace tv::bench {

void add_tube(MeshLists& m, uint32_t rings, uint32_t segments, Vec3 at) {
  const uint32_t base = uint32_t(m.v.size());
  for (uint32_t r = 0; r < rings; ++r)
    for (uint32_t k = 0; k < segments; ++k) {
      const float a = 6.2831853f * float(r) / float(rings), b = 6.2831853f * float(k) / float(segments);
      // The distance from the axis runs from 1.3 on the outside (b = 0) to 0.7 on the inside (b =
      // pi).
      const float rad = 1.0f + 0.3f * std::cos(b);
      m.v.push_back({at.x + rad * std::cos(a), at.y + rad * std::sin(a), at.z + 0.3f * std::sin(b)});
    }
  // Both indices wrap, so the seams reuse vertices instead of doubling them. With base 0 and 10 x
  // 10 quads, the quad at r = 9, k = 9 has the corners 99, 9, 0 and 90. Adding base keeps tubes
  // already in the list untouched.
  auto id = [&](uint32_t r, uint32_t k) { return base + (r % rings) * segments + (k % segments); };
  for (uint32_t r = 0; r < rings; ++r)
    for (uint32_t k = 0; k < segments; ++k) {
      m.f.push_back({id(r, k), id(r + 1, k), id(r + 1, k + 1)});
      m.f.push_back({id(r, k), id(r + 1, k + 1), id(r, k + 1)});
    }
}

MeshLists wound_tube(uint32_t faces) {
  // Each ring yields 16 faces, so the result is a multiple of 16: a request for 100 gives 6 rings
  // and 96 faces. Below 8 the ring count is 0 and the mesh stays empty.
  const uint32_t sides = 8, rings = uint32_t(std::lround(double(faces) / (2.0 * sides)));
  const double R = 0.70, a = 0.25, r = 0.035, k = 24.0, pi = 3.14159265358979323846;
  MeshLists m;
  for (uint32_t i = 0; i < rings; ++i) {
    const double t = 2 * pi * i / rings, ct = std::cos(t), st = std::sin(t), ck = std::cos(k * t), sk = std::sin(k * t);
    const double rho = R + a * ck, c[3] = {rho * ct, rho * st, a * sk}, drho = -a * k * sk;
    // T is the derivative of the centre line c by t, and M points from the torus's core circle to
    // c. The two are perpendicular, so N below comes out as M apart from rounding. As k is a whole
    // number, the section returns to its starting angle and the last ring joins the first without
    // a twist.
    double T[3] = {drho * ct - rho * st, drho * st + rho * ct, a * k * ck}, M[3] = {ck * ct, ck * st, sk};
    auto unit = [](double* x) {
      const double l = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
      for (int j = 0; j < 3; ++j) x[j] /= l;
    };
    unit(T);
    double B[3] = {T[1] * M[2] - T[2] * M[1], T[2] * M[0] - T[0] * M[2], T[0] * M[1] - T[1] * M[0]};
    unit(B);
    double N[3] = {B[1] * T[2] - B[2] * T[1], B[2] * T[0] - B[0] * T[2], B[0] * T[1] - B[1] * T[0]};
    unit(N);
    for (uint32_t j = 0; j < sides; ++j) {
      const double ph = 2 * pi * j / sides;
      double p[3];
      for (int q = 0; q < 3; ++q) p[q] = c[q] + r * (std::cos(ph) * N[q] + std::sin(ph) * B[q]);
      m.v.push_back({float(p[0]), float(p[1]), float(p[2])});
    }
  }
  for (uint32_t i = 0; i < rings; ++i)
    for (uint32_t j = 0; j < sides; ++j) {
      const uint32_t i1 = (i + 1) % rings, j1 = (j + 1) % sides;
      const uint32_t A = i * sides + j, Bv = i * sides + j1, C = i1 * sides + j, D = i1 * sides + j1;
      m.f.push_back({A, C, Bv});
      m.f.push_back({Bv, C, D});
    }
  return m;
}

const MeshLists& million_faces() {
  static const MeshLists g = [] {
    MeshLists m;
    // 5,000 tubes of 200 faces make 1,000,000. Each is 2.6 wide and they stand 3 apart, so
    // neighbours never touch; the last one lies at x = 297, y = 147.
    for (uint32_t t = 0; t < 5000; ++t) add_tube(m, 10, 10, {float(t % 100) * 3, float(t / 100) * 3, 0});
    return m;
  }();
  return g;
}

const MeshLists& small_tube() {
  static const MeshLists g = [] {
    MeshLists m;
    add_tube(m, 150, 143, {0, 0, 0});
    return m;
  }();
  return g;
}

const MeshLists& heart_mesh() {
  static const MeshLists g = [] {
    auto p = std::make_unique<Program>();
    p->table[Id::CurObject].current = 1;  // "hrt "
    build_current_object(object_parts(*p));
    const MeshStore& s = p->mesh;
    MeshLists m;
    // The lists are copied out because the program that owns the store is destroyed when this
    // lambda returns.
    m.v.assign(s.vertices, s.vertices + s.vertexCount);
    m.f.assign(s.faces, s.faces + s.faceCount);
    return m;
  }();
  return g;
}

bool write_off(const MeshLists& m, const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  std::fprintf(f, "OFF\n%zu %zu 0\n", m.v.size(), m.f.size());
  for (const Vec3& p : m.v) std::fprintf(f, "%.9g %.9g %.9g\n", p.x, p.y, p.z);
  for (const Face& x : m.f) std::fprintf(f, "3 %u %u %u\n", x.a, x.b, x.c);
  // Buffered text may reach the disk only on closing, so a failed close counts as a failed write.
  return std::fclose(f) == 0;
}

}  // namespace tv::bench
