// Orientation repair: two depth passes over one view and the centre test between them. The
// second pass clears and redraws only the columns the first one drew. Each pass draws bands
// of rows on several workers (a pixel's nearest depth does not depend on who drew it), and
// the centre tests take slices of the faces.
#include "mesh/orientation.h"

#include "core/memory.h"
#include "mesh/view_raster.h"
#include "core/parallel.h"

namespace tv {
namespace {

// The face's centre pixel and depth from its corners' rounded positions and depths; true
// when the image depth there lies within 1.3 of the centre depth. Centres outside the image
// fail, so nothing is read outside it.
bool centre_passes(const float* depth, const ViewPoint& p, const ViewPoint& q, const ViewPoint& r) {
  const int32_t x = (int32_t(p.x) + q.x + r.x) / 3, y = (int32_t(p.y) + q.y + r.y) / 3;
  if (x < 0 || x >= kViewImageSize || y < 0 || y >= kViewImageSize) return false;
  const float z = (p.z + q.z + r.z) * 0.333333f;
  const float d = depth[size_t(y) * kViewImageSize + size_t(x)];
  return z - 1.3f < d && d <= z + 1.3f;
}

}  // namespace

OrientationView random_orientation_view(Random& random) {
  OrientationView v;
  v.a = uint8_t(random_in_range(random, 0, 256));
  v.b = uint8_t(random_in_range(random, 0, 256));
  v.c = uint8_t(random_in_range(random, 0, 256));
  return v;
}

uint32_t repair_orientation(MeshStore& s, const SineTable& sine, OrientationView view, uint32_t threadCount) {
  Reporter& rep = *s.reporter;
  MessageGuard clearMessage(rep);
  if (!s.faces || !s.vertices || !s.faceNormals || s.faceCount == 0 || s.faceCount > s.derivedFaceCapacity) return 0;
  const uint32_t nv = s.vertexCount, nf = s.faceCount;
  for (uint32_t f = 0; f < nf; ++f)
    for (int k = 0; k < 3; ++k)
      if (s.faces[f][k] >= nv) return 0;
  ScratchScope scratch;
  float* depth = scratch.array<float>(kViewImagePixels, 475536);
  ViewPoint* points = scratch.array<ViewPoint>(nv, 30);
  float* turnedZ = scratch.array<float>(nf, 30);
  TouchedRows* rows = scratch.array<TouchedRows>(1);
  if (!depth || !points || !turnedZ || !rows) {
    report_memory_fail(rep);
    return 0;
  }
  uint8_t* passed = scratch.array<uint8_t>((size_t(nf) + 150) / 8);
  if (!passed) rep.fatal_memory_stop();

  const Mat3 r = mat3_rotation_from_angles(sine, view.a, view.b, view.c);
  const uint32_t workers = clamp_parts(threadCount);
  // Face slices start at multiples of eight, so that no two workers write one byte of the bit set.
  auto face_slice = [&](uint32_t i) {
    const Slice g = part_slice(workers, (nf + 7) / 8, i);
    return Slice{g.begin * 8, g.end * 8 < nf ? g.end * 8 : nf};
  };
  parallel_for(workers, [&](uint32_t i) {
    const Slice f = face_slice(i);
    // Only the z of each turned normal is read.
    for (uint32_t k = f.begin; k < f.end; ++k) turnedZ[k] = mat3_apply(r, s.faceNormals[k]).z;
    const Slice p = part_slice(workers, nv, i);
    project_scaled_view(r, s.vertices + p.begin, points + p.begin, p.end - p.begin);
  });
  // Bands of rows give the very values of one walk unless a corner lies far above the image.
  int32_t highest = 0;
  for (uint32_t k = 0; k < nv; ++k) highest = points[k].y < highest ? points[k].y : highest;
  const uint32_t bands = highest >= kViewImageSize - view_detail::kRunningSumLimit ? workers : 1;
  const Face* faces = s.faces;
  auto draw = [&](bool facingOnly) {
    parallel_for(bands, [&](uint32_t i) {
      const Slice band = part_slice(bands, kViewImageSize, i);
      DepthSpan span{depth, rows};
      for (uint32_t f = 0; f < nf; ++f)
        if (!facingOnly || turnedZ[f] < 0.0f)
          walk_view_face(points[faces[f].a], points[faces[f].b], points[faces[f].c], span, int32_t(band.begin),
                         int32_t(band.end));
    });
  };

  clear_depth_image(depth, *rows, kOrientationClearDepth);
  draw(false);
  parallel_for(workers, [&](uint32_t i) {
    const Slice g = face_slice(i);
    for (uint32_t f = g.begin; f < g.end; ++f)
      if (centre_passes(depth, points[faces[f].a], points[faces[f].b], points[faces[f].c])) bit_set(passed, f);
  });
  clear_touched(depth, *rows, kOrientationClearDepth);
  draw(true);
  uint32_t counts[kMaxParts] = {};
  parallel_for(workers, [&](uint32_t i) {
    const Slice g = face_slice(i);
    for (uint32_t f = g.begin; f < g.end; ++f) {
      Face& x = s.faces[f];
      if (bit_test(passed, f) && !centre_passes(depth, points[x.a], points[x.b], points[x.c])) {
        std::swap(x.a, x.b);
        ++counts[i];
      }
    }
  });
  uint32_t turned = 0;
  for (uint32_t c : counts) turned += c;
  return turned;
}

}  // namespace tv
