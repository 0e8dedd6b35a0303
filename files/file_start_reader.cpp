// The start of a channel's file looked at without moving the channel: the raw
// bytes, for a caller that must see what the file holds before the value reader
// takes it apart.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "files/channel_table.h"
#include "runtime/runtime_error.h"

namespace files {

using platform::FileResult;

namespace {

// The bytes asked of one platform read: the first piece is small, so that a
// configuration file of ordinary size (a few hundred bytes) costs little memory
// (which matters when memory is short, and a page first touched costs a page
// fault), and each further piece as large as what is held, up to a size at
// which a file of a few hundred kilobytes takes a handful of calls.
constexpr std::size_t kFirstPieceBytes = 512;
constexpr std::size_t kLargestPieceBytes = 64 * 1024;

}  // namespace

std::string ChannelTable::ReadFileStart(int channel, std::size_t limit) {
  const FileChannel* open = Find(channel);
  if (!open || open->mode != kReadMode) runtime::RaiseError(runtime::kBadFileNameOrNumber);

  std::string bytes;
  while (bytes.size() < limit) {
    const std::size_t had = bytes.size();
    const std::size_t piece = std::clamp(had, kFirstPieceBytes, kLargestPieceBytes);
    const std::size_t asked = std::min(piece, limit - had);
    // Each piece lands in memory of its own, not cleared first: only the bytes
    // the file gives are kept, and a small file then touches no more memory
    // than it fills.
    const auto landed = std::make_unique_for_overwrite<std::uint8_t[]>(asked);
    const FileResult read = files_.ReadAt(open->handle, had, std::span<std::uint8_t>(landed.get(), asked));
    Check(read, FileOperation::kRead);
    const std::size_t count = std::min<std::size_t>(read.count, asked);
    bytes.append(reinterpret_cast<const char*>(landed.get()), count);
    if (count == 0) break;
  }

  return bytes;
}

}  // namespace files
