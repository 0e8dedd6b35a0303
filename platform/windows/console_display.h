#pragma once

// The display on the Windows console. The console is treated as a VGA with an
// analog colour monitor, as the POSIX terminal is: it takes 80 columns (40 in
// a window narrower than 80) and the largest of 25, 43 and 50 rows that the
// console's visible window holds (25 in a smaller one, drawing only the rows
// that fit). The cells are kept here as well; cells beyond the window are kept
// but not drawn. Row 1, column 1 is the top left of the visible window.
//
// Before the first SetMode the display reports kModeUnknown, as the terminal
// does, so that the run's first screen operation switches to its text mode:
// that blanks the visible window and starts the cursor at row 1, column 1.
//
// Cells are drawn with WriteConsoleOutputW: each byte as its PC glyph (code
// page 437), each attribute as it is, since the console's attributes are the
// PC's (the blink bit shows as a bright background, as on a PC with blinking
// turned off). The border is ignored, and so is the palette: the console's
// own 16 colours stand for the PC's, and changing them would outlast the run.
//
// Drawing is batched: Flush draws the rows changed since the last Flush with
// the cursor hidden, then places the cursor and shows it if the run wants it
// shown. The window's size is asked once, when the display is made.

#include <windows.h>

#include <optional>
#include <utility>
#include <vector>

#include "platform/display.h"
#include "platform/windows/console_session.h"

namespace platform::windows {

class ConsoleDisplay final : public Display {
 public:
  // console must outlive this object; without a console output the cells are
  // kept and nothing is drawn.
  explicit ConsoleDisplay(ConsoleSession& console);
  // Draws what is pending and, should the cursor still be hidden, shows it.
  ~ConsoleDisplay() override;
  ConsoleDisplay(const ConsoleDisplay&) = delete;
  ConsoleDisplay& operator=(const ConsoleDisplay&) = delete;

  DisplayKind Kind() override;
  DisplayState State() override;
  void SetMode(std::uint8_t mode, std::uint8_t rows) override;
  void ReadCells(std::uint8_t row, std::uint8_t column, std::span<Cell> cells) override;
  void WriteCells(std::uint8_t row, std::uint8_t column, std::span<const Cell> cells) override;
  void WriteRepeated(std::uint8_t row, std::uint8_t column, Cell cell, std::uint16_t count) override;
  void ScrollUp(std::uint8_t topRow, std::uint8_t bottomRow, std::uint8_t lines,
                std::uint8_t fillAttribute) override;
  void SetCursorPosition(std::uint8_t row, std::uint8_t column) override;
  void SetCursorVisible(bool visible) override;
  void SetBorder(std::uint8_t colour) override;
  void SetPalette(const Palette& palette, std::uint8_t border) override;
  void Flush() override;

 private:
  void Resize(int rows, int columns);
  void Damage(int row, int fromColumn, int toColumn);
  void ClearWindow();
  void DrawRow(int row, int fromColumn, int toColumn);
  void ShowCursor(bool visible);

  HANDLE output_ = INVALID_HANDLE_VALUE;
  bool draws_ = false;
  SMALL_RECT window_{0, 0, 79, 24};
  int windowRows_ = 25;
  int windowColumns_ = 80;

  std::uint8_t mode_ = kModeUnknown;
  int rows_ = 25;
  int columns_ = 80;
  std::vector<Cell> cells_;
  // Per row, the first and last column changed since the last Flush (first >
  // last when none).
  std::vector<std::pair<int, int>> damage_;
  bool clearPending_ = false;
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  bool cursorMoved_ = false;
  std::optional<bool> cursorWanted_;
  std::optional<bool> cursorShown_;
};

}  // namespace platform::windows
