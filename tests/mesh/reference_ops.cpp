// The mesh core as it was before the faster versions: record sort, edge extraction, chunk
// detection, chunk sorting and optimisation, normals and the two refresh sequences, kept word
// for word so that tests can hold the new versions to the very same output.
#include "mesh/reference_ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/fit.h"
#include "core/math.h"
#include "core/memory.h"
#include "core/parallel.h"
#include "mesh/dead_faces.h"
#include "mesh/texture_coords.h"
#include "mesh/unused_vertices.h"

namespace tv::reference {

// ---- record_sort.cpp ----
// The record sort: shuffle, quicksort without position 0, insertion pass.

namespace {

inline int32_t key_of(uint32_t r) { return int32_t(r); }
inline int32_t key_of(const KeyedRecord& r) { return int32_t(r.key); }

// Six passes from source to destination with the array and the scratch alternating; an even
// number of passes brings the records back into the array. Each pass interleaves the four
// quarters, which breaks up runs that would make the quicksort's pivots poor.
template <class R>
void desort_shuffle(R* a, R* scratch, uint32_t n) {
  const uint32_t q = n / 4, tail = n % 4;
  R* src = a;
  R* dst = scratch;
  for (int pass = 0; pass < 6; ++pass) {
    for (uint32_t i = 0; i < q; ++i)
      for (uint32_t j = 0; j < 4; ++j) dst[4 * i + j] = src[j * q + i];
    for (uint32_t t = 0; t < tail; ++t) dst[n - tail + t] = src[n - tail + t];
    R* s = src;
    src = dst;
    dst = s;
  }
}

// The pivot is the mean of the two end keys with the sum taken as unsigned 32 bits. For
// keys of mixed or negative sign that sum can wrap and give a pivot outside both keys, and
// then the scans below would run off the range; the true mean is used in that case. Every
// key the mesh operations sort is non-negative, where both agree.
inline int32_t pivot_of(int32_t lo, int32_t hi) {
  const int32_t p = int32_t((uint32_t(lo) + uint32_t(hi)) >> 1);
  const int32_t mn = lo < hi ? lo : hi, mx = lo < hi ? hi : lo;
  if (p >= mn && p <= mx) return p;
  return int32_t((int64_t(lo) + int64_t(hi)) >> 1);
}

template <class R>
void quicksort(R* a, uint32_t lo0, uint32_t hi0) {
  struct Range {
    int64_t lo, hi;
  };
  // The smaller part is sorted first and the larger waits on the stack, so the stack never
  // holds more than log2(n) ranges.
  Range stack[72];
  int top = 0;
  stack[top++] = {lo0, hi0};
  while (top > 0) {
    Range r = stack[--top];
    for (;;) {
      const int64_t lo = r.lo, hi = r.hi;
      if (hi - lo < 5) break;
      const int32_t pivot = pivot_of(key_of(a[lo]), key_of(a[hi]));
      int64_t i = lo, j = hi;
      while (i <= j) {
        while (key_of(a[i]) < pivot) ++i;
        while (key_of(a[j]) > pivot) --j;
        if (i <= j) {
          R t = a[i];
          a[i] = a[j];
          a[j] = t;
          ++i;
          --j;
        }
      }
      const bool left = lo < j, right = i < hi;
      if (left && right) {
        if (j - lo < hi - i) {
          stack[top++] = {i, hi};
          r = {lo, j};
        } else {
          stack[top++] = {lo, j};
          r = {i, hi};
        }
      } else if (left) {
        r = {lo, j};
      } else if (right) {
        r = {i, hi};
      } else {
        break;
      }
    }
  }
}

template <class R>
void insertion_pass(R* a, uint32_t n) {
  for (uint32_t k = 1; k < n; ++k) {
    const R r = a[k];
    const int32_t key = key_of(r);
    uint32_t m = k;
    while (m > 0 && key_of(a[m - 1]) > key) {
      a[m] = a[m - 1];
      --m;
    }
    a[m] = r;
  }
}

template <class R>
void sort_records(R* a, R* scratch, uint32_t n) {
  if (n <= 1) return;
  if (n > 100) desort_shuffle(a, scratch, n);
  if (n >= 2) quicksort(a, 1, n - 1);
  insertion_pass(a, n);
}

}  // namespace

void record_sort(uint32_t* records, uint32_t* scratch, uint32_t n) { sort_records(records, scratch, n); }
void record_sort(KeyedRecord* records, KeyedRecord* scratch, uint32_t n) { sort_records(records, scratch, n); }

// ---- edges.cpp ----
// Edge extraction: three records per face, sorted, grouped, counted and written once each.

uint32_t extract_edges(MeshStore& s) {
  Reporter& rep = *s.reporter;
  rep.show_message("Calculating edges ..");
  release_block(s.edges);
  release_block(s.singleUseEdges);
  s.edges = nullptr;
  s.singleUseEdges = nullptr;
  s.edgeCount = 0;
  s.edgeCapacity = 0;

  const uint32_t nf = s.faceCount;
  const uint64_t n = uint64_t(nf) * 3;
  const size_t records = size_t(nf) * 6, slack = 50;
  KeyedRecord* rec = alloc_array<KeyedRecord>(records, slack);
  KeyedRecord* scratch = rec ? alloc_array<KeyedRecord>(records, slack) : nullptr;
  if (!scratch) {
    release_block(rec);
    report_memory_fail(rep);
    rep.show_message("");
    return 0;
  }
  for (uint32_t f = 0; f < nf; ++f) {
    const Face& fc = s.faces[f];
    const uint32_t v[3] = {fc.a, fc.b, fc.c};
    for (int k = 0; k < 3; ++k) {
      uint32_t p = v[k], q = v[(k + 1) % 3];
      if (int32_t(q) < int32_t(p)) {
        const uint32_t t = p;
        p = q;
        q = t;
      }
      rec[3 * f + k] = {p, q};
    }
  }
  reference::record_sort(rec, scratch, uint32_t(n));
  release_block(scratch);

  // Order each group of equal first indices by the second index.
  for (uint64_t g = 0; g < n;) {
    uint64_t e = g + 1;
    while (e < n && rec[e].key == rec[g].key) ++e;
    for (uint64_t k = g + 1; k < e; ++k) {
      const KeyedRecord r = rec[k];
      uint64_t m = k;
      while (m > g && int32_t(rec[m - 1].value) > int32_t(r.value)) {
        rec[m] = rec[m - 1];
        --m;
      }
      rec[m] = r;
    }
    g = e;
  }

  auto same = [&](uint64_t i) { return i + 1 < n && rec[i].key == rec[i + 1].key && rec[i].value == rec[i + 1].value; };
  uint32_t count = 0;
  for (uint64_t i = 0; i < n; ++i)
    if (!same(i)) ++count;

  Edge* edges = alloc_array<Edge>(size_t(count), 65536);
  uint8_t* single = edges ? alloc_array<uint8_t>(size_t(count) / 8 + 1024) : nullptr;
  if (!single) {
    release_block(edges);
    release_block(rec);
    report_memory_fail(rep);
    rep.show_message("");
    return 0;
  }
  // A bit set here means "seen more than once"; the inversion below turns it into
  // "used by exactly one face".
  uint32_t k = 0;
  for (uint64_t i = 0; i < n; ++i) {
    if (same(i)) {
      bit_set(single, k);
    } else {
      edges[k] = {rec[i].key, rec[i].value};
      ++k;
    }
  }
  uint32_t* words = reinterpret_cast<uint32_t*>(single);
  for (uint32_t w = 0; w <= count / 32; ++w) words[w] = ~words[w];
  release_block(rec);

  install_edges(s, edges, count, count + 65536 / 8);
  s.singleUseEdges = single;
  s.edgeSurplus = 6 * nf + 20 - count;
  rep.show_message("");
  return count;
}

// ---- chunks.cpp ----
// Chunk detection: the incidence list from a record sort of (vertex, face) pairs, then a
// flood fill over a queue of faces read corner by corner.

void release_incidence_list(MeshStore& s) {
  release_block(s.incidenceStart);
  release_block(s.incidenceFaces);
  s.incidenceStart = nullptr;
  s.incidenceFaces = nullptr;
}

bool detect_chunks(MeshStore& s, ChunkForm form, bool keep) {
  Reporter& rep = *s.reporter;
  remove_dead_faces(s);
  remove_unused_vertices(s);
  rep.show_message("Chunks detecting - first stage ..");
  reference::release_incidence_list(s);
  if (form == ChunkForm::Full) {
    release_block(s.faceChunkIds);
    s.faceChunkIds = nullptr;
    s.chunkCount = 0;
  }

  const uint32_t nf = s.faceCount, nv = s.vertexCount, n = 3 * nf;
  const size_t count = size_t(nf) * 3, slack = 65536;
  KeyedRecord* rec = alloc_array<KeyedRecord>(count, slack);
  KeyedRecord* scratch = rec ? alloc_array<KeyedRecord>(count, slack) : nullptr;
  uint32_t* start = scratch ? alloc_array<uint32_t>(size_t(nv), 16) : nullptr;
  uint16_t* ids = nullptr;
  uint32_t* queue = nullptr;
  bool ok = start != nullptr;
  if (ok && form == ChunkForm::Full) {
    ids = alloc_array<uint16_t>(size_t(nf), 20);
    queue = ids ? alloc_array<uint32_t>(size_t(nf), 16) : nullptr;
    ok = queue != nullptr;
  }
  if (!ok) {
    release_block(rec);
    release_block(scratch);
    release_block(start);
    release_block(ids);
    report_memory_fail(rep);
    rep.show_message("");
    return false;
  }

  for (uint32_t f = 0; f < nf; ++f)
    for (int k = 0; k < 3; ++k) rec[3 * f + k] = {s.faces[f][k], f};
  reference::record_sort(rec, scratch, n);
  rep.show_message("Chunks detecting - second stage ..");

  // start[v] .. start[v + 1] are v's records; the last entry is the record count. Every
  // vertex has records, since the unused ones were removed above.
  for (uint32_t r = 0, v = 0; v <= nv; ++v) {
    while (r < n && rec[r].key < v) ++r;
    start[v] = r;
  }
  // Keep only the face of each record: the list is read by face, in record order. The
  // compaction runs forwards, so no record is overwritten before it is read.
  uint32_t* facesOf = reinterpret_cast<uint32_t*>(rec);
  for (uint32_t r = 0; r < n; ++r) facesOf[r] = rec[r].value;

  if (form == ChunkForm::Full) {
    uint32_t chunks = 0, reached = 0;
    for (uint32_t f = 0; f < nf && reached < nf; ++f) {
      if (ids[f]) continue;
      if (chunks < kMaxChunkId) ++chunks;
      const uint16_t id = uint16_t(chunks);
      uint32_t tail = 0;
      ids[f] = id;
      queue[tail++] = f;
      ++reached;
      for (uint32_t corner = 0; corner < 3 * tail; ++corner) {
        const uint32_t v = s.faces[queue[corner / 3]][corner % 3];
        for (uint32_t r = start[v]; r < start[v + 1]; ++r) {
          const uint32_t g = facesOf[r];
          if (!ids[g]) {
            ids[g] = id;
            queue[tail++] = g;
            ++reached;
          }
        }
      }
    }
    s.faceChunkIds = ids;
    s.chunkCount = chunks;
  }

  release_block(scratch);
  release_block(queue);
  if (keep) {
    s.incidenceStart = start;
    s.incidenceFaces = facesOf;
  } else {
    release_block(start);
    release_block(rec);
  }
  rep.show_message("");
  return true;
}

// ---- chunk_order.cpp ----
// Chunk sorting and chunk optimisation.

bool sort_chunks(MeshStore& s) {
  Reporter& rep = *s.reporter;
  remove_dead_faces(s);
  release_block(s.chunkRanges);
  s.chunkRanges = nullptr;
  if (!s.faceChunkIds) return true;

  const uint32_t nf = s.faceCount;
  KeyedRecord* rec = alloc_array<KeyedRecord>(size_t(nf), 64);
  KeyedRecord* scratch = rec ? alloc_array<KeyedRecord>(size_t(nf), 64) : nullptr;
  void* copy = scratch ? alloc_block(size_t(nf) * 12 + 64) : nullptr;
  ChunkRange* ranges = nullptr;
  if (copy && s.chunkCount > 1) ranges = alloc_array<ChunkRange>(size_t(s.chunkCount), 200);
  if (!copy || (s.chunkCount > 1 && !ranges)) {
    release_block(rec);
    release_block(scratch);
    release_block(copy);
    report_memory_fail(rep);
    return false;
  }
  for (uint32_t f = 0; f < nf; ++f) rec[f] = {s.faceChunkIds[f], f};
  reference::record_sort(rec, scratch, nf);
  release_block(scratch);

  Face* faceCopy = static_cast<Face*>(copy);
  std::memcpy(faceCopy, s.faces, size_t(nf) * 12);
  for (uint32_t i = 0; i < nf; ++i) s.faces[i] = faceCopy[rec[i].value];
  if (s.faceNormals) {
    Vec3* normalCopy = static_cast<Vec3*>(copy);
    std::memcpy(normalCopy, s.faceNormals, size_t(nf) * 12);
    for (uint32_t i = 0; i < nf; ++i) s.faceNormals[i] = normalCopy[rec[i].value];
  }
  for (uint32_t i = 0; i < nf; ++i) s.faceChunkIds[i] = uint16_t(rec[i].key);
  release_block(copy);
  release_block(rec);

  if (ranges) {
    for (uint32_t i = 0; i < nf; ++i) {
      const uint32_t id = s.faceChunkIds[i];
      if (id > s.chunkCount) continue;  // no such chunk: ids and count disagree
      if (ranges[id].faceCount == 0) ranges[id].firstFace = i;
      ++ranges[id].faceCount;
    }
    s.chunkRanges = ranges;
  }
  return true;
}

namespace {

// "Winds against its stored normal on all three axes": every component of the corner
// normal has the other sign bit than the stored one.
bool against_on_all_axes(const Vec3& a, const Vec3& b) {
  return std::signbit(a.x) != std::signbit(b.x) && std::signbit(a.y) != std::signbit(b.y) &&
         std::signbit(a.z) != std::signbit(b.z);
}

}  // namespace

bool optimize_chunks(MeshStore& s) {
  Reporter& rep = *s.reporter;
  rep.show_message("Optimize chunks..");
  const uint32_t nf = s.faceCount, nv = s.vertexCount, chunks = s.chunkCount;
  if (chunks <= 1 || !s.faceChunkIds || !s.chunkRanges || !s.faceNormals || !s.vertexNormals) {
    rep.show_message("");
    return false;
  }
  // The chunks must be in one run each, in id order; ids and count must agree.
  for (uint32_t i = 0; i < nf; ++i) {
    const uint32_t id = s.faceChunkIds[i];
    if (id == 0 || id > chunks || (i > 0 && id < s.faceChunkIds[i - 1])) {
      rep.show_message("");
      return false;
    }
  }

  // Each chunk's first face and length: its run of equal ids.
  uint32_t longest = 0;
  for (uint32_t i = 0; i < nf;) {
    uint32_t e = i + 1;
    while (e < nf && s.faceChunkIds[e] == s.faceChunkIds[i]) ++e;
    if (e - i > longest) longest = e - i;
    i = e;
  }

  // A vertex in two chunks means the ids are older than the faces: renumbering would need
  // more room than the per-vertex arrays have, so nothing is done then.
  uint32_t* stamp = alloc_array<uint32_t>(size_t(nv), 16);
  if (!stamp) {
    report_memory_fail(rep);
    rep.show_message("");
    return false;
  }
  uint64_t total = 0;
  for (uint32_t i = 0; i < nf; ++i)
    for (int k = 0; k < 3; ++k) {
      uint32_t& t = stamp[s.faces[i][k]];
      if (t != s.faceChunkIds[i]) {
        t = s.faceChunkIds[i];
        ++total;
      }
    }
  release_block(stamp);
  if (total > nv) {
    rep.show_message("");
    return false;
  }

  const uint32_t vCap = s.vertexCapacity, dvCap = s.derivedVertexCapacity;
  Vec3* positions = alloc_array<Vec3>(size_t(vCap), 40);
  Vec3* vnormals = positions ? alloc_array<Vec3>(size_t(dvCap), 65536) : nullptr;
  Vec3* fnormals = vnormals ? alloc_array<Vec3>(size_t(s.derivedFaceCapacity), 65536) : nullptr;
  uint32_t* work = fnormals ? alloc_array<uint32_t>((size_t(longest) + 30) * 3) : nullptr;
  uint32_t* workScratch = work ? alloc_array<uint32_t>((size_t(longest) + 30) * 3) : nullptr;
  uint32_t* map = workScratch ? alloc_array<uint32_t>(size_t(nv), 16) : nullptr;
  if (!map) {
    release_block(positions);
    release_block(vnormals);
    release_block(fnormals);
    release_block(work);
    release_block(workScratch);
    report_memory_fail(rep);
    rep.show_message("");
    return false;
  }

  uint32_t base = 0;
  for (uint32_t first = 0; first < nf;) {
    const uint32_t id = s.faceChunkIds[first];
    uint32_t end = first + 1;
    while (end < nf && s.faceChunkIds[end] == id) ++end;
    const uint32_t L = end - first;

    for (uint32_t i = 0; i < L; ++i)
      for (int k = 0; k < 3; ++k) work[3 * i + k] = s.faces[first + i][k];
    reference::record_sort(work, workScratch, 3 * L);
    uint32_t U = 0;
    for (uint32_t p = 0; p < 3 * L; ++p) {
      if (p > 0 && work[p] == work[p - 1]) continue;
      const uint32_t old = work[p];
      map[old] = base + U;
      positions[base + U] = s.vertices[old];
      vnormals[base + U] = s.vertexNormals[old];
      ++U;
    }
    for (uint32_t f = first; f < end; ++f) {
      Face& fc = s.faces[f];
      fc = {map[fc.a], map[fc.b], map[fc.c]};
      fnormals[f] = s.faceNormals[f];
      const Vec3& a = positions[fc.a];
      const Vec3 n = vec3_cross(vec3_sub(positions[fc.b], a), vec3_sub(positions[fc.c], a));
      if (against_on_all_axes(n, fnormals[f])) {
        const uint32_t t = fc.b;
        fc.b = fc.c;
        fc.c = t;
      }
    }
    if (id <= chunks) {
      s.chunkRanges[id].vertexCount = U;
      s.chunkRanges[id].firstVertex = base;
    }
    base += U;
    first = end;
  }
  release_block(work);
  release_block(workScratch);
  release_block(map);

  release_block(s.vertices);
  release_block(s.vertexNormals);
  release_block(s.faceNormals);
  s.vertices = positions;
  s.vertexNormals = vnormals;
  s.faceNormals = fnormals;
  s.vertexCount = base;
  rep.show_message("");
  return true;
}

// ---- normals.cpp ----
// Face normals and the two forms of vertex normals.

namespace {

// The estimate of 1/sqrt(0) is infinite, so a zero vector would become non-numbers; a zero
// vector (or anything that did not come out finite) is stored as zero instead, which the
// shading treats as "no light" rather than poisoning a whole span.
void normalize_or_zero(Vec3& v) {
  vec3_normalize(v);
  if (!(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z))) v = {0, 0, 0};
}

void finish_vertex(Vec3& out, Vec3 sum, uint32_t count) {
  if (count == 0) {
    out = {0, 0, 0};
    return;
  }
  const float r = rcp_estimate(float(count));
  out = {sum.x * r, sum.y * r, sum.z * r};
  normalize_or_zero(out);
}

void scan_vertices(MeshStore& s, uint32_t begin, uint32_t end) {
  for (uint32_t v = begin; v < end; ++v) {
    Vec3 sum{0, 0, 0};
    uint32_t count = 0;
    for (uint32_t f = 0; f < s.faceCount; ++f)
      for (int k = 0; k < 3; ++k)
        if (s.faces[f][k] == v) {
          const Vec3& n = s.faceNormals[f];
          sum = {sum.x + n.x, sum.y + n.y, sum.z + n.z};
          ++count;
        }
    finish_vertex(s.vertexNormals[v], sum, count);
  }
}

}  // namespace

