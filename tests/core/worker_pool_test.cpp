#include "core/worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/parallel.h"

namespace tv {
namespace {

// Waits until `count` parts have arrived, or fails after a generous time: the parts of one
// call must run at the same time, as threads started for the call would.
void meet(std::atomic<uint32_t>& arrived, uint32_t count) {
  arrived.fetch_add(1);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (arrived.load() < count) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "the parts did not run at once";
    std::this_thread::yield();
  }
}

TEST(WorkerPool, EveryIndexRunsOnceAndTheCallReturnsAfterAll) {
  for (uint32_t threads : {0u, 1u, 3u}) {
    WorkerPool pool(threads);
    EXPECT_EQ(pool.thread_count(), threads);
    // Up to more parts than the pool has threads; repeated calls reuse the threads.
    for (int call = 0; call < 60; ++call) {
      const uint32_t count = 1 + uint32_t(call) % 6;
      // Plain counters written by the parts and read after the call: the call must both wait
      // for them and order their writes before its return (ThreadSanitizer checks the latter).
      std::vector<int> runs(count, 0);
      std::atomic<uint32_t> arrived{0};
      pool.run(count, [&](uint32_t i) {
        meet(arrived, count);
        if (i != 0) std::this_thread::sleep_for(std::chrono::microseconds(200));  // end after index 0
        ++runs[i];
      });
      for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(runs[i], 1) << threads << " threads, " << count << " parts, part " << i;
    }
  }
}

TEST(WorkerPool, CallsFromInsideAPartDoNotWaitForThePool) {
  WorkerPool pool(3);
  std::vector<int> inner(4 * 4, 0);
  pool.run(4, [&](uint32_t outer) {
    pool.run(4, [&](uint32_t i) { ++inner[outer * 4 + i]; });
  });
  for (int v : inner) EXPECT_EQ(v, 1);
  // The pool is whole again afterwards.
  std::vector<int> runs(4, 0);
  pool.run(4, [&](uint32_t i) { ++runs[i]; });
  for (int v : runs) EXPECT_EQ(v, 1);
}

TEST(WorkerPool, AnErrorInThePartOfTheCallerLeavesAfterTheOthers) {
  WorkerPool pool(3);
  std::vector<int> runs(4, 0);
  EXPECT_THROW(pool.run(4,
                        [&](uint32_t i) {
                          if (i == 0) throw std::runtime_error("index 0");
                          std::this_thread::sleep_for(std::chrono::milliseconds(2));
                          ++runs[i];
                        }),
               std::runtime_error);
  for (uint32_t i = 1; i < 4; ++i) EXPECT_EQ(runs[i], 1);
  pool.run(2, [&](uint32_t i) { ++runs[i]; });
  EXPECT_EQ(runs[1], 2);
}

// Set at the exit of each thread that ran a part.
struct ExitMark {
  std::atomic<int>* exits = nullptr;
  ~ExitMark() {
    if (exits) exits->fetch_add(1);
  }
};
thread_local ExitMark exitMark;

TEST(WorkerPool, DestructionJoinsTheThreads) {
  std::atomic<int> exits{0};
  {
    WorkerPool pool(3);
    std::atomic<uint32_t> arrived{0};
    pool.run(4, [&](uint32_t i) {
      meet(arrived, 4);
      if (i != 0) exitMark.exits = &exits;
    });
    EXPECT_EQ(exits.load(), 0);  // the threads wait for the next call
  }
  EXPECT_EQ(exits.load(), 3);
}

// parallel_for on a pool and on threads per call: every part once, all at the same time, also
// with more parts than the pool has threads and more than any fixed table of threads would hold.
TEST(WorkerPool, ParallelForRunsEveryPartAtOnceWithAndWithoutAPool) {
  WorkerPool pool(kPoolThreads);
  for (WorkerPool* p : {static_cast<WorkerPool*>(nullptr), &pool}) {
    std::optional<UseWorkerPool> use;
    if (p) use.emplace(*p);
    for (uint32_t parts : {1u, 2u, kRunnerParts, kMaxParts, 70u}) {
      std::vector<int> runs(parts, 0);
      std::atomic<uint32_t> arrived{0};
      parallel_for(parts, [&](uint32_t i) {
        meet(arrived, parts);
        ++runs[i];
      });
      for (uint32_t i = 0; i < parts; ++i)
        ASSERT_EQ(runs[i], 1) << (p ? "pool, " : "threads, ") << parts << " parts, part " << i;
    }
  }
}

// The ids of the threads that ran indices 1 .. parts - 1 of one call.
std::vector<std::thread::id> part_threads(uint32_t parts) {
  std::vector<std::thread::id> ids(parts);
  std::atomic<uint32_t> arrived{0};
  parallel_for(parts, [&](uint32_t i) {
    meet(arrived, parts);  // all at once, so no thread can run two parts
    ids[i] = std::this_thread::get_id();
  });
  std::sort(ids.begin() + 1, ids.end());
  return {ids.begin() + 1, ids.end()};
}

TEST(WorkerPool, AScopeLendsItsPoolToParallelForAndGivesBackThePrevious) {
  WorkerPool outer(3), inner(3);
  UseWorkerPool useOuter(outer);
  const std::vector<std::thread::id> outerThreads = part_threads(4);
  EXPECT_EQ(part_threads(4), outerThreads);  // the same three threads serve every call
  {
    UseWorkerPool useInner(inner);
    const std::vector<std::thread::id> innerThreads = part_threads(4);
    for (const std::thread::id& id : innerThreads)
      EXPECT_EQ(std::count(outerThreads.begin(), outerThreads.end(), id), 0);
  }
  EXPECT_EQ(part_threads(4), outerThreads);
}

}  // namespace
}  // namespace tv
