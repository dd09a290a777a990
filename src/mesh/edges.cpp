// Edge extraction. The edge list is sorted by both indices and equal sides collapse into one
// edge, so its order is fixed by the sides alone: a counting sort by the lower index (one
// count and one scatter pass over the faces, keeping only the higher index) followed by a
// sort of each vertex's few higher indices gives it. Faces whose indices do not fit the
// vertex table (beyond vertexCount, or negative as signed values) take a plain sort of the
// packed pairs instead.
#include "mesh/edges.h"

#include <algorithm>
#include <atomic>

#include "core/memory.h"
#include "core/parallel.h"
#include "core/prefetch.h"

namespace tv {
namespace {

// The side (p, q) with the smaller index first; indices compare as signed values.
inline void ordered(uint32_t p, uint32_t q, uint32_t& lo, uint32_t& hi) {
  const bool swap = int32_t(q) < int32_t(p);
  lo = swap ? q : p;
  hi = swap ? p : q;
}

// A sorted group of higher indices of one lower index: sides that occur more than once
// collapse; emit(hi, singleUse) is called once per distinct higher index, in order.
template <class Emit>
inline void walk_group(const uint32_t* h, uint32_t n, Emit&& emit) {
  for (uint32_t i = 0; i < n;) {
    uint32_t e = i + 1;
    while (e < n && h[e] == h[i]) ++e;
    emit(h[i], e - i == 1);
    i = e;
  }
}

inline void sort_group(uint32_t* h, uint32_t n) {
  if (n <= 16) {
    for (uint32_t k = 1; k < n; ++k) {
      const uint32_t v = h[k];
      uint32_t m = k;
      while (m > 0 && int32_t(h[m - 1]) > int32_t(v)) {
        h[m] = h[m - 1];
        --m;
      }
      h[m] = v;
    }
  } else {
    std::sort(h, h + n, [](uint32_t x, uint32_t y) { return int32_t(x) < int32_t(y); });
  }
}

struct EdgeResult {
  Edge* edges = nullptr;
  uint8_t* single = nullptr;
  uint32_t count = 0;
};

// The two result blocks for `count` edges; the single-use bits are set by the caller. Bits
// from count to the end of its 32-bit word are set too, as a word-wise inversion of a
// "seen twice" set would leave them.
bool allocate_result(EdgeResult& r, uint32_t count, ScratchScope& scope) {
  r.count = count;
  r.edges = scope.array<Edge>(size_t(count), 65536);
  r.single = r.edges ? scope.array<uint8_t>(size_t(count) / 8 + 1024) : nullptr;
  if (!r.single) return false;
  reinterpret_cast<uint32_t*>(r.single)[count / 32] |= ~0u << (count % 32);
  return true;
}

// Every lower index below `bound`: buckets of higher indices per lower index. On large meshes
// each worker scans all faces but keeps only the sides whose lower index falls in its part
// of the indices, so its counts, scatter and bucket sorts stay within its own part of
// the tables and every bucket is filled in face order, as in one pass: the list is the same.
bool edges_by_buckets(const Face* faces, uint32_t nf, uint32_t bound, EdgeResult& out, ScratchScope& scope,
                      bool& fits) {
  fits = true;
  uint32_t* his = scope.array<uint32_t>(size_t(nf) * 3, 64);
  // start[x + 1] is where the bucket of lower index x begins, and after the scatter where it
  // ends; the counts are made in start[x + 2].
  uint32_t* start = his ? scope.array<uint32_t>(size_t(bound) + 2, 16) : nullptr;
  if (!start) return false;
  const uint32_t parts = mesh_parts(nf);
  Slice range[kMeshParts];
  for (uint32_t k = 0; k < parts; ++k) range[k] = part_slice(parts, bound, k);
  auto sides = [faces](uint32_t f, uint32_t* lo, uint32_t* hi) {
    const Face& fc = faces[f];
    ordered(fc.a, fc.b, lo[0], hi[0]);
    ordered(fc.b, fc.c, lo[1], hi[1]);
    ordered(fc.c, fc.a, lo[2], hi[2]);
  };

  bool outside[kMeshParts] = {};
  run_parts_whole(parts, [&](uint32_t k, auto whole) {
    const uint32_t first = range[k].begin, width = range[k].end - range[k].begin;
    for (uint32_t f = 0; f < nf; ++f) {
      if (f + kFetchAhead < nf) prefetch_corners(start, faces[f + kFetchAhead], 2, first, width);
      uint32_t lo[3], hi[3];
      sides(f, lo, hi);
      for (int i = 0; i < 3; ++i) {
        if (lo[i] >= bound) {
          outside[k] = true;
          return;
        }
        if (whole || lo[i] - first < width) ++start[lo[i] + 2];
      }
    }
  });
  for (uint32_t k = 0; k < parts; ++k)
    if (outside[k]) {
      fits = false;
      return true;
    }
  for (uint32_t x = 2; x <= bound + 1; ++x) start[x] += start[x - 1];
  // The buckets of the low indices can hold many more sides than the others (after a
  // triangulation every side of an old vertex has it as the lower end), so the rest of the
  // work is split where the sides, not the indices, reach each part.
  for (uint32_t k = 1; k < parts; ++k) {
    const uint32_t want = uint32_t(uint64_t(start[bound + 1]) * k / parts);
    range[k].begin = uint32_t(std::lower_bound(start + 1, start + bound + 1, want) - (start + 1));
    range[k - 1].end = range[k].begin;
  }

  uint32_t base[kMeshParts], distinct[kMeshParts];
  run_parts_whole(parts, [&](uint32_t k, auto whole) {
    const uint32_t first = range[k].begin, width = range[k].end - range[k].begin;
    base[k] = start[first + 1];
    for (uint32_t f = 0; f < nf; ++f) {
      if (f + kFetchAhead < nf) prefetch_corners(start, faces[f + kFetchAhead], 1, first, width);
      uint32_t lo[3], hi[3];
      sides(f, lo, hi);
      for (int i = 0; i < 3; ++i)
        if (whole || lo[i] - first < width) his[start[lo[i] + 1]++] = hi[i];
    }
    uint32_t count = 0;
    for (uint32_t x = first, from = base[k]; x < range[k].end; from = start[x + 1], ++x) {
      sort_group(his + from, start[x + 1] - from);
      walk_group(his + from, start[x + 1] - from, [&](uint32_t, bool) { ++count; });
    }
    distinct[k] = count;
  });

  uint32_t total = 0, at[kMeshParts];
  for (uint32_t k = 0; k < parts; ++k) at[k] = total, total += distinct[k];
  if (!allocate_result(out, total, scope)) return false;
  run_parts(parts, [&](uint32_t k) {
    uint32_t e = at[k];
    for (uint32_t x = range[k].begin, from = base[k]; x < range[k].end; from = start[x + 1], ++x)
      walk_group(his + from, start[x + 1] - from, [&](uint32_t hi, bool single) {
        out.edges[e] = {x, hi};
        // Neighbouring parts can share a byte of the set.
        if (single) std::atomic_ref<uint8_t>(out.single[e >> 3]).fetch_or(uint8_t(1u << (e & 7)), std::memory_order_relaxed);
        ++e;
      });
  });
  return true;
}

// Any indices: the sides packed as 64-bit keys whose unsigned order is the signed order of
// (lower, higher), sorted whole.
bool edges_by_keys(const Face* faces, uint32_t nf, EdgeResult& out, ScratchScope& scope) {
  const uint64_t n = uint64_t(nf) * 3;
  uint64_t* keys = scope.array<uint64_t>(size_t(n), 64);
  if (!keys) return false;
  for (uint32_t f = 0; f < nf; ++f)
    for (int k = 0; k < 3; ++k) {
      uint32_t lo, hi;
      ordered(faces[f][k], faces[f][(k + 1) % 3], lo, hi);
      keys[3 * f + k] = uint64_t(lo ^ 0x80000000u) << 32 | (hi ^ 0x80000000u);
    }
  std::sort(keys, keys + n);
  uint32_t count = 0;
  for (uint64_t i = 0; i < n; ++i)
    if (i + 1 == n || keys[i] != keys[i + 1]) ++count;
  if (!allocate_result(out, count, scope)) return false;
  uint32_t k = 0;
  for (uint64_t i = 0; i < n;) {
    uint64_t e = i + 1;
    while (e < n && keys[e] == keys[i]) ++e;
    out.edges[k] = {uint32_t(keys[i] >> 32) ^ 0x80000000u, uint32_t(keys[i]) ^ 0x80000000u};
    if (e - i == 1) bit_set(out.single, k);
    ++k;
    i = e;
  }
  return true;
}

}  // namespace

uint32_t extract_edges(MeshStore& s) {
  Reporter& rep = *s.reporter;
  rep.show_message("Calculating edges ..");
  MessageGuard clearMessage(rep);
  release_block(s.edges);
  release_block(s.singleUseEdges);
  s.edges = nullptr;
  s.singleUseEdges = nullptr;
  s.edgeCount = 0;
  s.edgeCapacity = 0;

  const uint32_t nf = s.faceCount;
  EdgeResult r;
  bool fits = true, ok;
  {
    ScratchScope work;
    ok = edges_by_buckets(s.faces, nf, s.vertexCount, r, work, fits);
    if (ok && fits) {
      work.keep(r.edges);
      work.keep(r.single);
    }
  }
  if (ok && !fits) {
    ScratchScope work;
    ok = edges_by_keys(s.faces, nf, r, work);
    if (ok) {
      work.keep(r.edges);
      work.keep(r.single);
    }
  }
  if (!ok) {
    report_memory_fail(rep);
    return 0;
  }
  install_edges(s, r.edges, r.count, r.count + 65536 / 8);
  s.singleUseEdges = r.single;
  s.edgeSurplus = 6 * nf + 20 - r.count;
  return r.count;
}

}  // namespace tv
