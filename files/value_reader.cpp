#include "files/value_reader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "runtime/runtime_error.h"

namespace files {

namespace {

constexpr std::uint8_t kSpace = 0x20;
constexpr std::uint8_t kComma = 0x2C;
constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::uint8_t kQuote = 0x22;
constexpr std::uint8_t kNul = 0x00;
constexpr std::uint8_t kEndOfFileMark = 0x1A;

constexpr std::size_t kWorkAreaSize = 255;

// Most of a file is runs of bytes that the scan treats alike (blanks before an
// item, the letters of a value, NUL and LF bytes dropped inside it), and a run
// ends only at a byte of a few kinds. So the scan looks for the end of a run a
// block at a time: the test of a block ORs together one flag per byte (1 where
// the byte ends the run), a loop without a branch that compilers turn into
// vector instructions. Only the block where the run ends is then gone through
// byte by byte.
constexpr std::size_t kScanBlock = 64;
// Bytes tried one by one before the blocks: a run of letters is mostly short;
// blanks before an item and NUL or LF bytes inside it come one at a time or in
// runs that may be long.
constexpr std::size_t kShortValueRun = 16;
constexpr std::size_t kShortDroppedRun = 1;

// Whether any byte of the block at `bytes` ends the run.
template <typename Ends>
bool AnyEnds(const std::uint8_t* bytes, Ends ends) {
  std::uint8_t any = 0;
  for (std::size_t index = 0; index < kScanBlock; ++index) any |= ends(bytes[index]);
  return any != 0;
}

// Index of the first byte of bytes[from, to) for which `ends` gives 1, or `to`.
// The first `shortRun` bytes are tried one by one before the blocks.
template <typename Ends>
std::size_t FindEnd(const std::uint8_t* bytes, std::size_t from, std::size_t to, Ends ends,
                    std::size_t shortRun) {
  for (const std::size_t probed = std::min(to, from + shortRun); from < probed; ++from) {
    if (ends(bytes[from]) != 0) return from;
  }
  for (; to - from >= kScanBlock; from += kScanBlock) {
    if (AnyEnds(bytes + from, ends)) break;
  }
  // A stretch shorter than a block is left at the end. The block that ends
  // where it ends holds it: when no byte of that block ends the run, no byte of
  // the stretch does.
  if (to - from < kScanBlock && to >= kScanBlock && !AnyEnds(bytes + to - kScanBlock, ends)) return to;
  while (from < to && ends(bytes[from]) == 0) ++from;
  return from;
}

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

// The text one item collects: a fixed work area, moved into string space each
// time it fills, so that a short item takes no string space until its value is
// made. Whatever went to string space is released with the collector, also
// when a raised error unwinds the read.
class Collector {
 public:
  explicit Collector(StringSpace& space) : spilled_(space) {}

