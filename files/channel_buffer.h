#pragma once

// The one buffer of a channel, used in one direction according to the channel's
// mode, with the two counts that say which of its bytes mean something.
//
// Reading: a fill puts validCount bytes in from the start, and position is the
// first of them not yet delivered; position <= validCount <= bufferSize at all
// times. Writing: the first position bytes are held, not yet written;
// position <= bufferSize, and validCount stays 0.
//
// Every operation keeps to this; one asked to break it is a mistake of the
// caller, which the debug build stops at.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace files {

class ChannelBuffer {
 public:
  ChannelBuffer() = default;
  // bufferSize bytes, holding nothing yet.
  explicit ChannelBuffer(std::uint16_t bufferSize) : bytes_(bufferSize, 0) {}

  std::uint16_t bufferSize() const { return static_cast<std::uint16_t>(bytes_.size()); }
  std::uint16_t validCount() const { return validCount_; }
  std::uint16_t position() const { return position_; }

  // All bufferSize bytes, by index from the start of the buffer. Reading, those
  // from position up to validCount are the ones not yet delivered.
  std::span<const std::uint8_t> Bytes() const { return bytes_; }

  // Reading.

  // The whole buffer, for one platform read to fill from the start.
  std::span<std::uint8_t> FillArea() { return bytes_; }
  // The read put `count` bytes in (at most bufferSize): they are the bytes to
  // deliver, from the first. A read of nothing changes nothing: the bytes of the
  // last fill stay where they were, all delivered.
  void Filled(std::size_t count) {
    assert(count <= bytes_.size());
    if (count == 0) return;
    validCount_ = static_cast<std::uint16_t>(count);
    position_ = 0;
  }
  // Every byte of the last fill has been delivered.
  bool AllTaken() const { return position_ == validCount_; }
  // The next byte to deliver; not when AllTaken.
  std::uint8_t Peek() const {
    assert(position_ < validCount_);
    return bytes_[position_];
  }
  // Delivers the next byte; not when AllTaken.
  std::uint8_t Take() {
    const std::uint8_t byte = Peek();
    ++position_;
    return byte;
  }
  // Delivers every byte before `index`: position <= index <= validCount.
  void TakeTo(std::size_t index) {
    assert(index >= position_ && index <= validCount_);
    position_ = static_cast<std::uint16_t>(index);
  }
  // Makes the byte last delivered the next one again; not before the first.
  void PushBack() {
    assert(position_ > 0);
    --position_;
  }

  // Writing.

  bool Full() const { return position_ == bytes_.size(); }
  // Holds one more byte; not when Full.
  void Store(std::uint8_t byte) {
    assert(!Full());
    bytes_[position_++] = byte;
  }
  // The bytes held, which the buffer then no longer holds. They stay where they
  // are, and the span with them, until the next Store.
  std::span<const std::uint8_t> TakeHeld() {
    const std::span<const std::uint8_t> held(bytes_.data(), position_);
    position_ = 0;
    return held;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint16_t validCount_ = 0;
  std::uint16_t position_ = 0;
};

}  // namespace files
