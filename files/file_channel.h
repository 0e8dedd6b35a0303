#pragma once

// The record of one open channel: a sequential text file opened under a small
// number, with its one buffer and the full path it was opened by. The channel
// table owns each record from the open to the close.

#include <cstddef>
#include <cstdint>
#include <string>

#include "files/channel_buffer.h"
#include "platform/file_system.h"
#include "runtime/runtime_error.h"

namespace files {

inline constexpr int kReadMode = 1;
inline constexpr int kWriteMode = 2;

inline constexpr int kFirstChannel = 1;
inline constexpr int kLastChannel = 255;

inline constexpr std::uint16_t kDefaultBufferSize = 512;  // record length -1
inline constexpr int kDefaultRecordLength = -1;
inline constexpr int kLongestRecordLength = 32767;
inline constexpr std::uint8_t kUnlimitedWidth = 255;

// The line end: written after each line, and where the reader ends a value.
inline constexpr std::uint8_t kCarriageReturn = 0x0D;
inline constexpr std::uint8_t kLineFeed = 0x0A;

// The longest value the reader delivers; no string is longer than one byte more.
inline constexpr std::size_t kMaxValueLength = 32766;

struct FileChannel {
  std::uint8_t mode = 0;  // kReadMode or kWriteMode
  platform::Handle handle = platform::kNoHandle;
  std::uint8_t deviceKind = 0;  // 0: disk file, the only kind opened
  std::uint8_t width = 0;       // kUnlimitedWidth once open; never changed
  // Reading: cleared for good when a read meets the end of the data.
  bool moreData = false;
  // Writing: the old content is still to be cut, which the first flush does.
  bool truncatePending = false;
  std::uint8_t column = 0;  // bytes of 20 hex and above since the last CR, mod 256
  // The buffer with its size, its valid bytes when reading and its position.
  ChannelBuffer buffer;
  std::string path;  // as ResolvePath built it
  // The number a failed platform write raised, 0 while none failed. From then
  // on nothing the channel holds may reach the file: its close abandons the
  // handle and raises this number again.
  runtime::ErrorId failedWith = 0;
};

// The bytes a channel record takes from the dynamic area: its fields, its buffer
// and its path with the zero byte that ends it.
constexpr std::size_t ChannelRecordBytes(std::size_t bufferSize, std::size_t pathLength) {
  // mode .. column, with the buffer's size, valid count and position, as the old
  // record laid them out
  constexpr std::size_t kFieldBytes = 13;
  return kFieldBytes + bufferSize + pathLength + 1;
}

}  // namespace files
