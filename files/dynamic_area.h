#pragma once

// The run's dynamic area: the one pool of bytes from which both string space and
// the records of open channels are taken. Nothing here raises on a full pool;
// each taker raises its own number (14 kOutOfStringSpace for strings, 7
// kOutOfMemory for a channel record).

#include <cstddef>

namespace files {

class DynamicArea {
 public:
  // The least the run can work in: room for the 14 values of a configuration at
  // the longest a value can be read (32,766 bytes), the reader's collected text
  // and the new value while it replaces an old one, and one channel record with
  // its 512-byte buffer and a path.
  static const std::size_t kMinimumBytes;

  // An area of exactly `capacity` bytes, with no minimum: tests build small areas
  // this way to run out of string space or of room for channel records.
  explicit DynamicArea(std::size_t capacity = 0) : capacity_(capacity) {}

  // Sets the area up in the `bytes` the system grants at start-up. Raises 7
  // kOutOfMemory when they cannot hold kMinimumBytes; the area is then left
  // as it was.
  void SetUp(std::size_t bytes);

  // Takes `bytes` from the area; false, with nothing taken, when they do not fit.
  bool Take(std::size_t bytes);
  // Gives back bytes taken before.
  void Give(std::size_t bytes);

  std::size_t Capacity() const { return capacity_; }
  std::size_t Used() const { return used_; }

 private:
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
};

}  // namespace files
