/*
 * Runs the numbered parts of one job on a given pool, or on threads started and joined within the
 * call.
 */
#include "core/parallel.h"

#include <system_error>
#include <thread>

#include "core/worker_pool.h"

namespace tv {

void run_split(WorkerPool* pool, uint32_t count, const std::function<void(uint32_t)>& worker) {
  if (pool) {
    pool->run(count, worker);
    return;
  }
  constexpr uint32_t kMaxThreads = 8;
  std::thread threads[kMaxThreads];
  bool started[kMaxThreads] = {};
  for (uint32_t i = 0; i < count; ++i) {
    if (i < kMaxThreads) {
      try {
        threads[i] = std::thread(worker, i);
        started[i] = true;
        continue;
      } catch (const std::system_error&) {
      }
    }
    // Reached when i is 8 or more or the thread could not start; started[i] stays false, so the
    // join skips it.
    worker(i);
  }
  for (uint32_t i = 0; i < count && i < kMaxThreads; ++i)
    if (started[i]) threads[i].join();
}

void run_in_parallel(const std::function<void(uint32_t)>& worker, uint32_t base, WorkerPool* pool) {
  run_split(pool, 4, [&](uint32_t i) { worker(base | i); });
}

// For n = 10, q is 2: the slices are 0..2, 2..4, 4..6 and 6..10.
Slice quarter_slice(uint32_t n, uint32_t index) {
  if (index > 3) return {0, n};
  const uint32_t q = n / 4;
  return {index * q, index == 3 ? n : (index + 1) * q};
}

}  // namespace tv
