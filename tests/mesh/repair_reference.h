// Plain versions of the repair passes, written step by step as the program's behaviour is
// described (every edge against every face in face order, every view drawn into a freshly
// cleared image by a scalar walk, linear scans), for comparison with the fast ones.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "core/math.h"
#include "core/mesh_store.h"
#include "core/types.h"
#include "mesh/segment_triangle.h"

namespace tv::reference {

inline void edge_ray(const MeshStore& m, const Edge& e, Vec3& a, Vec3& d, float& length) {
  a = m.vertices[e.hi];
  const Vec3 b = m.vertices[e.lo];
  const Vec3 v = vec3_sub(b, a);
  length = std::sqrt(vec3_dot(v, v));
  const float r = rcp_estimate(length);
  d = {v.x * r, v.y * r, v.z * r};
}

inline bool touches(const Face& f, const Edge& e) {
  return f.a == e.lo || f.b == e.lo || f.c == e.lo || f.a == e.hi || f.b == e.hi || f.c == e.hi;
}

// The part of a mesh the plain passes look at: edges [edgeBegin, edgeEnd) against faces
// [faceBegin, faceEnd) (the whole mesh by default).
struct Window {
  uint32_t edgeBegin = 0, edgeEnd = UINT32_MAX, faceBegin = 0, faceEnd = UINT32_MAX;
};

// The collided bits of the window's edges, into `out` (one entry per edge).
inline void collided_edges_into(const MeshStore& m, Window w, std::vector<bool>& out) {
  for (uint32_t e = w.edgeBegin; e < std::min(w.edgeEnd, m.edgeCount); ++e) {
    Vec3 a, d;
    float length;
    edge_ray(m, m.edges[e], a, d, length);
    for (uint32_t f = w.faceBegin; f < std::min(w.faceEnd, m.faceCount); ++f) {
      const Face& g = m.faces[f];
      if (touches(g, m.edges[e])) continue;
      float t;
      if (segment_hits_triangle(a, d, length, m.vertices[g.a], m.vertices[g.b], m.vertices[g.c], t)) {
        out[e] = true;
        break;
      }
    }
  }
}

// The collided bit of every edge.
inline std::vector<bool> collided_edges(const MeshStore& m) {
  std::vector<bool> out(m.edgeCount);
  collided_edges_into(m, {}, out);
  return out;
}

// The moves of smoothing the window's edges, in edge order, into `pos` (one entry per vertex;
// an entry whose first word is 0xFFFFFFFF is a vertex not moved).
inline void smoothing_moves(const MeshStore& m, Window w, std::vector<Vec3>& pos) {
  for (uint32_t e = w.edgeBegin; e < std::min(w.edgeEnd, m.edgeCount); ++e) {
    Vec3 a, d;
    float length;
    const Edge& edge = m.edges[e];
    edge_ray(m, edge, a, d, length);
    for (uint32_t f = w.faceBegin; f < std::min(w.faceEnd, m.faceCount); ++f) {
      const Face& g = m.faces[f];
      if (touches(g, edge)) continue;
      float t;
      if (!segment_hits_triangle(a, d, length, m.vertices[g.a], m.vertices[g.b], m.vertices[g.c], t)) continue;
      const Vec3 h = {a.x + d.x * t, a.y + d.y * t, a.z + d.z * t};
      const float s = vec3_dot(vec3_sub(h, m.vertices[edge.lo]), m.faceNormals[f]);
      const float k = 0.008889f;
      if (s < 0) pos[edge.hi] = {h.x - d.x * k, h.y - d.y * k, h.z - d.z * k};
      else pos[edge.lo] = {h.x + d.x * k, h.y + d.y * k, h.z + d.z * k};
      break;
    }
  }
}

inline std::vector<Vec3> unmoved_marks(const MeshStore& m) {
  std::vector<Vec3> pos(m.vertexCount + 80);
  std::memset(pos.data(), 0xFF, pos.size() * sizeof(Vec3));
  return pos;
}

// The vertices with the moves applied.
inline std::vector<Vec3> moved_vertices(const MeshStore& m, const std::vector<Vec3>& pos) {
  std::vector<Vec3> out(m.vertices, m.vertices + m.vertexCount);
  for (uint32_t v = 0; v < m.vertexCount; ++v) {
    uint32_t w;
    std::memcpy(&w, &pos[v].x, 4);
    if (w != 0xFFFFFFFFu) out[v] = pos[v];
  }
  return out;
}

// The vertices after smoothing, edges applied in edge order.
inline std::vector<Vec3> smoothed_vertices(const MeshStore& m) {
  std::vector<Vec3> pos = unmoved_marks(m);
  smoothing_moves(m, {}, pos);
  return moved_vertices(m, pos);
}

// --- inside vertices ----------------------------------------------------------------------
inline int32_t round16(float v) {
  __m128 x = _mm_max_ss(_mm_set_ss(v), _mm_set_ss(-32768.0f));
  x = _mm_min_ss(x, _mm_set_ss(32767.0f));
  return _mm_cvtss_si32(x);
}
inline int32_t cvt_round(float v) { return _mm_cvtss_si32(_mm_set_ss(v)); }

// The nearest-depth span on row `row` of a 1000-wide image, one pixel at a time, the depth of
// pixel i of the span being lane (i mod 4) of z0 + (0, 1, 2, 3) dz advanced by 4 dz per block.
inline void span(float* image, int row, int32_t xa, float za, int32_t xb, float zb) {
  if (xa == xb || row < 0 || row >= 1000) return;
  if (xa > xb) std::swap(xa, xb), std::swap(za, zb);
  if (xa >= 1000 || xb <= 0) return;
  const int32_t left = xa < 0 ? 0 : xa, right = xb > 1000 ? 1000 : xb;
  const float dz = (zb - za) * rcp_estimate(float(xb - xa));
  const float z0 = za + dz * float(left - xa);
  float lane[4];
  for (int i = 0; i < 4; ++i) lane[i] = z0 + float(i) * dz;
  for (int32_t x = left; x < right; ++x) {
    const int i = (x - left) & 3;
    if (lane[i] < image[row * 1000 + x]) image[row * 1000 + x] = lane[i];
    if (i == 3)
      for (float& l : lane) l = l + 4 * dz;
  }
}

struct Pt {
  int32_t x, y;
  float z;
};

// The flat walk: rows sorted by strict swaps, the long edge 0-2, x in 22.10, rows outside the
// image passed over by stepping once per row.
inline void walk(float* image, Pt v0, Pt v1, Pt v2) {
  if (v0.y > v1.y) std::swap(v0, v1);
  if (v1.y > v2.y) std::swap(v1, v2);
  if (v0.y > v1.y) std::swap(v0, v1);
  if (v0.y == v2.y) return;
  auto step = [](const Pt& a, const Pt& b, int32_t& sx, float& sz) {
    const float r = rcp_estimate(float(b.y - a.y));
    sx = cvt_round(float(b.x - a.x) * 1024.0f * r);
    sz = (b.z - a.z) * r;
  };
  int32_t lsx, lx = int32_t(uint32_t(v0.x) << 10);
  float lsz, lz = v0.z;
  step(v0, v2, lsx, lsz);
  auto part = [&](const Pt& a, const Pt& b) {
    int32_t ssx, sx = int32_t(uint32_t(a.x) << 10);
    float ssz, sz = a.z;
    step(a, b, ssx, ssz);
    for (int32_t y = a.y; y < b.y; ++y) {
      span(image, y, lx >> 10, lz, sx >> 10, sz);
      lx = int32_t(uint32_t(lx) + uint32_t(lsx)), lz += lsz;
      sx = int32_t(uint32_t(sx) + uint32_t(ssx)), sz += ssz;
    }
  };
  if (v1.y > v0.y) part(v0, v1);
  if (v2.y > v1.y) part(v1, v2);
}

// The seen flag of every vertex: four workers' views (first angles k * 64 to (k + 1) * 64 in
// steps of 24, the others 0 to 256 in steps of 24), each into a cleared image.
inline std::vector<bool> seen_vertices(const Vec3* vertices, uint32_t nv, const Face* faces, uint32_t nf,
                                       const SineTable& sine) {
  std::vector<bool> seen(nv);
  std::vector<float> image(4475536 / 4), cleared(1040400, 6000.1f);
  std::vector<Pt> p(nv);
  for (uint32_t k = 0; k < 4; ++k)
    for (uint32_t a0 = k * 64; a0 <= (k + 1) * 64; a0 += 24)
      for (uint32_t a1 = 0; a1 <= 256; a1 += 24)
        for (uint32_t a2 = 0; a2 <= 256; a2 += 24) {
          Mat3 r = mat3_rotation_from_angles(sine, a2, a1, a0);
          mat3_scale(r, 490.0f);
          for (uint32_t i = 0; i < nv; ++i) {
            const Vec3 q = mat3_apply(r, vertices[i]);
            p[i] = {round16(q.x + 500.0f), round16(q.y + 500.0f), q.z + 500.0f};
          }
          std::memcpy(image.data(), cleared.data(), cleared.size() * sizeof(float));  // 1,040,400 floats
          for (uint32_t f = 0; f < nf; ++f) walk(image.data(), p[faces[f].a], p[faces[f].b], p[faces[f].c]);
          for (uint32_t i = 0; i < nv; ++i)
            for (int dy = -1; dy <= 1; ++dy)
              for (int dx = -1; dx <= 1; ++dx) {
                const uint32_t byte = uint32_t(((p[i].y + dy) * 1000 + p[i].x + dx) * 4) % 4194304u;
                const float d = image[byte / 4];
                if (d - 0.0001f < p[i].z && p[i].z <= d + 0.0001f) seen[i] = true;
              }
        }
  return seen;
}

// --- removal around inside vertices -----------------------------------------------------------
inline std::vector<Face> faces_after_removal(const MeshStore& m) {
  std::vector<Face> f(m.faces, m.faces + m.faceCount);
  auto collided = [&](uint32_t x, uint32_t y) {
    for (uint32_t e = 0; e < m.edgeCount; ++e)
      if ((m.edges[e].lo == x && m.edges[e].hi == y) || (m.edges[e].lo == y && m.edges[e].hi == x))
        return bit_test(m.collidedEdges, e);
    return false;
  };
  for (uint32_t v = 0; v < m.vertexCount; ++v) {
    if (bit_test(m.insideVertices, v)) continue;
    for (Face& g : f) {
      if (g.a != v && g.b != v && g.c != v) continue;
      if (collided(g.a, g.b) || collided(g.b, g.c) || collided(g.c, g.a)) break;
      g = {v, v, v};
    }
  }
  std::vector<Face> out;
  for (const Face& g : f)
    if (g.a != g.b && g.b != g.c && g.a != g.c) out.push_back(g);
  return out;
}

}  // namespace tv::reference
