// The set-up both rasterisers share: light inputs, regions and span targets.
#include "render/raster_setup.h"

#include "render/frame_parts.h"

namespace tv {

// Gathers what a rasteriser thread needs before it draws: the frame's light values, the rectangle
// it owns and the buffers it writes. The light inputs come first, because each span target keeps a
// pointer to them, and the region functions supply the rectangle.
LightInputs light_inputs_from(const Lights& lights) {
  LightInputs in{};
  for (int i = 0; i < 3; ++i) in.table[i] = lights.table[i];
  for (int k = 0; k < 4; ++k) in.spot[k] = lights.positions[0].v[k];
  const LightRecord& r = lights.set[0];
  for (int k = 0; k < 4; ++k) {
    in.record0[0][k] = r.q1[k];
    in.record0[1][k] = r.q2[k];
    in.record0[2][k] = r.q3[k];
  }
  in.material[0] = 51.f, in.material[1] = 51.f, in.material[2] = 170.f, in.material[3] = 0.f;
  for (int l = 0; l < 3; ++l) {
    const TableLight& t = in.table[l];
    const float values[12] = {t.direction[0], t.direction[1], t.direction[2], t.q1[0], t.q1[1], t.q1[2],
                              t.q2[0],        t.q2[1],        t.q2[2],        t.q3[0], t.q3[1], t.q3[2]};
    for (int k = 0; k < 12; ++k)
      for (int i = 0; i < 4; ++i) in.splat[l][k][i] = values[k];
  }
  // Reads in.material, so it must follow the assignments above; the fourth value is not broadcast.
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 4; ++i) in.materialSplat[k][i] = in.material[k];
  return in;
}

// Both bands have h / 2 rows: for h = 601 they are [0, 300) and [300, 600), and only the whole
// view includes row 600.
Region band_region(int w, int h, int band) {
  const int half = h / 2;
  if (band == 0) return {0, half, 0, w};
  if (band == 1) return {half, 2 * half, 0, w};
  return {0, h, 0, w};
}

// Bit 0 of q picks the right half, bit 1 the lower; odd sizes leave the extra column or row there,
// so w = 5 splits into [0, 2) and [2, 5).
Region quadrant_region(int w, int h, int q) {
  const int hh = h / 2, hw = w / 2;
  const int top = (q & 2) ? hh : 0, bottom = (q & 2) ? h : hh;
  const int left = (q & 1) ? hw : 0, right = (q & 1) ? w : hw;
  return {top, bottom, left, right};
}

SpanTarget make_span_target(const FrameParts& p, const FrameSettings& s, Region region, const LightInputs& lights) {
  SpanTarget t;
  t.region = region;
  t.stride = p.layout.viewWidth;
  t.view = p.buffers.renderView;
  t.depth = p.buffers.depth;
  t.nearest = p.buffers.nearestDepth;
  t.fragmentCount = p.buffers.fragmentCount;
  t.shadowMask = p.buffers.shadowMask;
  t.images = &p.images;
  t.noise = p.buffers.noiseVolume;
  // Stores the address only, so lights must outlive the target.
  t.lights = &lights;
  t.sse41 = s.sse41;
  t.bumpScale = s.bumpScale;
  return t;
}

}  // namespace tv
