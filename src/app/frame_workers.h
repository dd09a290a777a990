// Four worker threads that live as long as the main loop and run the frame driver's split
// fills and copies. They keep the parallel runner's contract (run returns only when all four
// have finished; worker i gets base | i) without starting four threads every frame: on a busy
// machine starting and joining four threads costs more than the copies themselves.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace tv {

class FrameWorkers {
 public:
  FrameWorkers();
  ~FrameWorkers();
  FrameWorkers(const FrameWorkers&) = delete;
  FrameWorkers& operator=(const FrameWorkers&) = delete;

  // Runs worker(base | 0) .. worker(base | 3), one on each thread, and returns when all have
  // ended. A thread that could not be started has its part run on the calling thread.
  void run(const std::function<void(uint32_t)>& worker, uint32_t base);

 private:
  void serve(uint32_t index);

  std::mutex mutex_;
  std::condition_variable start_, finished_;
  std::thread threads_[4];
  bool started_[4] = {};
  const std::function<void(uint32_t)>* job_ = nullptr;
  uint32_t base_ = 0;
  uint64_t generation_ = 0;
  int running_ = 0;
  bool quit_ = false;
};

}  // namespace tv
