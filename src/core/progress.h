// How far a long pass has come, and whether it was asked to stop. The pass takes one by
// reference and reports through it now and then (from any of its threads); whoever runs the
// pass reads the fraction and may ask for the stop: the window shows "NN %" in the strip and
// turns Escape into cancel(), a batch run's child sends the fraction to the progress line.
// A pass that sees the stop returns at its next check with the object as it was.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace tv {

class Progress {
 public:
  // Called on the thread the Progress belongs to, each time the pass reports there: the only
  // place a window can show the fraction and look for a key while the pass holds the loop.
  using Listener = void (*)(Progress& progress, void* context);

  Progress() = default;
  Progress(Listener listener, void* context) : listener_(listener), context_(context) {}
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // The pass has done `done` of `total`; false when it must stop now. The fraction never goes
  // back within a pass, so workers that report out of order do not make it jump about.
  bool at(uint64_t done, uint64_t total) {
    const uint32_t p = total == 0 ? kWhole : uint32_t(done >= total ? kWhole : done * kWhole / total);
    uint32_t old = tenThousandths_.load(std::memory_order_relaxed);
    while (old < p && !tenThousandths_.compare_exchange_weak(old, p, std::memory_order_relaxed)) {
    }
    return go_on();
  }
  // A check without a new fraction; false when the pass must stop now.
  bool go_on() {
    if (listener_ && std::this_thread::get_id() == owner_) listener_(*this, context_);
    return !cancelled();
  }

  void cancel() { cancel_.store(true, std::memory_order_relaxed); }
  bool cancelled() const { return cancel_.load(std::memory_order_relaxed); }
  // 0 .. 1, in steps of 1/10000.
  double fraction() const { return tenThousandths_.load(std::memory_order_relaxed) / double(kWhole); }
  // Whole percent done, 0 .. 100.
  unsigned percent() const { return tenThousandths_.load(std::memory_order_relaxed) / (kWhole / 100); }

  // Ready for the next pass: nothing done, no stop asked. `name` is what the strip calls the
  // pass when it shows no message of its own. Not while a pass runs.
  void start(std::string name = {}) {
    tenThousandths_.store(0, std::memory_order_relaxed);
    cancel_.store(false, std::memory_order_relaxed);
    name_ = std::move(name);
  }
  const std::string& name() const { return name_; }

  // The listener from now on, told on the calling thread.
  void listen(Listener listener, void* context) {
    listener_ = listener;
    context_ = context;
    owner_ = std::this_thread::get_id();
  }

 private:
  static constexpr uint32_t kWhole = 10000;
  std::atomic<uint32_t> tenThousandths_{0};
  std::atomic<bool> cancel_{false};
  Listener listener_ = nullptr;
  void* context_ = nullptr;
  std::thread::id owner_ = std::this_thread::get_id();
  std::string name_;
};

}  // namespace tv
