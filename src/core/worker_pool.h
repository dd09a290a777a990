// Worker threads that live as long as their owner (the main loop) and run the program's split
// work (core/parallel.h hands it to them). A call behaves as threads created for it and joined
// before it returns (each part gets its index, the call ends only when every part has), without
// starting threads every frame: on a busy machine starting and joining them costs more than
// some of the work they do.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace tv {

class WorkerPool {
 public:
  static constexpr uint32_t kMaxThreads = 16;

  // Starts `threads` threads (at most kMaxThreads). Threads that cannot be started are left out;
  // their parts then run on threads started per call.
  explicit WorkerPool(uint32_t threads);
  // Joins the threads. No call may be running.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs worker(0) .. worker(count - 1) and returns when all have ended: worker(0) on the
  // calling thread, the others one each on the pool's threads. Parts the pool has no idle thread
  // for (more parts than threads, or a call made while another is running, such as one from
  // inside a part) run on threads started for the call, so a call never waits for the pool.
  void run(uint32_t count, const std::function<void(uint32_t)>& worker);

  uint32_t thread_count() const { return threadCount_; }

  // What run stands for without a pool: each part on a thread started for the call, the caller
  // waiting (a part whose thread cannot be started runs on the calling thread). Running index 0
  // on the caller instead made the frames of the point model on a million faces a tenth slower.
  static void run_on_new_threads(uint32_t count, const std::function<void(uint32_t)>& worker);

 private:
  void serve(uint32_t slot);
  void wait_for_parts();

  std::mutex mutex_;
  std::condition_variable wake_[kMaxThreads];
  std::condition_variable finished_;
  std::thread threads_[kMaxThreads];
  bool pending_[kMaxThreads] = {};  // slot i has part i + 1 of the current call to run
  const std::function<void(uint32_t)>* job_ = nullptr;
  uint32_t threadCount_ = 0;
  uint32_t running_ = 0;  // parts of the current call still running on the pool's threads
  bool busy_ = false;
  bool quit_ = false;
};

}  // namespace tv
