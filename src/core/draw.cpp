// Text in the bitmap fonts, the one-pixel rectangle outline and the streaming fill.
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

void fill_streaming(uint32_t* p, uint32_t value, size_t count) {
  size_t i = 0;
  for (; i < count && (reinterpret_cast<uintptr_t>(p + i) & 15) != 0; ++i) p[i] = value;
  const __m128i v = _mm_set1_epi32(int(value));
  for (; i + 16 <= count; i += 16) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(p + i), v);
    _mm_stream_si128(reinterpret_cast<__m128i*>(p + i + 4), v);
    _mm_stream_si128(reinterpret_cast<__m128i*>(p + i + 8), v);
    _mm_stream_si128(reinterpret_cast<__m128i*>(p + i + 12), v);
  }
  for (; i < count; ++i) p[i] = value;
  // Streaming stores are weakly ordered: fenced before the buffer is handed on.
  _mm_sfence();
}

}  // namespace tv
