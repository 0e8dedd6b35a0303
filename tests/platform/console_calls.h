#pragma once

// The display calls the console makes, as the display tests replay them: a
// text put in its cells with the cursor after it, and the clear of a fresh
// screen.

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/display.h"

namespace platform_test {

// The console's calls for a text at (row, column), the cursor after it.
inline void PutText(platform::Display& display, int row, int column, std::string_view text,
                    std::uint8_t attribute = 0x07) {
  std::vector<platform::Cell> cells;
  for (char byte : text) cells.push_back({static_cast<std::uint8_t>(byte), attribute});
  display.WriteCells(static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column), cells);
  display.SetCursorPosition(static_cast<std::uint8_t>(row),
                            static_cast<std::uint8_t>(column + static_cast<int>(text.size())));
}

// The console's start once its mode is set: the cursor hidden, the 25 rows
// blanked in light grey, the cursor home.
inline void ClearLikeTheConsole(platform::Display& display) {
  display.SetCursorVisible(false);
  display.SetCursorPosition(1, 1);
  display.ScrollUp(1, 24, 0, 0x07);
  display.WriteRepeated(25, 1, {' ', 0x07}, 80);
  display.SetCursorPosition(1, 1);
}

}  // namespace platform_test
