#include "platform/posix/memory_pool.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace platform::posix {
namespace {

// Each block is preceded by one header, which says where the block came from.
struct Header {
  std::size_t size;  // pages: their length, header included; shifted: the offset
  std::size_t kind;  // a size class, kPages or kShifted
};
static_assert(sizeof(Header) == MemoryPool::kAlignment);

constexpr std::size_t kPages = 100;
// A large block cut to its size from the piece: only ever given back when it is
// the piece's last (the C++ runtime's one large block lives as long as the
// process).
constexpr std::size_t kCut = 102;
// An aligned block inside a larger one: its header leads back to that one.
constexpr std::size_t kShifted = 101;
constexpr std::size_t kPageBytes = 4096;

Header* HeaderOf(const void* block) {
  return reinterpret_cast<Header*>(static_cast<std::byte*>(const_cast<void*>(block)) - sizeof(Header));
}

void* BlockAfter(Header* header) { return reinterpret_cast<std::byte*>(header) + sizeof(Header); }

std::size_t ClassBytes(std::size_t sizeClass) { return MemoryPool::kAlignment << sizeClass; }

std::size_t ClassFor(std::size_t bytes) {
  std::size_t sizeClass = 0;
  while (ClassBytes(sizeClass) < bytes) ++sizeClass;
  return sizeClass;
}

// The block an aligned one was cut from (or the block itself).
void* Underlying(void* block) {
  const Header* header = HeaderOf(block);
  return header->kind == kShifted ? static_cast<std::byte*>(block) - header->size : block;
}

}  // namespace

void* MemoryPool::Allocate(std::size_t bytes) {
  if (bytes > kLargestPooled) {
    if (bytes > piece_.size()) return FromPages(bytes);
    const std::size_t whole = sizeof(Header) + (bytes + kAlignment - 1) / kAlignment * kAlignment;
    if (piece_.size() - used_ < whole) return FromPages(bytes);
    auto* header = reinterpret_cast<Header*>(piece_.data() + used_);
    used_ += whole;
    header->size = whole;
    header->kind = kCut;
    return BlockAfter(header);
  }
  const std::size_t sizeClass = ClassFor(bytes);
  if (FreeBlock* reused = free_[sizeClass]) {
    free_[sizeClass] = reused->next;
    return reused;
  }
  const std::size_t whole = sizeof(Header) + ClassBytes(sizeClass);
  if (piece_.size() - used_ < whole) return FromPages(bytes);
  auto* header = reinterpret_cast<Header*>(piece_.data() + used_);
  used_ += whole;
  header->size = 0;
  header->kind = sizeClass;
  return BlockAfter(header);
}

void* MemoryPool::FromPages(std::size_t bytes) {
  if (bytes > SIZE_MAX - sizeof(Header) - kPageBytes) {
    errno = ENOMEM;
    return nullptr;
  }
  const std::size_t whole = (bytes + sizeof(Header) + kPageBytes - 1) / kPageBytes * kPageBytes;
  void* pages = pages_.take(whole);
  if (pages == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  auto* header = static_cast<Header*>(pages);
  header->size = whole;
  header->kind = kPages;
  return BlockAfter(header);
}

void* MemoryPool::AllocateAligned(std::size_t alignment, std::size_t bytes) {
  if (alignment <= kAlignment) return Allocate(bytes);
  if (bytes > SIZE_MAX - alignment - sizeof(Header)) {
    errno = ENOMEM;
    return nullptr;
  }
  // Room for the alignment and a header in front of the aligned block.
  void* underlying = Allocate(bytes + alignment + sizeof(Header));
  if (underlying == nullptr) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(underlying) + sizeof(Header);
  const std::uintptr_t aligned = (start + alignment - 1) & ~(static_cast<std::uintptr_t>(alignment) - 1);
  void* block = reinterpret_cast<void*>(aligned);
  Header* header = HeaderOf(block);
  header->size = aligned - reinterpret_cast<std::uintptr_t>(underlying);
  header->kind = kShifted;
  return block;
}

std::size_t MemoryPool::UsableSize(const void* block) const {
  if (block == nullptr) return 0;
  void* underlying = Underlying(const_cast<void*>(block));
  const std::size_t shift =
      static_cast<std::size_t>(static_cast<const std::byte*>(block) - static_cast<std::byte*>(underlying));
  const Header* header = HeaderOf(underlying);
  const std::size_t whole =
      header->kind == kPages || header->kind == kCut ? header->size - sizeof(Header) : ClassBytes(header->kind);
  return whole - shift;
}

void* MemoryPool::Resize(void* block, std::size_t bytes) {
  if (block == nullptr) return Allocate(bytes);
  if (bytes == 0) {
    Free(block);
    return nullptr;
  }
  const std::size_t usable = UsableSize(block);
  if (bytes <= usable) return block;
  void* moved = Allocate(bytes);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, block, usable);
  Free(block);
  return moved;
}

void MemoryPool::Free(void* block) {
  if (block == nullptr) return;
  block = Underlying(block);
  Header* header = HeaderOf(block);
  if (header->kind == kPages) {
    pages_.give_back(header, header->size);
    return;
  }
  if (header->kind == kCut) {
    if (reinterpret_cast<std::byte*>(header) + header->size == piece_.data() + used_) used_ -= header->size;
    return;
  }
  auto* freed = static_cast<FreeBlock*>(block);
  freed->next = free_[header->kind];
  free_[header->kind] = freed;
}

}  // namespace platform::posix
