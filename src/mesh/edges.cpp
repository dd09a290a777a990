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
#include "mesh/range_partition.h"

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
  r.edges = scope.array<Edge>(size_t(count), kEdgesSlack);
  r.single = r.edges ? scope.array<uint8_t>(single_use_edges_bytes(count)) : nullptr;
  if (!r.single) return false;
  reinterpret_cast<uint32_t*>(r.single)[count / 32] |= ~0u << (count % 32);
  return true;
}

// Every lower index below `bound`: buckets of higher indices per lower index.
bool edges_by_buckets(const Face* faces, uint32_t nf, uint32_t bound, EdgeResult& out, ScratchScope& scope,
                      bool& fits) {
  fits = true;
  uint32_t* his = scope.array<uint32_t>(size_t(nf) * 3, 64);
  // start[x] is where the bucket of lower index x begins once the scatter below has run.
  uint32_t* start = his ? scope.array<uint32_t>(size_t(bound) + 2, 16) : nullptr;
  if (!start) return false;
  for (uint32_t f = 0; f < nf; ++f) {
    const Face& fc = faces[f];
    uint32_t lo[3], hi[3];
    ordered(fc.a, fc.b, lo[0], hi[0]);
    ordered(fc.b, fc.c, lo[1], hi[1]);
    ordered(fc.c, fc.a, lo[2], hi[2]);
    for (int k = 0; k < 3; ++k) {
      if (lo[k] >= bound) {
        fits = false;
        return true;
      }
      ++start[lo[k] + 2];
    }
  }
  for (uint32_t x = 2; x <= bound + 1; ++x) start[x] += start[x - 1];
  for (uint32_t f = 0; f < nf; ++f) {
    const Face& fc = faces[f];
    uint32_t lo, hi;
    ordered(fc.a, fc.b, lo, hi);
    his[start[lo + 1]++] = hi;
    ordered(fc.b, fc.c, lo, hi);
    his[start[lo + 1]++] = hi;
    ordered(fc.c, fc.a, lo, hi);
    his[start[lo + 1]++] = hi;
  }

  uint32_t count = 0;
  for (uint32_t x = 0; x < bound; ++x) {
    uint32_t* h = his + start[x];
    const uint32_t n = start[x + 1] - start[x];
    sort_group(h, n);
    walk_group(h, n, [&](uint32_t, bool) { ++count; });
  }
  if (!allocate_result(out, count, scope)) return false;
  uint32_t k = 0;
  for (uint32_t x = 0; x < bound; ++x)
    walk_group(his + start[x], start[x + 1] - start[x], [&](uint32_t hi, bool single) {
      out.edges[k] = {x, hi};
      if (single) bit_set(out.single, k);
      ++k;
    });
  return true;
}

// The same list for a large mesh, on kMeshParts workers: the sides are sorted into coarse
// ranges of their lower index first (range_partition.h), so that each worker's counting sort
// and bucket sorts touch only a range's share of the tables, which the caches hold, where one
// pass over the faces in their scattered order would wait on memory at nearly every side. A
// bucket gets its sides part by part in face order and is then sorted: the list is that of
// one pass.
bool edges_by_ranges(const Face* faces, uint32_t nf, uint32_t bound, EdgeResult& out, ScratchScope& scope,
                     bool& fits) {
  const size_t n = size_t(nf) * 3;
  uint64_t* sides = scope.array<uint64_t>(n, 64);
  uint32_t* his = sides ? scope.array<uint32_t>(n, 64) : nullptr;
  uint32_t* start = his ? scope.array<uint32_t>(size_t(bound) + 2, 16) : nullptr;
  if (!start) return false;
  RangePartition rp;
  fits = partition_by_range(
      nf, bound, sides,
      [faces](uint32_t f, auto emit) {
        const Face& fc = faces[f];
        uint32_t lo, hi;
        ordered(fc.a, fc.b, lo, hi);
        emit(lo, hi);
        ordered(fc.b, fc.c, lo, hi);
        emit(lo, hi);
        ordered(fc.c, fc.a, lo, hi);
        emit(lo, hi);
      },
      rp);
  if (!fits) return true;

  // Bucket x holds his[begin(x), start[x + 1]) once its range is sorted.
  auto bucket_begin = [&](uint32_t x, uint32_t r) { return x == rp.key_begin(r) ? rp.begin[r] : start[x]; };
  uint32_t distinct[kMeshParts];
  parallel_for(kMeshParts, [&](uint32_t k) {
    uint32_t count = 0;
    for (uint32_t r = rp.firstRange[k]; r < rp.firstRange[k + 1]; ++r) {
      scatter_range(rp, r, bound, sides, start, [his](uint64_t side, uint32_t at) { his[at] = uint32_t(side); });
      for (uint32_t x = rp.key_begin(r), end = rp.key_end(r, bound); x < end; ++x) {
        const uint32_t from = bucket_begin(x, r);
        sort_group(his + from, start[x + 1] - from);
        walk_group(his + from, start[x + 1] - from, [&](uint32_t, bool) { ++count; });
      }
    }
    distinct[k] = count;
  });

  uint32_t at[kMeshParts], edges = 0;
  for (uint32_t k = 0; k < kMeshParts; ++k) at[k] = edges, edges += distinct[k];
  if (!allocate_result(out, edges, scope)) return false;
  parallel_for(kMeshParts, [&](uint32_t k) {
    uint32_t e = at[k];
    for (uint32_t r = rp.firstRange[k]; r < rp.firstRange[k + 1]; ++r)
      for (uint32_t x = rp.key_begin(r), end = rp.key_end(r, bound); x < end; ++x) {
        const uint32_t from = bucket_begin(x, r);
        walk_group(his + from, start[x + 1] - from, [&](uint32_t hi, bool single) {
          out.edges[e] = {x, hi};
          // Neighbouring workers can share a byte of the set.
          if (single) std::atomic_ref<uint8_t>(out.single[e >> 3]).fetch_or(uint8_t(1u << (e & 7)), std::memory_order_relaxed);
          ++e;
        });
      }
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
    ok = nf >= kParallelMeshFaces ? edges_by_ranges(s.faces, nf, s.vertexCount, r, work, fits)
                                  : edges_by_buckets(s.faces, nf, s.vertexCount, r, work, fits);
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
  install_edges(s, r.edges, r.count, r.count + kEdgesSlack / sizeof(Edge));  // the slack counts as room
  s.singleUseEdges = r.single;
  s.edgeSurplus = 6 * nf + 20 - r.count;
  return r.count;
}

}  // namespace tv
