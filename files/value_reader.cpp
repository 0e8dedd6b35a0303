#include "files/value_reader.h"

#include <string>
#include <string_view>

#include "runtime/runtime_error.h"

namespace files {

namespace {

constexpr std::uint8_t kSpace = 0x20;
constexpr std::uint8_t kTab = 0x09;
constexpr std::uint8_t kComma = 0x2C;
constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::uint8_t kQuote = 0x22;
constexpr std::uint8_t kNul = 0x00;
constexpr std::uint8_t kEndOfFileMark = 0x1A;

constexpr std::size_t kWorkAreaSize = 255;

// The text one item collects: a fixed work area, moved into string space each
// time it fills, so that a short item takes no string space until its value is
// made. Whatever went to string space is released with the collector, also
// when a raised error unwinds the read.
class Collector {
 public:
  explicit Collector(StringSpace& space) : spilled_(space) {}

  void Collect(std::uint8_t byte) {
    if (byte == kNul) return;
    // One byte of the longest string is kept for the end marker of the
    // extraction, so the collected text stops one short of it.
    if (size_ == kMaxValueLength) runtime::RaiseError(runtime::kIllegalFunctionCall);
    work_[workCount_++] = static_cast<char>(byte);
    ++size_;
    if (workCount_ == kWorkAreaSize) Spill();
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
  if (!channel.moreData) return std::nullopt;
  if (channel.position == channel.validCount && channels_.FillBuffer(channel) == 0) {
    channel.moreData = false;
    return std::nullopt;
  }
  const std::uint8_t byte = channel.buffer[channel.position++];
  if (byte == kEndOfFileMark) {
    --channel.position;
    channel.moreData = false;
    return std::nullopt;
  }
  return byte;
}

void ValueReader::ReadValue(StringVariable& target) {
  FileChannel* selected = channels_.Find(selected_);
  if (!selected) runtime::RaiseError(runtime::kBadFileNameOrNumber);
  FileChannel& channel = *selected;
  Collector collected(space_);

  std::optional<std::uint8_t> byte;
  do {
    byte = NextByte(channel);
  } while (byte == kSpace);
  if (!byte) runtime::RaiseError(runtime::kInputPastEndOfFile);

  bool lineEnd = false;  // a CR completed the item; an LF may follow it
  if (*byte == kQuote) {
    collected.Collect(kQuote);
    bool closed = false;
    while ((byte = NextByte(channel))) {
      if (*byte == kQuote) {
        closed = true;
        break;
      }
      collected.Collect(*byte);
    }
    // After the closing quote, spaces are skipped up to the delimiter; any
    // other byte begins the following item.
    while (closed && (byte = NextByte(channel))) {
      if (*byte == kSpace) continue;
      if (*byte == kCarriageReturn) {
        lineEnd = true;
      } else if (*byte != kComma) {
        PushBack(channel);
      }
      break;
    }
  } else {
    while (byte) {
      if (*byte == kComma) break;
      if (*byte == kCarriageReturn) {
        lineEnd = true;
        break;
      }
      if (*byte == kLineFeed) {
        // An LF never ends an item: the item goes on with the following line,
        // and a CR right after a run of LFs goes with them.
        do {
          byte = NextByte(channel);
        } while (byte == kLineFeed);
        if (byte == kCarriageReturn) byte = NextByte(channel);
        continue;
      }
      collected.Collect(*byte);
      byte = NextByte(channel);
    }
  }
  if (lineEnd && (byte = NextByte(channel)) && *byte != kLineFeed) PushBack(channel);

  target.Assign(Extract(collected.Text()));
}

}  // namespace files
