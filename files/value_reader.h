#pragma once

// Reads delimited values, one at a time, from a channel open for reading into
// string variables. A value ends at a comma or a CR (with the LF after it) or at
// the end of the data; leading blanks are skipped; a value may be enclosed in
// double quotes, which keep commas, blanks and line ends inside it. A 1A byte
// ends the data of the channel, and nothing after it is ever read.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "files/channel_table.h"
#include "files/string_space.h"

namespace files {

class ValueReader {
 public:
  ValueReader(ChannelTable& channels, StringSpace& space) : channels_(channels), space_(space) {}

  // Makes the channel the one ReadValue reads from. Raises 52
  // kBadFileNameOrNumber for a number outside 1 to 255 or not open, 62
  // kInputPastEndOfFile for a channel open for writing; a failing BeginRead
  // selects nothing.
  void BeginRead(int channel);

  // Reads one value from the selected channel and stores it in the target.
  // Raises 62 kInputPastEndOfFile when the data ends before anything but
  // spaces, 5 kIllegalFunctionCall when the collected text would exceed 32,766
  // bytes (kMaxValueLength), 14 kOutOfStringSpace when string space cannot hold
  // it or the value, and the channel's read failure (70 kPermissionDenied, 75
  // kPathFileAccessError). On every failure the target keeps its value and the
  // temporary strings are released. With no channel selected (or the selected
  // one closed since) it raises 52 kBadFileNameOrNumber.
  void ReadValue(StringVariable& target);
  // As ReadValue, but where the data has ended before the item (ReadValue's
  // 62 kInputPastEndOfFile) answers false with the target unchanged and nothing raised, so that a
  // caller that only looks ahead pays no raised error for the common end.
  bool ReadValueIfAny(StringVariable& target);

  // Drops the selection; reads and skips nothing.
  void EndRead() { selected_ = 0; }
  bool Selected() const { return selected_ != 0; }

  // The next byte of the channel, or nullopt at the end of its data: the end of
  // the file or a 1A byte, after which every call reports the end at once.
  std::optional<std::uint8_t> NextByte(FileChannel& channel);
  // Makes the byte last delivered the next one again.
  static void PushBack(FileChannel& channel) { channel.buffer.PushBack(); }

 private:
  ChannelTable& channels_;
  StringSpace& space_;
  int selected_ = 0;
};

}  // namespace files
