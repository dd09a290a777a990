// Light set and light table operations.
#include "scene/lights.h"

#include <emmintrin.h>

#include <cmath>

namespace tv {

// Prepares the lights in their two forms, integer records in the set and float entries in the
// table, and evaluates a record's colour at a given intensity. random_lights fills the set and
// derives the table from it, while the two normalising functions each touch only their own form.
// Light positions are computed from the table's directions, so that step has to follow any change
// to them.
void normalize_light_set(Lights& lights) {
  for (LightRecord& r : lights.set) vec3_normalize(r.direction);
}

void normalize_light_table(Lights& lights) {
  for (TableLight& l : lights.table) {
    Vec3 d{l.direction[0], l.direction[1], l.direction[2]};
    vec3_normalize(d);
    l.direction[0] = d.x;
    l.direction[1] = d.y;
    l.direction[2] = d.z;
    l.direction[3] = 0.0f;
  }
}

namespace {

__m128 quad_to_floats(const Quad& q) {
  return _mm_cvtepi32_ps(_mm_setr_epi32(q[0], q[1], q[2], q[3]));
}

}  // namespace

// Does the per-light work once, reciprocal included, so that shade needs no division. The terms
// are a snapshot and must be rebuilt when the record changes.
ShadeTerms shade_terms(const LightRecord& rec) {
  // The divisor is summed in 16-bit lanes, as the quads are stored.
  const Quad sum16 = {uint16_t(rec.q1[0] + rec.q2[0] + rec.q3[0]), uint16_t(rec.q1[1] + rec.q2[1] + rec.q3[1]),
                      uint16_t(rec.q1[2] + rec.q2[2] + rec.q3[2]), uint16_t(rec.q1[3] + rec.q2[3] + rec.q3[3])};
  return {quad_to_floats(rec.q1), quad_to_floats(rec.q2), quad_to_floats(rec.q3), rcp_estimate4(quad_to_floats(sum16))};
}

uint32_t shade(const ShadeTerms& s, float d) {
  // Four squarings give d^16, a narrow highlight: 0.9 falls to about 0.19.
  float d16 = d * d;
  d16 *= d16;
  d16 *= d16;
  d16 *= d16;
  __m128 t = _mm_add_ps(s.q2, _mm_mul_ps(s.q1, _mm_set1_ps(d)));
  t = _mm_add_ps(t, _mm_mul_ps(s.q3, _mm_set1_ps(d16)));
  // This is q3 * (q2 + q1 * d + q3 * d^16) / (q1 + q2 + q3). With q1 = 200, q2 = 50, q3 = 250, d =
  // 0 gives about 25 and d = 1 about 250, that is q3 itself.
  const __m128 v = _mm_mul_ps(_mm_mul_ps(s.q3, t), s.inv);
  // A lane with all quads zero is 0 * inf, a non-number: the conversion turns it into the
  // integer indefinite value, which the signed-then-unsigned packing saturates to 0.
  __m128i i = _mm_cvtps_epi32(v);
  i = _mm_packs_epi32(i, i);
  i = _mm_packus_epi16(i, i);
  return uint32_t(_mm_cvtsi128_si32(i));
}

// Rebuilds the terms on every call; loops over many intensities should keep them and call shade.
uint32_t light_shade(const LightRecord& rec, float d) { return shade(shade_terms(rec), d); }

void random_lights(Lights& lights, Random& random) {
  const float e400 = rcp_estimate(400.0f), e800 = rcp_estimate(800.0f);
  for (LightRecord& r : lights.set) {
    r.direction.x = float(random_in_range(random, 0, 800) - 400) * e400;
    r.direction.y = float(random_in_range(random, 0, 800) - 400) * e400;
    // Dropping this draw would shift every later one and change the lights a given random state
    // produces.
    r.direction.z = float(random_in_range(random, 0, 800) - 400) * e400;  // drawn, then replaced
    r.direction.z = -float(random_in_range(random, 0, 1000)) * e800;
    // q3 comes first because it bounds the draw of q1, which in turn bounds q2. Only q3 gets its
    // fourth lane drawn.
    for (int k = 0; k < 4; ++k) r.q3[k] = uint8_t(random_in_range(random, 220, 255));
    for (int k = 0; k < 3; ++k) r.q1[k] = uint16_t(random_in_range(random, 100, int16_t(r.q3[k])));
    for (int k = 0; k < 3; ++k) r.q2[k] = uint16_t(random_in_range(random, 1, int16_t(r.q1[k])));
  }
  for (int k = 0; k < kLightCount; ++k) {
    const LightRecord& r = lights.set[k];
    TableLight& l = lights.table[k];
    // Normalises a copy, so the set keeps the direction as drawn.
    Vec3 d = r.direction;
    d.z = -std::fabs(d.z);  // sign bit set
    vec3_normalize(d);
    l.direction[0] = d.x;
    l.direction[1] = d.y;
    l.direction[2] = d.z;
    l.direction[3] = 0.0f;
    for (int lane = 0; lane < 3; ++lane) {
      // The table holds q1 and q2 halved in integers, so 201 becomes 100, but q3 in full.
      l.q1[lane] = float(r.q1[lane] >> 1);
      l.q2[lane] = float(r.q2[lane] >> 1);
      l.q3[lane] = float(r.q3[lane]);
    }
    l.q1[3] = l.q2[3] = l.q3[3] = 0.0f;
  }
}

void compute_light_positions(Lights& lights) {
  const __m128 half = _mm_set1_ps(0.5f), scale = _mm_set1_ps(-1000.0f), offset = _mm_set1_ps(1000.0f);
  for (int k = 0; k < kLightCount; ++k) {
    const __m128 d = _mm_load_ps(lights.table[k].direction);
    // Works out to -1000 * d - 1500 per lane: a direction of (0, 0, -1) gives (-1500, -1500,
    // -500).
    _mm_store_ps(lights.positions[k].v, _mm_sub_ps(_mm_mul_ps(_mm_add_ps(d, half), scale), offset));
  }
}

}  // namespace tv
