// Noise volume.
#include "scene/noise_volume.h"

namespace tv {

void fill_noise_volume(uint8_t* volume, Random& random) {
  for (int layer = 0; layer < kNoiseLayers; ++layer) {
    // Every layer restarts the same sequence, so the layers are strongly correlated; layers
    // 0-3 pass a high bound below the low one and get the wrapped width (bytes over 0..255).
    random.seed = 0x83A4;
    uint8_t* out = volume + size_t(layer) * kNoiseLayerBytes;
    const int16_t high = int16_t(layer - 4);
    for (size_t i = 0; i < kNoiseLayerBytes; ++i) out[i] = uint8_t(random_in_range(random, 0, high));
  }
}

}  // namespace tv
