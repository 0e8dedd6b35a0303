// The start of a channel's file looked at without moving the channel: the raw
// bytes, for a caller that must see what the file holds before the value reader
// takes it apart.

#include <algorithm>
#include <span>
#include <string>

#include "files/channel_table.h"
#include "runtime/runtime_error.h"

namespace files {

using platform::FileResult;

namespace {

// The bytes asked of one platform read: the first piece is small, so that a
// configuration file of ordinary size costs little memory (which matters when
// memory is short), and each further piece as large as what is held, up to a
// size at which a file of a few hundred kilobytes takes a handful of calls.
constexpr std::size_t kFirstPieceBytes = 4 * 1024;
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
    bytes.resize(had + asked);
    const FileResult read = files_.ReadAt(
        open->handle, had, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(bytes.data() + had), asked));
    Check(read, FileOperation::kRead);
    const std::size_t count = std::min<std::size_t>(read.count, asked);
    bytes.resize(had + count);
    if (count == 0) break;
  }

  return bytes;
}

}  // namespace files