  // Collects bytes [from, to) of the channel's buffer, none of them NUL. When
  // collecting raises, the channel's position is just past the byte at fault,
  // as if the bytes had been taken one at a time.
  void CollectRun(FileChannel& channel, std::size_t from, std::size_t to) {
    while (from < to) {
      // One byte of the longest string is kept for the end marker of the
      // extraction, so the collected text stops one short of it.
      if (size_ == kMaxValueLength) {
        channel.position = static_cast<std::uint16_t>(from + 1);
        runtime::RaiseError(runtime::kIllegalFunctionCall);
      }
      const std::size_t count = std::min({to - from, kWorkAreaSize - workCount_, kMaxValueLength - size_});
      std::memcpy(work_.data() + workCount_, channel.buffer.data() + from, count);
      workCount_ += count;
      size_ += count;
      from += count;
      if (workCount_ == kWorkAreaSize) {
        channel.position = static_cast<std::uint16_t>(from);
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
  void Spill() {
    spilled_.Append(std::string_view(work_.data(), workCount_));
    workCount_ = 0;
  }

  std::array<char, kWorkAreaSize> work_{};
  std::size_t workCount_ = 0;
  std::size_t size_ = 0;
  SpaceString spilled_;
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
  channel.position = static_cast<std::uint16_t>(index);
  channel.moreData = false;
}

// Whether the channel has a byte left to look at in its buffer, filling the
// buffer when every byte of it has been taken. At the end of the data the
// channel's moreData clears, for good.
bool HasBytes(ChannelTable& channels, FileChannel& channel) {
  if (!channel.moreData) return false;
  if (channel.position == channel.validCount && channels.FillBuffer(channel) == 0) {
    channel.moreData = false;
    return false;
  }
  return true;
}

// Passes over the spaces before an item, up to the first other byte or the end
// of the data.
void SkipSpaces(ChannelTable& channels, FileChannel& channel) {
  while (HasBytes(channels, channel)) {
    const std::size_t found =
        FindEnd(channel.buffer.data(), channel.position, channel.validCount, NotSpace, kShortDroppedRun);
    channel.position = static_cast<std::uint16_t>(found);
    if (found < channel.validCount) return;
  }
}

// Collects the bytes after an opening quote. True at the closing quote, which
// is taken; false when the data ended first.
bool ScanQuoted(ChannelTable& channels, FileChannel& channel, Collector& collected) {
  while (HasBytes(channels, channel)) {
    const std::uint8_t* bytes = channel.buffer.data();
    const std::size_t end = channel.validCount;
    std::size_t index = channel.position;
    while (index < end) {
      const std::size_t found = FindEnd(bytes, index, end, QuotedRole, kShortValueRun);
      collected.CollectRun(channel, index, found);
      index = found;
      if (index == end) break;
      if (bytes[index] == kQuote) {
        channel.position = static_cast<std::uint16_t>(index + 1);
        return true;
      }
      if (bytes[index] == kEndOfFileMark) {
        EndDataAt(channel, index);
        return false;
      }
      ++index;  // a NUL, dropped
    }
    channel.position = static_cast<std::uint16_t>(end);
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
bool ScanUnquoted(ChannelTable& channels, FileChannel& channel, Collector& collected) {
  bool afterLineFeed = false;
  while (HasBytes(channels, channel)) {
    const std::uint8_t* bytes = channel.buffer.data();
    const std::size_t end = channel.validCount;
    std::size_t index = channel.position;
    while (index < end) {
      const std::size_t found = FindEnd(bytes, index, end, UnquotedRole, kShortValueRun);
      if (found > index) {
        collected.CollectRun(channel, index, found);
        afterLineFeed = false;
        index = found;
        if (index == end) break;
      }
      switch (bytes[index]) {
        case kComma:
          channel.position = static_cast<std::uint16_t>(index + 1);
          return false;
        case kCarriageReturn:
          if (!afterLineFeed) {
            channel.position = static_cast<std::uint16_t>(index + 1);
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
    channel.position = static_cast<std::uint16_t>(end);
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
  const std::uint8_t byte = channel.buffer[channel.position];
  if (byte == kEndOfFileMark) {
    EndDataAt(channel, channel.position);
    return std::nullopt;
  }
  ++channel.position;
  return byte;
}

void ValueReader::ReadValue(StringVariable& target) {
  if (!ReadValueIfAny(target)) runtime::RaiseError(runtime::kInputPastEndOfFile);
}

bool ValueReader::ReadValueIfAny(StringVariable& target) {
  FileChannel* selected = channels_.Find(selected_);
  if (!selected) runtime::RaiseError(runtime::kBadFileNameOrNumber);
  FileChannel& channel = *selected;
  Collector collected(space_);

  SkipSpaces(channels_, channel);
  std::optional<std::uint8_t> byte = NextByte(channel);
  if (!byte) return false;

  bool lineEnd = false;  // a CR completed the item; an LF may follow it
  if (*byte == kQuote) {
    // The opening quote is collected too; it is still in the buffer.
    collected.CollectRun(channel, channel.position - 1u, channel.position);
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
