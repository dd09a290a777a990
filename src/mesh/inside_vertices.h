// Inside-vertex marking: the object drawn from 1,452 directions into private depth images; a
// vertex seen on the surface in any of them is outside, the others are inside vertices.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/math.h"
#include "core/parallel.h"
#include "core/progress.h"
#include "mesh/view_angles.h"
#include "core/reporter.h"
#include "core/types.h"

namespace tv {

// The directions: first angle a0 in {0, 24, 48, 64, ..., 112, 128, ..., 176, 192, ..., 240}
// (three from each quarter turn), a1 and a2 in 0, 24, ..., 240; the rotation is
// 490 x mat3_rotation_from_angles(a2, a1, a0). The set is fixed, so the result never depends
// on the number of workers.
constexpr uint32_t kInsideViewCount = 1452;
constexpr uint32_t kMaxInsideWorkers = kMaxParts;
ViewAngles inside_view(uint32_t index);  // index < kInsideViewCount, a0 major, then a1, a2

// A worker's depth image: 1000 x 1000 floats with slack. The first clear covers the slack
// rows up to kInsideImageClearCount too (the vertex test's reads wrap within 2^20 floats,
// so points off the image read them); later views clear only what the previous one drew.
constexpr size_t kInsideImageBytes = 4475536;
constexpr uint32_t kInsideImageClearCount = 1040400;
constexpr float kInsideClearDepth = 6000.1f;

struct InsideVertexSet {
  uint8_t* set = nullptr;  // bit v set: v was seen; from alloc_block; nullptr when none was made
  uint32_t count = 0;      // vertices whose bit is clear
};

// Marks the inside vertices of the mesh (vertices, faces and counts), splitting the views over
// `workers` threads (1 to kMaxInsideWorkers; other values are brought into that range). Shows
// "Mark inside vertices ..". A depth image that cannot be allocated ends the process through
// reporter.fatal_memory_stop(); a bit set or view-point array that cannot be had shows
// "Memory fail." and no set is returned.
InsideVertexSet mark_inside_vertices(const Vec3* vertices, uint32_t vertexCount, const Face* faces,
                                     uint32_t faceCount, const SineTable& sine, uint32_t workers,
                                     Reporter& reporter);
// The same, told after each view; when `progress` asks for the stop no set is made.
InsideVertexSet mark_inside_vertices(const Vec3* vertices, uint32_t vertexCount, const Face* faces,
                                     uint32_t faceCount, const SineTable& sine, uint32_t workers,
                                     Reporter& reporter, Progress& progress);

// The worker count for a machine: processorCount capped at kMaxInsideWorkers, at least 1.
constexpr uint32_t inside_worker_count(uint32_t processorCount) { return clamp_parts(processorCount); }

}  // namespace tv
