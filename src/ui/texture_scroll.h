// Scrolling the texture image with the right mouse button.
#pragma once
#include "core/images.h"

namespace tv {

// Moves the content of the 512 x 512 texture image from (x, y) to (x - dx, y - dy). Rows and columns that no source reaches keep their old contents; every
// copy stays inside the image. |dx| or |dy| of 512 or more moves nothing on that axis.
void scroll_texture(Images& images, int dx, int dy);

}  // namespace tv
