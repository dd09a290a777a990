// The one source of memory blocks: zero-filled, released whole. A test can make the n-th
// following allocation fail so that every "Memory fail." path can be exercised.
#pragma once
#include <cstddef>

namespace tv {

// Returns a zero-filled block of `bytes` bytes (16-byte aligned), or nullptr on failure.
void* alloc_block(size_t bytes);
// Releases a block from alloc_block; nullptr is ignored.
void release_block(void* block);
// The bytes a block from alloc_block can hold (at least the size asked for); 0 for nullptr.
// For readers of a block whose size its owner does not record.
size_t block_capacity(const void* block);

// A zero-filled array of `count` elements of T, plus `slackBytes` more bytes after the last
// one (room for wide loads and stores past the end), or nullptr on failure.
template <class T>
T* alloc_array(size_t count, size_t slackBytes = 0) {
  return static_cast<T*>(alloc_block(count * sizeof(T) + slackBytes));
}

// Releases every block it was handed when it goes out of scope, so an operation's scratch
// memory is freed on every exit, early failures included. Blocks still come from the one
// allocation function (and its failure seam); `keep` hands a block back to the caller.
class ScratchScope {
 public:
  ScratchScope() = default;
  ScratchScope(const ScratchScope&) = delete;
  ScratchScope& operator=(const ScratchScope&) = delete;
  ~ScratchScope() {
    for (int i = 0; i < count_; ++i) release_block(blocks_[i]);
  }

  // Allocates like alloc_array and keeps the block for release; nullptr on failure.
  template <class T>
  T* array(size_t count, size_t slackBytes = 0) {
    return static_cast<T*>(track(alloc_block(count * sizeof(T) + slackBytes)));
  }
  // Takes ownership of a block made elsewhere (nullptr is ignored).
  void* track(void* block);
  // Stops owning `block` (the caller keeps it); returns it.
  template <class T>
  T* keep(T* block) {
    untrack(block);
    return block;
  }

 private:
  void untrack(const void* block);
  static constexpr int kMaxBlocks = 24;
  void* blocks_[kMaxBlocks] = {};
  int count_ = 0;
};

// How many allocations have failed so far in the process.
unsigned long allocation_failures();

// Test seam: the allocation after `n` more successful ones fails (n = 0: the next one);
// a negative n turns failure injection off. Returns the previous setting.
long set_allocation_failure_after(long n);

// Scoped failure injection for tests.
struct AllocationFailure {
  explicit AllocationFailure(long n) : previous(set_allocation_failure_after(n)) {}
  ~AllocationFailure() { set_allocation_failure_after(previous); }
  long previous;
};

}  // namespace tv
