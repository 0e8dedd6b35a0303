#pragma once

// The text one item of the value reader collects, before its value is made
// from it.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "files/channel_buffer.h"
#include "files/file_channel.h"
#include "files/string_space.h"
#include "runtime/runtime_error.h"

namespace files {

// The text one item collects: a fixed work area, moved into string space each
// time it fills, so that a short item takes no string space until its value is
// made. Whatever went to string space is released with the collector, also
// when a raised error unwinds the read.
class ItemCollector {
 public:
  explicit ItemCollector(StringSpace& space) : spilled_(space) {}

  // Collects bytes [from, to) of the buffer, none of them NUL, from its
  // position on. When collecting raises, the bytes up to and including the one
  // at fault have been taken, as if they had been taken one at a time.
  void CollectRun(ChannelBuffer& buffer, std::size_t from, std::size_t to) {
    while (from < to) {
      // One byte of the longest string is kept for the end marker of the
      // extraction, so the collected text stops one short of it.
      if (size_ == kMaxValueLength) {
        buffer.TakeTo(from + 1);
        runtime::RaiseError(runtime::kIllegalFunctionCall);
      }
      const std::size_t count = std::min({to - from, kWorkAreaSize - workCount_, kMaxValueLength - size_});
      std::memcpy(work_.data() + workCount_, buffer.Bytes().data() + from, count);
      workCount_ += count;
      size_ += count;
      from += count;
      if (workCount_ == kWorkAreaSize) {
        buffer.TakeTo(from);
        Spill();
      }
    }
  }

  // The whole collected text.
  std::string_view Text() {
    if (spilled_.Size() == 0) return std::string_view(work_.data(), workCount_);
    Spill();
    return spilled_.View();
  }

 private:
  static constexpr std::size_t kWorkAreaSize = 255;

  void Spill() {
    spilled_.Append(std::string_view(work_.data(), workCount_));
    workCount_ = 0;
  }

  std::array<char, kWorkAreaSize> work_{};
  std::size_t workCount_ = 0;
  std::size_t size_ = 0;
  SpaceString spilled_;
};

}  // namespace files
