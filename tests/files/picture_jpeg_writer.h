// Test helper: a JPEG made in memory by libjpeg, its rows filled by the caller (three bytes a
// pixel in colour, one in grey).
#pragma once
#include <jpeglib.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

namespace tv::test {

inline std::vector<uint8_t> jpeg_bytes(uint32_t width, uint32_t height, bool colour, int quality,
                                       const std::function<void(uint32_t y, uint8_t* row)>& fill) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long bytes = 0;
  jpeg_mem_dest(&c, &mem, &bytes);
  c.image_width = JDIMENSION(width);
  c.image_height = JDIMENSION(height);
  c.input_components = colour ? 3 : 1;
  c.in_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(size_t(width) * (colour ? 3 : 1));
  for (uint32_t y = 0; y < height; ++y) {
    fill(y, row.data());
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<uint8_t> out(mem, mem + bytes);
  jpeg_destroy_compress(&c);
  std::free(mem);
  return out;
}

}  // namespace tv::test