void compute_face_normals(MeshStore& s) {
  s.reporter->show_message("Calculating normals ..");
  MessageGuard clearMessage(*s.reporter);
  for (uint32_t f = 0; f < s.faceCount; ++f) {
    const Face& fc = s.faces[f];
    const Vec3& a = s.vertices[fc.a];
    Vec3 n = vec3_cross(vec3_sub(s.vertices[fc.b], a), vec3_sub(s.vertices[fc.c], a));
    normalize_or_zero(n);
    s.faceNormals[f] = n;
  }
}

void compute_vertex_normals(MeshStore& s) {
  s.reporter->show_message("Calculating normals ..");
  MessageGuard clearMessage(*s.reporter);
  const uint32_t* start = s.incidenceStart;
  const uint32_t* facesOf = s.incidenceFaces;
  parallel_for(kRunnerParts, [&s, start, facesOf](uint32_t param) {
    const Slice slice = quarter_slice(s.vertexCount, param);
    if (!start || !facesOf) {
      scan_vertices(s, slice.begin, slice.end);
      return;
    }
    for (uint32_t v = slice.begin; v < slice.end; ++v) {
      Vec3 sum{0, 0, 0};
      for (uint32_t r = start[v]; r < start[v + 1]; ++r) {
        const Vec3& n = s.faceNormals[facesOf[r]];
        sum = {sum.x + n.x, sum.y + n.y, sum.z + n.z};
      }
      finish_vertex(s.vertexNormals[v], sum, start[v + 1] - start[v]);
    }
  });
  reference::release_incidence_list(s);
}

