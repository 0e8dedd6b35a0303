/*
 * Picks the palette for a monitor, reducing the sixteen colours to three grey levels on a
 * monochrome one.
 */
#include "console/attribute.h"

namespace console {

platform::Palette PaletteForMonitor(platform::Monitor monitor) {
  if (monitor != platform::Monitor::kMonochrome) return platform::kStandardPalette;
  constexpr platform::Rgb kBlack{0, 0, 0};
  constexpr platform::Rgb kNormal{170, 170, 170};
  constexpr platform::Rgb kBright{255, 255, 255};
  platform::Palette palette{};
  for (int colour = 0; colour < 16; ++colour) {
    // The multiple-of-8 test goes first, or 8 would come out bright.
    palette[colour] = colour % 8 == 0 ? kBlack : colour < 8 ? kNormal : kBright;
  }
  return palette;
}

}  // namespace console
