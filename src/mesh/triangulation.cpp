// Triangulation through a per-vertex table of edges: each side of a face finds its edge among
// the few edges of its first corner instead of in the whole edge list. Large meshes run every
// step in parts on several threads: each writes its own places, and the added faces of each
// part of the faces go where one pass in face order would put them.
#include "mesh/triangulation.h"

#include "core/memory.h"
#include "core/parallel.h"
#include "core/prefetch.h"

namespace tv {

TriangulatedMesh triangulate(const MeshStore& m, const TriangulationView& view, TriangulationForm form) {
  Reporter& reporter = *m.reporter;
  const bool inner = form == TriangulationForm::InnerVertex;
  if (!m.vertices || !m.faces || (inner && (!m.insideVertices || !m.collidedEdges))) return {};
  const uint32_t nv = m.vertexCount, nf = m.faceCount, ne = m.edges ? m.edgeCount : 0;
  ScratchScope scratch;
  // Two records per edge, (other end, edge), grouped by vertex: vertex v's records are
  // records[first[v] .. first[v + 1]). The order within a group does not matter, since a side
  // matches one edge only.
  uint32_t* records = scratch.array<uint32_t>(size_t(ne) * 4, 60);
  uint32_t* first = scratch.array<uint32_t>(size_t(nv) + 2 > size_t(ne) * 4 ? size_t(nv) + 2 : size_t(ne) * 4, 60);
  if (!records || !first) {
    report_memory_fail(reporter);
    return {};
  }
  const uint32_t parts = mesh_parts(nf);
  auto part = [parts](uint32_t n, uint32_t k) { return part_slice(parts, n, k); };
  // Counts go to first[v + 2] so that filling through first[v + 1] leaves it at v's end,
  // which is v + 1's start. Each worker scans all edges and keeps the ends in its part of
  // the vertices.
  parallel_for_whole(parts, [&](uint32_t k, auto whole) {
    const Slice r = part(nv, k);
    const uint32_t width = r.end - r.begin;
    for (uint32_t e = 0; e < ne; ++e) {
      const Edge g = m.edges[e];
      if (g.lo >= nv || g.hi >= nv) continue;
      if (whole || g.lo - r.begin < width) ++first[g.lo + 2];
      if (whole || g.hi - r.begin < width) ++first[g.hi + 2];
    }
  });
  for (uint32_t v = 0; v < nv; ++v) first[v + 2] += first[v + 1];
  parallel_for_whole(parts, [&](uint32_t k, auto whole) {
    const Slice r = part(nv, k);
    const uint32_t width = r.end - r.begin;
    for (uint32_t e = 0; e < ne; ++e) {
      const Edge g = m.edges[e];
      if (g.lo >= nv || g.hi >= nv) continue;
      if (whole || g.lo - r.begin < width) {
        uint32_t* rec = records + 2 * size_t(first[g.lo + 1]++);
        rec[0] = g.hi, rec[1] = e;
      }
      if (whole || g.hi - r.begin < width) {
        uint32_t* rec = records + 2 * size_t(first[g.hi + 1]++);
        rec[0] = g.lo, rec[1] = e;
      }
    }
  });

  TriangulatedMesh t;
  t.vertexCount = nv + ne;
  t.vertexCapacity = capacity_for(t.vertexCount) + 10;
  t.vertices = scratch.array<Vec3>(t.vertexCapacity, kVerticesSlack);
  t.faceCapacity = capacity_for(4 * nf + 5);
  t.faces = scratch.array<Face>(t.faceCapacity, kFacesSlack);
  // Per face the middle corner of its added faces, or UINT32_MAX when it is not split.
  uint32_t* split = scratch.array<uint32_t>(size_t(nf), 16);
  if (!t.vertices || !t.faces || !split) {
    report_memory_fail(reporter);
    return {};
  }
  parallel_for(parts, [&](uint32_t k) {
    const Slice r = part(nv, k);
    for (uint32_t i = r.begin; i < r.end; ++i) {
      const Vec3 p = mat3_apply(view.viewMatrix, m.vertices[i]);
      t.vertices[i] = {p.x + view.halfWidth, p.y + view.halfHeight, p.z};
    }
  });
  parallel_for(parts, [&](uint32_t k) {
    const Slice r = part(ne, k);
    for (uint32_t e = r.begin; e < r.end; ++e) {
      if (e + kFetchAhead < r.end && m.edges[e + kFetchAhead].hi < nv)
        __builtin_prefetch(t.vertices + m.edges[e + kFetchAhead].hi);
      const Edge g = m.edges[e];
      if (g.lo >= nv || g.hi >= nv) continue;  // no face can name it; its midpoint stays at 0
      const Vec3 &a = t.vertices[g.lo], &b = t.vertices[g.hi];
      t.vertices[nv + e] = {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f};
    }
  });

  // The edge of side (x, y), or UINT32_MAX when x has none to y (edges not current).
  auto side_edge = [&](uint32_t x, uint32_t y) {
    for (uint32_t i = first[x]; i < first[x + 1]; ++i)
      if (records[2 * size_t(i)] == y) return records[2 * size_t(i) + 1];
    return UINT32_MAX;
  };
  auto in_area = [&](uint32_t v) {
    const Vec3& p = t.vertices[v];
    return view.targetMin[0] <= p.x && p.x < view.targetMax[0] && view.targetMin[1] <= p.y && p.y < view.targetMax[1];
  };
  // First each face is decided and its corner face written; then each part appends its
  // three added faces per split face after those of the parts before it.
  uint32_t splitCount[kMeshParts] = {};
  parallel_for(parts, [&](uint32_t k) {
    const Slice r = part(nf, k);
    for (uint32_t f = r.begin; f < r.end; ++f) {
      if (f + kFetchAhead < r.end) {
        const Face& ahead = m.faces[f + kFetchAhead];
        if (ahead.a < nv && ahead.b < nv && ahead.c < nv) prefetch_corners(first, ahead);
      }
      const Face g = m.faces[f];
      t.faces[f] = g;
      split[f] = UINT32_MAX;
      if (g.a >= nv || g.b >= nv || g.c >= nv) continue;
      if (view.targetOnly && !(in_area(g.a) && in_area(g.b) && in_area(g.c))) continue;
      if (inner && bit_test(m.insideVertices, g.a) && bit_test(m.insideVertices, g.b) &&
          bit_test(m.insideVertices, g.c))
        continue;
      if (view.facingOnly && !(m.viewFaceNormals && m.viewFaceNormals[f].z < 0.f)) continue;
      const uint32_t ab = side_edge(g.a, g.b), bc = side_edge(g.b, g.c), ca = side_edge(g.c, g.a);
      if (ab == UINT32_MAX || bc == UINT32_MAX || ca == UINT32_MAX) continue;
      if (inner && !bit_test(m.collidedEdges, ab) && !bit_test(m.collidedEdges, bc) && !bit_test(m.collidedEdges, ca))
        continue;
      t.faces[f] = {g.a, nv + ab, nv + ca};
      split[f] = nv + bc;
      ++splitCount[k];
    }
  });
  uint32_t at[kMeshParts], count = nf;
  for (uint32_t k = 0; k < parts; ++k) at[k] = count, count += 3 * splitCount[k];
  parallel_for(parts, [&](uint32_t k) {
    const Slice r = part(nf, k);
    uint32_t out = at[k];
    for (uint32_t f = r.begin; f < r.end; ++f) {
      if (split[f] == UINT32_MAX) continue;
      const Face g = m.faces[f];
      const uint32_t mab = t.faces[f].b, mca = t.faces[f].c, mbc = split[f];
      t.faces[out++] = {mab, mbc, mca};
      t.faces[out++] = {mab, g.b, mbc};
      t.faces[out++] = {mca, mbc, g.c};
    }
  });
  t.faceCount = count;

  const Mat3 back = mat3_inverse(view.viewMatrix);
  parallel_for(parts, [&](uint32_t k) {
    const Slice r = part(t.vertexCount, k);
    for (uint32_t i = r.begin; i < r.end; ++i) {
      const Vec3& p = t.vertices[i];
      t.vertices[i] = mat3_apply(back, {p.x - view.halfWidth, p.y - view.halfHeight, p.z});
    }
  });
  scratch.keep(t.vertices);
  scratch.keep(t.faces);
  return t;
}

}  // namespace tv
