// The persistent worker threads and their split calls.
#include "core/worker_pool.h"

#include <algorithm>
#include <system_error>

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

  // Indices 1 + pooled .. count - 1 on threads of their own; one that cannot be started (or past
  // the array) runs on the calling thread after index 0.
  std::thread extra[kMaxThreads];
  uint32_t started = 0;
  const uint32_t first = 1 + pooled;
  for (uint32_t i = first; i < count && started < kMaxThreads; ++i, ++started) {
    try {
      extra[started] = std::thread(worker, i);
    } catch (const std::system_error&) {
      break;
    }
  }
  auto join_all = [&] {
    for (uint32_t i = 0; i < started; ++i) extra[i].join();
    if (owns) wait_for_parts();
  };
  try {
    worker(0);
    for (uint32_t i = first + started; i < count; ++i) worker(i);
  } catch (...) {
    // The parts still running use `worker`: they end before the error leaves this call.
    join_all();
    throw;
  }
  join_all();
}

}  // namespace tv
