// The quadrant rasteriser of draw models 15 and above: the depth pre-pass on the calling thread,
// then four quadrant threads (the parallel runner) that each walk every face with the float
// walker and shade the pixels of their own quarter of the view. No back-face culling here.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include "core/parallel.h"
#include "core/program.h"
#include "render/float_span_inline.h"
#include "render/raster.h"
#include "render/shadows.h"
#include "render/walk.h"
#include "render/transparency.h"

namespace tv {

namespace {

// True when the face's bounding box misses the region (such a face would draw no span there).
inline bool outside(const IntVertex iv[3], const Region& g) {
  const int32_t minY = std::min({iv[0].y, iv[1].y, iv[2].y}), maxY = std::max({iv[0].y, iv[1].y, iv[2].y});
  const int32_t minX = std::min({iv[0].x, iv[1].x, iv[2].x}), maxX = std::max({iv[0].x, iv[1].x, iv[2].x});
  return maxY <= g.top || minY >= g.bottom || maxX <= g.left || minX >= g.right;
}

}  // namespace

void run_nearest_depth_prepass(Program& p, Region region) {
  MeshStore& m = p.mesh;
  if (!m.derived_ready()) return;
  const LightInputs none{};
  SpanTarget t = make_span_target(p, region, 15, none);
  for (uint32_t f = 0; f < m.faceCount; ++f) {
    const Face& face = m.faces[f];
    if (face.a >= m.vertexCount || face.b >= m.vertexCount || face.c >= m.vertexCount) continue;
    const Vec3* sv[3] = {&m.screenVertices[face.a], &m.screenVertices[face.b], &m.screenVertices[face.c]};
    IntVertex iv[3];
    for (int k = 0; k < 3; ++k) iv[k] = {round_saturate16(sv[k]->x), round_saturate16(sv[k]->y)};
    if (outside(iv, region)) continue;
    const float z[3] = {sv[0]->z, sv[1]->z, sv[2]->z};
    walk_detail::walk<walk_detail::FlatPolicy>(iv, z, t, [](const SpanTarget& g, int32_t row, const FlatEnd& a, const FlatEnd& b) {
      nearest_depth_span_inline(g, row, a, b);
    });
  }
}

void run_nearest_depth_prepass(Program& p) {
  run_nearest_depth_prepass(p, {0, p.layout.viewHeight, 0, p.layout.viewWidth});
}

namespace {

inline IntVertex unpack(uint32_t v) { return {int16_t(v & 0xFFFF), int16_t(v >> 16)}; }

constexpr int kTile = 8;
// Tiles of one quadrant's grid (its origin is the quadrant's top-left corner).
inline int tile_columns(int viewWidth) { return (viewWidth - viewWidth / 2 + kTile - 1) / kTile; }
inline int tile_rows(int viewHeight) { return (viewHeight - viewHeight / 2 + kTile - 1) / kTile; }

// The largest nearest depth of every tile of the quadrant.
void build_tile_bounds(const SpanTarget& t, float* tiles, int columns) {
  const Region& g = t.region;
  for (int ty = 0; g.top + ty * kTile < g.bottom; ++ty)
    for (int tx = 0; g.left + tx * kTile < g.right; ++tx) {
      const int y1 = std::min(g.top + (ty + 1) * kTile, g.bottom), x0 = g.left + tx * kTile;
      const int x1 = std::min(x0 + kTile, g.right);
      float m = -3.0e38f;
      if (x1 - x0 == kTile) {
        __m128 m4 = _mm_set1_ps(-3.0e38f);
        for (int y = g.top + ty * kTile; y < y1; ++y) {
          const float* row = t.nearest + size_t(y) * t.stride + x0;
          m4 = _mm_max_ps(m4, _mm_max_ps(_mm_loadu_ps(row), _mm_loadu_ps(row + 4)));
        }
        m4 = _mm_max_ps(m4, _mm_shuffle_ps(m4, m4, _MM_SHUFFLE(1, 0, 3, 2)));
        m4 = _mm_max_ps(m4, _mm_shuffle_ps(m4, m4, _MM_SHUFFLE(2, 3, 0, 1)));
        m = _mm_cvtss_f32(m4);
      } else {
        for (int y = g.top + ty * kTile; y < y1; ++y) {
          const float* row = t.nearest + size_t(y) * t.stride;
          for (int x = x0; x < x1; ++x) m = row[x] > m ? row[x] : m;
        }
      }
      tiles[ty * columns + tx] = m;
    }
}

// True when no pixel of the face can lie within one depth unit of the nearest surface nor in
// front of it: its smallest depth, less a margin for the estimated interpolation steps and the
// rounding of the running sums, is more than one unit behind the farthest nearest depth of every
// tile its bounding box (widened by one pixel for the edge steps) touches. Such a face changes
// nothing in draw models 15 and 16, whose pixels end as their nearest fragment.
bool hidden_behind(const IntVertex iv[3], const float z[3], const Region& g, const float* tiles, int columns) {
  const float minZ = std::min({z[0], z[1], z[2]}), maxZ = std::max({z[0], z[1], z[2]});
  const float margin = 0.002f * (maxZ - minZ) + 0.001f * (std::fabs(minZ) + std::fabs(maxZ)) + 0.01f;
  if (!(minZ - margin - 1.0f > -3.0e38f)) return false;  // non-numbers: never skipped
  const int x0 = std::max(std::min({iv[0].x, iv[1].x, iv[2].x}) - 1, g.left);
  const int x1 = std::min(std::max({iv[0].x, iv[1].x, iv[2].x}) + 1, g.right - 1);
  const int y0 = std::max(std::min({iv[0].y, iv[1].y, iv[2].y}) - 1, g.top);
  const int y1 = std::min(std::max({iv[0].y, iv[1].y, iv[2].y}) + 1, g.bottom - 1);
  if (x0 > x1 || y0 > y1) return true;
  float farthest = -3.0e38f;
  for (int ty = (y0 - g.top) / kTile; ty <= (y1 - g.top) / kTile; ++ty)
    for (int tx = (x0 - g.left) / kTile; tx <= (x1 - g.left) / kTile; ++tx) {
      const float d = tiles[ty * columns + tx];
      farthest = d > farthest ? d : farthest;
    }
  return minZ - margin - 1.0f >= farthest;
}

// Rounded screen positions of every vertex and the quadrants each face's bounding box touches,
// made once per frame for the four threads and both passes. The main thread sizes the arrays;
// the four quadrant threads then share the filling out in chunks (claimed from a counter, so a
// worker that the runner had to run on the calling thread simply does every chunk left) and each
// waits until all chunks are done before it rasterises.
struct QuadrantPrep {
  static constexpr uint32_t kChunk = 4096;  // the chunk of ViewState::quadrantFaces
  uint32_t vertexChunks = 0, total = 0;
  std::atomic<uint32_t> next{0}, done{0};
};

inline uint32_t face_chunks(uint32_t faceCount) { return (faceCount + QuadrantPrep::kChunk - 1) / QuadrantPrep::kChunk; }

// Calls fn(face) for every face touching quadrant q, in face order.
template <class Fn>
inline void for_each_quadrant_face(const ViewState& v, uint32_t faceCount, int q, Fn fn) {
  const uint32_t chunks = face_chunks(faceCount);
  for (uint32_t c = 0; c < chunks; ++c) {
    const uint32_t* list = v.quadrantFaces.data() + size_t(q) * faceCount + size_t(c) * QuadrantPrep::kChunk;
    const uint32_t n = v.quadrantChunkCounts[4 * size_t(c) + q];
    for (uint32_t i = 0; i < n; ++i) fn(list[i]);
  }
}

void size_quadrant_work(Program& p, QuadrantPrep& prep) {
  MeshStore& m = p.mesh;
  ViewState& v = p.view;
  if (v.packedScreen.size() < m.vertexCount) v.packedScreen.resize(m.vertexCount);
  if (v.faceQuadrants.size() < m.faceCount) v.faceQuadrants.resize(m.faceCount);
  const size_t tiles = 4 * size_t(tile_columns(p.layout.viewWidth)) * tile_rows(p.layout.viewHeight);
  if (v.tileMaxDepth.size() < tiles) v.tileMaxDepth.resize(tiles);
  const uint32_t faceChunks = face_chunks(m.faceCount);
  if (v.quadrantFaces.size() < 4 * size_t(m.faceCount)) v.quadrantFaces.resize(4 * size_t(m.faceCount));
  if (v.quadrantChunkCounts.size() < 4 * size_t(faceChunks)) v.quadrantChunkCounts.resize(4 * size_t(faceChunks));
  prep.vertexChunks = (m.vertexCount + QuadrantPrep::kChunk - 1) / QuadrantPrep::kChunk;
  prep.total = prep.vertexChunks + faceChunks;
}

inline uint32_t pack_screen(const Vec3& s) {
  return uint32_t(uint16_t(round_saturate16(s.x))) | uint32_t(uint16_t(round_saturate16(s.y))) << 16;
}

void prepare_chunk(Program& p, const QuadrantPrep& prep, uint32_t chunk) {
  MeshStore& m = p.mesh;
  ViewState& v = p.view;
  if (chunk < prep.vertexChunks) {
    const uint32_t begin = chunk * QuadrantPrep::kChunk, end = std::min(begin + QuadrantPrep::kChunk, m.vertexCount);
    for (uint32_t i = begin; i < end; ++i) v.packedScreen[i] = pack_screen(m.screenVertices[i]);
    return;
  }
  const uint32_t faceChunk = chunk - prep.vertexChunks;
  const uint32_t begin = faceChunk * QuadrantPrep::kChunk;
  const uint32_t end = std::min(begin + QuadrantPrep::kChunk, m.faceCount);
  const int32_t w = p.layout.viewWidth, h = p.layout.viewHeight, hw = w / 2, hh = h / 2;
  uint32_t* lists[4];
  for (int q = 0; q < 4; ++q) lists[q] = v.quadrantFaces.data() + size_t(q) * m.faceCount + begin;
  uint32_t counts[4] = {0, 0, 0, 0};
  for (uint32_t f = begin; f < end; ++f) {
    const Face& face = m.faces[f];
    // A face naming a vertex past the count (a damaged mesh) touches no quadrant.
    if (face.a >= m.vertexCount || face.b >= m.vertexCount || face.c >= m.vertexCount) {
      v.faceQuadrants[f] = 0;
      continue;
    }
    // The same rounding as packedScreen, done here so the faces need not wait for the vertices.
    const IntVertex a = unpack(pack_screen(m.screenVertices[face.a])), b = unpack(pack_screen(m.screenVertices[face.b])),
                    c = unpack(pack_screen(m.screenVertices[face.c]));
    const int32_t minY = std::min({a.y, b.y, c.y}), maxY = std::max({a.y, b.y, c.y});
    const int32_t minX = std::min({a.x, b.x, c.x}), maxX = std::max({a.x, b.x, c.x});
    const bool top = minY < hh && maxY > 0, bottom = maxY > hh && minY < h;
    const bool left = minX < hw && maxX > 0, right = maxX > hw && minX < w;
    const uint8_t mask = uint8_t((top && left) | (top && right) << 1 | (bottom && left) << 2 | (bottom && right) << 3);
    v.faceQuadrants[f] = mask;
    // Branch-free appends: the slot is written either way and kept only when the bit is set.
    for (int q = 0; q < 4; ++q) {
      lists[q][counts[q]] = f;
      counts[q] += (mask >> q) & 1;
    }
  }
  for (int q = 0; q < 4; ++q) v.quadrantChunkCounts[4 * size_t(faceChunk) + q] = counts[q];
}

void share_quadrant_prep(Program& p, QuadrantPrep& prep) {
  for (uint32_t c; (c = prep.next.fetch_add(1, std::memory_order_relaxed)) < prep.total;) {
    prepare_chunk(p, prep, c);
    prep.done.fetch_add(1, std::memory_order_release);
  }
  // Every chunk is claimed; the ones still running belong to threads that are running.
  while (prep.done.load(std::memory_order_acquire) < prep.total) std::this_thread::yield();
}

}  // namespace

void rasterise_quadrant(Program& p, int quadrant, const LightInputs& lights) {
  MeshStore& m = p.mesh;
  if (!m.derived_ready() || p.view.quadrantFaces.size() < 4 * size_t(m.faceCount) ||
      p.view.quadrantChunkCounts.size() < 4 * size_t(face_chunks(m.faceCount)))
    return;
  const int dm = p.table.option(Id::DrModel);
  const Region region = quadrant_region(p.layout.viewWidth, p.layout.viewHeight, quadrant);
  SpanTarget t = make_span_target(p, region, dm, lights);
  const uint32_t* packed = p.view.packedScreen.data();
  if (p.table.is(Id::Shadow, "on  ")) draw_projected_shadow(p, region);

  // The nearest depth of a pixel depends only on the faces covering it, so each quadrant thread
  // runs the pre-pass over its own quarter instead of one thread over the whole view.
  if (dm != 19 && dm != 20) {
    for_each_quadrant_face(p.view, m.faceCount, quadrant, [&](uint32_t f) {
      const Face& face = m.faces[f];
      const IntVertex iv[3] = {unpack(packed[face.a]), unpack(packed[face.b]), unpack(packed[face.c])};
      const float z[3] = {m.screenVertices[face.a].z, m.screenVertices[face.b].z, m.screenVertices[face.c].z};
      walk_detail::walk<walk_detail::FlatPolicy>(iv, z, t, [](const SpanTarget& g, int32_t row, const FlatEnd& a, const FlatEnd& b) {
        nearest_depth_span_inline(g, row, a, b);
      });
    });
  }
  run_quadrant_prepass(p, dm, t);
  // Models 15 and 16 end with each pixel's nearest fragment: faces wholly behind the nearest
  // surface of their tiles are skipped.
  const bool cull = (dm == 15 || dm == 16) && p.view.tileMaxDepth.size() >= 4 * size_t(tile_columns(p.layout.viewWidth)) * tile_rows(p.layout.viewHeight);
  const int columns = tile_columns(p.layout.viewWidth);
  float* tiles = cull ? p.view.tileMaxDepth.data() + size_t(quadrant) * columns * tile_rows(p.layout.viewHeight) : nullptr;
  if (cull) build_tile_bounds(t, tiles, columns);
  const FloatSpan span = dm <= 16 ? quadrant_span_for(dm) : transparency_span(p, dm, t);
  if (!span) return;
  PhongQueue queue;
  for_each_quadrant_face(p.view, m.faceCount, quadrant, [&](uint32_t f) {
    const Face& face = m.faces[f];
    const uint32_t vi[3] = {face.a, face.b, face.c};
    IntVertex iv[3];
    FloatVertexValues val[3];
    for (int k = 0; k < 3; ++k) iv[k] = unpack(packed[vi[k]]);
    if (cull) {
      const float z[3] = {m.screenVertices[vi[0]].z, m.screenVertices[vi[1]].z, m.screenVertices[vi[2]].z};
      if (hidden_behind(iv, z, region, tiles, columns)) return;
    }
    for (int k = 0; k < 3; ++k) {
      // The Phong span of model 15 reads no texture coordinates.
      const TexPair uv = span == phong_span ? TexPair{0.f, 0.f} : m.texCoords[vi[k]];
      val[k] = {m.viewVertexNormals[vi[k]], uv.u, uv.v, m.screenVertices[vi[k]].z};
    }
    t.face = f;
    if (span == phong_span) {
      walk_detail::walk<walk_detail::FloatPolicyV>(
          iv, val, t, [&queue](const SpanTarget& g, int32_t row, const walk_detail::FloatEdge& a,
                               const walk_detail::FloatEdge& b) { phong_span_edges(g, row, a, b, queue); });
    } else {
      walk_float(iv, val, t, span);
    }
  });
  flush_phong_queue(queue, lights);
}

void run_quadrant_rasteriser(Program& p) {
  const int dm = p.table.option(Id::DrModel);
  // The fragment count buffer was cleared with the frame's other buffers (clear_frame_buffers).
  if (dm == 19 || dm == 20) run_transparency_prepass(p, dm);
  const LightInputs lights = light_inputs_from(p.lights);
  QuadrantPrep prep;
  const bool ready = p.mesh.derived_ready();
  if (ready) size_quadrant_work(p, prep);
  run_in_parallel(
      [&](uint32_t q) {
        if (ready) share_quadrant_prep(p, prep);
        rasterise_quadrant(p, int(q & 3), lights);
      },
      0);
  finish_transparency(p, dm);
}

}  // namespace tv
