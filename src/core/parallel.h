// The parallel runner: one worker routine on four threads at once, joined before returning.
// The work split is fixed at quarters, so results never depend on the machine.
#pragma once
#include <cstdint>
#include <functional>

namespace tv {

// Runs worker(base | 0) .. worker(base | 3) on four threads and returns when all have ended.
// base's two lowest bits must be 0 (callers use the high bits as flags). A thread that cannot
// be created runs its slice on the calling thread.
void run_in_parallel(const std::function<void(uint32_t)>& worker, uint32_t base);

// Worker i's quarter of n items: floor(n/4) items from i*floor(n/4); worker 3 also takes the
// n mod 4 items left at the end. Any index outside 0..3 means the whole job.
struct Slice {
  uint32_t begin, end;
};
Slice quarter_slice(uint32_t n, uint32_t index);

}  // namespace tv
