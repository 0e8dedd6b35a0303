/*
 * Expands line ends into one buffer while counting columns, then hands the buffer over in a single
 * write.
 */
#include "console/redirected_output.h"

#include <algorithm>

#include "console/control_bytes.h"

namespace console {

namespace {
constexpr int kLastColumn = 255;
}

void RedirectedOutput::Advance(unsigned char byte) {
  switch (byte) {
    case kCarriageReturn:
    case kLineFeed:
    case kHome:
    case kFormFeed:
      column_ = 1;
      break;
    case kTab:
      // Columns 1 to 8 go to 9, and 9 goes to 17; 249 would go to 257 and is held at 255.
      column_ = std::min(((column_ - 1) / 8 + 1) * 8 + 1, kLastColumn);
      break;
    default:
      column_ = std::min(column_ + 1, kLastColumn);
      break;
  }
}

void RedirectedOutput::Write(std::string_view text) {
  if (text.empty()) return;
  pending_.clear();
  for (char byte : text) {
    if (byte == '\r' || byte == '\n') {
      pending_ += "\r\n";
    } else {
      pending_ += byte;
    }
    // Counts the original byte, not its expansion.
    Advance(static_cast<unsigned char>(byte));
  }
  process_.WriteStandardOutput(pending_);
}

}  // namespace console
