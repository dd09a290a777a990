// Running one routine on several threads at once for the mesh passes whose result does not
// depend on how their work is split (each worker claims views or takes a slice of its own).
#pragma once
#include <cstdint>
#include <functional>

namespace tv {

// Runs worker(0) .. worker(count - 1) at once, worker 0 on the calling thread, and returns when
// all have ended. A thread that cannot be created runs its worker on the calling thread.
void run_workers(uint32_t count, const std::function<void(uint32_t)>& worker);

// Worker i's share of n items when they are cut into `count` contiguous slices.
struct ItemRange {
  uint32_t begin, end;
};
inline ItemRange worker_slice(uint32_t n, uint32_t count, uint32_t i) {
  return {uint32_t(uint64_t(n) * i / count), uint32_t(uint64_t(n) * (i + 1) / count)};
}

}  // namespace tv
