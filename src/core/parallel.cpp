#include "core/parallel.h"

#include <system_error>
#include <thread>

namespace tv {

void run_in_parallel(const std::function<void(uint32_t)>& worker, uint32_t base) {
  std::thread threads[4];
  bool started[4] = {};
  for (uint32_t i = 0; i < 4; ++i) {
    try {
      threads[i] = std::thread(worker, base | i);
      started[i] = true;
    } catch (const std::system_error&) {
      worker(base | i);
    }
  }
  for (int i = 0; i < 4; ++i)
    if (started[i]) threads[i].join();
}

Slice quarter_slice(uint32_t n, uint32_t index) {
  if (index > 3) return {0, n};
  const uint32_t q = n / 4;
  return {index * q, index == 3 ? n : (index + 1) * q};
}

}  // namespace tv
