// The edge pass (detect and smooth forms) through the face hierarchy, and the removal of faces
// at inside vertices.
//
// The pass tests each edge only against the faces of the hierarchy's leaves whose padded boxes
// meet the edge's box (face_bvh.h), with the four-lane form of the segment-triangle test,
// which answers as the one-face test does; every other face fails the test anyway, so the
// collided set is the one of testing every edge against every face. The smooth form takes, among the
// faces that hit, the first in face order, as a plain scan in face order would. The workers
// take quarters of the edges in the order of a curve through space, not of the edge list:
// every edge's result has its own slot, so only the speed depends on it.
#include "mesh/collided_edges.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "core/math.h"
#include "core/memory.h"
#include "core/parallel.h"
#include "mesh/dead_faces.h"
#include "mesh/face_bvh.h"
#include "mesh/segment_triangle.h"

namespace tv {
namespace {

// How far behind the pierced face the buried end is put, along the edge.
constexpr float kBehind = 0.008889f;

// a = vertices[hi], d the unit direction towards vertices[lo].
EdgeQuery edge_query(const Vec3* vertices, const Edge& e) {
  const Vec3 a = vertices[e.hi], b = vertices[e.lo];
  const Vec3 d = vec3_sub(b, a);
  const float length = std::sqrt(vec3_dot(d, d));
  const float r = rcp_estimate(length);
  return {a, {d.x * r, d.y * r, d.z * r}, length, e.lo, e.hi, segment_box(a, b)};
}

// The edges in the order of a Morton curve through their midpoints, so that consecutive edges
// of a worker walk the same part of the hierarchy. Only the 1024 coarsest cells are ordered:
// within a cell the edges keep their order, which is near enough to walk the same nodes, and
// two more sorting passes cost more than they save. Each edge's result goes to its own slot,
// so the order changes nothing else. nullptr when the blocks cannot be had.
uint32_t* spatial_edge_order(const Vec3* vertices, const Edge* edges, uint32_t edgeCount, ScratchScope& scratch) {
  uint32_t* codes = scratch.array<uint32_t>(size_t(edgeCount) * 2 + 4);
  uint32_t* order = scratch.array<uint32_t>(size_t(edgeCount) * 2 + 4);
  Vec3* mid = scratch.array<Vec3>(size_t(edgeCount) + 1);
  if (!codes || !order || !mid) return nullptr;
  // Twice the midpoints, which order the same; per worker their bounds.
  float lo[4][3], hi[4][3];
  parallel_for(kRunnerParts, [&](uint32_t k) {
    const Slice s = quarter_slice(edgeCount, k);
    float l[3] = {INFINITY, INFINITY, INFINITY}, h[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (uint32_t e = s.begin; e < s.end; ++e) {
      const Vec3 &a = vertices[edges[e].lo], &b = vertices[edges[e].hi];
      mid[e] = {a.x + b.x, a.y + b.y, a.z + b.z};
      const float m[3] = {mid[e].x, mid[e].y, mid[e].z};
      for (int j = 0; j < 3; ++j) l[j] = std::min(l[j], m[j]), h[j] = std::max(h[j], m[j]);
    }
    for (int j = 0; j < 3; ++j) lo[k][j] = l[j], hi[k][j] = h[j];
  });
  float low[3], high[3];
  for (int j = 0; j < 3; ++j) {
    low[j] = std::min(std::min(lo[0][j], lo[1][j]), std::min(lo[2][j], lo[3][j]));
    high[j] = std::max(std::max(hi[0][j], hi[1][j]), std::max(hi[2][j], hi[3][j]));
  }
  const MortonGrid grid = morton_grid(low, high);
  parallel_for(kRunnerParts, [&](uint32_t k) {
    const Slice s = quarter_slice(edgeCount, k);
    for (uint32_t e = s.begin; e < s.end; ++e) {
      const float m[3] = {mid[e].x, mid[e].y, mid[e].z};
      codes[e] = morton_code(grid, m), order[e] = e;
    }
  });
  return sort_by_code(codes, order, edgeCount, 10);
}

uint32_t count_bits(const uint8_t* set, uint32_t bytes) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < bytes; ++i) n += uint32_t(__builtin_popcount(set[i]));
  return n;
}

}  // namespace

