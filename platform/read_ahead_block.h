#pragma once

// The block a file open for reading is read ahead by, and the part of it not
// yet handed out. The channels ask for a buffer of a few hundred bytes at a
// time, and one system call for each would cost far more than the bytes
// themselves; each backend fills the block by one read of its system.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

namespace platform {

class ReadAheadBlock {
 public:
  // Many channel buffers at a time, and above the largest of them (32,767
  // bytes).
  static constexpr std::size_t kBytes = 64 * 1024;

  // Whether a read of `asked` bytes must fill the block first: only once all
  // of it has been handed out, so that a failure comes back on the call that
  // met it and only an empty fill means the end of the file.
  bool NeedsFill(std::size_t asked) const { return asked > 0 && start_ == end_; }

  // Where the fill goes, kBytes long. Taken at the first fill, so a handle
  // never read costs nothing, and left uninitialised on purpose: zeroing it
  // would touch all its pages, where a small file's read touches one.
  std::uint8_t* Space() {
    if (!bytes_) bytes_.reset(new std::uint8_t[kBytes]);
    return bytes_.get();
  }

  // The fill put `got` bytes (at most kBytes) at Space().
  void Filled(std::size_t got) {
    start_ = 0;
    end_ = got;
  }

  // Hands out as much of the rest of the block as `into` holds, and returns
  // how many bytes that was. A call is served from one block only, so near its
  // end it may give fewer bytes than asked.
  std::size_t Take(std::span<std::uint8_t> into) {
    const std::size_t count = std::min(into.size(), end_ - start_);
    if (count > 0) std::memcpy(into.data(), bytes_.get() + start_, count);
    start_ += count;
    return count;
  }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t start_ = 0;  // first byte not yet handed out
  std::size_t end_ = 0;    // bytes the last fill gave
};

}  // namespace platform
