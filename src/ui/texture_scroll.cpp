// Right-button texture scroll: the image follows the pointer.
#include "ui/texture_scroll.h"

#include <cstring>

namespace tv {

void scroll_texture(Images& images, int dx, int dy) {
  uint32_t* t = images.texture.data();
  constexpr int n = kImageSize;
  // A packed pointer difference can reach +-65535 when the pointer leaves the window; such a
  // step moves nothing, so no copy can leave the image.
  if (dy > 0 && dy < n) {
    std::memmove(t, t + size_t(dy) * n, size_t(n - dy) * n * sizeof(uint32_t));
  } else if (dy < 0 && -dy < n) {
    std::memmove(t + size_t(-dy) * n, t, size_t(n + dy) * n * sizeof(uint32_t));
  }
  if (dx > 0 && dx < n) {
    for (int r = 0; r < n; ++r) std::memmove(t + size_t(r) * n, t + size_t(r) * n + dx, size_t(n - dx) * sizeof(uint32_t));
  } else if (dx < 0 && -dx < n) {
    for (int r = 0; r < n; ++r) std::memmove(t + size_t(r) * n - dx, t + size_t(r) * n, size_t(n + dx) * sizeof(uint32_t));
  }
}

}  // namespace tv
