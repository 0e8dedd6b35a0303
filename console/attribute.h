#pragma once

// Colour numbers and the PC text attribute built from them.

#include <cstdint>

#include "platform/display.h"

namespace console {

inline constexpr int kMaxForeground = 31;  // 16 to 31 are 0 to 15 blinking
inline constexpr int kMaxBackground = 15;  // 8 to 15 show as 0 to 7

// The attribute of a foreground 0 to 31 on a background 0 to 15: blink in bit 7
// for the foregrounds 16 and up, the background's low three bits in bits 4-6 and
// the foreground's low four bits in bits 0-3.
constexpr std::uint8_t ComposeAttribute(int foreground, int background) {
  return static_cast<std::uint8_t>((foreground >= 16 ? 0x80 : 0) + 16 * (background % 8) + foreground % 16);
}

// The palette a display's registers are loaded with: the standard colours on a
// colour monitor; on a monochrome one, 0 and 8 black, 1 to 7 normal and 9 to 15
// bright.
platform::Palette PaletteForMonitor(platform::Monitor monitor);

}  // namespace console
