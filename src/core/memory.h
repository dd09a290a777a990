// The one source of memory blocks: zero-filled, released whole. A test can make the n-th
// following allocation fail so that every "Memory fail." path can be exercised.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>

namespace tv {

// Returns a zero-filled block of `bytes` bytes (16-byte aligned), or nullptr on failure.
void* alloc_block(size_t bytes);
// Releases a block from alloc_block; nullptr is ignored.
void release_block(void* block);
// The bytes a block from alloc_block can hold (at least the size asked for); 0 for nullptr.
// For readers of a block whose size its owner does not record.
size_t block_capacity(const void* block);
// Hands the whole pages inside [from, from + bytes) of a block back to the system: they read
// as zeroes afterwards and cost no memory until written. For bytes nothing reads again, such
// as the part of a file image a one-way read has passed.
void give_back_pages(const void* from, size_t bytes);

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

// A fixed-size array of zeroes that owns its memory, for the large fixed images and bitmaps.
// A large block comes from calloc as fresh pages that the system has not yet had to provide,
// so an array that a run never writes costs it no memory (a value-initialised std::vector
// writes every element). Copies are deep; the size never changes. Allocation failure throws
// std::bad_alloc, as a vector's would.
template <class T>
class ZeroedArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>);

 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;

  explicit ZeroedArray(size_t count) : data_(static_cast<T*>(std::calloc(count ? count : 1, sizeof(T)))), size_(count) {
    if (!data_) throw std::bad_alloc();
  }
  ZeroedArray(const ZeroedArray& other) : ZeroedArray(other.size_) { std::copy(other.begin(), other.end(), data_); }
  ZeroedArray& operator=(const ZeroedArray& other) {
    if (this != &other) {
      ZeroedArray copy(other);
      std::swap(data_, copy.data_);
      std::swap(size_, copy.size_);
    }
    return *this;
  }
  ~ZeroedArray() { std::free(data_); }

  T* data() { return data_; }
  const T* data() const { return data_; }
  size_t size() const { return size_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  bool operator==(const ZeroedArray& other) const { return std::equal(begin(), end(), other.begin(), other.end()); }

 private:
  T* data_;
  size_t size_;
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
