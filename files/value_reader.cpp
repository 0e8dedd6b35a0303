#include "files/value_reader.h"

#include <string_view>

#include "files/block_scan.h"
#include "files/item_collector.h"
#include "runtime/runtime_error.h"

namespace files {

namespace {

constexpr std::uint8_t kSpace = 0x20;
constexpr std::uint8_t kComma = 0x2C;
constexpr std::uint8_t kQuote = 0x22;
constexpr std::uint8_t kNul = 0x00;
constexpr std::uint8_t kEndOfFileMark = 0x1A;

// Bytes tried one by one before the blocks of the scan: a run of letters is
// mostly short; blanks before an item and NUL or LF bytes inside it come one at
// a time or in runs that may be long.
constexpr std::size_t kShortValueRun = 16;
constexpr std::size_t kShortDroppedRun = 1;

constexpr std::uint8_t Is(std::uint8_t byte, std::uint8_t value) { return byte == value ? 1 : 0; }

// Any byte but a space.
constexpr auto NotSpace = [](std::uint8_t byte) -> std::uint8_t { return Is(byte, kSpace) ^ 1; };

// Bytes that end a run of collected bytes inside an unquoted item.
constexpr auto UnquotedRole = [](std::uint8_t byte) -> std::uint8_t {
  return Is(byte, kNul) | Is(byte, kLineFeed) | Is(byte, kCarriageReturn) | Is(byte, kComma) |
         Is(byte, kEndOfFileMark);
};

// Bytes that end a run of NUL and LF bytes, which an unquoted item drops.
constexpr auto NotDropped = [](std::uint8_t byte) -> std::uint8_t {
  return (Is(byte, kNul) | Is(byte, kLineFeed)) ^ 1;
};

// Bytes that end a run of collected bytes inside quotes.
constexpr auto QuotedRole = [](std::uint8_t byte) -> std::uint8_t {
  return Is(byte, kNul) | Is(byte, kQuote) | Is(byte, kEndOfFileMark);
};

// The value an item's collected text stands for.
std::string_view Extract(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t\n");
  if (start == std::string_view::npos) return {};
  text.remove_prefix(start);
  if (static_cast<std::uint8_t>(text.front()) == kQuote) {
    text.remove_prefix(1);
    return text.substr(0, text.find('"'));
  }
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// Marks the 1A byte at `index` as the end of the channel's data: it stays
// unread.
void EndDataAt(FileChannel& channel, std::size_t index) {
  channel.buffer.TakeTo(index);
  channel.moreData = false;
}

// Whether the channel has a byte left to look at in its buffer, filling the
// buffer when every byte of it has been taken. At the end of the data the
// channel's moreData clears, for good.
bool HasBytes(ChannelTable& channels, FileChannel& channel) {
  if (!channel.moreData) return false;
  if (channel.buffer.AllTaken() && channels.FillBuffer(channel) == 0) {
    channel.moreData = false;
    return false;
  }
  return true;
}

// Passes over the spaces before an item, up to the first other byte or the end
// of the data.
void SkipSpaces(ChannelTable& channels, FileChannel& channel) {
  ChannelBuffer& buffer = channel.buffer;
  while (HasBytes(channels, channel)) {
    const std::size_t found =
        FindEnd(buffer.Bytes().data(), buffer.position(), buffer.validCount(), NotSpace, kShortDroppedRun);
    buffer.TakeTo(found);
    if (!buffer.AllTaken()) return;
  }
}

// Collects the bytes after an opening quote. True at the closing quote, which
// is taken; false when the data ended first.
bool ScanQuoted(ChannelTable& channels, FileChannel& channel, ItemCollector& collected) {
  ChannelBuffer& buffer = channel.buffer;
  while (HasBytes(channels, channel)) {
    const std::uint8_t* bytes = buffer.Bytes().data();
    const std::size_t end = buffer.validCount();
    std::size_t index = buffer.position();
    while (index < end) {
      const std::size_t found = FindEnd(bytes, index, end, QuotedRole, kShortValueRun);
      collected.CollectRun(buffer, index, found);
      index = found;
      if (index == end) break;
      if (bytes[index] == kQuote) {
        buffer.TakeTo(index + 1);
        return true;
      }
      if (bytes[index] == kEndOfFileMark) {
        EndDataAt(channel, index);
        return false;
      }
      ++index;  // a NUL, dropped
    }
    buffer.TakeTo(end);
  }
  return false;
}

// Collects an unquoted item up to the comma or the CR that ends it, which is
// taken, or to the end of the data. True when a CR ended it.
//
// An LF never ends an unquoted item: the item goes on with the following line,
// and a CR right after a run of LFs goes with them. NUL bytes between the LFs
// end the run, so the CR is dropped only when the byte before it was an LF of
// this item; `afterLineFeed` carries that over from one buffer to the next.
bool ScanUnquoted(ChannelTable& channels, FileChannel& channel, ItemCollector& collected) {
  ChannelBuffer& buffer = channel.buffer;
  bool afterLineFeed = false;
  while (HasBytes(channels, channel)) {
    const std::uint8_t* bytes = buffer.Bytes().data();
    const std::size_t end = buffer.validCount();
    std::size_t index = buffer.position();
    while (index < end) {
      const std::size_t found = FindEnd(bytes, index, end, UnquotedRole, kShortValueRun);
      if (found > index) {
        collected.CollectRun(buffer, index, found);
        afterLineFeed = false;
        index = found;
        if (index == end) break;
      }
      switch (bytes[index]) {
        case kComma:
          buffer.TakeTo(index + 1);
          return false;
        case kCarriageReturn:
          if (!afterLineFeed) {
            buffer.TakeTo(index + 1);
            return true;
          }
          afterLineFeed = false;
          ++index;
          break;
        case kEndOfFileMark:
          EndDataAt(channel, index);
          return false;
        default: {  // NUL or LF: the start of a run of them, all dropped
          const std::size_t kept = FindEnd(bytes, index + 1, end, NotDropped, kShortDroppedRun);
          afterLineFeed = bytes[kept - 1] == kLineFeed;
          index = kept;
        }
      }
    }
    buffer.TakeTo(end);
  }
  return false;
}

}  // namespace

void ValueReader::BeginRead(int channel) {
  selected_ = 0;
  const FileChannel* open =
      (channel >= kFirstChannel && channel <= kLastChannel) ? channels_.Find(channel) : nullptr;
  if (!open) runtime::RaiseError(runtime::kBadFileNameOrNumber);
  // Reading a channel open for writing is reading past its end.
  if (open->mode == kWriteMode) runtime::RaiseError(runtime::kInputPastEndOfFile);
  selected_ = channel;
}

std::optional<std::uint8_t> ValueReader::NextByte(FileChannel& channel) {
  if (!HasBytes(channels_, channel)) return std::nullopt;
  if (channel.buffer.Peek() == kEndOfFileMark) {
    EndDataAt(channel, channel.buffer.position());
    return std::nullopt;
  }
  return channel.buffer.Take();
}

void ValueReader::ReadValue(StringVariable& target) {
  if (!ReadValueIfAny(target)) runtime::RaiseError(runtime::kInputPastEndOfFile);
}

bool ValueReader::ReadValueIfAny(StringVariable& target) {
  FileChannel* selected = channels_.Find(selected_);
  if (!selected) runtime::RaiseError(runtime::kBadFileNameOrNumber);
  FileChannel& channel = *selected;
  ItemCollector collected(space_);

  SkipSpaces(channels_, channel);
  std::optional<std::uint8_t> byte = NextByte(channel);
  if (!byte) return false;

  bool lineEnd = false;  // a CR completed the item; an LF may follow it
  if (*byte == kQuote) {
    // The opening quote is collected too; it is still in the buffer.
    collected.CollectRun(channel.buffer, channel.buffer.position() - 1u, channel.buffer.position());
    // After the closing quote, spaces are skipped up to the delimiter; any
    // other byte begins the following item.
    if (ScanQuoted(channels_, channel, collected)) {
      while ((byte = NextByte(channel))) {
        if (*byte == kSpace) continue;
        if (*byte == kCarriageReturn) {
          lineEnd = true;
        } else if (*byte != kComma) {
          PushBack(channel);
        }
        break;
      }
    }
  } else {
    PushBack(channel);
    lineEnd = ScanUnquoted(channels_, channel, collected);
  }
  if (lineEnd && (byte = NextByte(channel)) && *byte != kLineFeed) PushBack(channel);

  target.Assign(Extract(collected.Text()));
  return true;
}

}  // namespace files
