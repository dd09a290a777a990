// Crack removal and face clipping. Crack removal finds a vertex's edges through its records
// (vertex, edge) in record-sort order, and the face to split through a vertex-face incidence
// list of the faces present before the pass, in face order, so the face it takes is the first
// one in the face list that still has both ends of the edge.
#include "mesh/cracks.h"

#include <cmath>

#include "core/math.h"
#include "core/memory.h"
#include "mesh/dead_faces.h"
#include "mesh/record_sort.h"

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

// A new face is turned round when its normal points against the split face's: no component
// has the same strict sign in both and at least one has opposite signs. With all components
// non-zero that is every component differing in sign; a zero component carries no sign, so a
// face lying in an axis plane is judged by the components it has.
bool points_against(const Vec3& n, const Vec3& m) {
  const float a[3] = {n.x, n.y, n.z}, b[3] = {m.x, m.y, m.z};
  bool differs = false;
  for (int k = 0; k < 3; ++k) {
    if ((a[k] > 0 && b[k] > 0) || (a[k] < 0 && b[k] < 0)) return false;
    differs = differs || (a[k] > 0 && b[k] < 0) || (a[k] < 0 && b[k] > 0);
  }
  return differs;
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

}  // namespace

uint32_t remove_cracks(MeshStore& s) {
  Reporter& rep = *s.reporter;
  rep.show_message("Remove cracks ..");
  MessageGuard clearMessage(rep);
  if (!s.edges || !s.faces || !s.vertices || s.edgeCount == 0 || s.faceCount == 0 || !indices_in_range(s)) return 0;
  const uint32_t nv = s.vertexCount, nf = s.faceCount, ne = s.edgeCount;
  const Vec3* v = s.vertices;
  const Edge* edges = s.edges;

  ScratchScope scratch;
  uint32_t* firstRecord = scratch.array<uint32_t>(size_t(nv) + 1, 1024);
  KeyedRecord* records = scratch.array<KeyedRecord>(size_t(ne) * 2, 4096);
  KeyedRecord* sortScratch = scratch.array<KeyedRecord>(size_t(ne) * 2, 4096);
  uint32_t* faceStart = scratch.array<uint32_t>(size_t(nv) + 2, 64);
  uint32_t* faceList = scratch.array<uint32_t>(size_t(nf) * 3, 64);
  if (!firstRecord || !records || !sortScratch || !faceStart || !faceList) {
    report_memory_fail(rep);
    return 0;
  }
  for (uint32_t e = 0; e < ne; ++e) {
    records[2 * e] = {edges[e].lo, e};
    records[2 * e + 1] = {edges[e].hi, e};
  }
  record_sort(records, sortScratch, ne * 2);
  release_block(scratch.keep(sortScratch));
  for (uint32_t i = 0, r = 0; i <= nv; ++i) {
    while (r < ne * 2 && records[r].key < i) ++r;
    firstRecord[i] = r;
  }
  // Incidence list: the faces of vertex x, ascending, are faceList[faceStart[x] ..
  // faceStart[x + 1]). Counts go two places up, so that after the running sum
  // faceStart[x + 1] is x's first slot, and after the fill it is x's end.
  for (uint32_t f = 0; f < nf; ++f)
    for (int k = 0; k < 3; ++k) ++faceStart[s.faces[f][k] + 2];
  for (uint32_t i = 2; i <= nv + 1; ++i) faceStart[i] += faceStart[i - 1];
  for (uint32_t f = 0; f < nf; ++f)
    for (int k = 0; k < 3; ++k) faceList[faceStart[s.faces[f][k] + 1]++] = f;

  // Room as first estimated; appending grows it rather than writing past it.
  OutputFaces out;
  const int64_t estimate = int64_t(nf) + int64_t(s.edgeSurplus) - int64_t(ne);
  out.capacity = estimate > int64_t(nf) ? uint32_t(estimate) : nf;
  out.faces = alloc_array<Face>(out.capacity, 1024);
  if (!out.faces) rep.fatal_memory_stop();
  for (uint32_t f = 0; f < nf; ++f) out.faces[f] = s.faces[f];
  out.count = nf;

  uint32_t added = 0;
  for (uint32_t e = 0; e < ne; ++e) {
    const uint32_t lo = edges[e].lo, hi = edges[e].hi;
    const Vec3 d = vec3_sub(v[lo], v[hi]);
    const float length = std::sqrt(vec3_dot(d, d));
    // Unit directions by exact division: the estimates' error (up to 3.7e-4) is larger than
    // the 0.0002 tolerance, so with them whether a vertex on the line counts as collinear
    // would depend on the edge's length and on the processor's estimate tables.
    const Vec3 u = scaled(d, 1.0f / length);
    const Vec3 mid = {(v[lo].x + v[hi].x) * 0.5f, (v[lo].y + v[hi].y) * 0.5f, (v[lo].z + v[hi].z) * 0.5f};
    const float r = 0.13f * length;
    bool split = false;
    for (const uint32_t c : {lo, hi}) {
      for (uint32_t k = firstRecord[c]; k < firstRecord[c + 1] && !split; ++k) {
        const uint32_t e2 = records[k].value;
        if (e2 == e) continue;
        const uint32_t w = edges[e2].lo == c ? edges[e2].hi : edges[e2].lo;
        const Vec3 q = vec3_sub(v[w], v[c]);
        const Vec3 u2 = scaled(q, 1.0f / std::sqrt(vec3_dot(q, q)));
        if (!near_direction(u, u2) && !near_direction(u, {-u2.x, -u2.y, -u2.z})) continue;
        if (!in_box(v[w], mid, r)) continue;
        // The first face present before the pass, not yet split, with both lo and hi.
        int32_t found = -1, iLo = 0, iHi = 0;
        for (uint32_t j = faceStart[lo]; j < faceStart[lo + 1] && found < 0; ++j) {
          const Face& f = out.faces[faceList[j]];
          int32_t a = -1, b = -1;
          for (int32_t n = 0; n < 3; ++n) {
            if (a < 0 && f[n] == lo) a = n;
            else if (b < 0 && f[n] == hi) b = n;
          }
          if (a >= 0 && b >= 0) found = int32_t(faceList[j]), iLo = a, iHi = b;
        }
        if (found < 0) continue;
        Face& old = out.faces[found];
        const uint32_t t = old[3 - iLo - iHi];
        const Vec3 n = face_normal(v, old.a, old.b, old.c);
        old = {kDeleted, kDeleted, kDeleted};
        for (Face f : {Face{t, lo, w}, Face{t, w, hi}}) {
          if (points_against(face_normal(v, f.a, f.b, f.c), n)) std::swap(f.b, f.c);
          if (!out.append(f)) {
            release_block(out.faces);
            rep.fatal_memory_stop();
          }
        }
        added += 2;
        split = true;
      }
      if (split) break;
    }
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
