// PNG files through libpng's simplified interface.
#include "app/png_shot.h"

#include <cstring>

#include "files/picture_libraries.h"

namespace tv {

// Both functions go through libpng's calls from png_library(), failing when it gives null, and
// through a packed buffer of three bytes per pixel, red first. Writing drops a pixel's top byte;
// reading leaves it zero.
bool write_png(const std::string& path, const uint32_t* pixels, int width, int height) {
  const PngCalls* png = png_library();
  if (!png || width <= 0 || height <= 0) return false;
  std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
  for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
    // 0x00FF8040 becomes the bytes FF, 80, 40.
    rgb[3 * i] = uint8_t(pixels[i] >> 16);
    rgb[3 * i + 1] = uint8_t(pixels[i] >> 8);
    rgb[3 * i + 2] = uint8_t(pixels[i]);
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(width);
  image.height = png_uint_32(height);
  image.format = PNG_FORMAT_RGB;
  const int ok = png->image_write_to_file(&image, path.c_str(), 0, rgb.data(), width * 3, nullptr);
  png->image_free(&image);
  return ok != 0;
}

bool read_png(const std::string& path, std::vector<uint32_t>& pixels, int& width, int& height) {
  const PngCalls* png = png_library();
  if (!png) return false;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png->image_begin_read_from_file(&image, path.c_str())) return false;
  // Must come after the begin call, which fills in the file's own format, and before
  // PNG_IMAGE_SIZE, which sizes the buffer by it.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  // With no background given, libpng blends transparent pixels onto the buffer's contents, here
  // zeros, so they darken towards black.
  if (!png->image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    png->image_free(&image);
    return false;
  }
  width = int(image.width);
  height = int(image.height);
  pixels.resize(size_t(width) * size_t(height));
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
  return true;
}

}  // namespace tv
