#pragma once

// The memory of a run, handed out from one piece that is part of the program's
// image. A typical run needs a few dozen kilobytes, most of it before main (the
// C library's and the C++ runtime's own start-up); taken from the system's
// heap, that is four system calls of its own, and a run makes only a few dozen.
//
// Blocks up to kLargestPooled bytes come in sizes that are powers of two; a
// block given back is kept for the next request of its size. A request larger
// than that, or one the piece no longer has room for, gets pages of its own
// from the page source and gives them back when it is freed: an unusually
// large file still converts, it only costs the system calls.
//
// Not safe to use from two threads at once or from a signal handler: the
// program has one thread, and its handlers take no memory.

#include <cstddef>
#include <span>

namespace platform::posix {

// Where the pages of large blocks come from (the system, or a test's own).
struct PageSource {
  // Null when there are none to be had.
  void* (*take)(std::size_t bytes);
  void (*give_back)(void* pages, std::size_t bytes);
};

class MemoryPool {
 public:
  static constexpr std::size_t kAlignment = 16;
  static constexpr std::size_t kLargestPooled = std::size_t{1} << 16;

  // Usable before any constructor of the program has run: the C library's own
  // start-up asks for memory first.
  constexpr MemoryPool(std::span<std::byte> piece, PageSource pages) : piece_(piece), pages_(pages) {}
  MemoryPool(const MemoryPool&) = delete;
  MemoryPool& operator=(const MemoryPool&) = delete;

  // As the C library's functions of the same name: null (and nothing taken)
  // when the memory cannot be had or the size cannot be represented.
  void* Allocate(std::size_t bytes);
  // `alignment` is a power of two.
  void* AllocateAligned(std::size_t alignment, std::size_t bytes);
  void* Resize(void* block, std::size_t bytes);
  void Free(void* block);
  std::size_t UsableSize(const void* block) const;

  // How much of the piece has been handed out at least once.
  std::size_t PieceUsed() const { return used_; }

 private:
  static constexpr std::size_t kClasses = 13;  // 16 bytes to kLargestPooled

  struct FreeBlock {
    FreeBlock* next;
  };

  void* FromPages(std::size_t bytes);

  std::span<std::byte> piece_;
  PageSource pages_;
  std::size_t used_ = 0;
  FreeBlock* free_[kClasses] = {};
};

}  // namespace platform::posix