void detect_collided_edges(MeshStore& m) {
  Reporter& reporter = *m.reporter;
  reporter.show_message("Collided edges detecting ..");
  MessageGuard clear(reporter);
  if (!m.collidedEdges) return;
  // Nothing moves in this form, so no new-position array is made; the hierarchy's blocks are
  // the pass's only memory.
  FaceBvh bvh;
  ScratchScope scratch;
  if (!build_face_bvh(m.vertices, m.faces, m.faceCount, bvh)) return report_memory_fail(reporter);
  const uint32_t* order = spatial_edge_order(m.vertices, m.edges, m.edgeCount, scratch);
  if (!order) return report_memory_fail(reporter);
  const Vec3* vertices = m.vertices;
  const Edge* edges = m.edges;
  uint8_t* bits = m.collidedEdges;
  parallel_for(kRunnerParts, [&](uint32_t k) {
    const Slice s = quarter_slice(m.edgeCount, k);
    for (uint32_t i = s.begin; i < s.end; ++i) {
      const uint32_t e = order[i];
      // Every worker writes the one shared set, so the bit goes in with an atomic OR.
      if (bvh_any_hit(bvh, edge_query(vertices, edges[e])))
        std::atomic_ref<uint8_t>(bits[e >> 3]).fetch_or(uint8_t(1u << (e & 7)), std::memory_order_relaxed);
    }
  });
  m.collidedEdgeCount = count_bits(bits, m.edgeCount / 8 + 1);
}

void smooth_inside_edges(MeshStore& m) {
  Reporter& reporter = *m.reporter;
  reporter.show_message("Smooth inside edges..");
  MessageGuard clear(reporter);
  if (!m.faceNormals || !m.edges) return;
  ScratchScope scratch;
  Vec3* newPositions = scratch.array<Vec3>(m.vertexCount + 80);
  // Per edge the vertex it moves (UINT32_MAX for none) and where to: each worker writes only
  // its own edges' entries, and they are applied in edge order after the join.
  uint32_t* movedVertex = scratch.array<uint32_t>(m.edgeCount + 4);
  Vec3* movedTo = scratch.array<Vec3>(m.edgeCount + 4);
  if (!newPositions || !movedVertex || !movedTo) return report_memory_fail(reporter);
  std::memset(newPositions, 0xFF, sizeof(Vec3) * (m.vertexCount + 80));

  FaceBvh bvh;
  if (!build_face_bvh(m.vertices, m.faces, m.faceCount, bvh)) return report_memory_fail(reporter);
  const uint32_t* order = spatial_edge_order(m.vertices, m.edges, m.edgeCount, scratch);
  if (!order) return report_memory_fail(reporter);
  const Vec3* vertices = m.vertices;
  const Vec3* normals = m.faceNormals;
  const Edge* edges = m.edges;
  parallel_for(kRunnerParts, [&](uint32_t k) {
    const Slice s = quarter_slice(m.edgeCount, k);
    for (uint32_t i = s.begin; i < s.end; ++i) {
      const uint32_t e = order[i];
      movedVertex[e] = UINT32_MAX;
      const Edge edge = edges[e];
      const EdgeQuery ray = edge_query(vertices, edge);
      float tFirst = 0.f;
      const uint32_t f = bvh_first_hit(bvh, ray, tFirst);
      if (f == UINT32_MAX) continue;
      const Vec3 h = {ray.o.x + ray.d.x * tFirst, ray.o.y + ray.d.y * tFirst, ray.o.z + ray.d.z * tFirst};
      const Vec3 b = vertices[edge.lo];
      const float side = vec3_dot(vec3_sub(h, b), normals[f]);
      if (side < 0.f) {  // the lower end is in front of the face: the higher one is buried
        movedVertex[e] = edge.hi;
        movedTo[e] = {h.x - ray.d.x * kBehind, h.y - ray.d.y * kBehind, h.z - ray.d.z * kBehind};
      } else {
        movedVertex[e] = edge.lo;
        movedTo[e] = {h.x + ray.d.x * kBehind, h.y + ray.d.y * kBehind, h.z + ray.d.z * kBehind};
      }
    }
  });
  for (uint32_t e = 0; e < m.edgeCount; ++e)
    if (movedVertex[e] != UINT32_MAX) newPositions[movedVertex[e]] = movedTo[e];
  for (uint32_t v = 0; v < m.vertexCount; ++v) {
    uint32_t first;
    std::memcpy(&first, &newPositions[v].x, 4);
    if (first != 0xFFFFFFFFu) m.vertices[v] = newPositions[v];
  }
}

