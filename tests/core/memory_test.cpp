#include "core/memory.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "core/frame_buffers.h"

namespace tv {
namespace {

TEST(Memory, BlocksAreZeroFilledAndAligned) {
  for (size_t bytes : {size_t(1), size_t(17), size_t(100000)}) {
    auto* p = alloc_array<uint8_t>(bytes);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    for (size_t i = 0; i < bytes; ++i) ASSERT_EQ(p[i], 0) << i;
    release_block(p);
  }
  release_block(nullptr);
}

TEST(Memory, InjectedFailureHitsTheNthAllocationOnly) {
  {
    AllocationFailure guard(2);
    void* a = alloc_block(8);
    void* b = alloc_block(8);
    void* c = alloc_block(8);
    void* d = alloc_block(8);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(c, nullptr);
    EXPECT_NE(d, nullptr);
    for (void* p : {a, b, d}) release_block(p);
  }
  void* e = alloc_block(8);  // the guard is gone
  EXPECT_NE(e, nullptr);
  release_block(e);
}

TEST(Memory, ArraysCountElementsAndAddTheirSlack) {
  // Writable to the last byte of count * sizeof(T) + slack (the address sanitizer checks it).
  auto* v = alloc_array<Vec3>(10, 40);
  ASSERT_NE(v, nullptr);
  reinterpret_cast<uint8_t*>(v)[10 * sizeof(Vec3) + 40 - 1] = 1;
  EXPECT_EQ(v[9].z, 0.0f);
  release_block(v);
}

TEST(Memory, ScratchScopeReleasesWhatItHoldsAndHandsBackWhatIsKept) {
  uint32_t* kept = nullptr;
  {
    ScratchScope scratch;
    uint32_t* a = scratch.array<uint32_t>(100, 16);
    uint8_t* b = scratch.array<uint8_t>(7);
    kept = scratch.keep(scratch.array<uint32_t>(4));
    ASSERT_TRUE(a && b && kept);
    a[99] = b[6] = kept[3] = 1;
    {
      AllocationFailure guard(0);
      EXPECT_EQ(scratch.array<float>(8), nullptr);  // a failed block is not held
    }
  }  // a and b are released here; the leak checker reports them if not
  EXPECT_EQ(kept[3], 1u);
  release_block(kept);
}

TEST(FrameBuffers, SizedByTheChainAndFailingWhenAnyBlockFails) {
  const size_t n = size_t(964) * 696;
  {
    FrameBuffers f;
    ASSERT_TRUE(allocate_frame_buffers(f, n));
    EXPECT_EQ(f.sizes.depth, buffer_sizes(n).depth);
    // Writable to the last byte of the pick buffer's slack.
    reinterpret_cast<uint8_t*>(f.pick)[f.sizes.pick - 1] = 1;
    EXPECT_EQ(f.renderView[n - 1], 0u);
  }
  for (long k : {0L, 4L, 8L}) {  // first, a middle and the last of the nine blocks
    AllocationFailure guard(k);
    FrameBuffers f;
    EXPECT_FALSE(allocate_frame_buffers(f, n)) << k;
  }
}

}  // namespace
}  // namespace tv
