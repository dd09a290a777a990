// The ray-cast shadow image of "Ray shdows": the frame's shadow caster (the faces' screen
// positions under a bounding-volume hierarchy, built once per ray-cast frame) and the ray-cast
// span that lights each nearest pixel by the three lights a shadow ray reaches.
//
// Each light's ray from its position towards a pixel is blocked when `ray_triangle_test`
// (bounded, t_max = distance - 1) hits any face other than the pixel's own. The hierarchy only
// chooses which faces to test: its boxes are padded so that every face the test could report as
// a hit is reached (see pad_for_light in ray_cast.cpp), so the image is the one that testing
// every face in order gives; `bruteForce` makes the caster do exactly that, for comparison.
#pragma once
#include <cstdint>

#include "core/images.h"
#include "core/mesh_store.h"
#include "core/progress.h"
#include "core/ray_triangle.h"
#include "mesh/face_bvh.h"
#include "render/draw_model.h"
#include "render/raster.h"
#include "render/raster_scratch.h"

namespace tv {

struct FrameParts;

// The search for blocking faces follows each ray segment to t_max times this: the test's t
// comes through the reciprocal estimate (relative error up to 3.7e-4 with the rounding), so a
// face it reports at t <= t_max may lie up to 1 / (1 - 3.7e-4) times as far along the ray.
constexpr float kShadowSegmentStretch = 1.00038f;

class ShadowCaster {
 public:
  ShadowCaster() = default;
  ShadowCaster(const ShadowCaster&) = delete;
  ShadowCaster& operator=(const ShadowCaster&) = delete;
  ~ShadowCaster();

  // Takes the mesh's screen vertices and the three light positions and colours, and builds the
  // hierarchy on the parallel runner's four threads, in the memory of the last build where it
  // is large enough. bruteForce: no hierarchy, every face is
  // tested. False when the work blocks could not be had: the caster then tests every face.
  bool build(const MeshStore& mesh, const Lights& lights, bool bruteForce);

  // True when the ray from light k along dir meets a face other than `face` with
  // 0.000001 < t <= tMax. hint (may be null): a face tested first, and where the blocker found
  // is left; any face gives the same answer.
  bool blocked(int k, const Vec3& dir, float tMax, uint32_t face, uint32_t* hint = nullptr) const;
  // The rays of light k along dir[0..count) (1 <= count <= 4, all leaving out `face`) at once:
  // bit r set when ray r is blocked as blocked(k, dir[r], tMax[r], face) says. The rays share
  // the light, so each node is read once for all of them. hint (not null): as for blocked.
  unsigned blocked4(int k, const Vec3 dir[4], const float tMax[4], int count, uint32_t face, uint32_t* hint) const;
  // The same by testing every face in order.
  bool blocked_brute(int k, const Vec3& dir, float tMax, uint32_t face) const;

  const Vec3& light(int k) const { return lights_[k]; }
  // Light k's colour terms q1 and q3 (lanes blue, green, red, unused).
  const float* q1(int k) const { return q1_[k]; }
  const float* q3(int k) const { return q3_[k]; }

  // What the last build made, for the statistics of tests and benchmarks: the main tree's leaves
  // and, over the three lights, the faces the main tree does not hold for a light.
  uint32_t leaf_count() const { return tree_.leafCount; }
  uint32_t always_tested() const;
  bool uses_hierarchy() const { return tree_.nodeCount != 0; }
  // True when built to test every face: the ray-cast span then also searches every ray, even
  // those whose answer cannot change the pixel.
  bool every_ray() const { return everyRay_; }
  // How many pixels' rays to one light the ray-cast span searches at once: four share the
  // reads of a small tree's nodes; on a large mesh the tests of its many faces cost the most,
  // and single rays, each searching in its own order, come out ahead.
  int batch_size() const { return batchSize_; }

  // Told the face each span belongs to, out of `progressFaces`; a stop asked for leaves the
  // spans after it undrawn.
  Progress* progress = nullptr;
  uint32_t progressFaces = 0;

 private:
  void release();

  Vec3 lights_[3] = {};
  alignas(16) float q1_[3][4] = {}, q3_[3][4] = {};
  const MeshStore* mesh_ = nullptr;
  // The faces' hierarchy, with each face's box padded for the lights whose bound holds it. Per
  // light k, the faces no such box holds, under a tree of their own (side_[k]): those with a
  // large padding in boxes padded for light k alone, those with none in unbounded boxes, which
  // every ray of light k meets. Light k's rays search the main tree, then side_[k].
  FaceBvh tree_, side_[3];
  // The build's arrays and the trees' scratch, kept for the next frame's build.
  BuildBlocks blocks_;
  bool searched_ = false;  // false: every ray tests every face
  bool everyRay_ = false;
  // The longest ray the boxes were padded for; a longer one tests every face.
  float maxRay_ = 0.0f;
  int batchSize_ = 4;
};

// The ray-cast frame's part of the quadrant rasteriser: builds `caster` from this frame's screen
// vertices (every face tested when bruteForce is set, or when its blocks cannot be had, which
// shows "Memory fail.") and returns it as the frame's caster, which the quadrant threads then
// take with ray_cast_span_for.
const ShadowCaster* begin_ray_cast_frame(const FrameParts& frame, bool bruteForce, ShadowCaster& caster);

// A caster for the frame scratch to keep across frames, with its release.
KeptShadowCaster make_kept_shadow_caster();
// What the ray-cast span of one rasteriser thread works with: the frame's caster and, per
// light, the face that blocked the thread's last blocked ray (tested first on the next one).
struct RayCastPass {
  const ShadowCaster* caster = nullptr;
  uint32_t hints[3] = {UINT32_MAX, UINT32_MAX, UINT32_MAX};
};
// The ray-cast span with `pass` (the caller's, one per thread) holding the frame's caster set on
// `target`; nullptr when there is no caster.
FloatSpan ray_cast_span_for(const ShadowCaster* caster, SpanTarget& target, RayCastPass& pass);

// The ray-cast span (the quadrant threads' span of the ray-cast frame). target.pass is a
// RayCastPass, target.face the face being drawn, target.nearest the pre-pass depths.
void ray_cast_span(const SpanTarget& target, int32_t row, const FloatEnd& a, const FloatEnd& b);

// The padding a face's box needs for one light so that every ray segment from the light no
// longer than maxRay that the ray/triangle test reports as hitting the face passes through it;
// a negative value when no bounded padding can be given (the face is then tested for every
// ray). Worked out in single precision with its rounding bounded, in double where the single
// one cannot decide. Exposed for tests.
double shadow_box_padding(const Vec3& light, const Vec3& c0, const Vec3& c1, const Vec3& c2, float maxRay);
// The same in double precision throughout, which the single-precision padding is never below.
double shadow_box_padding_double(const Vec3& light, const Vec3& c0, const Vec3& c1, const Vec3& c2, double maxRay);

}  // namespace tv
