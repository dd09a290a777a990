// convert_png and convert_jpeg: libpng and libjpeg (opened on first use) decode row by row into
// the resampler.
//
// Both libraries report errors by longjmp. Each decode runs in a function that holds only
// plain values after its setjmp (its scratch memory and the resampler belong to the caller),
// so the jump back skips no destructor; the caller then releases the library's state.
#include "files/picture_codecs.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jerror.h>

#include "core/memory.h"
#include "files/picture_libraries.h"
#include "files/picture_resample.h"

namespace tv {

namespace {

void add_rgb_row(PictureResampler& out, const uint8_t* rgb, uint32_t width, uint32_t y) {
  uint32_t* px = out.row();
  for (uint32_t i = 0; i < width; ++i) px[i] = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
  out.add_row(y);
}

// --- PNG ----------------------------------------------------------------------------------
struct PngInput {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

// Only reached once convert_png has opened the library.
const PngCalls& pnglib() { return *png_library(); }

void png_fail(png_structp png, png_const_charp) { pnglib().longjmp(png, 1); }
void png_quiet(png_structp, png_const_charp) {}
void png_take(png_structp png, png_bytep out, size_t n) {
  auto* in = static_cast<PngInput*>(pnglib().get_io_ptr(png));
  if (n > in->size - in->pos) pnglib().error(png, "truncated");
  std::memcpy(out, in->data + in->pos, n);
  in->pos += n;
}

bool decode_png(const PngCalls& lib, png_structp png, png_infop info, PngInput* in, ScratchScope& scratch,
                PictureResampler& out) {
  // What png_jmpbuf does, through the table.
  if (setjmp(*lib.set_longjmp_fn(png, std::longjmp, sizeof(std::jmp_buf)))) return false;
  lib.set_read_fn(png, in, png_take);
  lib.read_info(png, info);
  const png_uint_32 w = lib.get_image_width(png, info), h = lib.get_image_height(png, info);
  if (uint64_t(w) * h > kMaxPicturePixels) return false;
  const int type = lib.get_color_type(png, info);
  if (lib.get_bit_depth(png, info) == 16) lib.set_scale_16(png);
  if (type == PNG_COLOR_TYPE_PALETTE) lib.set_palette_to_rgb(png);
  if (type == PNG_COLOR_TYPE_GRAY) lib.set_expand_gray_1_2_4_to_8(png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) lib.set_gray_to_rgb(png);
  // The expansions above turn a transparent colour (tRNS) into an alpha channel as well.
  if ((type & PNG_COLOR_MASK_ALPHA) || lib.get_valid(png, info, PNG_INFO_tRNS)) lib.set_strip_alpha(png);
  const int passes = lib.set_interlace_handling(png);
  lib.read_update_info(png, info);
  if (lib.get_rowbytes(png, info) != size_t(w) * 3 || !out.start(w, h)) return false;
  // An interlaced picture is complete only after its last pass: it is kept whole until then.
  const size_t rows = passes > 1 ? h : 1;
  uint8_t* pixels = scratch.array<uint8_t>(rows * w * 3);
  if (!pixels) return false;
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < h; ++y) {
      uint8_t* row = pixels + (passes > 1 ? size_t(y) * w * 3 : 0);
      lib.read_row(png, row, nullptr);
      if (pass == passes - 1) add_rgb_row(out, row, w, y);
    }
  lib.read_end(png, nullptr);  // a file cut after its last row still counts as truncated
  return true;
}

// --- JPEG ---------------------------------------------------------------------------------
struct JpegErrors {
  jpeg_error_mgr mgr;  // first, so the library's pointer to it is a pointer to the whole
  std::jmp_buf jump;
  bool truncated;
};

void jpeg_fail(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegErrors*>(c->err)->jump, 1); }
// Warnings are not shown; the one that says the data ran out marks the picture truncated
// (the library would fill the rest with grey).
void jpeg_note(j_common_ptr c, int level) {
  if (level < 0 && c->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<JpegErrors*>(c->err)->truncated = true;
}
void jpeg_silent(j_common_ptr) {}

bool decode_jpeg(const JpegCalls& lib, jpeg_decompress_struct* c, JpegErrors* e, const uint8_t* data, size_t size,
                 ScratchScope& scratch, PictureResampler& out) {
  if (setjmp(e->jump)) return false;
  lib.CreateDecompress(c, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));  // jpeg_create_decompress
  // Progressive pictures keep all their coefficients; beyond this the decode fails instead.
  c->mem->max_memory_to_use = size_t(512) << 20;
  lib.mem_src(c, data, static_cast<unsigned long>(size));
  if (lib.read_header(c, TRUE) != JPEG_HEADER_OK) return false;
  if (c->jpeg_color_space == JCS_CMYK || c->jpeg_color_space == JCS_YCCK) return false;
  c->out_color_space = JCS_RGB;
  // The texture holds 512 x 512 texels: a larger picture is decoded at a half, a quarter or an
  // eighth of its size (the library's own scaling, which skips most of the work) until it
  // holds at most kMaxDecodedPixels, and refused when even an eighth holds more.
  c->scale_num = 1;
  for (c->scale_denom = 1;; c->scale_denom *= 2) {
    lib.calc_output_dimensions(c);
    if (uint64_t(c->output_width) * c->output_height <= kMaxDecodedPixels) break;
    if (c->scale_denom == 8) return false;
  }
  lib.start_decompress(c);
  const uint32_t w = c->output_width;
  if (e->truncated || c->output_components != 3 || !out.start(w, c->output_height)) return false;
  uint8_t* line = scratch.array<uint8_t>(size_t(w) * 3);
  if (!line) return false;
  while (c->output_scanline < c->output_height) {
    const uint32_t y = c->output_scanline;
    JSAMPROW rows[1] = {line};
    if (lib.read_scanlines(c, rows, 1) != 1 || e->truncated) return false;
    add_rgb_row(out, line, w, y);
  }
  return true;
}

}  // namespace

bool convert_png(const uint8_t* data, size_t size, uint32_t* texture) {
  const PngCalls* lib = png_library();
  if (!lib) return false;
  png_structp png = lib->create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
  png_infop info = png ? lib->create_info_struct(png) : nullptr;
  if (!info) {
    lib->destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  ScratchScope scratch;
  PictureResampler resampler;
  PngInput in{data, size, 0};
  const bool ok = decode_png(*lib, png, info, &in, scratch, resampler);
  lib->destroy_read_struct(&png, &info, nullptr);
  if (ok) resampler.finish(texture);
  return ok;
}

bool convert_jpeg(const uint8_t* data, size_t size, uint32_t* texture) {
  const JpegCalls* lib = jpeg_library();
  if (!lib) return false;
  jpeg_decompress_struct c;
  std::memset(&c, 0, sizeof c);
  JpegErrors e;
  std::memset(&e, 0, sizeof e);
  c.err = lib->std_error(&e.mgr);
  e.mgr.error_exit = jpeg_fail;
  e.mgr.emit_message = jpeg_note;
  e.mgr.output_message = jpeg_silent;
  ScratchScope scratch;
  PictureResampler resampler;
  const bool ok = decode_jpeg(*lib, &c, &e, data, size, scratch, resampler);
  lib->destroy_decompress(&c);
  if (ok) resampler.finish(texture);
  return ok;
}

}  // namespace tv
