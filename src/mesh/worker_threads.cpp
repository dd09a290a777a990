// Threads created per call and joined before it returns.
#include "mesh/worker_threads.h"

#include <system_error>
#include <thread>

namespace tv {

void run_workers(uint32_t count, const std::function<void(uint32_t)>& worker) {
  constexpr uint32_t kMaxThreads = 64;
  if (count > kMaxThreads) count = kMaxThreads;
  std::thread threads[kMaxThreads];
  bool late[kMaxThreads] = {};
  for (uint32_t i = 1; i < count; ++i) {
    try {
      threads[i] = std::thread(worker, i);
    } catch (const std::system_error&) {
      // The failed index is only noted here and run after worker 0, so the remaining threads start
      // without waiting for its work.
      late[i] = true;
    }
  }
  if (count > 0) worker(0);
  // Each started thread must be joined before its std::thread object is destroyed.
  for (uint32_t i = 1; i < count; ++i) {
    if (late[i]) worker(i);
    else threads[i].join();
  }
}

}  // namespace tv
