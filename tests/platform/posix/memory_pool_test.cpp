// The pool the program's memory comes from: blocks that never overlap and keep
// what is written to them, blocks given back reused, large or late blocks on
// pages of their own that go back when freed, and sizes that cannot be had
// refused without taking anything.

#include "platform/posix/memory_pool.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include <gtest/gtest.h>

namespace {

using platform::posix::MemoryPool;

// Pages from the test's own allocator, with a count of those not given back.
std::map<void*, std::size_t> livePages;
bool refusePages = false;

// A refusal returns null before anything is recorded, so livePages lists just the pages really
// handed out, each with the size asked for.
void* TakePages(std::size_t bytes) {
  if (refusePages) return nullptr;
  void* pages = std::aligned_alloc(4096, bytes);
  livePages[pages] = bytes;
  return pages;
}

// The pool must name the same size it asked for. Pages never handed out, or given back twice, are
// missing from the map, and at() throws for them.
void GiveBackPages(void* pages, std::size_t bytes) {
  EXPECT_EQ(livePages.at(pages), bytes);
  livePages.erase(pages);
  std::free(pages);
}

class MemoryPoolTest : public ::testing::Test {
 protected:
  // 262144 bytes: room for the small blocks, yet less than the 300000-byte request below, which
  // therefore has to go to pages.
  static constexpr std::size_t kPieceBytes = 256 << 10;

  // This body runs before the members are destroyed, so pages still listed are those the test left
  // unfreed, not ones the pool's own destructor might return. The flag is global and would
  // otherwise carry over into the next test.
  ~MemoryPoolTest() override {
    EXPECT_TRUE(livePages.empty());
    refusePages = false;
  }

  bool InPiece(const void* block) const {
    const auto* byte = static_cast<const std::byte*>(block);
    return byte >= piece_.data() && byte < piece_.data() + piece_.size();
  }

  // Declared before the pool, which works inside this storage: it is built first and destroyed
  // last.
  std::vector<std::byte> piece_ = std::vector<std::byte>(kPieceBytes);
  MemoryPool pool_{piece_, platform::posix::PageSource{TakePages, GiveBackPages}};
};

struct Block {
  unsigned char* at;
  std::size_t bytes;
  unsigned char fill;
};

// Stops at the first changed byte, so an overwritten block gives one failure with its offset and
// not one for each byte.
void ExpectFilled(const Block& block) {
  for (std::size_t index = 0; index < block.bytes; ++index) {
    if (block.at[index] != block.fill) {
      ADD_FAILURE() << "block of " << block.bytes << " bytes changed at " << index;
      return;
    }
  }
}

// Each block is filled with its own value, 1 to 34 over two rounds of 17 sizes, and none is
// checked until all are written. A block that overlaps an earlier one then shows as a wrong byte
// in it. A request for 0 bytes must also give a real, aligned block.
TEST_F(MemoryPoolTest, BlocksOfEverySizeAreAlignedSeparateAndKeepTheirBytes) {
  // Small sizes around the classes' bounds, the largest pooled, larger ones cut
  // from the piece, and more than the piece then has: pages.
  const std::size_t kSizes[] = {0,    1,     15,    16,    17,    31,     100,    1000, 4096,
                                4097, 32768, 65535, 65536, 65537, 100000, 200000, 300000};
  std::vector<Block> blocks;
  unsigned char fill = 1;
  for (int round = 0; round < 2; ++round) {
    for (const std::size_t bytes : kSizes) {
      auto* at = static_cast<unsigned char*>(pool_.Allocate(bytes));
      ASSERT_NE(at, nullptr) << bytes;
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(at) % MemoryPool::kAlignment, 0u) << bytes;
      EXPECT_GE(pool_.UsableSize(at), bytes);
      std::memset(at, fill, bytes);
      blocks.push_back({at, bytes, fill++});
    }
  }
  for (const Block& block : blocks) ExpectFilled(block);
  EXPECT_FALSE(livePages.empty()) << "the piece was never exhausted";
  EXPECT_LE(pool_.PieceUsed(), kPieceBytes);
  for (const Block& block : blocks) pool_.Free(block.at);
}

TEST_F(MemoryPoolTest, AFreedBlockServesTheNextRequestOfItsSize) {
  void* first = pool_.Allocate(100);
  void* other = pool_.Allocate(100);
  pool_.Free(first);
  // Read after the free, so the difference below counts just the two requests that follow. The one
  // for 120 takes the freed block and adds nothing; the one for 100 finds none free and takes 16 +
  // 128 = 144 bytes more of the piece.
  const std::size_t used = pool_.PieceUsed();
  EXPECT_EQ(pool_.Allocate(120), first);  // the same size class
  EXPECT_NE(pool_.Allocate(100), other);
  EXPECT_EQ(pool_.PieceUsed(), used + 16 + 128);
}

