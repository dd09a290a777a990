// Span fillers of the band draw models: flat (1, 10), Gouraud (0, 2), Gouraud-texture (6),
// texture (3, 5), bump (4), bump-texture (8) and double-texture (7). Integer values are 24.8
// fixed point; depth is the 24.8 integer format except for the flat span, which is float.
#include <cstring>

#include "render/raster.h"
#include "render/span_util.h"

namespace tv {

namespace {

// Fills one row of a face between two interpolated ends. Each filler hands the row to span_setup,
// returns if that reports nothing to draw, derives a step per column, moves the start values past
// the clipped columns and runs from left up to, but not including, right. Colour and depth are
// written together, and only where the new depth is strictly less, so at equal depth the earlier
// pixel stays. The fillers divide and round their steps differently, so swapping one method for
// another changes pixels. The five texture fillers share one template.
inline uint32_t pack_bgr(int32_t b, int32_t g, int32_t r) {
  return uint32_t(sat_byte(b)) | uint32_t(sat_byte(g)) << 8 | uint32_t(sat_byte(r)) << 16;
}

// Per byte of blue, green, red: (a * b) >> 8.
inline uint32_t modulate(uint32_t a, uint32_t b) {
  // Only three bytes are built, so the top byte of the result is zero. The shift divides by 256,
  // not 255: two full channels give 255 * 255 >> 8 = 254.
  uint32_t out = 0;
  for (int s = 0; s < 24; s += 8) out |= ((((a >> s) & 0xFF) * ((b >> s) & 0xFF)) >> 8) << s;
  return out;
}

// Exact truncating division of a 24.8 difference by the span length.
inline int32_t exact_step(int32_t from, int32_t to, int32_t length) {
  // The difference is taken in 64 bits because two distant 32-bit ends could overflow; length must
  // not be zero. From 0 to -7 over 2 columns the step is -3.
  return int32_t((int64_t(to) - int64_t(from)) / length);
}
// round(difference * r) of the reciprocal-estimate spans.
inline int32_t estimate_step(int32_t from, int32_t to, float r) {
  return cvt_round(float(int64_t(to) - int64_t(from)) * r);
}

}  // namespace

void flat_span(const SpanTarget& t, int32_t row, const FlatEnd& ea, const FlatEnd& eb) {
  const FlatEnd *a = &ea, *b = &eb;
  SpanRange s;
  if (!span_setup(t.region, row, a, b, s)) return;
  const float dz = (b->z - a->z) * rcp_estimate(float(s.length));
  float z = a->z + dz * float(s.clipped);
  // The depth pointer is untyped, so the target must hold floats here and 24.8 integers for the
  // other fillers. The stride counts pixels, as it is added to typed pointers.
  float* depth = static_cast<float*>(t.depth) + size_t(row) * t.stride;
  uint32_t* px = t.view + size_t(row) * t.stride;
  const uint32_t colour = t.flatColour | 0xFF000000u;
  for (int32_t x = s.left; x < s.right; ++x, z += dz) {
    if (z < depth[x]) {
      depth[x] = z;
      px[x] = colour;
    }
  }
}

void gouraud_span(const SpanTarget& t, int32_t row, const ColourEnd& ea, const ColourEnd& eb) {
  const ColourEnd *a = &ea, *b = &eb;
  SpanRange s;
  if (!span_setup(t.region, row, a, b, s)) return;
  const float r = rcp_estimate(float(s.length));
  // Elements 0 to 2 are blue, green and red; element 3 is the depth.
  int32_t c[4], d[4];
  for (int k = 0; k < 4; ++k) {
    const float step = float(int64_t(b->c[k]) - int64_t(a->c[k])) * r;
    // The loop adds this rounded step, while clipping uses the unrounded one: at 0.4 per column,
    // ten clipped columns move the start by 4, though d is 0.
    d[k] = cvt_round(step);
    // Left clipping advances by the rounded float step times the clipped columns.
    c[k] = wrap_add(a->c[k], cvt_round(float(s.clipped) * step));
  }
  int32_t* depth = static_cast<int32_t*>(t.depth) + size_t(row) * t.stride;
  uint32_t* px = t.view + size_t(row) * t.stride;
  for (int32_t x = s.left; x < s.right; ++x) {
    if (c[3] < depth[x]) {
      depth[x] = c[3];
      px[x] = pack_bgr(c[0] >> 8, c[1] >> 8, c[2] >> 8);
    }
    for (int k = 0; k < 4; ++k) c[k] = wrap_add(c[k], d[k]);
  }
}

void gouraud_texture_span(const SpanTarget& t, int32_t row, const ColourEnd& ea, const ColourEnd& eb) {
  const ColourEnd *a = &ea, *b = &eb;
  SpanRange s;
  if (!span_setup(t.region, row, a, b, s)) return;
  // A 14-bit integer reciprocal stands in for a division per value and truncates twice. For length
  // 3 it is 5461, so a difference of 768 gives 4194048 >> 14 = 255 where exact division gives 256.
  const int32_t k = 16384 / s.length;
  auto step = [&](int32_t from, int32_t to) { return wrap_mul(wrap_sub(to, from), k) >> 14; };
  int32_t c[4], d[4];
  for (int i = 0; i < 4; ++i) {
    d[i] = step(a->c[i], b->c[i]);
    c[i] = wrap_add(a->c[i], wrap_mul(d[i], s.clipped));
  }
  const int32_t du = step(a->u, b->u), dv = step(a->v, b->v);
  int32_t u = wrap_add(a->u, wrap_mul(du, s.clipped)), v = wrap_add(a->v, wrap_mul(dv, s.clipped));
  const uint32_t* tex = t.images->texture.data();
  int32_t* depth = static_cast<int32_t*>(t.depth) + size_t(row) * t.stride;
  uint32_t* px = t.view + size_t(row) * t.stride;
  for (int32_t x = s.left; x < s.right; ++x) {
    if (c[3] < depth[x]) {
      depth[x] = c[3];
      const uint32_t texel = tex[texel_index_fixed(v, u)];
      uint32_t out = 0;
      for (int i = 0; i < 3; ++i) {
        // The channel multiplies as a 16-bit value; only the low 16 bits of the product count.
        const uint32_t product = ((texel >> (8 * i)) & 0xFF) * uint32_t(c[i] >> 8);
        // A texel byte of 200 and a colour of 128 give 25600 >> 8 = 100. Nothing saturates: 255 *
        // 300 = 76500 keeps only 10964 and ends as 42.
        out |= ((product & 0xFFFF) >> 8) << (8 * i);
      }
      px[x] = out;
    }
    for (int i = 0; i < 4; ++i) c[i] = wrap_add(c[i], d[i]);
    u = wrap_add(u, du), v = wrap_add(v, dv);
  }
}

namespace {

// Shared loop of the texture-walker spans: the policy decides the steps and the colour.
enum class TexKind { Texture, Spot, Bump, BumpTexture, DoubleTexture };

template <TexKind K>
void texture_family_span(const SpanTarget& t, int32_t row, const TextureEnd& ea, const TextureEnd& eb) {
  const TextureEnd *a = &ea, *b = &eb;
  SpanRange s;
  if (!span_setup(t.region, row, a, b, s)) return;
  int32_t du, dv, deu = 0, dev = 0, dz;
  // These two kinds have no second coordinate pair, so deu and dev stay zero.
  if constexpr (K == TexKind::Texture || K == TexKind::Spot) {
    du = exact_step(a->t1u, b->t1u, s.length);
    dv = exact_step(a->t1v, b->t1v, s.length);
    dz = exact_step(a->z, b->z, s.length);
  } else {
    const float r = rcp_estimate(float(s.length));
    du = estimate_step(a->t1u, b->t1u, r);
    dv = estimate_step(a->t1v, b->t1v, r);
    deu = estimate_step(a->eu, b->eu, r);
    dev = estimate_step(a->ev, b->ev, r);
    // Only BumpTexture estimates its depth step; Bump and DoubleTexture divide depth exactly
    // although their coordinates use the estimate.
    dz = K == TexKind::BumpTexture ? estimate_step(a->z, b->z, r) : exact_step(a->z, b->z, s.length);
  }
  const int32_t n = s.clipped;
  // Start values move by the same integer step the loop adds, so a column gets the same values
  // whether or not the span was clipped.
  int32_t u = wrap_add(a->t1u, wrap_mul(du, n)), v = wrap_add(a->t1v, wrap_mul(dv, n));
  int32_t eu = wrap_add(a->eu, wrap_mul(deu, n)), ev = wrap_add(a->ev, wrap_mul(dev, n));
  int32_t z = wrap_add(a->z, wrap_mul(dz, n));
  const uint32_t* tex = t.images->texture.data();
  const uint32_t* spot = t.images->spot.data();
  const uint8_t* bump = t.images->bump.data();
  int32_t* depth = static_cast<int32_t*>(t.depth) + size_t(row) * t.stride;
  uint32_t* px = t.view + size_t(row) * t.stride;
  for (int32_t x = s.left; x < s.right; ++x) {
    if (z < depth[x]) {
      depth[x] = z;
      uint32_t colour;
      if constexpr (K == TexKind::Texture) {
        colour = tex[texel_index_fixed(v, u)];
      } else if constexpr (K == TexKind::Spot) {
        colour = spot[texel_index_fixed(v, u)];
      } else if constexpr (K == TexKind::DoubleTexture) {
        colour = modulate(tex[texel_index_fixed(v, u)], spot[texel_index_fixed(ev, eu)]);
      } else {
        const uint32_t i = texel_index_fixed(v, u);
        // Reads the height k texels away. The mask wraps the index round the map, so k = -1 at
        // index 0 lands on kTexelMask.
        auto h = [&](int32_t k) { return int32_t(bump[(i + uint32_t(k)) & kTexelMask]); };
        const int32_t envU = eu >> 8, envV = ev >> 8;
        if constexpr (K == TexKind::Bump) {
          // The height differences are added after the fraction is dropped, so they shift the spot
          // lookup by whole texels.
          const int32_t ca = h(-1) - h(1), cb = h(-512) - h(512);
          colour = spot[texel_index(envU + cb, envV + ca)];
        } else {
          // Both differences have the opposite sign to the Bump branch, and the texel_index
          // arguments change places, so the branches cannot be merged as they stand.
          const int32_t ca = h(1) - h(-1), cb = h(512) - h(-512);
          colour = modulate(spot[texel_index(envV + ca, envU + cb)], tex[i]);
        }
      }
      px[x] = colour;
    }
    // Hidden pixels must step too, or later columns would take the values of earlier ones.
    u = wrap_add(u, du), v = wrap_add(v, dv), eu = wrap_add(eu, deu), ev = wrap_add(ev, dev);
    z = wrap_add(z, dz);
  }
}

}  // namespace

void texture_span(const SpanTarget& t, int32_t row, const TextureEnd& a, const TextureEnd& b) {
  texture_family_span<TexKind::Texture>(t, row, a, b);
}
// Looks up the spot map with the t1u and t1v pair, so the caller must place the wanted coordinates
// there; eu and ev do not affect the colour.
void spot_texture_span(const SpanTarget& t, int32_t row, const TextureEnd& a, const TextureEnd& b) {
  texture_family_span<TexKind::Spot>(t, row, a, b);
}
void bump_span(const SpanTarget& t, int32_t row, const TextureEnd& a, const TextureEnd& b) {
  texture_family_span<TexKind::Bump>(t, row, a, b);
}
void bump_texture_span(const SpanTarget& t, int32_t row, const TextureEnd& a, const TextureEnd& b) {
  texture_family_span<TexKind::BumpTexture>(t, row, a, b);
}
void double_texture_span(const SpanTarget& t, int32_t row, const TextureEnd& a, const TextureEnd& b) {
  texture_family_span<TexKind::DoubleTexture>(t, row, a, b);
}

}  // namespace tv
