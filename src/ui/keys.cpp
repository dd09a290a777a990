// The keys that act outside the command table: M (merge), N (replace), X (picture), Escape.
#include "platform/platform.h"
#include "ui/handlers.h"
#include "ui/panel.h"
#include "ui/statistics.h"

namespace tv {

void handle_outside_key(Program& program, uint16_t key) {
  switch (key) {
    case 0x4D:  // M
      break;
    case 0x4E:  // N
      break;
    case 0x58:  // X
      break;
    case vk::Escape:
      if (program.platform) program.platform->post_quit(0);
      break;
    default:
      break;
  }
}

}  // namespace tv
