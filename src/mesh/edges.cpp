// Edge extraction: three records per face, sorted, grouped, counted and written once each.
#include "mesh/edges.h"

#include "core/memory.h"
#include "mesh/record_sort.h"

namespace tv {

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
  record_sort(rec, scratch, uint32_t(n));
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

}  // namespace tv
