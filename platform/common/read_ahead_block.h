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
#include <optional>
#include <span>

namespace platform {

class ReadAheadBlock {
 public:
  // Many channel buffers at a time, and above the largest of them (32,767
  // bytes).
  static constexpr std::size_t kBytes = 64 * 1024;

  // The size the file had when it was opened, where the backend knows it. A
  // file smaller than the block is then read by a block just larger than it,
  // in steps of kStepBytes: one fill still gives all of it and meets its end,
  // and a small file takes no more memory than it needs. A configuration file
  // of ordinary size is a few hundred bytes: its block then shares pages the
  // run has touched already, where a block of a whole page took a page of its
  // own (one more page fault, the kernel clearing it, for every run).
  void KnowSize(std::uint64_t sizeAtOpen) {
    sizeAtOpen_ = sizeAtOpen;
    sizeKnown_ = true;
    if (sizeAtOpen < kBytes) capacity_ = std::min(kBytes, (sizeAtOpen + kStepBytes) / kStepBytes * kStepBytes);
  }

  // Whether the end of the file has been met with nothing of the block left:
  // a fill that gave less than asked once the size known at the open was
  // reached, so that no further call is needed to meet it. A file that grows
  // meanwhile has changed since it was read, which the open for writing
  // refuses all the same.
  bool AtEnd() const { return start_ == end_ && endMet_; }

  // Whether a read of `asked` bytes must fill the block first: only once all
  // of it has been handed out, so that a failure comes back on the call that
  // met it and only an empty fill (or AtEnd) means the end of the file.
  bool NeedsFill(std::size_t asked) const { return asked > 0 && start_ == end_ && !endMet_; }

  // Whether the block has never been filled: the handle's place is still the
  // file's first byte.
  bool Unfilled() const { return !filled_; }

  // A look at the file from `offset` on, answered by the block where it holds
  // the file from its first byte (one fill, and that fill all that was read):
  // the bytes at the offset, as many as `into` holds and the block has, or 0
  // at or past the end of a file that fill met. nullopt where the block cannot
  // tell, for the backend to read at the offset itself. Nothing is handed out.
  std::optional<std::size_t> Look(std::uint64_t offset, std::span<std::uint8_t> into) const {
    if (!filled_ || readSoFar_ != end_) return std::nullopt;
    if (offset < end_) {
      const std::size_t count = std::min<std::size_t>(into.size(), end_ - static_cast<std::size_t>(offset));
      if (count > 0) std::memcpy(into.data(), bytes_.get() + offset, count);
      return count;
    }
    if (endMet_) return 0;
    return std::nullopt;
  }

  // How many bytes a fill may put at Space().
  std::size_t Capacity() const { return capacity_; }

  // Where the fill goes, Capacity() long. Taken at the first fill, so a handle
  // never read costs nothing, and left uninitialised on purpose: zeroing it
  // would touch all its pages, where a small file's read touches one.
  std::uint8_t* Space() {
    if (!bytes_) bytes_.reset(new std::uint8_t[capacity_]);
    return bytes_.get();
  }

  // The fill put `got` bytes (at most Capacity()) at Space().
  void Filled(std::size_t got) {
    filled_ = true;
    start_ = 0;
    end_ = got;
    readSoFar_ += got;
    endMet_ = got < capacity_ && sizeKnown_ && readSoFar_ >= sizeAtOpen_;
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
  static constexpr std::size_t kStepBytes = 512;

  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t capacity_ = kBytes;
  std::size_t start_ = 0;  // first byte not yet handed out
  std::size_t end_ = 0;    // bytes the last fill gave
  std::uint64_t sizeAtOpen_ = 0;
  std::uint64_t readSoFar_ = 0;  // bytes all the fills gave
  bool sizeKnown_ = false;
  bool endMet_ = false;
  bool filled_ = false;
};

}  // namespace platform
