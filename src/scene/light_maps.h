// The environment map (a sphere lit by the light set, seen along -z) and the spot map (one
// bright disc per light), both 512 x 512 texels 0xFFRRGGBB built from the light set.
#pragma once
#include "core/images.h"

namespace tv {

// Texel (r + 256, c + 256) for r, c in -256..255: the sphere normal N = (r / 256, c / 256,
// -sqrt|x^2 + y^2 - 1|) (row gives x, column gives y); every record with 0 <= direction.N < 1
// adds its light shade at that intensity, bytewise maximum, top byte 0xFF.
void build_environment_map(Images& images, const Lights& lights);

// Texel (r + 256, c + 256): every record adds its light shade at
// t = clamp((255 - dist) * 1.05 / 255, 0, 1), dist the distance of (c, r) from
// (256 x, 256 y) of its direction (column pairs with x, row with y); bytewise maximum, top
// byte 0xFF.
void build_spot_map(Images& images, const Lights& lights);

}  // namespace tv
