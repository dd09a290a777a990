// Crack removal and face clipping. Crack removal finds a vertex's edges through its records
// (vertex, edge), and the face to split through a vertex-face incidence list of the faces
// present before the pass, in face order, so the face it takes is the first one in the face
// list that still has both ends of the edge. Where several vertices qualify for one edge the
// first in record-sort order is taken.
#include "mesh/cracks.h"

#include <cmath>

#include "core/math.h"
#include "core/memory.h"
#include "mesh/dead_faces.h"
#include "mesh/record_sort.h"
#include "core/parallel.h"

namespace tv {
namespace {

constexpr uint32_t kDeleted = 0xFFFFFFFFu;

bool indices_in_range(const MeshStore& s) {
  for (uint32_t e = 0; e < s.edgeCount; ++e)
    if (s.edges[e].lo >= s.vertexCount || s.edges[e].hi >= s.vertexCount) return false;
  for (uint32_t f = 0; f < s.faceCount; ++f)
    for (int k = 0; k < 3; ++k)
      if (s.faces[f][k] >= s.vertexCount) return false;
  return true;
}

Vec3 scaled(const Vec3& v, float k) { return {v.x * k, v.y * k, v.z * k}; }

// Per axis u2 - 0.0002 < u <= u2 + 0.0002.
bool near_direction(const Vec3& u, const Vec3& u2) {
  constexpr float t = 0.0002f;
  return u2.x - t < u.x && u.x <= u2.x + t && u2.y - t < u.y && u.y <= u2.y + t && u2.z - t < u.z && u.z <= u2.z + t;
}

bool in_box(const Vec3& p, const Vec3& m, float r) {
  return m.x - r <= p.x && p.x < m.x + r && m.y - r <= p.y && p.y < m.y + r && m.z - r <= p.z && p.z < m.z + r;
}

Vec3 face_normal(const Vec3* v, uint32_t a, uint32_t b, uint32_t c) {
  return vec3_cross(vec3_sub(v[b], v[a]), vec3_sub(v[c], v[a]));
}

// A new face is turned round when its normal points against the split face's: their dot
// product is negative. Both halves lie in the split face's plane, so the dot product is about
// minus or plus the product of their lengths, while a component-wise sign test fails on the
// noise a vertex picks up off an axis plane (a turned view's round trip leaves about 1e-9 in
// z, and then x and y carry signs of their own). In double, so that tiny faces do not
// underflow to a zero product.
bool points_against(const Vec3& n, const Vec3& m) {
  return double(n.x) * m.x + double(n.y) * m.y + double(n.z) * m.z < 0;
}

// The output faces: the faces present before the pass, then the appended ones. Grows by
// doubling where the first estimate of its room runs out.
struct OutputFaces {
  Face* faces = nullptr;
  uint32_t count = 0, capacity = 0;
  bool append(const Face& f) {
    if (count == capacity) {
      const uint32_t grown = capacity * 2 > count + 2 ? capacity * 2 : count + 2;
      Face* bigger = alloc_array<Face>(grown, 1024);
      if (!bigger) return false;
      for (uint32_t i = 0; i < count; ++i) bigger[i] = faces[i];
      release_block(faces);
      faces = bigger;
      capacity = grown;
    }
    faces[count++] = f;
    return true;
  }
};

// No vertex qualifies.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// The tests of one edge on the far ends of its vertices' other edges. The box test comes
// first: it needs no division and fails for nearly every neighbour.
struct EdgeTests {
  const Vec3* v;
  const Edge* edges;
  uint32_t e, lo, hi;
  Vec3 mid;
  float r;
  Vec3 u{};  // set on first use (haveU)
  bool haveU = false;
  EdgeTests(const Vec3* v_, const Edge* edges_, uint32_t e_) : v(v_), edges(edges_), e(e_) {
    lo = edges[e].lo, hi = edges[e].hi;
    mid = {(v[lo].x + v[hi].x) * 0.5f, (v[lo].y + v[hi].y) * 0.5f, (v[lo].z + v[hi].z) * 0.5f};
    const Vec3 d = vec3_sub(v[lo], v[hi]);
    r = 0.13f * std::sqrt(vec3_dot(d, d));
  }
  // The far end w of edge e2 at c when it qualifies, else kNone.
  uint32_t qualifying_end(uint32_t c, uint32_t e2) {
    if (e2 == e) return kNone;
    const uint32_t w = edges[e2].lo == c ? edges[e2].hi : edges[e2].lo;
    if (!in_box(v[w], mid, r)) return kNone;
    if (!haveU) {
      const Vec3 d = vec3_sub(v[lo], v[hi]);
      // Unit directions by exact division: the estimates' error (up to 3.7e-4) is larger
      // than the 0.0002 tolerance, so with them whether a vertex on the line counts as
      // collinear would depend on the edge's length and on the processor's estimate tables.
      u = scaled(d, 1.0f / std::sqrt(vec3_dot(d, d)));
      haveU = true;
    }
    const Vec3 q = vec3_sub(v[w], v[c]);
    const Vec3 u2 = scaled(q, 1.0f / std::sqrt(vec3_dot(q, q)));
    return near_direction(u, u2) || near_direction(u, {-u2.x, -u2.y, -u2.z}) ? w : kNone;
  }
};

}  // namespace

uint32_t remove_cracks(MeshStore& s, uint32_t threadCount) {
  Reporter& rep = *s.reporter;
  rep.show_message("Remove cracks ..");
  MessageGuard clearMessage(rep);
  if (!s.edges || !s.faces || !s.vertices || s.edgeCount == 0 || s.faceCount == 0 || !indices_in_range(s)) return 0;
  const uint32_t nv = s.vertexCount, nf = s.faceCount, ne = s.edgeCount;
  const Vec3* v = s.vertices;
  const Edge* edges = s.edges;

  // Each vertex's edges: vertexEdges[firstRecord[x] .. firstRecord[x + 1]), in edge order for
  // the tests, which do not depend on the order. Counts go two places up, so that after the
  // running sum firstRecord[x + 1] is x's first slot and after the fill its end. The
  // record-sort order of the records (vertex, edge) gives every vertex the same range.
  ScratchScope scratch;
  uint32_t* firstRecord = scratch.array<uint32_t>(size_t(nv) + 2, 1024);
  uint32_t* vertexEdges = scratch.array<uint32_t>(size_t(ne) * 2, 4096);
  uint8_t* offers = scratch.array<uint8_t>(ne, 64);
  if (!firstRecord || !vertexEdges || !offers) {
    report_memory_fail(rep);
    return 0;
  }
  for (uint32_t e = 0; e < ne; ++e) ++firstRecord[edges[e].lo + 2], ++firstRecord[edges[e].hi + 2];
  for (uint32_t i = 2; i <= nv + 1; ++i) firstRecord[i] += firstRecord[i - 1];
  for (uint32_t e = 0; e < ne; ++e) {
    vertexEdges[firstRecord[edges[e].lo + 1]++] = e;
    vertexEdges[firstRecord[edges[e].hi + 1]++] = e;
  }

  // Which ends of which edges offer a vertex depends only on the positions, so the edges are
  // tested on several threads: bit 0 / 1 for lo / hi offering one, bit 2 / 3 for several.
  const uint32_t workers = clamp_parts(threadCount);
  parallel_for(workers, [&](uint32_t i) {
    const Slice range = part_slice(workers, ne, i);
    for (uint32_t e = range.begin; e < range.end; ++e) {
      EdgeTests t(v, edges, e);
      uint8_t bits = 0;
      for (int side = 0; side < 2; ++side) {
        const uint32_t c = side ? t.hi : t.lo;
        int count = 0;
        for (uint32_t k = firstRecord[c]; k < firstRecord[c + 1] && count < 2; ++k)
          count += t.qualifying_end(c, vertexEdges[k]) != kNone;
        if (count > 0) bits |= uint8_t(1u << side);
        if (count > 1) bits |= uint8_t(4u << side);
      }
      offers[e] = bits;
    }
  });
  uint32_t offering = 0;
  for (uint32_t e = 0; e < ne; ++e) offering += offers[e] != 0;
  if (offering == 0) return 0;

  // The incidence list of the faces present before the pass, each vertex's faces ascending.
  uint32_t* faceStart = scratch.array<uint32_t>(size_t(nv) + 2, 64);
  uint32_t* faceList = scratch.array<uint32_t>(size_t(nf) * 3, 64);
  if (!faceStart || !faceList) {
    report_memory_fail(rep);
    return 0;
  }
  for (uint32_t f = 0; f < nf; ++f)
    for (int k = 0; k < 3; ++k) ++faceStart[s.faces[f][k] + 2];
  for (uint32_t i = 2; i <= nv + 1; ++i) faceStart[i] += faceStart[i - 1];
  for (uint32_t f = 0; f < nf; ++f)
    for (int k = 0; k < 3; ++k) faceList[faceStart[s.faces[f][k] + 1]++] = f;

  // The output faces are made at the first split: the faces before the pass, then the new
  // ones. Their room is the estimate edgeSurplus - edgeCount more faces, but no more than two
  // per offering edge; where the estimate is the smaller, appending grows the array rather
  // than writing past it.
  OutputFaces out;
  const Face* current = s.faces;  // the faces as the splits so far left them
  KeyedRecord* sorted = nullptr;
  uint32_t added = 0;
  for (uint32_t e = 0; e < ne; ++e) {
    if (offers[e] == 0) continue;
    const uint32_t lo = edges[e].lo, hi = edges[e].hi;
    // The face to split does not depend on the vertex offered: the first one present before
    // the pass, not yet split, with both lo and hi. Without one the edge splits nothing.
    int32_t found = -1, iLo = 0, iHi = 0;
    for (uint32_t j = faceStart[lo]; j < faceStart[lo + 1] && found < 0; ++j) {
      const Face& f = current[faceList[j]];
      int32_t a = -1, b = -1;
      for (int32_t n = 0; n < 3; ++n) {
        if (a < 0 && f[n] == lo) a = n;
        else if (b < 0 && f[n] == hi) b = n;
      }
      if (a >= 0 && b >= 0) found = int32_t(faceList[j]), iLo = a, iHi = b;
    }
    if (found < 0) continue;
    const int side = offers[e] & 1 ? 0 : 1;
    const uint32_t c = side ? hi : lo;
    // With several on offer the records of c are taken in record-sort order, as the list of
    // records (lo, e), (hi, e) for every edge sorts them.
    const bool several = offers[e] & (4u << side);
    if (several && !sorted) {
      sorted = scratch.array<KeyedRecord>(size_t(ne) * 2, 4096);
      KeyedRecord* sortScratch = scratch.array<KeyedRecord>(size_t(ne) * 2, 4096);
      if (!sorted || !sortScratch) {
        release_block(out.faces);  // the store is untouched so far
        report_memory_fail(rep);
        return 0;
      }
      for (uint32_t k = 0; k < ne; ++k) sorted[2 * k] = {edges[k].lo, k}, sorted[2 * k + 1] = {edges[k].hi, k};
      record_sort(sorted, sortScratch, 2 * ne);
      release_block(scratch.keep(sortScratch));
    }
    EdgeTests t(v, edges, e);
    uint32_t w = kNone;
    for (uint32_t k = firstRecord[c]; k < firstRecord[c + 1] && w == kNone; ++k)
      w = t.qualifying_end(c, several ? sorted[k].value : vertexEdges[k]);
    if (!out.faces) {
      const int64_t estimate = int64_t(s.edgeSurplus) - int64_t(ne), bound = 2 * int64_t(offering);
      const int64_t room = estimate < 0 ? 0 : estimate < bound ? estimate : bound;
      out.capacity = nf + uint32_t(room);
      out.faces = alloc_array<Face>(out.capacity, 1024);
      if (!out.faces) rep.fatal_memory_stop();
      for (uint32_t f = 0; f < nf; ++f) out.faces[f] = s.faces[f];
      out.count = nf;
      current = out.faces;
    }
    Face& old = out.faces[found];
    const uint32_t third = old[3 - iLo - iHi];
    const Vec3 n = face_normal(v, old.a, old.b, old.c);
    old = {kDeleted, kDeleted, kDeleted};
    for (Face f : {Face{third, lo, w}, Face{third, w, hi}}) {
      if (points_against(face_normal(v, f.a, f.b, f.c), n)) std::swap(f.b, f.c);
      if (!out.append(f)) {
        release_block(out.faces);
        rep.fatal_memory_stop();
      }
    }
    current = out.faces;  // appending may have moved the array
    added += 2;
  }
  if (added == 0) {
    release_block(out.faces);
    return 0;
  }
  install_base_arrays(s, s.vertices, s.vertexCapacity, nv, out.faces, out.capacity, nf + added);
  remove_dead_faces(s);
  return added;
}

void clip_faces(MeshStore& s, const float (&targetMin)[2], const float (&targetMax)[2]) {
  if (!s.faces || !s.screenVertices || s.faceCount == 0 || s.vertexCount > s.derivedVertexCapacity) return;
  const Vec3* p = s.screenVertices;
  auto inside = [&](uint32_t i) {
    return i < s.vertexCount && targetMin[0] <= p[i].x && p[i].x < targetMax[0] && targetMin[1] <= p[i].y &&
           p[i].y < targetMax[1];
  };
  const uint32_t capacity = capacity_for(s.faceCount);
  Face* kept = alloc_array<Face>(capacity, 20);
  if (!kept) {
    report_memory_fail(*s.reporter);
    return;
  }
  uint32_t n = 0;
  for (uint32_t f = 0; f < s.faceCount; ++f) {
    const Face& x = s.faces[f];
    if (inside(x.a) && inside(x.b) && inside(x.c)) kept[n++] = x;
  }
  if (n == s.faceCount) {
    release_block(kept);
    return;
  }
  install_base_arrays(s, s.vertices, s.vertexCapacity, s.vertexCount, kept, capacity, n);
}

}  // namespace tv
