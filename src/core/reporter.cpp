/*
 * Ends the process after showing the memory failure, and supplies one shared do-nothing reporter.
 */
#include "core/reporter.h"

#include <cstdio>
#include <cstdlib>

namespace tv {

void Reporter::fatal_memory_stop() {
  message_box("Memory fail.");
  std::fputs("Memory fail.\n", stderr);
  std::exit(0);
}

Reporter& silent_reporter() {
  static Reporter r;  // stateless
  return r;
}

}  // namespace tv
