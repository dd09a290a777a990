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

// The same list for a large mesh, on kMeshParts workers. Each part of the faces first sorts its
// sides into the coarse ranges of their lower index (runs of 2^shift indices), into its own
// stretch of one array per range; then each worker takes whole ranges, whose counting sort by
// lower index and bucket sorts touch only a range's share of the tables, which the caches
// hold, where one pass over the faces in their scattered order would wait on memory at nearly
// every side. A bucket gets its sides range by range and part by part in face order, then is
// sorted, so the list is that of one pass.
bool edges_by_ranges(const Face* faces, uint32_t nf, uint32_t bound, EdgeResult& out, ScratchScope& scope,
                     bool& fits) {
  fits = true;
  constexpr uint32_t kRanges = 256, kParts = kMeshParts;
  uint32_t shift = 0;
  while (((uint64_t(bound) + (uint64_t(1) << shift) - 1) >> shift) > kRanges) ++shift;
  const uint32_t ranges = uint32_t((uint64_t(bound) + (uint64_t(1) << shift) - 1) >> shift);
  const size_t n = size_t(nf) * 3;
  uint64_t* sides = scope.array<uint64_t>(n, 64);  // lower index << 32 | higher index
  uint32_t* his = sides ? scope.array<uint32_t>(n, 64) : nullptr;
  // start[x + 1] counts the sides of lower index x, then holds where its bucket is filled next.
  uint32_t* start = his ? scope.array<uint32_t>(size_t(bound) + 2, 16) : nullptr;
  if (!start) return false;
  auto sides_of = [faces](uint32_t f, uint32_t* lo, uint32_t* hi) {
    const Face& fc = faces[f];
    ordered(fc.a, fc.b, lo[0], hi[0]);
    ordered(fc.b, fc.c, lo[1], hi[1]);
    ordered(fc.c, fc.a, lo[2], hi[2]);
  };

  uint32_t counts[kParts][kRanges] = {};
  bool outside[kParts] = {};
  run_parts(kParts, [&](uint32_t p) {
    const Slice s = part_slice(kParts, nf, p);
    for (uint32_t f = s.begin; f < s.end; ++f) {
      uint32_t lo[3], hi[3];
      sides_of(f, lo, hi);
      for (int i = 0; i < 3; ++i) {
        if (lo[i] >= bound) {
          outside[p] = true;
          return;
        }
        ++counts[p][lo[i] >> shift];
      }
    }
  });
  for (uint32_t p = 0; p < kParts; ++p)
    if (outside[p]) {
      fits = false;
      return true;
    }
  // Range by range, part by part: where each part writes its sides of each range.
  uint32_t next[kParts][kRanges], rangeBegin[kRanges + 1];
  uint32_t total = 0;
  for (uint32_t r = 0; r < ranges; ++r) {
    rangeBegin[r] = total;
    for (uint32_t p = 0; p < kParts; ++p) next[p][r] = total, total += counts[p][r];
  }
  rangeBegin[ranges] = total;
  run_parts(kParts, [&](uint32_t p) {
    const Slice s = part_slice(kParts, nf, p);
    uint32_t* to = next[p];
    for (uint32_t f = s.begin; f < s.end; ++f) {
      uint32_t lo[3], hi[3];
      sides_of(f, lo, hi);
      for (int i = 0; i < 3; ++i) sides[to[lo[i] >> shift]++] = uint64_t(lo[i]) << 32 | hi[i];
    }
  });

  // Workers take runs of whole ranges, split where the sides reach each part. Bucket x of a
  // range holds his[begin(x), start[x + 1]) once the range is sorted: its first bucket begins
  // where the range does, every other where the one before it ends.
  uint32_t firstRange[kParts + 1];
  firstRange[0] = 0, firstRange[kParts] = ranges;
  for (uint32_t k = 1; k < kParts; ++k) {
    const uint32_t want = uint32_t(uint64_t(total) * k / kParts);
    firstRange[k] = uint32_t(std::lower_bound(rangeBegin, rangeBegin + ranges, want) - rangeBegin);
    if (firstRange[k] < firstRange[k - 1]) firstRange[k] = firstRange[k - 1];
  }
  auto bucket_begin = [&](uint32_t x, uint32_t r) { return x == r << shift ? rangeBegin[r] : start[x]; };
  auto range_end = [&](uint32_t r) { return uint32_t(std::min<uint64_t>(bound, uint64_t(r + 1) << shift)); };
  uint32_t distinct[kParts];
  run_parts(kParts, [&](uint32_t k) {
    uint32_t count = 0;
    for (uint32_t r = firstRange[k]; r < firstRange[k + 1]; ++r) {
      const uint32_t lo0 = r << shift, lo1 = range_end(r);
      for (uint32_t i = rangeBegin[r]; i < rangeBegin[r + 1]; ++i) ++start[uint32_t(sides[i] >> 32) + 1];
      for (uint32_t x = lo0, at = rangeBegin[r]; x < lo1; ++x) {
        const uint32_t c = start[x + 1];
        start[x + 1] = at;
        at += c;
      }
      for (uint32_t i = rangeBegin[r]; i < rangeBegin[r + 1]; ++i)
        his[start[uint32_t(sides[i] >> 32) + 1]++] = uint32_t(sides[i]);
      for (uint32_t x = lo0; x < lo1; ++x) {
        const uint32_t from = bucket_begin(x, r);
        sort_group(his + from, start[x + 1] - from);
        walk_group(his + from, start[x + 1] - from, [&](uint32_t, bool) { ++count; });
      }
    }
    distinct[k] = count;
  });

  uint32_t at[kParts], edges = 0;
  for (uint32_t k = 0; k < kParts; ++k) at[k] = edges, edges += distinct[k];
  if (!allocate_result(out, edges, scope)) return false;
  run_parts(kParts, [&](uint32_t k) {
    uint32_t e = at[k];
    for (uint32_t r = firstRange[k]; r < firstRange[k + 1]; ++r)
      for (uint32_t x = r << shift, lo1 = range_end(r); x < lo1; ++x) {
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
  install_edges(s, r.edges, r.count, r.count + 65536 / 8);
  s.singleUseEdges = r.single;
  s.edgeSurplus = 6 * nf + 20 - r.count;
  return r.count;
}

}  // namespace tv
