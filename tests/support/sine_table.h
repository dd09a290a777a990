// The sine table for tests and benchmarks that turn views without a whole program: the one
// start-up builds, made once.
#pragma once
#include "core/math.h"

namespace tv::support {

inline const SineTable& sine_table() {
  static const SineTable table = [] {
    SineTable t;
    build_sine_table(t);
    return t;
  }();
  return table;
}

}  // namespace tv::support