TEST_F(MemoryPoolTest, PagesGoBackWhenTheirBlockIsFreedAndTheLastCutBlockGivesBackItsRoom) {
  void* huge = pool_.Allocate(kPieceBytes + 1);
  EXPECT_FALSE(InPiece(huge));
  EXPECT_EQ(livePages.size(), 1u);
  pool_.Free(huge);
  EXPECT_TRUE(livePages.empty());

  // 100000 bytes are above the largest pooled size, 65536, but fit the piece. As the block is the
  // last one cut, freeing it brings the used count back to exactly this value.
  const std::size_t before = pool_.PieceUsed();
  void* cut = pool_.Allocate(100000);
  EXPECT_TRUE(InPiece(cut));
  pool_.Free(cut);
  EXPECT_EQ(pool_.PieceUsed(), before);
}

TEST_F(MemoryPoolTest, ResizeKeepsTheBytesWhereverTheBlockMoves) {
  // Resizing null acts as an allocation. The 10 bytes land in a block that holds 16, which is why
  // growing to 16 and shrinking to 3 must return the same address.
  auto* block = static_cast<unsigned char*>(pool_.Resize(nullptr, 10));
  ASSERT_NE(block, nullptr);
  std::memset(block, 7, 10);
  EXPECT_EQ(pool_.Resize(block, 16), block);  // still fits its class
  EXPECT_EQ(pool_.Resize(block, 3), block);
  // The sizes lead the block through each kind of storage: 1000 is pooled, 70000 is above the
  // pooled sizes, and 524288 is twice the piece and needs pages. Only the first 10 bytes were ever
  // written, so only those are compared.
  for (const std::size_t bytes : {std::size_t{1000}, std::size_t{70000}, kPieceBytes * 2}) {
    SCOPED_TRACE(bytes);
    auto* moved = static_cast<unsigned char*>(pool_.Resize(block, bytes));
    ASSERT_NE(moved, nullptr);
    ExpectFilled({moved, 10, 7});
    block = moved;
  }
  EXPECT_FALSE(InPiece(block));
  EXPECT_EQ(pool_.Resize(block, 0), nullptr);  // freed, as the C library does
}

TEST_F(MemoryPoolTest, AlignedBlocksAreAlignedAndFreedLikeAnyOther) {
  std::vector<Block> blocks;
  unsigned char fill = 1;
  // The alignments run from 8 to 8192. The last is twice the 4096 that TakePages promises, so a
  // block on pages cannot rely on the start of its pages being aligned enough.
  for (std::size_t alignment = 8; alignment <= 8192; alignment *= 2) {
    for (const std::size_t bytes : {std::size_t{1}, std::size_t{5000}, std::size_t{70000}}) {
      auto* at = static_cast<unsigned char*>(pool_.AllocateAligned(alignment, bytes));
      ASSERT_NE(at, nullptr);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(at) % alignment, 0u) << alignment;
      EXPECT_GE(pool_.UsableSize(at), bytes);
      std::memset(at, fill, bytes);
      blocks.push_back({at, bytes, fill++});
    }
  }
  for (const Block& block : blocks) ExpectFilled(block);
  // Freed through its header, an aligned block's underlying one is reused.
  void* aligned = pool_.AllocateAligned(256, 100);
  pool_.Free(aligned);
  EXPECT_EQ(pool_.AllocateAligned(256, 100), aligned);
  for (const Block& block : blocks) pool_.Free(block.at);
}

TEST_F(MemoryPoolTest, WhatCannotBeHadIsRefusedWithoutTakingAnything) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas can capture nothing; the case that needs failing
    // pages reaches them through the global flag.
    void* (*ask)(MemoryPool&);
  };
  // The sizes near SIZE_MAX test the arithmetic before any page is asked for: SIZE_MAX - 8 plus an
  // alignment of 64 wraps round to 55, which would look like a small request that succeeds.
  const Case kCases[] = {
      {"a size past any address", [](MemoryPool& pool) { return pool.Allocate(SIZE_MAX); }},
      {"a size past any address, aligned", [](MemoryPool& pool) { return pool.AllocateAligned(64, SIZE_MAX - 8); }},
      {"a resize past any address", [](MemoryPool& pool) { return pool.Resize(pool.Allocate(10), SIZE_MAX - 1); }},
      {"pages the system refuses", [](MemoryPool& pool) {
         refusePages = true;
         return pool.Allocate(kPieceBytes * 2);
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Cleared for each case, so that an ENOMEM left by the case before cannot pass for this one's.
    errno = 0;
    EXPECT_EQ(c.ask(pool_), nullptr);
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_TRUE(livePages.empty());
    refusePages = false;
  }
}

}  // namespace
