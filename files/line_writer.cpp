// The write side of the channel table: selecting a channel, storing the bytes of
// a line in its buffer, and writing the buffer out.

#include <cstdint>

#include "files/channel_table.h"
#include "runtime/runtime_error.h"

namespace files {

void ChannelTable::BeginWrite(int channel) {
  const FileChannel* open =
      (channel >= kFirstChannel && channel <= kLastChannel) ? Find(channel) : nullptr;
  if (!open) runtime::RaiseError(runtime::kBadFileNameOrNumber);
  if (open->mode == kReadMode) runtime::RaiseError(runtime::kBadFileMode);
  selected_ = channel;
}

void ChannelTable::WriteLine(std::string_view text) {
  if (selected_ == 0) {
    if (screenWriter_) screenWriter_(text);
    return;
  }
  // The width is unlimited: no line end is ever put before or inside the text.
  const int number = selected_;
  FileChannel& channel = channels_.at(number);
  for (const char c : text) StoreByte(number, channel, static_cast<std::uint8_t>(c));
  StoreByte(number, channel, kCarriageReturn);
  StoreByte(number, channel, kLineFeed);
  EndWrite();
}

void ChannelTable::StoreByte(int number, FileChannel& channel, std::uint8_t byte) {
  // A full buffer is written out only when one more byte has to be stored, so
  // a file of exactly one buffer reaches the disk at its close.
  if (channel.buffer.Full()) FlushBuffer(number, channel);
  channel.buffer.Store(byte);
  if (byte == kCarriageReturn) {
    channel.column = 0;
  } else if (byte >= 0x20) {
    channel.column = static_cast<std::uint8_t>(channel.column + 1);
  }
}

void ChannelTable::FlushBuffer(int number, FileChannel& channel) {
  // The old content is cut here, at the first flush, and not at the open: a
  // run that fails before anything was written leaves the file as it was. The
  // handle has written nothing yet, so its position is the start of the file.
  if (channel.truncatePending) {
    channel.truncatePending = false;
    CheckWrite(number, channel, files_.Write(channel.handle, {}), 0);
  }
  if (channel.buffer.position() == 0) return;
  const std::span<const std::uint8_t> held = channel.buffer.TakeHeld();
  CheckWrite(number, channel, files_.Write(channel.handle, held), held.size());
}

void ChannelTable::CheckWrite(int number, FileChannel& channel, const platform::FileResult& result,
                              std::size_t asked) {
  const bool closing = pending_.kind == Pending::Kind::kClosingChannel && pending_.channel == number;

  // A failed write, outside closing, leaves the channel open, but what it holds
  // may be incomplete (a lost cut, lost bytes): it is marked so that its close
  // abandons the handle and the file keeps its old content. In closing, the
  // check releases the channel instead.
  Check(result, FileOperation::kWrite, closing ? 0 : number);
  if (result.count < asked) {
    files_.Abandon(channel.handle);
    RemoveChannel(number);
    // The platform says why the write fell short where it knows.
    runtime::RaiseError(runtime::kDiskFull, result.cause);
  }
}

}  // namespace files
