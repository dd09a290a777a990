// Inside-vertex marking on `workers` threads: each takes a contiguous share of the fixed view
// list, keeps one depth image, one view-point array and one bit set for all its views, and the
// caller ORs the sets together after joining them. The views are drawn with the shared view
// raster (four-lane spans); after the first view a worker clears only the columns each row of
// the previous view touched, the other pixels still holding the clear value.
#include "mesh/inside_vertices.h"

#include <emmintrin.h>

#include <atomic>

#include "core/memory.h"
#include "core/mesh_store.h"
#include "core/parallel.h"
#include "mesh/view_raster.h"

namespace tv {
namespace {

// The first angles that four workers of 256 / 4 = 64 each reach in steps of 24.
constexpr uint8_t kFirstAngles[12] = {0, 24, 48, 64, 88, 112, 128, 152, 176, 192, 216, 240};
constexpr float kSeenTolerance = 0.0001f;
// Reads around a point take their float index modulo this (byte offsets modulo 4,194,304).
constexpr uint32_t kImageIndexMask = 0xFFFFF;

// A worker's blocks, released with it (up to 45 blocks in all, more than a ScratchScope holds).
struct Worker {
  float* depth = nullptr;
  ViewPoint* points = nullptr;
  uint8_t* seen = nullptr;
  uint32_t firstView = 0, endView = 0;
  Worker() = default;
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  ~Worker() {
    release_block(depth);
    release_block(points);
    release_block(seen);
  }
};

size_t bit_set_bytes(uint32_t vertexCount) { return inside_vertices_bytes(vertexCount); }
size_t view_point_count(uint32_t vertexCount) { return inside_vertices_bytes(vertexCount) * 8; }

void run_views(const Worker& w, const Vec3* vertices, uint32_t vertexCount, const Face* faces, uint32_t faceCount,
               const SineTable& sine, Progress& progress, std::atomic<uint32_t>& viewsDone) {
  float* image = w.depth;
  ViewPoint* points = w.points;
  uint8_t* seen = w.seen;
  TouchedRows rows;
  clear_depth_image(image, rows, kInsideClearDepth, kInsideImageClearCount);
  LaneDepthSpan span{image, &rows};
  for (uint32_t view = w.firstView; view < w.endView; ++view) {
    if (!progress.at(viewsDone.fetch_add(1, std::memory_order_relaxed), kInsideViewCount)) return;
    const ViewAngles a = inside_view(view);
    project_scaled_view(mat3_rotation_from_angles(sine, a.a2, a.a1, a.a0), vertices, points, vertexCount);
    clear_touched(image, rows, kInsideClearDepth);
    for (uint32_t f = 0; f < faceCount; ++f) walk_view_face(points[faces[f].a], points[faces[f].b], points[faces[f].c], span);
    for (uint32_t i = 0; i < vertexCount; ++i) {
      if (bit_test(seen, i)) continue;  // seen already: another view cannot clear it
      const ViewPoint& p = points[i];
      bool hit = false;
      for (int dy = -1; dy <= 1 && !hit; ++dy)
        for (int dx = -1; dx <= 1 && !hit; ++dx) {
          // Points off the image read other rows of it: the index wraps within the block.
          const uint32_t at = uint32_t((p.y + dy) * kViewImageSize + p.x + dx) & kImageIndexMask;
          const float d = image[at];
          hit = d - kSeenTolerance < p.z && p.z <= d + kSeenTolerance;
        }
      if (hit) bit_set(seen, i);
    }
  }
}

}  // namespace

ViewAngles inside_view(uint32_t index) {
  return {kFirstAngles[index / 121], uint8_t(24 * (index / 11 % 11)), uint8_t(24 * (index % 11))};
}

InsideVertexSet mark_inside_vertices(const Vec3* vertices, uint32_t vertexCount, const Face* faces,
                                     uint32_t faceCount, const SineTable& sine, uint32_t workers,
                                     Reporter& reporter) {
  Progress untold;
  return mark_inside_vertices(vertices, vertexCount, faces, faceCount, sine, workers, reporter, untold);
}

InsideVertexSet mark_inside_vertices(const Vec3* vertices, uint32_t vertexCount, const Face* faces,
                                     uint32_t faceCount, const SineTable& sine, uint32_t workers,
                                     Reporter& reporter, Progress& progress) {
  reporter.show_message("Mark inside vertices ..");
  MessageGuard clear(reporter);
  if (!progress.go_on()) return {};
  const uint32_t n = inside_worker_count(workers);
  Worker w[kMaxInsideWorkers];
  // Every block is had before any thread starts, so a failure stops the marking on this
  // thread with nothing half done.
  for (uint32_t k = 0; k < n; ++k) {
    w[k].depth = alloc_array<float>(kInsideImageBytes / sizeof(float));
    if (!w[k].depth) reporter.fatal_memory_stop();
    w[k].seen = alloc_array<uint8_t>(bit_set_bytes(vertexCount));
    w[k].points = alloc_array<ViewPoint>(view_point_count(vertexCount));
    if (!w[k].seen || !w[k].points) {
      report_memory_fail(reporter);
      return {};
    }
    w[k].firstView = uint32_t(uint64_t(kInsideViewCount) * k / n);
    w[k].endView = uint32_t(uint64_t(kInsideViewCount) * (k + 1) / n);
  }
  // The workers draw a copy with the vertices numbered in order of first use by the faces,
  // so that the faces, drawn in their own order, read the projected points nearly in
  // sequence; the faces' order and every vertex's test are unchanged, so the result is too.
  ScratchScope scratch;
  uint32_t* order = scratch.array<uint32_t>(size_t(vertexCount) + 1);  // new number of each vertex
  Vec3* drawVertices = scratch.array<Vec3>(size_t(vertexCount) + 1);
  Face* drawFaces = scratch.array<Face>(size_t(faceCount) + 1);
  uint8_t* result = scratch.array<uint8_t>(bit_set_bytes(vertexCount));
  if (!order || !drawVertices || !drawFaces || !result) {
    report_memory_fail(reporter);
    return {};
  }
  {
    uint32_t next = 0;
    for (uint32_t v = 0; v < vertexCount; ++v) order[v] = UINT32_MAX;
    auto number = [&](uint32_t v) {
      if (v >= vertexCount) return v;  // an index the store's checks never let through
      if (order[v] == UINT32_MAX) drawVertices[next] = vertices[v], order[v] = next++;
      return order[v];
    };
    for (uint32_t f = 0; f < faceCount; ++f) {
      const uint32_t a = number(faces[f].a), b = number(faces[f].b), c = number(faces[f].c);
      drawFaces[f] = {a, b, c};
    }
    for (uint32_t v = 0; v < vertexCount; ++v) number(v);  // vertices no face uses come last
  }
  std::atomic<uint32_t> viewsDone{0};
  auto body = [&](uint32_t k) { run_views(w[k], drawVertices, vertexCount, drawFaces, faceCount, sine, progress, viewsDone); };
  parallel_for(n, body);
  if (progress.cancelled()) return {};

  uint8_t* merged = w[0].seen;
  const uint32_t blocks = vertexCount / 128 + 1;
  for (uint32_t k = 1; k < n; ++k)
    for (uint32_t b = 0; b < blocks; ++b) {
      __m128i* to = reinterpret_cast<__m128i*>(merged) + b;
      _mm_storeu_si128(to, _mm_or_si128(_mm_loadu_si128(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(w[k].seen) + b)));
    }
  uint32_t seenCount = 0;
  for (uint32_t v = 0; v < vertexCount; ++v)
    if (bit_test(merged, order[v])) bit_set(result, v), ++seenCount;
  return {scratch.keep(result), vertexCount - seenCount};
}

}  // namespace tv
