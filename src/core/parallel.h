// The parallel runner: one worker routine on four threads at once, joined before returning.
// The work split is fixed at quarters, so results never depend on the machine. With a worker
// pool the parts run on its threads instead of threads started for the call. Also the split of
// the large-mesh passes into a fixed number of parts, each on a thread of its own.
#pragma once
#include <cstdint>
#include <functional>
#include <type_traits>

namespace tv {

class WorkerPool;

// Runs worker(base | 0) .. worker(base | 3) on four threads and returns when all have ended.
// base's two lowest bits must be 0 (callers use the high bits as flags). A thread that cannot
// be created runs its slice on the calling thread. pool: when given, the parts run there.
void run_in_parallel(const std::function<void(uint32_t)>& worker, uint32_t base, WorkerPool* pool = nullptr);

// Runs worker(0) .. worker(count - 1) and returns when all have ended: on `pool` when given,
// else each on a thread started for the call (one that cannot be created runs on the calling
// thread).
void run_split(WorkerPool* pool, uint32_t count, const std::function<void(uint32_t)>& worker);

// From this many faces on, the mesh passes that walk the faces in their scattered order split
// the work into kMeshParts parts on as many threads: below it the arrays sit in the caches and
// starting the threads costs about what the split saves. Those passes are bound by the wait
// for memory, not by arithmetic, so more parts than cores still pay; every part writes its own
// places, so the results do not depend on the split.
constexpr uint32_t kParallelMeshFaces = 1u << 19;
constexpr uint32_t kMeshParts = 8;

// How many parts a mesh pass over `faces` faces runs in: 1 or kMeshParts.
inline uint32_t mesh_parts(uint32_t faces) { return faces >= kParallelMeshFaces ? kMeshParts : 1; }

// One part: worker(0) on the calling thread; otherwise worker(0) .. worker(parts - 1), each on a
// thread started for the call.
template <class Worker>
void run_parts(uint32_t parts, Worker&& worker) {
  if (parts == 1)
    worker(0u);
  else
    run_split(nullptr, parts, [&worker](uint32_t k) { worker(k); });
}

// As run_parts, calling worker(k, whole) with `whole` a std::true_type when the work runs in
// one part and a std::false_type otherwise: a loop that keeps only the entries of its own part
// tests `whole || mine`, and in one part the test is gone at compile time.
template <class Worker>
void run_parts_whole(uint32_t parts, Worker&& worker) {
  if (parts == 1)
    worker(0u, std::true_type{});
  else
    run_split(nullptr, parts, [&worker](uint32_t k) { worker(k, std::false_type{}); });
}

// Worker i's quarter of n items: floor(n/4) items from i*floor(n/4); worker 3 also takes the
// n mod 4 items left at the end. Any index outside 0..3 means the whole job.
struct Slice {
  uint32_t begin, end;
};
Slice quarter_slice(uint32_t n, uint32_t index);

// Part k of n items split into `parts` even parts (the last ones take one more where n does not
// divide).
inline Slice part_slice(uint32_t parts, uint32_t n, uint32_t k) {
  return {uint32_t(uint64_t(n) * k / parts), uint32_t(uint64_t(n) * (k + 1) / parts)};
}

}  // namespace tv
