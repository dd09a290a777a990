// The noise volume the fur draw model reads: nine layers of 512 x 512 bytes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/math.h"

namespace tv {

constexpr int kNoiseLayers = 9;
constexpr size_t kNoiseLayerBytes = 512 * 512;

// Layer L (0..8) is filled, in index order, with the low bytes of random_in_range(0, L - 4)
// after the seed is set to 0x83A4; the generator is left as the last draw left it. `volume`
// holds at least kNoiseLayers * kNoiseLayerBytes bytes.
void fill_noise_volume(uint8_t* volume, Random& random);

}  // namespace tv
