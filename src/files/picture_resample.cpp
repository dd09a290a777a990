// PictureResampler: separable box / bilinear filtering of picture rows into the texture.
#include "files/picture_resample.h"

#include <algorithm>
#include <cmath>

#include "core/images.h"

namespace tv {

namespace {
constexpr uint32_t kSide = uint32_t(kImageSize);
}

bool PictureResampler::make_axis(Axis& a, uint32_t n) {
  a.first = scratch_.array<uint32_t>(kSide);
  a.count = scratch_.array<uint32_t>(kSide);
  a.offset = scratch_.array<uint32_t>(kSide);
  // A box tap list covers the source once plus one shared pixel per destination; bilinear
  // needs two taps per destination.
  a.weights = scratch_.array<float>(size_t(n) + 2 * kSide);
  if (!a.first || !a.count || !a.offset || !a.weights) return false;
  uint32_t used = 0;
  for (uint32_t i = 0; i < kSide; ++i) {
    a.offset[i] = used;
    if (n == kSide) {
      a.first[i] = i;
      a.count[i] = 1;
      a.weights[used++] = 1.0f;
    } else if (n > kSide) {
      // Destination i covers [i * n, (i + 1) * n) in units of 1/512 source pixel; each source
      // pixel s covers [512 s, 512 (s + 1)). The overlaps, divided by n, sum to 1 exactly.
      const uint64_t lo = uint64_t(i) * n, hi = lo + n;
      const uint32_t s0 = uint32_t(lo / kSide), s1 = uint32_t((hi + kSide - 1) / kSide);
      a.first[i] = s0;
      a.count[i] = s1 - s0;
      for (uint32_t s = s0; s < s1; ++s) {
        const uint64_t overlap = std::min<uint64_t>(hi, uint64_t(s + 1) * kSide) - std::max<uint64_t>(lo, uint64_t(s) * kSide);
        a.weights[used++] = float(double(overlap) / double(n));
      }
    } else {
      // The destination pixel's centre in source pixels: ((2i + 1) n - 512) / 1024; outside
      // the first and last centres the edge pixel is taken alone.
      const double pos = (double(2 * i + 1) * n - kSide) / (2.0 * kSide);
      if (pos <= 0 || n == 1) {
        a.first[i] = 0;
        a.count[i] = 1;
        a.weights[used++] = 1.0f;
      } else if (pos >= double(n - 1)) {
        a.first[i] = n - 1;
        a.count[i] = 1;
        a.weights[used++] = 1.0f;
      } else {
        const uint32_t s0 = uint32_t(pos);
        const double f = pos - s0;
        a.first[i] = s0;
        a.count[i] = 2;
        a.weights[used++] = float(1.0 - f);
        a.weights[used++] = float(f);
      }
    }
  }
  return true;
}

bool PictureResampler::start(uint32_t width, uint32_t height) {
  if (!width || !height) return false;
  width_ = width;
  height_ = height;
  if (!make_axis(across_, width) || !make_axis(down_, height)) return false;
  // The vertical taps inverted: which texture rows each picture row feeds.
  uint32_t taps = 0;
  for (uint32_t r = 0; r < kSide; ++r) taps += down_.count[r];
  rowStart_ = scratch_.array<uint32_t>(size_t(height) + 1);
  rowTargets_ = scratch_.array<uint32_t>(taps);
  rowWeights_ = scratch_.array<float>(taps);
  row_ = scratch_.array<uint32_t>(width);
  line_ = scratch_.array<float>(size_t(kSide) * 3);
  sums_ = scratch_.array<float>(kImageTexels * 3);
  if (!rowStart_ || !rowTargets_ || !rowWeights_ || !row_ || !line_ || !sums_) return false;
  for (uint32_t r = 0; r < kSide; ++r)
    for (uint32_t k = 0; k < down_.count[r]; ++k) ++rowStart_[down_.first[r] + k + 1];
  for (uint32_t y = 0; y < height; ++y) rowStart_[y + 1] += rowStart_[y];
  // Filled in texture-row order, so each picture row's targets come out ascending.
  for (uint32_t r = 0; r < kSide; ++r)
    for (uint32_t k = 0; k < down_.count[r]; ++k) {
      const uint32_t y = down_.first[r] + k;
      const uint32_t slot = rowStart_[y]++;
      rowTargets_[slot] = r;
      rowWeights_[slot] = down_.weights[down_.offset[r] + k];
    }
  for (uint32_t y = height; y > 0; --y) rowStart_[y] = rowStart_[y - 1];
  rowStart_[0] = 0;
  return true;
}

void PictureResampler::add_row(uint32_t y) {
  if (y >= height_) return;
  for (uint32_t c = 0; c < kSide; ++c) {
    const uint32_t* px = row_ + across_.first[c];
    const float* w = across_.weights + across_.offset[c];
    float red = 0, green = 0, blue = 0;
    for (uint32_t k = 0; k < across_.count[c]; ++k) {
      red += w[k] * float(px[k] >> 16 & 0xFF);
      green += w[k] * float(px[k] >> 8 & 0xFF);
      blue += w[k] * float(px[k] & 0xFF);
    }
    line_[3 * c] = red;
    line_[3 * c + 1] = green;
    line_[3 * c + 2] = blue;
  }
  for (uint32_t t = rowStart_[y]; t < rowStart_[y + 1]; ++t) {
    float* out = sums_ + size_t(rowTargets_[t]) * kSide * 3;
    const float w = rowWeights_[t];
    for (uint32_t i = 0; i < kSide * 3; ++i) out[i] += w * line_[i];
  }
}

void PictureResampler::finish(uint32_t* texture) const {
  auto channel = [](float v) { return uint32_t(std::clamp(std::lround(v), 0L, 255L)); };
  for (size_t i = 0; i < kImageTexels; ++i)
    texture[i] = channel(sums_[3 * i]) << 16 | channel(sums_[3 * i + 1]) << 8 | channel(sums_[3 * i + 2]);
}

}  // namespace tv
