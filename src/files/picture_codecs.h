// PNG and JPEG pictures for the texture image, through libpng and libjpeg(-turbo). Both are
// placed upright and resampled to fill the 512 x 512 texture (PictureResampler).
#pragma once
#include <cstddef>
#include <cstdint>

namespace tv {

// Pictures with more pixels are refused: they would take seconds to decode, and a small
// damaged file can claim any size.
constexpr uint64_t kMaxPicturePixels = uint64_t(1) << 26;
// A JPEG is decoded scaled down to at most this many pixels, sixteen times the texture's.
constexpr uint64_t kMaxDecodedPixels = uint64_t(1) << 22;

// Decodes the PNG in data[0, size) (any colour type and depth; transparency, also a palette's
// or a transparent colour (tRNS), and the 16-bit low bytes are dropped) into all texels of `texture` (512 x 512, 0x00RRGGBB). False, with
// the texture untouched, for a damaged file, a truncated one (its data end before the end
// chunk) or one beyond kMaxPicturePixels.
bool convert_png(const uint8_t* data, size_t size, uint32_t* texture);

// The same for a JPEG (greyscale or colour; CMYK pictures are refused), decoded scaled down
// when it is larger than kMaxDecodedPixels (so kMaxPicturePixels does not apply to it). A file whose data end before the end marker
// counts as truncated and is refused.
bool convert_jpeg(const uint8_t* data, size_t size, uint32_t* texture);

}  // namespace tv
