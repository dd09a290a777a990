// Face normals and the two forms of vertex normals.
#include "mesh/normals.h"

#include <cmath>

#include "core/math.h"
#include "core/parallel.h"
#include "core/prefetch.h"
#include "mesh/chunks.h"

namespace tv {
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

// Below this many faces the face normals take less time than starting the workers.
constexpr uint32_t kParallelFaces = 16384;

}  // namespace

void compute_face_normals(MeshStore& s) {
  s.reporter->show_message("Calculating normals ..");
  MessageGuard clearMessage(*s.reporter);
  // Every face's normal depends on its own corners only, so how the faces are split over
  // the workers does not change a bit of the result.
  auto faces = [&s](uint32_t begin, uint32_t end) {
    for (uint32_t f = begin; f < end; ++f) {
      if (f + kFetchAhead < end) prefetch_corners(s.vertices, s.faces[f + kFetchAhead]);
      const Face& fc = s.faces[f];
      const Vec3& a = s.vertices[fc.a];
      Vec3 n = vec3_cross(vec3_sub(s.vertices[fc.b], a), vec3_sub(s.vertices[fc.c], a));
      normalize_or_zero(n);
      s.faceNormals[f] = n;
    }
  };
  if (s.faceCount < kParallelFaces) {
    faces(0, s.faceCount);
    return;
  }
  if (s.faceCount >= kParallelMeshFaces) {  // beyond the caches: as many parts as the mesh passes
    parallel_for(kMeshParts, [&](uint32_t k) {
      const Slice slice = part_slice(kMeshParts, s.faceCount, k);
      faces(slice.begin, slice.end);
    });
    return;
  }
  parallel_for(kRunnerParts, [&s, &faces](uint32_t param) {
    const Slice slice = quarter_slice(s.faceCount, param);
    faces(slice.begin, slice.end);
  });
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
        if (r + kFetchAhead < start[slice.end]) __builtin_prefetch(&s.faceNormals[facesOf[r + kFetchAhead]]);
        const Vec3& n = s.faceNormals[facesOf[r]];
        sum = {sum.x + n.x, sum.y + n.y, sum.z + n.z};
      }
      finish_vertex(s.vertexNormals[v], sum, start[v + 1] - start[v]);
    }
  });
  release_incidence_list(s);
}

void compute_vertex_normals_single(MeshStore& s) {
  s.reporter->show_message("Calculating normals ..");
  MessageGuard clearMessage(*s.reporter);
  scan_vertices(s, 0, s.vertexCount);
}

}  // namespace tv