void remove_triangles_at_inside_vertices(MeshStore& m) {
  if (!m.collidedEdges || !m.insideVertices || !m.edges) return;
  Reporter& reporter = *m.reporter;
  ScratchScope scratch;
  // The faces of each vertex in face order, so that a vertex's faces are found without
  // scanning the face list.
  uint32_t* start = scratch.array<uint32_t>(size_t(m.vertexCount) + 2);
  uint32_t* list = scratch.array<uint32_t>(size_t(m.faceCount) * 3 + 4);
  if (!start || !list) return report_memory_fail(reporter);
  for (uint32_t f = 0; f < m.faceCount; ++f)
    for (int k = 0; k < 3; ++k) {
      const uint32_t c = m.faces[f][k];
      // A face holding v twice is listed once.
      if ((k > 0 && m.faces[f][0] == c) || (k > 1 && m.faces[f][1] == c)) continue;
      ++start[c + 1];
    }
  for (uint32_t v = 0; v < m.vertexCount; ++v) start[v + 1] += start[v];
  {
    uint32_t* fill = scratch.array<uint32_t>(size_t(m.vertexCount) + 1);
    if (!fill) return report_memory_fail(reporter);
    std::memcpy(fill, start, sizeof(uint32_t) * m.vertexCount);
    for (uint32_t f = 0; f < m.faceCount; ++f)
      for (int k = 0; k < 3; ++k) {
        const uint32_t c = m.faces[f][k];
        if ((k > 0 && m.faces[f][0] == c) || (k > 1 && m.faces[f][1] == c)) continue;
        list[fill[c]++] = f;
      }
  }
  // Sides are found in the sorted unique edge list by bisection; an unsorted list (which no
  // edge extraction leaves) is scanned as it stands.
  bool sorted = true;
  for (uint32_t e = 1; e < m.edgeCount && sorted; ++e)
    sorted = m.edges[e - 1].lo < m.edges[e].lo || (m.edges[e - 1].lo == m.edges[e].lo && m.edges[e - 1].hi < m.edges[e].hi);
  auto side_collided = [&](uint32_t x, uint32_t y) {
    const uint32_t lo = x < y ? x : y, hi = x < y ? y : x;
    uint32_t e = UINT32_MAX;
    if (sorted) {
      uint32_t first = 0, count = m.edgeCount;
      while (count > 0) {
        const uint32_t half = count / 2, mid = first + half;
        const Edge& g = m.edges[mid];
        if (g.lo < lo || (g.lo == lo && g.hi < hi)) first = mid + 1, count -= half + 1;
        else count = half;
      }
      if (first < m.edgeCount && m.edges[first].lo == lo && m.edges[first].hi == hi) e = first;
    } else {
      for (uint32_t i = 0; i < m.edgeCount; ++i)
        if (m.edges[i].lo == lo && m.edges[i].hi == hi) {
          e = i;
          break;
        }
    }
    return e != UINT32_MAX && bit_test(m.collidedEdges, e);
  };
  for (uint32_t v = 0; v < m.vertexCount; ++v) {
    if (bit_test(m.insideVertices, v)) continue;
    for (uint32_t i = start[v]; i < start[v + 1]; ++i) {
      Face& f = m.faces[list[i]];
      // An earlier vertex may have made this face dead already; it no longer holds v then.
      if (f.a != v && f.b != v && f.c != v) continue;
      if (side_collided(f.a, f.b) || side_collided(f.b, f.c) || side_collided(f.c, f.a)) break;
      f = {v, v, v};
    }
  }
  remove_dead_faces(m);
}

}  // namespace tv
