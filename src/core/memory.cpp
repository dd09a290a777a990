// Zero-filled block allocation with a failure-injection seam for tests.
#include "core/memory.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace tv {
namespace {
// Mutable process state: a test knob, never set by the program itself, and a count of the
// failures, which only the store checks of checked builds read.
std::atomic<long> failure_countdown{-1};
std::atomic<unsigned long> failures{0};

// The big per-vertex and per-face arrays of a large mesh are read in the scattered order of
// the faces' corners; on 4 KB pages nearly every such read misses the address cache. Asking
// for 2 MB pages for the whole 2 MB stretches inside such a block (the system may refuse, and
// nothing depends on it) makes those reads and the first touch of fresh pages cheaper.
constexpr size_t kLargePageBlock = size_t(8) << 20;
constexpr uintptr_t kLargePage = uintptr_t(2) << 20;

void ask_for_large_pages(void* block, size_t bytes) {
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kLargePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}
}  // namespace

void* alloc_block(size_t bytes) {
  long n = failure_countdown.load(std::memory_order_relaxed);
  if (n >= 0) {
    failure_countdown.store(n - 1, std::memory_order_relaxed);
    if (n == 0) {
      failures.fetch_add(1, std::memory_order_relaxed);
      return nullptr;
    }
  }
  size_t rounded = (bytes + 15) & ~size_t(15);
  if (rounded == 0) rounded = 16;
  // calloc hands large blocks over as fresh pages the system has already zeroed, so the
  // megabytes of a big mesh are not cleared twice; its blocks are 16-byte aligned on this
  // platform, and the check keeps the promise where they would not be.
  void* p = std::calloc(1, rounded);
  if (!p) failures.fetch_add(1, std::memory_order_relaxed);
  if (p && rounded >= kLargePageBlock) ask_for_large_pages(p, rounded);
  if (!p || (reinterpret_cast<uintptr_t>(p) & 15) == 0) return p;
  std::free(p);
  p = std::aligned_alloc(16, rounded);
  if (p)
    std::memset(p, 0, rounded);
  else
    failures.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void release_block(void* block) { std::free(block); }

void give_back_pages(const void* from, size_t bytes) {
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(from) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(from) + bytes) & ~(page - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

unsigned long allocation_failures() { return failures.load(std::memory_order_relaxed); }

size_t block_capacity(const void* block) { return block ? malloc_usable_size(const_cast<void*>(block)) : 0; }

void* ScratchScope::track(void* block) {
  if (!block) return nullptr;
  if (count_ == kMaxBlocks) {  // a programming error: more blocks than any operation holds
    std::abort();
  }
  blocks_[count_++] = block;
  return block;
}

void ScratchScope::untrack(const void* block) {
  for (int i = 0; i < count_; ++i) {
    if (blocks_[i] == block) {
      blocks_[i] = blocks_[--count_];
      return;
    }
  }
}

long set_allocation_failure_after(long n) { return failure_countdown.exchange(n); }

}  // namespace tv
