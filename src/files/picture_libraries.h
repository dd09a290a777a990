// libpng and libjpeg, opened when a picture is first read or a screenshot first written: most
// runs (a check, a batch repair) read no picture, and need not map them at start. Their
// headers give the structures and constants; every call goes through these tables.
#pragma once
#include <cstdio>
#include <string>

#include <jpeglib.h>
#include <png.h>

namespace tv {

#define TV_PNG_CALLS(X)                                                                                       \
  X(create_info_struct) X(create_read_struct) X(destroy_read_struct) X(error) X(get_bit_depth)                \
  X(get_color_type) X(get_image_height) X(get_image_width) X(get_io_ptr) X(get_rowbytes) X(get_valid)         \
  X(image_begin_read_from_file) X(image_finish_read) X(image_free) X(image_write_to_file) X(longjmp)          \
  X(read_end) X(read_info) X(read_row) X(read_update_info) X(set_expand_gray_1_2_4_to_8) X(set_gray_to_rgb)   \
  X(set_interlace_handling) X(set_longjmp_fn) X(set_palette_to_rgb) X(set_read_fn) X(set_scale_16)           \
  X(set_strip_alpha)

#define TV_JPEG_CALLS(X)                                                                                      \
  X(CreateDecompress) X(calc_output_dimensions) X(destroy_decompress) X(mem_src) X(read_header)               \
  X(read_scanlines) X(start_decompress) X(std_error)

struct PngCalls {
#define TV_PNG_FIELD(name) decltype(&::png_##name) name = nullptr;
  TV_PNG_CALLS(TV_PNG_FIELD)
#undef TV_PNG_FIELD
};

struct JpegCalls {
#define TV_JPEG_FIELD(name) decltype(&::jpeg_##name) name = nullptr;
  TV_JPEG_CALLS(TV_JPEG_FIELD)
#undef TV_JPEG_FIELD
};

// The library's calls, opened on first use; null when it cannot be had (the read or the shot
// then fails as for a damaged file).
const PngCalls* png_library();
const JpegCalls* jpeg_library();

}  // namespace tv
