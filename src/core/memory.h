// The one source of memory blocks: zero-filled, released whole. A test can make the n-th
// following allocation fail so that every "Memory fail." path can be exercised.
#pragma once
#include <cstddef>

namespace tv {

// Returns a zero-filled block of `bytes` bytes (16-byte aligned), or nullptr on failure.
void* alloc_block(size_t bytes);
// Releases a block from alloc_block; nullptr is ignored.
void release_block(void* block);

template <class T>
T* alloc_array(size_t bytes) {
  return static_cast<T*>(alloc_block(bytes));
}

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
