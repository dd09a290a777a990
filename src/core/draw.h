// Drawing primitives shared by the panel, the message strip, the statistics block and the
// renderer's overlays: text in the program's bitmap fonts, a one-pixel rectangle outline and
// a block fill with streaming stores.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/font.h"
#include "core/types.h"

namespace tv {

// Draws a NUL-terminated text in white (0xFFFFFF) with its first glyph's top-left at (x, y);
// ink pixels only, no clipping. The caller picks Compact whenever the panel is compacted.
void draw_text(uint32_t* bitmap, int bitmapWidth, int x, int y, const char* text, Font font);

// One-pixel outline of the rectangle between two corners (both included). Draws nothing unless
// 0 < a.x <= limit.x and 0 < a.y <= limit.y, or when the corners share an x or a y.
void draw_outline(uint32_t* bitmap, int bitmapWidth, uint32_t colour, PackedPoint a, PackedPoint b, PackedPoint limit);

// Block fills for buffers far larger than the caches that nothing reads before they are drawn
// into again: the 16-byte aligned middle goes out with streaming stores, which do not read
// each line in first (about half the time of plain stores), and a fence follows them, as
// they are weakly ordered.
// stream_fill: `bytes` bytes from p with the four-byte pattern `value` laid on four-byte
// boundaries (byte k of value at the addresses k modulo 4), so a 32-bit buffer gets value in
// every entry and a byte buffer may start and end anywhere.
void stream_fill(void* p, size_t bytes, uint32_t value);
// Fills count 32-bit entries (of any 32-bit type, four-byte aligned) from p with the bits of value.
inline void fill_streaming(void* p, uint32_t value, size_t count) { stream_fill(p, count * 4, value); }

}  // namespace tv
