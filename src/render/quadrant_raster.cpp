// The quadrant rasteriser of draw models 15 and above and the ray-cast frame: four threads (the
// parallel runner) that draw the quadrants of the view part by part, each part with its model's
// pre-pass and then every face touching it with the float walker. No back-face culling here.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "core/parallel.h"
#include "core/prefetch.h"
#include "render/frame_parts.h"
#include "render/float_span_inline.h"
#include "render/raster.h"
#include "render/raster_setup.h"
#include "render/ray_cast.h"
#include "render/shadows.h"
#include "render/walk.h"
#include "render/raster_work.h"
#include "render/transparency.h"
#include "render/transparency_quad.h"
#include "render/transparency_spans.h"

namespace tv {

namespace {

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
// nothing in a model whose pixels end as their nearest fragment (DrawModel::skipsHiddenFaces).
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

// The nearest depth of a pixel depends only on the faces covering it, so each part runs the
// pre-pass over its own pixels instead of one thread over the whole view. With listDrawn, the
// faces that cover a pixel of the part are listed in faces.drawn in face order: a float span
// walks the same edges over the same region, so every other face would give it nothing to draw.
void draw_nearest_depth(const MeshStore& m, const RasterScratch& v, const RasterPart& part, const SpanTarget& t,
                        PartFaces& faces, bool listDrawn) {
  const uint32_t* packed = v.packedScreen.data();
  std::vector<uint32_t>& touching = faces.touching;
  touching.clear();
  for_each_part_face(v, m.faceCount, part, [&](uint32_t f) { touching.push_back(f); });
  faces.drawn.clear();
  // The faces lie scattered over the mesh arrays: their corners are asked for some faces ahead.
  const size_t n = touching.size();
  constexpr size_t kCornersAhead = kFetchAhead / 2;
  for (size_t i = 0; i < n; ++i) {
    if (i + kFetchAhead < n) __builtin_prefetch(&m.faces[touching[i + kFetchAhead]]);
    if (i + kCornersAhead < n) {
      const Face& next = m.faces[touching[i + kCornersAhead]];
      prefetch_corners(packed, next);
      prefetch_corners(m.screenVertices, next);
    }
    const uint32_t f = touching[i];
    const Face& face = m.faces[f];
    const uint32_t p[3] = {packed[face.a], packed[face.b], packed[face.c]};
    const IntVertex iv[3] = {unpack_screen(p[0]), unpack_screen(p[1]), unpack_screen(p[2])};
    const float z[3] = {m.screenVertices[face.a].z, m.screenVertices[face.b].z, m.screenVertices[face.c].z};
    bool covers = false;
    walk_detail::walk<walk_detail::FlatPolicy>(iv, z, t, [&covers](const SpanTarget& g, int32_t row, const FlatEnd& a, const FlatEnd& b) {
      covers |= nearest_depth_span_inline(g, row, a, b);
    });
    if (listDrawn && covers) faces.drawn.push_back({f, {face.a, face.b, face.c}, {p[0], p[1], p[2]}, {z[0], z[1], z[2]}});
  }
}

// The tile bounds of a part, built from its nearest depths: the quadrant's tile rows from the
// part's first row on. nullptr when the tiles are not sized for this view or the part does not
// start on a tile row (no face is skipped then).
float* part_tile_bounds(const FrameParts& p, const RasterPart& part, const SpanTarget& t) {
  const int columns = tile_columns(p.layout.viewWidth), tileRows = tile_rows(p.layout.viewHeight);
  const Region whole = quadrant_region(p.layout.viewWidth, p.layout.viewHeight, part.quadrant);
  const int32_t offset = part.region.top - whole.top;
  if (p.raster.tileMaxDepth.size() < 4 * size_t(columns) * tileRows || offset % kTile != 0) return nullptr;
  float* tiles = p.raster.tileMaxDepth.data() + (size_t(part.quadrant) * tileRows + size_t(offset) / kTile) * columns;
  build_tile_bounds(t, tiles, columns);
  return tiles;
}

}  // namespace

void rasterise_quadrant(const FrameParts& p, const FrameSettings& s, const RasterPart& part, const LightInputs& lights,
                        const ShadowCaster* caster, uint32_t index, bool listed) {
  MeshStore& m = p.mesh;
  if (!raster_work_ready(p)) return;
  const DrawModel& model = s.model;
  const Region& region = part.region;
  SpanTarget t = make_span_target(p, s, region, lights);
  const uint32_t* packed = p.raster.packedScreen.data();
  // The shadow's reject is the whole quadrant's, so every part of it agrees.
  if (s.shadow) draw_projected_shadow(p, quadrant_region(p.layout.viewWidth, p.layout.viewHeight, part.quadrant), region);

  const bool phongFamily = model.shading == Shading::Phong || model.shading == Shading::BilinearPhong;
  // The Phong and fur spans draw only the columns the pre-pass covered (fur's strands grow from
  // pixels it draws): their faces come from its list. The transparency pre-passes list the faces
  // with pixels in the part for the main pass.
  PartFaces& faces = p.raster.partFaces[index];
  bool fromDrawn = (phongFamily || model.shading == Shading::Fur) && model.prepass == Prepass::NearestDepth;
  if (model.prepass == Prepass::NearestDepth) {
    if (!listed) draw_nearest_depth(m, p.raster, part, t, faces, fromDrawn);
  } else
    fromDrawn = run_quadrant_prepass(p, s, part, t, &faces, listed);
  // Where each pixel ends as its nearest fragment, faces wholly behind the nearest surface of
  // their tiles are skipped.
  const int columns = tile_columns(p.layout.viewWidth);
  float* tiles = model.skipsHiddenFaces ? part_tile_bounds(p, part, t) : nullptr;
  const bool cull = tiles != nullptr;
  RayCastPass rayCast;
  Lights4 broadcast;  // the lights of the part's four-pixel transparency spans
  const FloatSpan span = phongFamily                           ? quadrant_span_for(model.shading)
                         : model.shading == Shading::RayCast ? ray_cast_span_for(caster, t, rayCast)
                                                             : transparency_span(p, s, t, broadcast);
  if (!span) return;
  PhongQueue queue;
  auto shade = [&](uint32_t f, const uint32_t vi[3], const uint32_t pk[3], const float z[3]) {
    IntVertex iv[3];
    FloatVertexValues val[3];
    for (int k = 0; k < 3; ++k) iv[k] = unpack_screen(pk[k]);
    if (cull && hidden_behind(iv, z, region, tiles, columns)) return;
    for (int k = 0; k < 3; ++k) {
      // The Phong span of model 15 reads no texture coordinates.
      const TexPair uv = span == phong_span ? TexPair{0.f, 0.f} : m.texCoords[vi[k]];
      val[k] = {m.viewVertexNormals[vi[k]], uv.u, uv.v, z[k]};
    }
    t.face = f;
    if (span == phong_span) {
      walk_detail::walk<walk_detail::FloatPolicyV>(
          iv, val, t, [&queue](const SpanTarget& g, int32_t row, const walk_detail::FloatEdge& a,
                               const walk_detail::FloatEdge& b) { phong_span_edges(g, row, a, b, queue); });
    } else {
      walk_float(iv, val, t, span);
    }
  };
  if (fromDrawn && span == fur_span) {
    draw_fur_faces(t, m, faces.drawn.data(), faces.drawn.size());
  } else if (fromDrawn) {
    const DrawnFace* drawn = faces.drawn.data();
    const size_t n = faces.drawn.size();
    for (size_t i = 0; i < n; ++i) {
      if (i + kFetchAhead < n) {
        const uint32_t* ahead = drawn[i + kFetchAhead].vertex;
        for (int k = 0; k < 3; ++k) __builtin_prefetch(m.viewVertexNormals + ahead[k]);
      }
      shade(drawn[i].face, drawn[i].vertex, drawn[i].packed, drawn[i].z);
    }
  } else {
    for_each_part_face(p.raster, m.faceCount, part, [&](uint32_t f) {
      const Face& face = m.faces[f];
      const uint32_t vi[3] = {face.a, face.b, face.c};
      const uint32_t pk[3] = {packed[face.a], packed[face.b], packed[face.c]};
      const float z[3] = {m.screenVertices[vi[0]].z, m.screenVertices[vi[1]].z, m.screenVertices[vi[2]].z};
      shade(f, vi, pk, z);
    });
  }
  flush_phong_queue(queue, lights);
}

namespace {

// The faces of the quadrant's parts, merged in face order (a face listed by several parts once;
// its entries are alike, whichever part listed it). The lists' heads are kept in locals and the
// output written through a pointer: this runs on the largest quadrant's critical path.
void merge_quadrant_faces(const FrameParts& p, const RasterParts& parts, int quadrant, std::vector<DrawnFace>& out) {
  const DrawnFace* at[RasterParts::kMax];
  const DrawnFace* end[RasterParts::kMax];
  uint32_t head[RasterParts::kMax];
  uint32_t k = 0;
  size_t total = 0;
  for (uint32_t i = 0; i < parts.count; ++i) {
    const std::vector<DrawnFace>& list = p.raster.partFaces[i].drawn;
    if (parts.part[i].quadrant != quadrant || list.empty()) continue;
    at[k] = list.data(), end[k] = list.data() + list.size(), head[k] = list.front().face;
    total += list.size();
    ++k;
  }
  if (out.size() < total) out.resize(total);
  DrawnFace* o = out.data();
  while (k != 0) {
    uint32_t face = head[0];
    for (uint32_t j = 1; j < k; ++j) face = head[j] < face ? head[j] : face;
    *o++ = *(head[0] == face ? at[0] : [&] {
      uint32_t j = 1;
      while (head[j] != face) ++j;
      return at[j];
    }());
    for (uint32_t j = 0; j < k;) {
      if (head[j] != face) {
        ++j;
        continue;
      }
      if (++at[j] != end[j]) {
        head[j] = at[j]->face;
        ++j;
        continue;
      }
      --k;  // list j is used up: the last list takes its place
      at[j] = at[k], end[j] = end[k], head[j] = head[k];
    }
  }
  out.resize(size_t(o - out.data()));
}

// The worker body of a model that shades whole quadrants (fur): the nearest-depth pre-pass part
// by part (a pixel's nearest depth and the faces covering a part's pixels do not depend on the
// split), then the quadrants, each once all its parts are listed, from the faces they listed.
// The quadrant with the most work bounds the frame: its parts are handed out first, and the
// first worker to see them all done leaves the pre-pass to shade it while the others go on with
// the remaining parts; so with the next quadrants in order of work.
void draw_whole_quadrants(const FrameParts& p, const FrameSettings& s, RasterWork& work, const LightInputs& lights) {
  const RasterParts& parts = work.parts;
  uint32_t partCount[4] = {0, 0, 0, 0};
  uint64_t quadrantWork[4] = {0, 0, 0, 0};
  for (uint32_t i = 0; i < parts.count; ++i) {
    ++partCount[parts.part[i].quadrant];
    quadrantWork[parts.part[i].quadrant] += parts.part[i].work;
  }
  int order[4] = {0, 1, 2, 3};
  std::stable_sort(order, order + 4, [&](int a, int b) { return quadrantWork[a] > quadrantWork[b]; });
  // The parts in the quadrants' order, each quadrant's in their own order (every worker builds
  // the same sequence).
  uint32_t sequence[RasterParts::kMax];
  uint32_t n = 0;
  for (const int q : order)
    for (uint32_t i = 0; i < parts.count; ++i)
      if (parts.part[i].quadrant == q) sequence[n++] = i;
  auto shade_quadrant = [&](int q) {
    const uint32_t list = uint32_t(RasterParts::kMax) + uint32_t(q);
    merge_quadrant_faces(p, parts, q, p.raster.partFaces[list].drawn);
    rasterise_quadrant(p, s, {q, quadrant_region(p.layout.viewWidth, p.layout.viewHeight, q), 0}, lights, nullptr, list,
                       true);
  };
  // The next quadrant, once its parts are all done and no other worker took it first.
  auto take_ready_quadrant = [&]() -> int {
    uint32_t k = work.nextQuadrant.load(std::memory_order_relaxed);
    while (k < 4 && work.quadrantPartsDone[order[k]].load(std::memory_order_acquire) == partCount[order[k]])
      if (work.nextQuadrant.compare_exchange_weak(k, k + 1, std::memory_order_relaxed)) return order[k];
    return -1;
  };
  for (;;) {
    if (const int q = take_ready_quadrant(); q >= 0) {
      shade_quadrant(q);
      continue;
    }
    const uint32_t i = work.parts.next[0].fetch_add(1, std::memory_order_relaxed);
    if (i >= n) break;
    const uint32_t index = sequence[i];
    const RasterPart& part = parts.part[index];
    const SpanTarget t = make_span_target(p, s, part.region, lights);
    draw_nearest_depth(p.mesh, p.raster, part, t, p.raster.partFaces[index], true);
    work.quadrantPartsDone[part.quadrant].fetch_add(1, std::memory_order_acq_rel);
  }
  for (uint32_t k; (k = work.nextQuadrant.fetch_add(1, std::memory_order_relaxed)) < 4;) {
    const int q = order[k];
    // Its parts are all claimed; those still listed belong to threads that are running.
    while (work.quadrantPartsDone[q].load(std::memory_order_acquire) < partCount[q]) std::this_thread::yield();
    shade_quadrant(q);
  }
}

}  // namespace

void run_quadrant_rasteriser(const FrameParts& p, const FrameSettings& s) {
  const LightInputs lights = light_inputs_from(p.lights);
  RasterWork work;
  const bool ready = p.mesh.derived_ready();
  if (ready) {
    size_raster_work(p, s, work);
    const size_t tiles = 4 * size_t(tile_columns(p.layout.viewWidth)) * tile_rows(p.layout.viewHeight);
    if (p.raster.tileMaxDepth.size() < tiles) p.raster.tileMaxDepth.resize(tiles);
  }
  // Depth peeling counts its fragments on the same workers before they draw (the fragment count
  // buffer was cleared with the frame's other buffers, clear_frame_buffers): its parts are handed
  // out twice.
  const bool counts = ready && s.model.prepass == Prepass::FragmentStore;
  begin_fragment_counts(p, s);
  // The ray-cast frame's faces under their hierarchy, built before the threads start.
  const bool rayCast = ready && s.model.shading == Shading::RayCast;
  if (rayCast && !p.raster.shadowCaster) p.raster.shadowCaster = make_kept_shadow_caster();
  const ShadowCaster* caster = rayCast ? begin_ray_cast_frame(p, s.rayCastBruteForce, *p.raster.shadowCaster) : nullptr;
  parallel_for(kRunnerParts, [&](uint32_t) {
    if (!ready) return;
    share_raster_work(p, work);
    if (s.model.wholeQuadrants) {
      draw_whole_quadrants(p, s, work, lights);
      return;
    }
    if (counts) count_fragments_of_parts(p, work);
    const int round = counts ? 1 : 0;
    uint32_t index = 0;
    for (RasterPart part; work.parts.claim(part, &index, round);) rasterise_quadrant(p, s, part, lights, caster, index, counts);
  });
  if (counts && !p.raster.fragmentBuffer) report_memory_fail(*p.mesh.reporter);
  finish_transparency(p);
}

}  // namespace tv
