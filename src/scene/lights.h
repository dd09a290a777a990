// The light set and the light table: normalisation, the light shade of one light record,
// random lights ("ran. light") and the three light positions derived from the table.
#pragma once
#include <xmmintrin.h>

#include <cstdint>

#include "core/images.h"
#include "core/math.h"

namespace tv {

// Makes the three record directions of the light set unit length (vec3_normalize).
void normalize_light_set(Lights& lights);
// Makes the three direction vectors of the light table unit length (vec3_normalize).
void normalize_light_table(Lights& lights);

// The colour of `record` at intensity d, lanes packed as bytes blue, green, red, top:
// v = Q3 (Q2 + Q1 d + Q3 d^16) / (Q1 + Q2 + Q3), the divisor a reciprocal estimate, each
// lane rounded and saturated to 0..255. d = 1 gives Q3; a lane whose quads are all zero
// gives 0.
uint32_t light_shade(const LightRecord& record, float d);

// The record's quads as floats and the estimated reciprocal of their sum, for loops that
// shade one record many times; shade(shade_terms(r), d) == light_shade(r, d).
struct ShadeTerms {
  __m128 q1, q2, q3, inv;
};
ShadeTerms shade_terms(const LightRecord& record);
uint32_t shade(const ShadeTerms& terms, float d);

// Draws a new light set (14 draws per record) and rebuilds the light table from it. The
// record directions are left as drawn (not unit length).
void random_lights(Lights& lights, Random& random);

// position_k = (direction_k + 0.5) * -1000 - 1000 per lane, from the light table.
void compute_light_positions(Lights& lights);

}  // namespace tv
