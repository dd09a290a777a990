// PictureResampler: a picture of any size into the 512 x 512 texture image, upright (the
// picture's top row at texture row 0, its left column at column 0). Rows are handed over one
// at a time, in any order, so a decoder never needs the whole picture in memory; each
// texture texel is a weighted sum of picture pixels, a box filter along an axis the
// texture shrinks and a bilinear one along an axis it enlarges (an axis of 512 pixels is
// copied unchanged).
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/memory.h"

namespace tv {

class PictureResampler {
 public:
  // Sizes the filter for a picture of width x height (both at least 1). False when the
  // scratch memory cannot be had.
  bool start(uint32_t width, uint32_t height);

  // Room for one picture row: `width` pixels 0x00RRGGBB (the top byte is not read).
  uint32_t* row() { return row_; }
  // Adds row() as picture row y (0 = top). Every row should be added once.
  void add_row(uint32_t y);

  // Writes all 512 x 512 texels of `texture` (0x00RRGGBB).
  void finish(uint32_t* texture) const;

 private:
  // The taps of one axis: destination i sums count[i] source pixels from first[i] on with
  // the weights from weights + offset[i].
  struct Axis {
    uint32_t* first = nullptr;
    uint32_t* count = nullptr;
    uint32_t* offset = nullptr;
    float* weights = nullptr;
  };
  bool make_axis(Axis& axis, uint32_t source);

  ScratchScope scratch_;
  uint32_t width_ = 0, height_ = 0;
  Axis across_, down_;
  // For each picture row y: the texture rows it contributes to, with their weights, in
  // rowTargets_ / rowWeights_ from rowStart_[y] to rowStart_[y + 1].
  uint32_t* rowStart_ = nullptr;
  uint32_t* rowTargets_ = nullptr;
  float* rowWeights_ = nullptr;
  uint32_t* row_ = nullptr;
  float* line_ = nullptr;  // one row filtered across: 512 x (red, green, blue)
  float* sums_ = nullptr;  // 512 x 512 x (red, green, blue)
};

}  // namespace tv
