#pragma once

// Which text mode, columns and rows the console adopts on a display, and the
// rules that depend on the kind of display.

#include <cstdint>

#include "platform/display.h"

namespace console {

struct ScreenMode {
  std::uint8_t mode = platform::kModeColourText80;
  int columns = 80;
  int rows = 25;
  // The display shows something else and must be switched to this mode before
  // the first screen operation.
  bool resetPending = false;
};

// The monochrome text mode on a monochrome monitor or in a monochrome mode;
// otherwise the colour text mode of the display's width (40, else 80), in the
// black-and-white variant when the display shows one. Rows: 25 always, 43 on EGA
// and VGA (not with a 200-line colour monitor), 50 on VGA; any other count is 25.
ScreenMode ChooseScreenMode(platform::DisplayKind kind, const platform::DisplayState& state);

// Adapters whose palette registers the console loads (EGA and VGA).
bool HasPaletteRegisters(platform::Adapter adapter);

// Displays that take the border from each colour change rather than only from the
// palette load: all but the 350-line enhanced and the analog monitors.
bool BorderFollowsColours(platform::Monitor monitor);

}  // namespace console
