#include "files/dynamic_area.h"

#include <cassert>

#include "files/file_channel.h"
#include "runtime/runtime_error.h"

namespace files {

namespace {
constexpr std::size_t kValuesHeld = 14;
// The collected text of the value being read and the value made from it live
// beside the values already held.
constexpr std::size_t kReaderStrings = 2;
// Room kept for the path of the channel record: more than the old system's
// longest path, a drive, a directory and a name.
constexpr std::size_t kPathRoom = 128;
}  // namespace

const std::size_t DynamicArea::kMinimumBytes =
    (kValuesHeld + kReaderStrings) * kMaxValueLength +
    ChannelRecordBytes(kDefaultBufferSize, kPathRoom);

void DynamicArea::SetUp(std::size_t bytes) {
  if (bytes < kMinimumBytes || bytes < used_) runtime::RaiseError(runtime::kOutOfMemory);
  capacity_ = bytes;
}

bool DynamicArea::Take(std::size_t bytes) {
  if (bytes > capacity_ - used_) return false;
  used_ += bytes;
  return true;
}

void DynamicArea::Give(std::size_t bytes) {
  assert(bytes <= used_);
  used_ -= bytes;
}

}  // namespace files
