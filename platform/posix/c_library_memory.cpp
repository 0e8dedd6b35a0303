// The C library's memory functions, for the whole program (the C library's
// own start-up, the C++ runtime and the converter alike), served by one pool in
// the program's image. Built into the statically linked program only: there
// the C library's own allocator is then never linked in (the C library supports
// that replacement when it is complete, which is why every function of the
// family is here). Large or late blocks come from pages mapped for them.

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/posix/memory_pool.h"

namespace {

using platform::posix::MemoryPool;

// Enough for a run on a console of 25 rows (about 132 KiB, most of it the
// C++ runtime's reserve for exceptions and the block a file is read ahead by),
// with room to spare (a larger console takes a few pages more). Pages of it
// that are never used are never touched, so they take no memory.
constexpr std::size_t kPieceBytes = std::size_t{160} << 10;
alignas(MemoryPool::kAlignment) std::byte piece[kPieceBytes];

void* TakePages(std::size_t bytes) {
  void* pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return pages == MAP_FAILED ? nullptr : pages;
}

void GiveBackPages(void* pages, std::size_t bytes) { ::munmap(pages, bytes); }

constinit MemoryPool pool(piece, platform::posix::PageSource{TakePages, GiveBackPages});

bool PowerOfTwo(std::size_t value) { return value != 0 && (value & (value - 1)) == 0; }

std::size_t PageBytes() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }

}  // namespace

extern "C" {

void* malloc(std::size_t bytes) { return pool.Allocate(bytes); }

void free(void* block) { pool.Free(block); }

void* calloc(std::size_t count, std::size_t each) {
  std::size_t bytes = 0;
  if (__builtin_mul_overflow(count, each, &bytes)) {
    errno = ENOMEM;
    return nullptr;
  }
  void* block = pool.Allocate(bytes);
  if (block != nullptr) std::memset(block, 0, bytes);
  return block;
}

void* realloc(void* block, std::size_t bytes) { return pool.Resize(block, bytes); }

void* memalign(std::size_t alignment, std::size_t bytes) {
  if (!PowerOfTwo(alignment)) {
    errno = EINVAL;
    return nullptr;
  }
  return pool.AllocateAligned(alignment, bytes);
}

void* aligned_alloc(std::size_t alignment, std::size_t bytes) { return memalign(alignment, bytes); }

int posix_memalign(void** out, std::size_t alignment, std::size_t bytes) {
  if (!PowerOfTwo(alignment) || alignment % sizeof(void*) != 0) return EINVAL;
  const int saved = errno;
  void* block = pool.AllocateAligned(alignment, bytes);
  errno = saved;
  if (block == nullptr) return ENOMEM;
  *out = block;
  return 0;
}

void* valloc(std::size_t bytes) { return pool.AllocateAligned(PageBytes(), bytes); }

void* pvalloc(std::size_t bytes) {
  const std::size_t page = PageBytes();
  if (bytes > SIZE_MAX - page) {
    errno = ENOMEM;
    return nullptr;
  }
  return pool.AllocateAligned(page, (bytes + page - 1) / page * page);
}

std::size_t malloc_usable_size(void* block) { return pool.UsableSize(block); }

// The pool has no settings: what it is asked to tune (the heap's trimming)
// belongs to the allocator it replaces.
int mallopt(int, int) { return 1; }

}  // extern "C"