void compute_vertex_normals_single(MeshStore& s) {
  s.reporter->show_message("Calculating normals ..");
  MessageGuard clearMessage(*s.reporter);
  scan_vertices(s, 0, s.vertexCount);
}

// ---- refresh.cpp ----
// The full refresh and Prepare. A step that meets "Memory fail." ends the sequence there:
// what ran before it stays, nothing after it uses the missing block, and the counts never
// exceed what the arrays hold (the renderer checks derived_ready()).

namespace {

// Prepare works on the derived arrays as they are; an operation that added vertices or faces
// since they were allocated (or a failed allocation) would leave them too small, so they
// are made anew from the current counts first.
bool ensure_derived(MeshStore& s) {
  const bool fits = s.derived_ready() && s.vertexCount <= s.derivedVertexCapacity &&
                    s.faceCount <= s.derivedFaceCapacity;
  if (fits) return true;
  mesh_release(s, ReleaseMode::KeepBase);
  return mesh_allocation(s, AllocMode::DerivedOnly);
}

}  // namespace

void full_refresh(MeshStore& s, const TextureMapping& mapping) {
  remove_dead_faces(s);
  mesh_release(s, ReleaseMode::KeepBase);
  if (!reference::detect_chunks(s, ChunkForm::Full, true)) return;
  if (!mesh_allocation(s, AllocMode::DerivedOnly)) {
    reference::release_incidence_list(s);
    return;
  }
  fit_to_unit_cube(s.vertices, s.vertexCount, FitMode::Scale);
  reference::compute_face_normals(s);
  reference::compute_vertex_normals(s);
  compute_texture_coordinates(s, mapping);
  if (!reference::sort_chunks(s)) return;
  reference::extract_edges(s);
  s.reporter->refresh_done();
}

