// The persistent worker threads and their split calls.
#include "core/worker_pool.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace tv {

WorkerPool::WorkerPool(uint32_t threads) {
  threads = std::min(threads, kMaxThreads);
  for (; threadCount_ < threads; ++threadCount_) {
    try {
      threads_[threadCount_] = std::thread(&WorkerPool::serve, this, threadCount_);
    } catch (const std::system_error&) {
      break;  // the slots stay dense: the threads that did start are 0 .. threadCount_ - 1
    }
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  for (uint32_t i = 0; i < threadCount_; ++i) wake_[i].notify_one();
  for (uint32_t i = 0; i < threadCount_; ++i) threads_[i].join();
}

void WorkerPool::serve(uint32_t slot) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_[slot].wait(lock, [&] { return quit_ || pending_[slot]; });
    if (quit_) return;
    const std::function<void(uint32_t)>* job = job_;
    lock.unlock();
    (*job)(slot + 1);
    lock.lock();
    pending_[slot] = false;
    if (--running_ == 0) finished_.notify_one();
  }
}

void WorkerPool::wait_for_parts() {
  std::unique_lock<std::mutex> lock(mutex_);
  finished_.wait(lock, [&] { return running_ == 0; });
  job_ = nullptr;
  busy_ = false;
}

namespace {

// Parts first .. count - 1 on threads started for them; those that cannot be started are left
// to the caller, which runs them after its own part.
struct NewThreads {
  std::vector<std::thread> threads;
  uint32_t started_end;  // parts first .. started_end - 1 are on threads

  NewThreads(uint32_t first, uint32_t count, const std::function<void(uint32_t)>& worker) : started_end(first) {
    if (first >= count) return;
    threads.reserve(count - first);
    for (; started_end < count; ++started_end) {
      try {
        threads.emplace_back(worker, started_end);
      } catch (const std::system_error&) {
        break;
      }
    }
  }
  void join() {
    for (std::thread& t : threads) t.join();
    threads.clear();
  }
};

}  // namespace

void WorkerPool::run_on_new_threads(uint32_t count, const std::function<void(uint32_t)>& worker) {
  if (count == 0) return;
  NewThreads extra(0, count, worker);
  try {
    for (uint32_t i = extra.started_end; i < count; ++i) worker(i);
  } catch (...) {
    extra.join();  // the parts still running use `worker`: they end before the error leaves
    throw;
  }
  extra.join();
}

void WorkerPool::run(uint32_t count, const std::function<void(uint32_t)>& worker) {
  if (count == 0) return;
  uint32_t pooled = 0;
  bool owns = false;  // this call has the pool's threads (it was not busy)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!busy_) {
      busy_ = owns = true;
      pooled = std::min(count - 1, threadCount_);
      job_ = &worker;
      running_ = pooled;
      for (uint32_t i = 0; i < pooled; ++i) pending_[i] = true;
    }
  }
  for (uint32_t i = 0; i < pooled; ++i) wake_[i].notify_one();

  // Indices 1 + pooled .. count - 1 on threads of their own; one that cannot be started runs on
  // the calling thread after index 0.
  NewThreads extra(1 + pooled, count, worker);
  auto join_all = [&] {
    extra.join();
    if (owns) wait_for_parts();
  };
  try {
    worker(0);
    for (uint32_t i = extra.started_end; i < count; ++i) worker(i);
  } catch (...) {
    // The parts still running use `worker`: they end before the error leaves this call.
    join_all();
    throw;
  }
  join_all();
}

}  // namespace tv
