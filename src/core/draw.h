// Drawing primitives shared by the panel, the message strip, the statistics block and the
// renderer's overlays: text in the program's bitmap fonts, a one-pixel rectangle outline and
// a block fill with streaming stores.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/types.h"

namespace tv {

enum class Font { Normal, Compact };  // 8 x 16 and 8 x 9 glyphs, code page 437, codes 0..127

// Draws a NUL-terminated text in white (0xFFFFFF) with its first glyph's top-left at (x, y);
// ink pixels only, no clipping. The caller picks Compact whenever the panel is compacted.
void draw_text(uint32_t* bitmap, int bitmapWidth, int x, int y, const char* text, Font font);

// One-pixel outline of the rectangle between two corners (both included). Draws nothing unless
// 0 < a.x <= limit.x and 0 < a.y <= limit.y, or when the corners share an x or a y.
void draw_outline(uint32_t* bitmap, int bitmapWidth, uint32_t colour, PackedPoint a, PackedPoint b, PackedPoint limit);

// Fills count 32-bit entries with value. The 16-byte aligned middle goes out with streaming
// stores, which do not read each line in first: for buffers far larger than the caches that
// nothing reads before they are drawn into again.
void fill_streaming(uint32_t* p, uint32_t value, size_t count);

}  // namespace tv