void prepare(MeshStore& s, const TextureMapping& mapping, int form) {
  if (!ensure_derived(s)) return;
  release_block(s.faceChunkIds);
  s.faceChunkIds = nullptr;
  s.chunkCount = 0;
  if (!reference::detect_chunks(s, ChunkForm::Full, true)) return;
  fit_to_unit_cube(s.vertices, s.vertexCount, FitMode::Scale);
  reference::compute_face_normals(s);
  if (s.vertexCount <= 100) {
    reference::compute_vertex_normals_single(s);
    reference::release_incidence_list(s);
  } else {
    reference::compute_vertex_normals(s);
  }
  compute_texture_coordinates(s, mapping);
  if (!reference::sort_chunks(s)) return;
  if (form != 1) reference::extract_edges(s);
}

// ---- topology.cpp ----
// One comparison sort of every half-edge by (lower, higher) vertex, then face.
EdgeTopology build_edge_topology(const Face* faces, uint32_t nf, uint32_t nv) {
  std::vector<HalfEdge> half;
  for (uint32_t f = 0; f < nf; ++f) {
    const Face& fc = faces[f];
    if (fc.a >= nv || fc.b >= nv || fc.c >= nv) continue;
    if (fc.a == fc.b || fc.b == fc.c || fc.a == fc.c) continue;
    for (uint32_t k = 0; k < 3; ++k) half.push_back({3 * f + k});
  }
  auto key = [faces](const HalfEdge& h) {
    const Face& fc = faces[h.corner / 3];
    const int k = int(h.corner % 3);
    const uint32_t from = fc[k], to = fc[(k + 1) % 3];
    const uint32_t lo = std::min(from, to), hi = std::max(from, to);
    return (uint64_t(lo) << 32) | hi;
  };
  std::sort(half.begin(), half.end(), [&](const HalfEdge& x, const HalfEdge& y) {
    const uint64_t kx = key(x), ky = key(y);
    return kx != ky ? kx < ky : x.corner / 3 < y.corner / 3;
  });
  std::vector<uint32_t> first;
  for (size_t i = 0; i < half.size(); ++i)
    if (i == 0 || key(half[i]) != key(half[i - 1])) first.push_back(uint32_t(i));
  first.push_back(uint32_t(half.size()));
  EdgeTopology t;
  t.halfCount = uint32_t(half.size());
  t.edgeCount = uint32_t(first.size()) - 1;
  t.half.reset(new HalfEdge[half.size()]);
  t.first.reset(new uint32_t[first.size()]);
  std::copy(half.begin(), half.end(), t.half.get());
  std::copy(first.begin(), first.end(), t.first.get());
  return t;
}

}  // namespace tv::reference
