// Text in the bitmap fonts, the one-pixel rectangle outline and the streaming fills.
#include "core/draw.h"

#include <emmintrin.h>

#include "core/font.h"

namespace tv {

void draw_text(uint32_t* bitmap, int bitmapWidth, int x, int y, const char* text, Font font) {
  const int h = font_height(font);
  const uint8_t* atlas = font_atlas(font);
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p, x += kGlyphWidth) {
    const unsigned code = *p;
    // The atlas holds codes 0..127 only; a byte above that would read past it, so it
    // advances like a blank glyph.
    if (code >= unsigned(kFontCodes)) continue;
    for (int r = 0; r < h; ++r) {
      const uint8_t bits = atlas[(code >> 4) * 16 * h + 16 * r + (15 - (code & 15))];
      if (bits == 0xFF) continue;
      uint32_t* row = bitmap + size_t(y + r) * size_t(bitmapWidth) + x;
      for (int b = 0; b < kGlyphWidth; ++b)
        if (((bits >> b) & 1) == 0) row[b] = 0xFFFFFF;
    }
  }
}

void draw_outline(uint32_t* bitmap, int bitmapWidth, uint32_t colour, PackedPoint a, PackedPoint b, PackedPoint limit) {
  // Only corner A is checked against the limit; callers keep corner B inside the bitmap.
  if (!(0 < a.x && a.x <= limit.x && 0 < a.y && a.y <= limit.y)) return;
  const int x0 = a.x < b.x ? a.x : b.x, x1 = a.x < b.x ? b.x : a.x;
  const int y0 = a.y < b.y ? a.y : b.y, y1 = a.y < b.y ? b.y : a.y;
  if (x0 == x1 || y0 == y1) return;
  auto px = [&](int x, int y) -> uint32_t& { return bitmap[size_t(y) * size_t(bitmapWidth) + size_t(x)]; };
  for (int x = x0; x < x1; ++x) px(x, y0) = colour;      // top
  for (int y = y0; y < y1; ++y) px(x1, y) = colour;      // right
  for (int x = x1; x > x0; --x) px(x, y1) = colour;      // bottom
  for (int y = y1; y > y0; --y) px(x0, y) = colour;      // left
}

void stream_fill(void* dst, size_t bytes, uint32_t value) {
  uint8_t* p = static_cast<uint8_t*>(dst);
  const __m128i v = _mm_set1_epi32(int(value));
  size_t head = (16 - (reinterpret_cast<uintptr_t>(p) & 15)) & 15;
  if (head > bytes) head = bytes;
  alignas(16) uint8_t pattern[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(pattern), v);
  for (size_t i = 0; i < head; ++i) p[i] = pattern[(reinterpret_cast<uintptr_t>(p + i)) & 3];
  size_t i = head;
  for (; i + 64 <= bytes; i += 64) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(p + i), v);
    _mm_stream_si128(reinterpret_cast<__m128i*>(p + i + 16), v);
    _mm_stream_si128(reinterpret_cast<__m128i*>(p + i + 32), v);
    _mm_stream_si128(reinterpret_cast<__m128i*>(p + i + 48), v);
  }
  for (; i + 16 <= bytes; i += 16) _mm_stream_si128(reinterpret_cast<__m128i*>(p + i), v);
  for (; i < bytes; ++i) p[i] = pattern[(reinterpret_cast<uintptr_t>(p + i)) & 3];
  _mm_sfence();
}

}  // namespace tv
