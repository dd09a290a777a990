// The frame driver's persistent workers.
#include "app/frame_workers.h"

#include <system_error>

namespace tv {

// Keeps up to four threads asleep between jobs and wakes them together for each run. A job is
// handed over under the mutex as a pointer, a base and a new generation number, and running_
// counts the threads still to finish. There is one job slot, so calls to run must not overlap.
FrameWorkers::FrameWorkers() {
  for (uint32_t i = 0; i < 4; ++i) {
    try {
      threads_[i] = std::thread(&FrameWorkers::serve, this, i);
      started_[i] = true;
    } catch (const std::system_error&) {
      started_[i] = false;
    }
  }
}

FrameWorkers::~FrameWorkers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  start_.notify_all();
  for (uint32_t i = 0; i < 4; ++i)
    if (started_[i]) threads_[i].join();
}

void FrameWorkers::serve(uint32_t index) {
  uint64_t seen = 0;
  for (;;) {
    const std::function<void(uint32_t)>* job;
    uint32_t base;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Comparing generations, not relying on the wake-up itself, lets a thread that reaches the
      // wait late still take the job, and take it once.
      start_.wait(lock, [&] { return quit_ || generation_ != seen; });
      if (quit_) return;
      seen = generation_;
      job = job_;
      base = base_;
    }
    (*job)(base | index);
    std::lock_guard<std::mutex> lock(mutex_);
    if (--running_ == 0) finished_.notify_one();
  }
}

void FrameWorkers::run(const std::function<void(uint32_t)>& worker, uint32_t base) {
  int workers = 0;
  for (bool s : started_) workers += s;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the address is kept; it stays valid because run does not return before running_ is back
    // to 0.
    job_ = &worker;
    base_ = base;
    running_ = workers;
    ++generation_;
  }
  start_.notify_all();
  for (uint32_t i = 0; i < 4; ++i)
    if (!started_[i]) worker(base | i);
  std::unique_lock<std::mutex> lock(mutex_);
  finished_.wait(lock, [&] { return running_ == 0; });
}

}  // namespace tv
