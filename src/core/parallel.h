// The one way the program splits work over threads: parallel_for(parts, fn) runs fn(0) ..
// fn(parts - 1) at the same time and returns when all have ended. The parts run on the
// program's worker pool while one is in use (the main loop's, or one a test or benchmark makes),
// else on threads started for the call; both behave the same.
//
// How many parts a call has is decided here and nowhere else:
// - from the size of the data, where the result does not depend on the split (mesh_parts,
//   parts_for); never from the machine's core count, so every machine splits alike;
// - as a fixed count where the result or the program's layout of the work depends on it: the
//   parallel runner's four workers (kRunnerParts, quarter_slice), the renderer's pairs and
//   quadrants, the inside-vertex marking's share of the views.
#pragma once
#include <cstdint>
#include <functional>
#include <type_traits>

namespace tv {

class WorkerPool;

// The parallel runner's four workers: their work is cut in quarters (quarter_slice), or they
// take four quadrants, so the count is part of the result.
constexpr uint32_t kRunnerParts = 4;

// Most parts of a call that all run at once on threads of their own: the view passes split up
// to this many ways. The main loop's pool has a thread for each beside the caller.
constexpr uint32_t kMaxParts = 15;
constexpr uint32_t kPoolThreads = kMaxParts - 1;

// Runs fn(0) .. fn(parts - 1), all at the same time (a part may wait for another), and returns
// when every part has ended. On a pool, index 0 runs on the calling thread, the others on the
// pool's threads, and those it has no idle thread for on threads started for the call; without
// one, every part runs on a thread started for the call. A part whose thread cannot be started
// runs on the calling thread.
void parallel_for_parts(uint32_t parts, const std::function<void(uint32_t)>& fn);

// The same for any callable; one part is a plain call, with nothing made for the split.
template <class Fn>
void parallel_for(uint32_t parts, Fn&& fn) {
  if (parts == 1)
    fn(0u);
  else
    parallel_for_parts(parts, [&fn](uint32_t k) { fn(k); });
}

// While one lives, parallel_for runs its parts on `pool`; the one it replaced is back after it.
// The pool must outlive the scope, and no call may be running when the scope ends.
class UseWorkerPool {
 public:
  explicit UseWorkerPool(WorkerPool& pool);
  ~UseWorkerPool();
  UseWorkerPool(const UseWorkerPool&) = delete;
  UseWorkerPool& operator=(const UseWorkerPool&) = delete;

 private:
  WorkerPool* previous_;
};

// From this many faces on, the mesh passes that walk the faces in their scattered order split
// the work into kMeshParts parts: below it the arrays sit in the caches and waking the threads
// costs about what the split saves. Those passes are bound by the wait for memory, not by
// arithmetic, so more parts than cores still pay; every part writes its own places, so the
// results do not depend on the split.
constexpr uint32_t kParallelMeshFaces = 1u << 19;
constexpr uint32_t kMeshParts = 8;

// How many parts a mesh pass over `faces` faces runs in: 1 or kMeshParts.
constexpr uint32_t mesh_parts(uint32_t faces) { return faces >= kParallelMeshFaces ? kMeshParts : 1; }

// The sorts and the face hierarchy build: the parallel runner's four workers, and from
// kParallelMeshFaces items on as many as the mesh passes. The record sort's cut of the work shows
// in the order of equal keys, so the count follows the size alone.
constexpr uint32_t sort_parts(uint32_t n) { return n >= kParallelMeshFaces ? kMeshParts : kRunnerParts; }

// A count brought into 1 .. kMaxParts.
constexpr uint32_t clamp_parts(uint32_t n) { return n < 1 ? 1 : n > kMaxParts ? kMaxParts : n; }

// Parts for `items` items of a pass whose result does not depend on the split: kMaxParts, or
// fewer so that each part has about `perPart` items (0: no minimum) since on small inputs
// waking threads costs more than they save.
constexpr uint32_t parts_for(uint64_t items, uint64_t perPart) {
  if (perPart == 0) return kMaxParts;
  const uint64_t n = 1 + items / perPart;
  return n < kMaxParts ? uint32_t(n) : kMaxParts;
}

// As parallel_for, calling fn(k, whole) with `whole` a std::true_type when the work runs in one
// part and a std::false_type otherwise: a loop that keeps only the entries of its own part
// tests `whole || mine`, and in one part the test is gone at compile time.
template <class Fn>
void parallel_for_whole(uint32_t parts, Fn&& fn) {
  if (parts == 1)
    fn(0u, std::true_type{});
  else
    parallel_for_parts(parts, [&fn](uint32_t k) { fn(k, std::false_type{}); });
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
