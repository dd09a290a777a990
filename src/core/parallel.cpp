/*
 * Passes the parts of a split job to the installed worker pool, or to threads started for the call
 * when none is installed.
 */
#include "core/parallel.h"

#include <atomic>

#include "core/worker_pool.h"

namespace tv {
namespace {

static_assert(kPoolThreads <= WorkerPool::kMaxThreads, "the pool holds a thread for every part but the caller's");

// The pool parallel_for hands its parts to, installed by UseWorkerPool; none: threads per call.
std::atomic<WorkerPool*> poolInUse{nullptr};

}  // namespace

void parallel_for_parts(uint32_t parts, const std::function<void(uint32_t)>& fn) {
  if (parts == 0) return;
  if (parts == 1) {
    fn(0);
    return;
  }
  if (WorkerPool* pool = poolInUse.load(std::memory_order_acquire))
    pool->run(parts, fn);
  else
    WorkerPool::run_on_new_threads(parts, fn);
}

// One exchange installs the pool and keeps its predecessor, so nested scopes must end in reverse
// order.
UseWorkerPool::UseWorkerPool(WorkerPool& pool) : previous_(poolInUse.exchange(&pool, std::memory_order_acq_rel)) {}

UseWorkerPool::~UseWorkerPool() { poolInUse.store(previous_, std::memory_order_release); }

Slice quarter_slice(uint32_t n, uint32_t index) {
  if (index > 3) return {0, n};
  // For n = 10, q is 2: the slices are 0-2, 2-4, 4-6 and 6-10, ends excluded.
  const uint32_t q = n / 4;
  return {index * q, index == 3 ? n : (index + 1) * q};
}

}  // namespace tv
