// Mouse state of the window procedure and the values shared by the command handlers.
#pragma once
#include <cstdint>

#include "core/types.h"

namespace tv {

struct PointerState {
  PackedPoint rotationDragOrigin{};  // a drag is active while its x is not 0
  PackedPoint dragOffset{};
  int32_t editedElementIndex = -1;
};

}  // namespace tv
