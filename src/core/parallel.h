// The parallel runner: one worker routine on four threads at once, joined before returning.
// The work split is fixed at quarters, so results never depend on the machine. With a worker
// pool the parts run on its threads instead of threads started for the call.
#pragma once
#include <cstdint>
#include <functional>

namespace tv {

class WorkerPool;

// Runs worker(base | 0) .. worker(base | 3) on four threads and returns when all have ended.
// base's two lowest bits must be 0 (callers use the high bits as flags). A thread that cannot
// be created runs its slice on the calling thread. pool: when given, the parts run there.
void run_in_parallel(const std::function<void(uint32_t)>& worker, uint32_t base, WorkerPool* pool = nullptr);

// From this many faces on, the mesh passes that walk the faces in their scattered order split
// the work over the four workers: below it the arrays sit in the caches and starting the
// threads costs about what the split saves.
constexpr uint32_t kParallelMeshFaces = 1u << 19;

// parts 1: worker(0) on the calling thread; otherwise worker(0) .. worker(3) on four threads, as
// run_in_parallel. For work that is split in four only when it is large enough to pay.
template <class Worker>
void run_parts(uint32_t parts, Worker&& worker) {
  if (parts == 1)
    worker(0u);
  else
    run_in_parallel([&worker](uint32_t k) { worker(k & 3); }, 0);
}

// Runs worker(0) .. worker(count - 1) and returns when all have ended: on `pool` when given,
// else each on a thread started for the call (one that cannot be created runs on the calling
// thread).
void run_split(WorkerPool* pool, uint32_t count, const std::function<void(uint32_t)>& worker);

// Worker i's quarter of n items: floor(n/4) items from i*floor(n/4); worker 3 also takes the
// n mod 4 items left at the end. Any index outside 0..3 means the whole job.
struct Slice {
  uint32_t begin, end;
};
Slice quarter_slice(uint32_t n, uint32_t index);

// Part k of n items split as run_parts splits work: the whole when parts is 1, else quarters.
inline Slice part_slice(uint32_t parts, uint32_t n, uint32_t k) { return parts == 1 ? Slice{0, n} : quarter_slice(n, k); }

}  // namespace tv
